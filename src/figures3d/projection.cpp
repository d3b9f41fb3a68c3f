/*
 * Turns a figure's text into faces in pixel coordinates, ready to be painted in order.
 * projectfigure either reads the faces back from the cache in the figure state or parses the text
 * and runs transform, followed in the filled modes by depthsort, cornerpoints, boxes and depthfix,
 * each of which relies on the one before. A click may then remove one face from both the result
 * and the figure text, and storecache saves what is left. Alongside the faces runs a table of rows
 * that remembers each face's place in the text, so whatever reorders or erases faces must do the
 * same to the rows.
 */
#include "figures3d/projection.h"

#include <algorithm>
#include <cmath>

#include "figures3d/catalogue.h"
#include "services/helpers.h"
#include "services/sorting.h"

namespace figures3d {

namespace {

// A row of the face table: where the face stands in the figure text and its box.
struct faceinfo {
    int index = 0; // the face's index among the faces of figuretext
    // Set by boxes() and read by depthfix(); outside the filled modes, and for faces read from the
    // cache, the box stays zero.
    float leastx = 0, leasty = 0, greatestx = 0, greatesty = 0;
};

int points(const face& f) { return int(f.size() / 3); }

// A stored 32-bit coordinate that is always finite.
float stored(double v) {
    if (!std::isfinite(v)) return 0.0f;
    // Far inside the range of a float, so the conversion below cannot overflow to infinity.
    constexpr double limit = 1.0e30;
    return float(std::clamp(v, -limit, limit));
}

// Compares the settings the geometry depends on; enlargement and colours are applied while
// painting and do not matter here. Faces cached in a filled mode also serve the outline modes,
// because their extra points lie along the edges, but outline faces are neither sorted nor given
// corner points. So a cache of mode 4 serves mode 0, while one of mode 0 does not serve mode 3.
bool cachetaken(const figurestate& s) {
    return !s.cachetext.empty() && s.figindex == s.cacheindex && s.stretchx == s.cachestretchx &&
           s.stretchy == s.cachestretchy && s.stretchz == s.cachestretchz && s.turnaround == s.cacheturnaround &&
           s.turnover == s.cacheturnover && s.turnhorizon == s.cacheturnhorizon &&
           s.perspective == s.cacheperspective && (s.cachemode > 1 || s.drawmode < 2) && !s.newfigure;
}

// Mean, extent, transform, perspective and centring of every point (in place).
void transform(const figurestate& s, std::vector<face>& faces, int side, const projected& p) {
    // Centre and radius over every point occurrence, in 32-bit arithmetic.
    float sx = 0, sy = 0, sz = 0;
    std::size_t count = 0;
    // These pointers look into the faces themselves, so no face may be resized while they are in
    // use.
    std::vector<const float*> all;
    for (const auto& f : faces)
        for (int i = 0; i < points(f); ++i) {
            const float* q = &f[std::size_t(3 * i)];
            sx += q[0];
            sy += q[1];
            sz += q[2];
            all.push_back(q);
            ++count;
        }
    if (count == 0) return;
    const float cx = sx / float(count), cy = sy / float(count), cz = sz / float(count);
    // The greatest distance between two points is taken as the diameter. Each pair is compared, so
    // the work grows with the square of the number of points.
    float greatest = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const float dx = all[i][0] - all[j][0], dy = all[i][1] - all[j][1], dz = all[i][2] - all[j][2];
            greatest = std::max(greatest, dx * dx + dy * dy + dz * dz);
        }
    double radius = std::sqrt(double(greatest)) / 2;
    // A figure whose points all coincide is drawn as one point in the middle.
    if (!(radius > 0) || !std::isfinite(radius)) radius = 1;

    // Stretches are powers of ten, so 0 means unchanged. They act before the turning and so follow
    // the figure's own axes, and as the radius is measured unstretched, they do change the size of
    // the picture.
    const double fx = std::pow(10.0, double(s.stretchx)), fy = std::pow(10.0, double(s.stretchy)),
                 fz = std::pow(10.0, double(s.stretchz));
    const double m = std::max({fx, fy, fz});
    // With perspective 0 this is infinite, which does no harm because k is used only when
    // perspective is not 0.
    const double k = double(float(2.0 / double(s.perspective)));
    const double h = (side - 5) / 2.0;
    double leastx = 1e99, greatestx = -1e99, leasty = 1e99, greatesty = -1e99;
    for (auto& f : faces)
        for (int i = 0; i < points(f); ++i) {
            float* q = &f[std::size_t(3 * i)];
            double x = (q[0] - cx) * fx, y = (q[1] - cy) * fy, z = (q[2] - cz) * fz;
            rotatepoint(x, y, z, p.s1, p.s2, p.s3, p.c1, p.c2, p.c3);
            x /= radius;
            y /= radius;
            z /= radius;
            if (s.perspective != 0) {
                // A point at the eye or behind it would be drawn mirrored or without bound:
                // the divisor is held at a small share of the eye distance.
                const double eye = m + k;
                // With perspective 0.5 and no stretch, k is 4 and the eye distance 5: a point at z
                // 1 shrinks by 5/6 and one at z -1 grows by 5/4. The floor of 0.25 limits the
                // growth to 20 times.
                const double f = eye / std::max(z + eye, eye * perspectivefloor);
                x *= f;
                y *= f;
                z *= f;
            }
            // From radius units to pixels: with side 405 h is 200, so 0.5 becomes 300. Depth gets
            // the same scale, which lets taperwidth compare it with the side.
            x = h + h * x;
            y = h + h * y;
            z = h + h * z;
            q[0] = stored(x);
            q[1] = stored(y);
            q[2] = stored(z);
            leastx = std::min(leastx, double(q[0]));
            greatestx = std::max(greatestx, double(q[0]));
            leasty = std::min(leasty, double(q[1]));
            greatesty = std::max(greatesty, double(q[1]));
        }
    // Puts the middle of the figure's box in the middle of the side: with side 400 and x from 50
    // to 250 the shift is 50. Depth is not shifted.
    const double dx = (side - greatestx - leastx) / 2, dy = (side - greatesty - leasty) / 2;
    for (auto& f : faces)
        for (int i = 0; i < points(f); ++i) {
            float* q = &f[std::size_t(3 * i)];
            q[0] = stored(q[0] + dx);
            q[1] = stored(q[1] + dy);
        }
}

// Back to front by mean depth; the rows follow their faces.
void depthsort(std::vector<face>& faces, std::vector<faceinfo>& info, int lastface) {
    std::vector<std::vector<double>> table(2, std::vector<double>(std::size_t(lastface + 1)));
    for (int k = 0; k <= lastface; ++k) {
        const face& f = faces[std::size_t(k)];
        double sum = 0;
        for (int i = 0; i < points(f); ++i) sum += f[std::size_t(3 * i + 2)];
        // Greater z is farther away; the minus sign gives the farthest face the smallest key, so a
        // mean depth of 300 sorts as -300, ahead of -100.
        table[0][std::size_t(k)] = points(f) ? -(sum / points(f)) : 0;
        table[1][std::size_t(k)] = k;
    }
    services::sortarray(table, 0, lastface, true);
    std::vector<face> sorted(faces.size());
    std::vector<faceinfo> sortedinfo(info.size());
    for (int k = 0; k <= lastface; ++k) {
        // The second row of the table travelled with the keys and tells where each face stood
        // before the sort. Each index occurs once, so moving the face out is allowed.
        const auto from = std::size_t(table[1][std::size_t(k)]);
        sorted[std::size_t(k)] = std::move(faces[from]);
        sortedinfo[std::size_t(k)] = info[from];
    }
    faces = std::move(sorted);
    info = std::move(sortedinfo);
}

// Every vertex becomes three points: 2 units back along the incoming edge, the vertex, 2 units
// along the outgoing edge. A zero edge leaves its point on the vertex.
void cornerpoints(face& f) {
    // A triangle grows from 3 points to 9. shadecolor and planedepth read fixed offsets of this
    // layout, so the order of the three points must stay as it is.
    const int n = points(f);
    face out;
    out.reserve(std::size_t(9 * n));
    auto toward = [&](int from, int to) {
        const float* p = &f[std::size_t(3 * from)];
        const float* q = &f[std::size_t(3 * to)];
        const double dx = double(q[0]) - p[0], dy = double(q[1]) - p[1], dz = double(q[2]) - p[2];
        const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
        // An edge from (0, 0, 0) to (10, 0, 0) gives r = 0.2 and the point (2, 0, 0).
        const double r = length > 0 && std::isfinite(length) ? 2 / length : 0;
        out.push_back(stored(p[0] + r * dx));
        out.push_back(stored(p[1] + r * dy));
        out.push_back(stored(p[2] + r * dz));
    };
    for (int v = 0; v < n; ++v) {
        toward(v, (v + n - 1) % n);
        out.insert(out.end(), f.begin() + 3 * v, f.begin() + 3 * v + 3);
        toward(v, (v + 1) % n);
    }
    f = std::move(out);
}

void boxes(const std::vector<face>& faces, std::vector<faceinfo>& info) {
    for (std::size_t k = 0; k < faces.size(); ++k) {
        auto& row = info[k];
        // Stored coordinates stay within 1e30, so the first point replaces these limits. A face
        // without points keeps its reversed box and fails the overlap test in depthfix.
        row.leastx = row.leasty = 1e38f;
        row.greatestx = row.greatesty = -1e38f;
        const face& f = faces[k];
        for (int i = 0; i < points(f); ++i) {
            row.leastx = std::min(row.leastx, f[std::size_t(3 * i)]);
            row.greatestx = std::max(row.greatestx, f[std::size_t(3 * i)]);
            row.leasty = std::min(row.leasty, f[std::size_t(3 * i + 1)]);
            row.greatesty = std::max(row.greatesty, f[std::size_t(3 * i + 1)]);
        }
    }
}

// One pass over every ordered pair: a face drawn in the wrong order against a face whose
// outline holds one of its points moves before it.
void depthfix(std::vector<face>& faces, std::vector<faceinfo>& info, int lastface) {
    for (int i = 0; i <= lastface; ++i) {
        bool moved = false;
        for (int j = 0; j <= lastface && !moved; ++j) {
            if (j == i) continue;
            const auto& a = info[std::size_t(i)];
            const auto& b = info[std::size_t(j)];
            // Boxes that merely touch do not count as overlapping, which spares neighbours side by
            // side the costlier tests below.
            if (a.leastx > b.greatestx - 0.0001f || b.leastx > a.greatestx - 0.0001f ||
                a.leasty > b.greatesty - 0.0001f || b.leasty > a.greatesty - 0.0001f)
                continue;
            const face& fi = faces[std::size_t(i)];
            const face& fj = faces[std::size_t(j)];
            for (int v = 0; v < points(fi); ++v) {
                const float* p = &fi[std::size_t(3 * v)];
                if (!insideface(fj, p[0], p[1])) continue;
                const float d = planedepth(fj, p[0], p[1], p[2]);
                // A negative d means that face j is nearer than this point of face i, which is
                // wrong when i is painted later; a positive d is wrong when i is painted earlier.
                // The margin of 0.01 keeps faces that meet at the point from swapping over
                // rounding.
                if (d != 0 && ((i > j && d < -0.01f) || (i < j && d > 0.01f))) {
                    const int lo = std::min(i, j), hi = std::max(i, j);
                    // Takes the later face out and puts it right before the earlier one, moving
                    // those between up by one: with lo 1 and hi 3, A B C D becomes A D B C. The
                    // search for this i then ends, because its indices and references now stand
                    // for other faces.
                    std::rotate(faces.begin() + lo, faces.begin() + hi, faces.begin() + hi + 1);
                    std::rotate(info.begin() + lo, info.begin() + hi, info.begin() + hi + 1);
                    moved = true;
                    break;
                }
            }
        }
    }
}

void storecache(figurestate& s, const std::vector<face>& faces, const std::vector<faceinfo>& info) {
    // Uses the separators of the face list, a bar between faces and a semicolon between numbers,
    // since parsefigure reads this text back.
    std::string text;
    for (std::size_t k = 0; k < faces.size(); ++k) {
        if (k) text += '|';
        for (std::size_t i = 0; i < faces[k].size(); ++i) {
            if (i) text += ';';
            text += cachenumber(faces[k][i]);
        }
    }
    s.cachetext = std::move(text);
    s.cacheorder.clear();
    for (const auto& row : info) s.cacheorder.push_back(row.index);
    // A setting that cachetaken compares must also be saved here, or a change to it would be
    // missed or the cache never used.
    s.cachestretchx = s.stretchx;
    s.cachestretchy = s.stretchy;
    s.cachestretchz = s.stretchz;
    s.cacheturnaround = s.turnaround;
    s.cacheturnover = s.turnover;
    s.cacheturnhorizon = s.turnhorizon;
    s.cacheperspective = s.perspective;
    s.cachemode = s.drawmode;
    s.cacheindex = s.figindex;
}

} // namespace

// Each turn works on the result of the one before, so the order matters. The last turn leaves
// depth alone. With only the first angle set, to a quarter turn, (1, 0, 0) becomes (0, 0, 1).
void rotatepoint(double& x, double& y, double& z, double s1, double s2, double s3, double c1, double c2, double c3) {
    const double x1 = x * c1 - z * s1;
    const double z1 = x * s1 + z * c1;
    const double y1 = y * c2 - z1 * s2;
    const double z2 = y * s2 + z1 * c2;
    const double x2 = x1 * c3 - y1 * s3;
    const double y2 = x1 * s3 + y1 * c3;
    x = x2;
    y = y2;
    z = z2;
}

bool insideface(const face& f, double px, double py) {
    const int n = points(f);
    if (n == 0) return false;
    int first = 0;
    for (int i = 0; i < n; ++i) {
        const int prev = i == 0 ? n - 1 : i - 1;
        const double ax = f[std::size_t(3 * prev)] - px, ay = f[std::size_t(3 * prev + 1)] - py;
        const double bx = f[std::size_t(3 * i)] - px, by = f[std::size_t(3 * i + 1)] - py;
        // The sign tells on which side of this segment the point lies; inside, it is the same for
        // the whole outline. A point on the line gives 0, and so do two equal neighbouring points,
        // which makes such a face contain nothing.
        const int sign = services::signof(ay * bx - ax * by);
        if (i == 0)
            first = sign;
        else if (sign * first != 1)
            return false;
    }
    return first != 0;
}

// Solves the plane's slopes kx and ky from two edges that start at vertex 0. With that vertex at
// (0, 0, 100), kx 0.5 and ky 0, the plane is 110 deep at x 20, so a point there with depth 90
// gives 20.
float planedepth(const face& f, float px, float py, float pz) {
    if (points(f) < 6) return 0;
    const float* p1 = &f[3];
    const float ux = f[9] - p1[0], uy = f[10] - p1[1], uz = f[11] - p1[2];
    const float vx = f[15] - p1[0], vy = f[16] - p1[1], vz = f[17] - p1[2];
    float kx = 0, ky = 0;
    if (ux * vx != 0) {
        const float r = ux / vx;
        const float g = uy - r * vy;
        // The two edges run parallel in x and y, so the plane has no single depth at a point.
        if (g == 0) return 0;
        ky = (uz - r * vz) / g;
        kx = (vz - ky * vy) / vx;
    } else if (uy * vy != 0) {
        const float r = uy / vy;
        const float g = ux - r * vx;
        if (g == 0) return 0;
        kx = (uz - r * vz) / g;
        ky = (vz - kx * vx) / vy;
    } else {
        return 0;
    }
    const float d = (p1[2] - pz) - ky * (p1[1] - py) - kx * (p1[0] - px);
    return std::isfinite(d) ? d : 0;
}

// With side 410 the centre is 200, so at an enlargement of 2 times a click at 300 goes back to
// 250.
double clickback(int side, float enlarge, int click) {
    const double centre = (side - 10) / 2.0;
    return services::roundto(centre + (click - centre) / std::pow(10.0, double(enlarge)), 0);
}

bool projectfigure(figurestate& s, int width, int height, int clickx, int clicky, projected& out) {
    out = {};
    if (s.figindex == -1) return false;
    const int side = std::min(width, height) - 1;
    out.side = side;
    std::vector<faceinfo> info;
    auto sines = [&] {
        out.s1 = std::sin(double(s.turnaround));
        out.s2 = std::sin(double(s.turnover));
        out.s3 = std::sin(double(s.turnhorizon));
        out.c1 = std::cos(double(s.turnaround));
        out.c2 = std::cos(double(s.turnover));
        out.c3 = std::cos(double(s.turnhorizon));
    };
    if (cachetaken(s)) {
        // Cached faces are already projected, sorted and centred as their mode needed, but the
        // sines are still computed because the orientation mark turns with them.
        parsefigure(s.cachetext, out.faces, out.lastface);
        info.resize(out.faces.size());
        for (std::size_t k = 0; k < info.size(); ++k)
            info[k].index = k < s.cacheorder.size() ? s.cacheorder[k] : int(k);
        sines();
        out.fromcache = true;
    } else {
        // The text is read from the catalogue only for another or a newly chosen figure, so faces
        // cut away by clicks stay away while the same figure is turned or stretched. An index
        // outside the catalogue gives an empty text.
        if (s.figindex != s.cacheindex || s.newfigure) {
            const int index = s.figindex;
            s.figuretext = index >= 0 && index < int(catalogue.figurelist.size())
                               ? catalogue.figurelist[std::size_t(index)]
                               : std::string();
        }
        s.cachetext.clear();
        const figureparts parts = splitfigure(s.figuretext);
        if (s.newfigure) {
            s.newfigure = false;
            s.turnaround = float(parts.angles[0]);
            s.turnover = float(parts.angles[1]);
            s.turnhorizon = float(parts.angles[2]);
            s.stretchx = s.stretchy = s.stretchz = s.enlarge = s.perspective = 0;
        }
        // Must follow the reset above, which may have just replaced the three angles.
        sines();
        parsefigure(parts.facelist, out.faces, out.lastface);
        // A face part that ends in ";" or a stray number left over is no point.
        for (auto& f : out.faces) f.resize(f.size() / 3 * 3);
        info.resize(out.faces.size());
        for (std::size_t k = 0; k < info.size(); ++k) info[k].index = int(k);
        transform(s, out.faces, side, out);
        if (s.drawmode > 1 && out.lastface >= 0) {
            // Sorting needs the rows to match the faces one to one, and the boxes are taken after
            // the corner points are added because depthfix tests those points too.
            depthsort(out.faces, info, out.lastface);
            for (auto& f : out.faces) cornerpoints(f);
            boxes(out.faces, info);
            depthfix(out.faces, info, out.lastface);
        }
    }

    // A click cuts away the front face under it.
    if (s.drawmode > 1 && out.lastface > 0 && clickx > -1 && clicky > -1) {
        const double px = clickback(side, s.enlarge, clickx);
        const double py = clickback(side, s.enlarge, clicky);
        // The front face is painted last, so the search runs backwards and stops at the first hit.
        for (int l = out.lastface; l >= 0; --l) {
            if (!insideface(out.faces[std::size_t(l)], px, py)) continue;
            const int k = info[std::size_t(l)].index;
            out.faces.erase(out.faces.begin() + l);
            cutface(s.figuretext, k);
            // The text lost face k, so the higher indices move down: rows 3, 0, 2, 1 with face 2
            // cut end up as 2, 0, 1.
            for (auto& row : info)
                if (row.index > k) --row.index;
            info.erase(info.begin() + l);
            --out.lastface;
            break;
        }
    }
    // Saved after the cut, so the next redraw from the cache does not bring the removed face back.
    storecache(s, out.faces, info);
    return true;
}

} // namespace figures3d
