/*
 * Fills the catalogue with figures written as text: three leading numbers, then the corner points
 * as x;y;z, with | between faces. Flat polygons, pyramids, frustums and prisms are computed from
 * rings of points, while the last solids come from written-out coordinates or vertex tables.
 * buildcatalogue empties the table and appends in a fixed order, so a figure's position is its
 * index and moving a call renumbers those after it. ringpointat gives callers the same rounded
 * ring points as the figures use.
 */
#include "figures3d/catalogue.h"

#include <cmath>
#include <vector>

#include "services/helpers.h"
#include "services/numtext.h"
#include "services/textutil.h"

namespace figures3d {

namespace {

constexpr double pi = 3.14159265358979;

// A whole number of the ring as text; a negative zero is written "0".
std::string num(double x) { return services::numtotext(x + 0.0); }

// The offsets of a ring: repeated addition of the step while within a full turn less 0.01.
std::vector<double> ringoffsets(int n) {
    // For n = 4 the offsets are 0, 1.57, 3.14 and 4.71; the next, 6.283, lies beyond the limit of
    // 6.273. The margin of 0.01 keeps rounding in the repeated addition from letting in an extra
    // point at the full turn.
    const double step = 6.28318530717959 / n;
    std::vector<double> offsets;
    for (double t = 0; t <= 6.27318530717959; t += step) offsets.push_back(t);
    return offsets;
}

// Coordinates are rounded to whole numbers, and the second is negated, so angle -pi/2 at radius
// 600 gives 0 and 600.
ringpoint pointatangle(double radius, double angle) {
    return {services::roundto(radius * std::cos(angle), 0), -services::roundto(radius * std::sin(angle), 0)};
}

// Point k and the point after it (computed anew from the next angle, so the last closes on
// point 0) of a ring.
struct ring {
    // Callers give n and radius; the other members are computed from n in the order of
    // declaration, so n must stay in front of them.
    int n;
    double radius;
    std::vector<double> t = ringoffsets(n);
    // Half a step before -pi/2, so that an edge and not a corner is centred there: for n = 4 and
    // radius 600 the first two points are (-424, 424) and (424, 424).
    double first = -1.5707963267949 - pi / n;
    double step = 6.28318530717959 / n;
    ringpoint at(int k) const { return pointatangle(radius, first + t[std::size_t(k)]); }
    ringpoint next(int k) const { return pointatangle(radius, first + (t[std::size_t(k)] + step)); }
};

std::string vertex(double x, double y, double z) { return num(x) + ";" + num(y) + ";" + num(z); }

// start must already end in ";", as solidstart does, because the first face is joined on directly.
std::string joinfaces(const std::string& start, const std::vector<std::string>& faces) {
    std::string text = start;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (i) text += '|';
        text += faces[i];
    }
    return text;
}

std::string solidstart() { return services::numtotext(pi / 8) + ";" + services::numtotext(pi / 10) + ";0;"; }

// A face of a ring at height y in the x-z plane.
std::string ringface(const ring& r, double y) {
    std::string face;
    for (int k = 0; k < r.n; ++k) {
        const auto p = r.at(k);
        if (k) face += ';';
        face += vertex(p.a, y, p.b);
    }
    return face;
}

// Lies in the x-y plane with z at 0 and zeros as leading numbers, whereas the rings of the solids
// lie in the x-z plane.
std::string polygonfigure(int n) {
    const ring r{n, 600};
    std::string face;
    for (int k = 0; k < n; ++k) {
        const auto p = r.at(k);
        if (k) face += ';';
        face += vertex(p.a, p.b, 0);
    }
    return "0;0;0;" + face;
}

// The base ring comes first, then one triangle for each side with its tip at y -850, which makes n
// + 1 faces.
std::string pyramidfigure(int n) {
    const ring r{n, 600};
    std::vector<std::string> faces{ringface(r, 0)};
    for (int k = 0; k < n; ++k) {
        const auto p = r.at(k), q = r.next(k);
        faces.push_back(vertex(p.a, 0, p.b) + ";" + vertex(q.a, 0, q.b) + ";" + vertex(0, -850, 0));
    }
    return joinfaces(solidstart(), faces);
}

// Two rings, the lower at y 0 and the upper at y top; a frustum's upper ring is smaller.
std::string bandfigure(int n, double topradius, double top) {
    const ring bottom{n, 600}, upper{n, topradius};
    std::vector<std::string> faces{ringface(bottom, 0), ringface(upper, top)};
    for (int k = 0; k < n; ++k) {
        const auto p = bottom.at(k), q = bottom.next(k), pu = upper.at(k), qu = upper.next(k);
        // Both rings use the same angles, so point k of one lies over point k of the other. The
        // corners go along the bottom edge and back along the top; exchanging the last two would
        // make the sides cross.
        faces.push_back(vertex(p.a, 0, p.b) + ";" + vertex(q.a, 0, q.b) + ";" + vertex(qu.a, top, qu.b) + ";" +
                        vertex(pu.a, top, pu.b));
    }
    return joinfaces(solidstart(), faces);
}

// Builds a figure from a vertex table ("|"-separated) and a face list of vertex numbers
// ("," within a face, ";" after each face).
std::string expandfaces(const std::string& table, std::string facelist) {
    // Empty entries between bars are kept, because face lists count positions: a table that starts
    // with "||x;0;y" has its first vertex at number 2.
    std::vector<std::string> vertices;
    std::string::size_type start = 0;
    while (true) {
        const auto at = table.find('|', start);
        vertices.push_back(table.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    std::string result;
    while (!facelist.empty()) {
        auto at = facelist.find(';');
        // The added comma ends the last number like the others. A face list without a final ";"
        // works too, as its last face then takes the rest of the text.
        std::string numbers = facelist.substr(0, at) + ",";
        facelist = at == std::string::npos ? std::string() : facelist.substr(at + 1);
        while (!numbers.empty()) {
            const auto comma = numbers.find(',');
            const int position = int(services::texttonum(numbers.substr(0, comma)));
            numbers.erase(0, comma + 1);
            if (position >= 0 && position < int(vertices.size())) result += vertices[std::size_t(position)];
            result += ';';
        }
        // The ";" behind the last vertex of a face becomes the separator to the next face, and the
        // one left over at the end is removed after the loop.
        result.back() = '|';
    }
    if (!result.empty()) result.pop_back();
    return solidstart() + result;
}

std::string replaced(const std::string& text, const std::string& what, const std::string& with) {
    return services::replacetext(text, what, with);
}

} // namespace

// Computes a whole ring for each call; k counts from 0 and must be below the number of offsets, n
// for the sizes used here.
ringpoint ringpointat(int n, double radius, int k) { return ring{n, radius}.at(k); }

void buildcatalogue() {
    auto& c = catalogue;
    // Emptying the table first lets a second call build the same catalogue instead of appending to
    // the old one.
    c = {};
    // figurelist needs room for the 36 figures added below, since the position is taken straight
    // from the running count.
    auto add = [&c](const std::string& text) { c.figurelist[std::size_t(c.figurecount++)] = text; };
    add("0;0;0; 0;0;0; 0;-1;0; 1;0;0");
    add("0;0;0; 0;0;0; 1;2;0; 4;2;0; 3;0;0");
    add("0;0;0; 1;0;0; 0;2;0; 4;2;0; 3;0;0");
    add("0;0;0; 1.5;0;0; 0;2;0; 1.5;4;0; 3;2;0");
    add("0;0;0; 2;0;0; 0;2;0; 2;6;0; 4;2;0");
    const int sizes[] = {3, 4, 5, 6, 7, 8};
    for (int n : sizes) add(polygonfigure(n));
    // With this many corners the polygon looks like a circle; the 20-sided solids below likewise
    // pass for a cone, a truncated cone and a cylinder.
    add(polygonfigure(40));
    for (int n : sizes) add(pyramidfigure(n));
    add(pyramidfigure(20));
    // Half the base radius at half the height of the pyramids: these are the same pyramids cut off
    // at y -425.
    for (int n : sizes) add(bandfigure(n, 300, -425));
    add(bandfigure(20, 300, -425));
    for (int n : sizes) add(bandfigure(n, 600, -850));
    add(bandfigure(20, 600, -850));
    // An octahedron with its corners at distance 1 on the axes: four faces meet at z 1 and four at
    // z -1.
    add(solidstart() + "-1;0;0;0;1;0;0;0;1|0;1;0;1;0;0;0;0;1|1;0;0;0;-1;0;0;0;1|0;-1;0;-1;0;0;0;0;1|" +
        "-1;0;0;0;1;0;0;0;-1|0;1;0;1;0;0;0;0;-1|1;0;0;0;-1;0;0;0;-1|0;-1;0;-1;0;0;0;0;-1");

    const double golden = (std::sqrt(5.0) + 1) / 2;
    std::string dodecahedron = std::string("x;x;x|1;0;y|-y;-1;0|y;1;0|-x;x;-x|0;-y;-1|-y;1;0|x;-x;x|-x;x;x|-x;-x;x|") +
                               "x;-x;-x|1;0;-y|-x;-x;-x|0;-y;1|0;y;-1|-1;0;y|y;-1;0|-1;0;-y|x;x;-x|0;y;1";
    // x becomes about 1.618 and y about 2.618, its square, which puts all 20 corners at the same
    // distance from the centre. The 12 faces below name five corners each.
    dodecahedron = replaced(replaced(dodecahedron, "x", services::numtotext(golden)), "y",
                            services::numtotext((std::sqrt(5.0) + 3) / 2));
    add(expandfaces(dodecahedron,
                    std::string("9,13,7,1,15;6,4,14,19,8;12,5,13,9,2;6,2,12,17,4;16,10,11,18,3;19,8,15,1,0;") +
                        "16,7,1,0,3;5,12,17,11,10;18,14,4,17,11;16,10,5,13,7;2,6,8,15,9;19,0,3,18,14;"));

    // The 12 corners stand at scattered numbers up to 58, so the runs of bars matter: dropping one
    // would shift the later corners away from the numbers in the face list.
    std::string icosahedron = std::string("||x;0;y||||-x;0;y||||||0;y;x|||||0;-y;x||||||||||y;x;0||||-y;x;0|") +
                              "|-y;-x;0||||y;-x;0|||||||||0;y;-x|||||0;-y;-x|||x;0;-y||||-x;0;-y";
    // x is the square and y the cube of the golden ratio, about 2.618 and 4.236, so y/x is again
    // the golden ratio, as the 20 equal triangles need.
    icosahedron = replaced(replaced(icosahedron, "x", services::numtotext(golden * golden)), "y",
                           services::numtotext(golden * golden * golden));
    add(expandfaces(icosahedron, std::string("2,6,17;2,12,6;2,17,37;2,37,27;2,27,12;37,54,27;") +
                                     "27,54,46;27,46,12;12,46,31;12,31,6;6,31,33;6,33,17;" +
                                     "17,33,51;17,51,37;37,51,54;58,54,51;58,46,54;58,31,46;" + "58,33,31;58,51,33;"));
}

} // namespace figures3d
