// What the 3D figure composer draws and how: the chosen figure, its parameters, the painting
// settings and the cache of the last drawing. One instance; it lives as long as the program,
// also while the window is hidden.
#pragma once
#include <string>
#include <vector>

namespace figures3d {

struct figurestate {
    std::string figuretext;                              // the chosen figure's text, less the faces clicked away
    int figindex = -1;                                   // the chosen catalogue figure; -1 none
    int drawmode = 2;                                    // 0 to 5; 2 to 5 fill the faces
    bool newfigure = false;                              // the next drawing starts the figure afresh
    float stretchx = 0, stretchy = 0, stretchz = 0;      // exponents of ten
    float turnaround = 0, turnover = 0, turnhorizon = 0; // radians
    float perspective = 0;                               // 0 parallel; 0 to 255/64
    // The projected faces of the last drawing and the parameters they were made with.
    std::string cachetext;
    int cachemode = 0;
    int cacheindex = -1;
    float cachestretchx = 0, cachestretchy = 0, cachestretchz = 0;
    float cacheturnaround = 0, cacheturnover = 0, cacheturnhorizon = 0, cacheperspective = 0;
    float enlarge = 0;           // exponent of ten, applied around the centre when painting
    std::vector<int> cacheorder; // each cached face's index among the faces of figuretext
    // Painting.
    int linethickness = 1;     // 0 to 10
    int lightcolor = 0;        // colour number of the outlines and of the shaded faces' light
    int savedcolor = 13813960; // the colour of the other group of draw modes
    float colortemp = 0.3f;    // 0 to 1
    float contrast = 0.4f;     // 0 to 1
    bool decorations = true;   // the orientation mark in the top-left corner
};
inline figurestate figure3d;

} // namespace figures3d
