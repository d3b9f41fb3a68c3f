/*
 * Maps slider positions to figure parameters and back through two switches over the same slider
 * numbers. The forward one writes a single field of the state; the reverse one undoes the same
 * scale and offset and rounds to a whole position. A factor changed in one must change in the
 * other.
 */
#include "figures3d/sliders.h"

#include "services/helpers.h"

namespace figures3d {

namespace {
constexpr double turn = 6.28318530717959, halfturn = 3.14159265358979;

int part(int colour, int shift) { return (colour >> shift) & 0xFF; }
} // namespace

void sliderparameter(figurestate& s, int i, double v) {
    int red = part(s.lightcolor, 0), green = part(s.lightcolor, 8), blue = part(s.lightcolor, 16);
    switch (i) {
    case 0: red = int(v); break;
    case 1: green = int(v); break;
    case 2: blue = int(v); break;
    case 3: s.contrast = float(v / 255); break;
    case 4: s.colortemp = float(v / 255); break;
    // Whole steps 0 to 10: 100 / 25.5 = 3.92 is stored as 4, which reads back as 4 * 25.5 = 102.
    case 5: s.linethickness = int(services::roundto(v / 25.5, 0)); break;
    case 6: s.perspective = float(v / 64); break;
    // Runs from -pi at 0 to pi at 255; an angle of 0 falls at 127.5, between two whole positions.
    case 7: s.turnaround = float(v * turn / 255 - halfturn); break;
    case 8: s.turnover = float(v * turn / 255 - halfturn); break;
    case 9: s.turnhorizon = float(v * turn / 255 - halfturn); break;
    case 10: s.stretchz = float(v / 127.5 - 1); break;
    case 11: s.stretchx = float(v / 127.5 - 1); break;
    case 12: s.stretchy = float(v / 127.5 - 1); break;
    case 13: s.enlarge = float(v / 127.5 - 1); break;
    default: return;
    }
    // Red is the lowest byte: 255, 128 and 0 give 255 + 32768 = 33023. A v above 255 would carry
    // into the next channel.
    if (i <= 2) s.lightcolor = red + 256 * green + 65536 * blue;
}

double slidervalue(const figurestate& s, int i) {
    auto angle = [](float a) { return services::roundto((double(a) + halfturn) * 255 / turn, 0); };
    auto exponent = [](float e) { return services::roundto((double(e) + 1) * 127.5, 0); };
    switch (i) {
    case 0: return part(s.lightcolor, 0);
    case 1: return part(s.lightcolor, 8);
    case 2: return part(s.lightcolor, 16);
    case 3: return services::roundto(double(s.contrast) * 255, 0);
    case 4: return services::roundto(double(s.colortemp) * 255, 0);
    case 5: return services::roundto(s.linethickness * 25.5, 0);
    case 6: return services::roundto(double(s.perspective) * 64, 0);
    case 7: return angle(s.turnaround);
    case 8: return angle(s.turnover);
    case 9: return angle(s.turnhorizon);
    case 10: return exponent(s.stretchz);
    case 11: return exponent(s.stretchx);
    case 12: return exponent(s.stretchy);
    case 13: return exponent(s.enlarge);
    default: return 0;
    }
}

} // namespace figures3d
