// The catalogue of the 3D figure composer: 36 figure texts, built once when the window loads.
#pragma once
#include <array>
#include <string>

namespace figures3d {

struct cataloguestate {
    std::array<std::string, 100> figurelist; // the figure texts; the index is the button's
    int figurecount = 0;                     // entries filled
};
inline cataloguestate catalogue;

// Writes the 36 figure texts into catalogue.figurelist (indices 0 to 35).
void buildcatalogue();

// The ring of n points of radius R that the generated figures stand on: point k's two numbers.
struct ringpoint {
    double a = 0, b = 0;
};
ringpoint ringpointat(int n, double radius, int k);

} // namespace figures3d
