#include "board/floodfill.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "board/bitmaps.h"
#include "board/tools.h"
#include "board/undo.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/lifecycle.h"
#include "services/windowhelpers.h"

namespace board {

namespace {

// The value of a pixel as a screen of the given depth holds it: at 32 bits red, green and
// blue in the three low bytes (blue lowest); at 16 bits 5 bits red, 6 green, 5 blue.
template <int depth> std::uint32_t pixelvalue(std::uint32_t p) {
    if constexpr (depth == 16) {
        const std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        return (r / 8) * 2048 + (g / 4) * 32 + b / 8;
    } else {
        return p & 0xFFFFFF;
    }
}

// The pixel a value is written as; a 16-bit value widens with its top bits repeated, so that
// it reads back as the same value and 16-bit white stays pure white.
template <int depth> std::uint32_t pixelof(std::uint32_t v) {
    if constexpr (depth == 16) {
        const std::uint32_t r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
        const std::uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
        return 0xFF000000u | (r << 16) | (g << 8) | b;
    } else {
        return 0xFF000000u | v;
    }
}

struct fillbox {
    int leastx, greatestx, leasty, greatesty;
};

// Scan-line fill with an explicit stack, in place on the ink layer's pixels. Returns false
// when nothing was filled (the start colour already matches the fill value).
template <int depth> bool fillfrom(int x, int y, std::uint32_t fillvalue, fillbox& box) {
    platform::Surface& ink = bitmaps.zonderruitjes;
    const int W = ink.width(), H = ink.height();
    std::uint32_t* const base = ink.bits();
    const qsizetype stride = ink.stride();
    const std::uint32_t target = pixelvalue<depth>(base[y * stride + x]);
    if (fillmatch(target, fillvalue)) return false;
    services::showbusy(true);
    // Taken before the first pixel changes: the undo snapshot sees the ink as it was.
    oepsq(x, y, false);
    const std::uint32_t written = pixelof<depth>(fillvalue);
    auto matches = [&](std::uint32_t p) { return fillmatch(pixelvalue<depth>(p), target); };

    box = {x, x, y, y};
    std::vector<int> seeds;
    seeds.reserve(16384);
    seeds.push_back(y * W + x);
    while (!seeds.empty()) {
        const int i = seeds.back();
        seeds.pop_back();
        const int row = i / W;
        int col = i % W;
        std::uint32_t* const line = base + row * stride;
        std::uint32_t* const above = row > 0 ? line - stride : nullptr;
        std::uint32_t* const below = row + 1 < H ? line + stride : nullptr;
        while (col > 0 && matches(line[col - 1])) --col;
        const int first = col;
        bool up = true, down = true;
        // Every run of matching pixels above and below gets one seed, at its leftmost pixel
        // seen from this run. The run stops at the right edge: it never wraps to the next row.
        for (; col < W && matches(line[col]); ++col) {
            line[col] = written;
            if (above) {
                const bool m = matches(above[col]);
                if (up) {
                    if (m) {
                        seeds.push_back((row - 1) * W + col);
                        up = false;
                    }
                } else {
                    up = !m;
                }
            }
            if (below) {
                const bool m = matches(below[col]);
                if (down) {
                    if (m) {
                        seeds.push_back((row + 1) * W + col);
                        down = false;
                    }
                } else {
                    down = !m;
                }
            }
        }
        if (col > first) {
            box.leastx = std::min(box.leastx, first);
            box.greatestx = std::max(box.greatestx, col - 1);
            box.leasty = std::min(box.leasty, row);
            box.greatesty = std::max(box.greatesty, row);
        }
        services::keepresponsive();
    }
    return true;
}

} // namespace

bool fillmatch(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (std::abs(d) > fill.filltolerance) return false;
    }
    return true;
}

void floodfill(double x, double y, int drawtool) {
    const int px = int(services::roundto(x, 0)), py = int(services::roundto(y, 0));
    if (px < 0 || py < 0 || px >= bitmaps.zonderruitjes.width() || py >= bitmaps.zonderruitjes.height()) return;
    fill.filltolerance = drawtool == shapefillhues ? 16 : 0;
    // The pens' white fills with no ink.
    const int colour = services::pen.pencolor == palettewhite ? platform::white : services::pen.pencolor;
    const std::uint32_t pixel = platform::topixel(colour);
    fillbox box{};
    const bool filled = fill.colordepth == 16 ? fillfrom<16>(px, py, pixelvalue<16>(pixel), box)
                                              : fillfrom<32>(px, py, pixelvalue<32>(pixel), box);
    if (!filled) return;
    oepsq(box.leastx, box.leasty, false);
    oepsq(box.greatestx, box.greatesty, false);
    const int w = box.greatestx - box.leastx + 1, h = box.greatesty - box.leasty + 1;
    compose(box.leastx, box.leasty, w, h);
    refreshpapier(box.leastx, box.leasty, w, h);
    undo.undotaken = false;
}

} // namespace board
