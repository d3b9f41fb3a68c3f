// The text of a 3D figure: three start angles, each followed by ";", then the faces separated
// by "|", each face its vertices' x;y;z numbers separated by ";". Parsed faces hold their
// numbers as 32-bit floats, three a point.
#pragma once
#include <string>
#include <vector>

namespace figures3d {

// One face: x, y, z of each point in turn (a face of n points holds 3n numbers).
using face = std::vector<float>;

// Splits a face list at "|" into faces and reads every ";"-separated part of a face as one
// number (a part that is no number reads 0). lastface is the number of "|" (segments less
// one), -1 for an empty text. An empty segment gives an empty face; a trailing ";" one more 0.
void parsefigure(const std::string& text, std::vector<face>& faces, int& lastface);

// Takes the three start angles off a figure text; the rest is the face list.
struct figureparts {
    double angles[3] = {0, 0, 0};
    std::string facelist;
};
figureparts splitfigure(const std::string& figuretext);

// Removes face k (counted from 0 after the start angles) from a figure text; the last face
// leaves no "|" behind. A k beyond the faces changes nothing.
void cutface(std::string& figuretext, int k);

// A number as the cache writes it: enough digits that it reads back to the same 32-bit value.
std::string cachenumber(float x);

} // namespace figures3d
