#include "board/pool.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/blits.h"
#include "platform/system.h"
#include "services/fatal.h"
#include "services/helpers.h"
#include "services/numtext.h"

namespace board {

namespace {

struct poolentry {
    int hdc;
    double w, h; // as asked for, possibly fractional
};

struct undoentry {
    int hdc, x, y, w, h, flag;
};

std::unordered_map<int, std::unique_ptr<platform::Surface>> surfaces;
int lasthandle = 0;
std::vector<poolentry> poolentries;
bool poolstarted = false;
std::deque<undoentry> undos; // newest first

void deletesurface(int hdc) { surfaces.erase(hdc); }

std::vector<poolentry>::iterator findentry(int hdc) {
    return std::find_if(poolentries.begin(), poolentries.end(), [hdc](const poolentry& e) { return e.hdc == hdc; });
}

int wholepixels(double v) {
    if (!(v == v)) return 0;
    return int(services::roundhalfeven(std::clamp(v, -1e9, 1e9)));
}

} // namespace

platform::Surface* dcsurface(int hdc) {
    auto it = surfaces.find(hdc);
    return it == surfaces.end() ? nullptr : it->second.get();
}

platform::Surface& pooled(int hdc) {
    if (hdc != 0 && findentry(hdc) != poolentries.end()) {
        if (auto* s = dcsurface(hdc)) return *s;
    }
    static platform::Surface none;
    none = platform::Surface();
    return none;
}

namespace {

// A new memory surface; `unfilled` leaves its pixels unset for a caller that overwrites them.
int makesurface(double w, double h, bool unfilled) {
    const int pw = std::max(1, wholepixels(w)), ph = std::max(1, wholepixels(h));
    // Sizes past this are refused outright rather than handed to the allocator.
    constexpr int largest = 1 << 20;
    for (;;) {
        if (pw <= largest && ph <= largest) {
            auto s = unfilled ? std::make_unique<platform::Surface>(pw, ph, platform::Surface::unfilled)
                              : std::make_unique<platform::Surface>(pw, ph, platform::black);
            if (!s->isnull()) {
                int hdc = ++lasthandle;
                surfaces.emplace(hdc, std::move(s));
                return hdc;
            }
        }
        if (!trimundo(true)) services::memoryfailure();
    }
}

} // namespace

int newdibdc(double w, double h) { return makesurface(w, h, false); }

void dcpoolop(poolop op, int& hdc, double w, double h, int colour) {
    switch (op) {
    case poolnew: {
        poolstarted = true;
        if (hdc != 0) dcpoolop(poolfree, hdc);
        hdc = makesurface(w, h, true);
        dcsurface(hdc)->fill(colour);
        poolentries.push_back({hdc, w, h});
        poolstarted = true;
        break;
    }
    case poolfree: {
        poolstarted = true;
        auto it = findentry(hdc);
        if (hdc != 0 && it != poolentries.end()) {
            deletesurface(hdc);
            poolentries.erase(it);
        }
        hdc = 0;
        break;
    }
    case poolsize: {
        double pw, ph;
        dcpoolsize(hdc, pw, ph);
        break;
    }
    case poolclear:
        for (const auto& e : poolentries) deletesurface(e.hdc);
        poolentries.clear();
        poolstarted = false;
        break;
    default: break;
    }
}

void dcpooltake(int& hdc, platform::Surface&& picture) {
    if (picture.isnull()) {
        dcpoolop(poolnew, hdc, 0, 0, platform::white);
        return;
    }
    poolstarted = true;
    if (hdc != 0) dcpoolop(poolfree, hdc);
    // A fresh surface (its drawing state the default) over the picture's pixels.
    auto s = std::make_unique<platform::Surface>();
    s->image() = std::move(picture.image());
    if (s->image().format() != QImage::Format_RGB32) s->image() = s->image().convertToFormat(QImage::Format_RGB32);
    picture = platform::Surface();
    const int w = s->width(), h = s->height();
    hdc = ++lasthandle;
    surfaces.emplace(hdc, std::move(s));
    poolentries.push_back({hdc, double(w), double(h)});
}

void dcpoolsize(int hdc, double& w, double& h) {
    poolstarted = true;
    w = h = 0;
    auto it = findentry(hdc);
    if (hdc != 0 && it != poolentries.end()) {
        w = it->w;
        h = it->h;
    }
}

std::string dcpool() {
    if (!poolstarted) return "";
    std::string text = "/";
    for (const auto& e : poolentries)
        text += services::numtotext(e.hdc) + "," + services::numtotext(e.w) + "," + services::numtotext(e.h) + "/";
    return text;
}

void pushundo(int source, double x, double y, double w, double h, int flag) {
    double sw, sh;
    dcpoolsize(source, sw, sh);
    int px = wholepixels(x), py = wholepixels(y), pw = wholepixels(w), ph = wholepixels(h);
    const int W = wholepixels(sw), H = wholepixels(sh);
    if (px < 0) {
        pw += px;
        px = 0;
    }
    if (py < 0) {
        ph += py;
        py = 0;
    }
    if (px + pw > W) pw = W - px;
    if (py + ph > H) ph = H - py;
    trimundo(false);
    const bool whole = pw >= 1 && ph >= 1 && px + pw <= W && py + ph <= H;
    int snap = makesurface(pw, ph, whole);
    platform::bitblt(*dcsurface(snap), 0, 0, pw, ph, pooled(source), px, py);
    undos.push_front({snap, px, py, pw, ph, flag});
    trimundo(false);
}

void popundo(int target) {
    if (undos.empty()) return;
    undoentry e = undos.front();
    undos.pop_front();
    double tw, th;
    dcpoolsize(target, tw, th);
    const int W = wholepixels(tw), H = wholepixels(th);
    if (e.x < W && e.y < H) {
        int w = e.w, h = e.h;
        if (e.x + w > W) w = W - e.x;
        if (e.y + h > H) h = H - e.y;
        if (auto* snap = dcsurface(e.hdc)) platform::bitblt(pooled(target), e.x, e.y, w, h, *snap, 0, 0);
    }
    deletesurface(e.hdc);
}

bool peekundo(int& x, int& y, int& w, int& h, int& flag) {
    if (undos.empty()) return false;
    const undoentry& e = undos.front();
    x = e.x;
    y = e.y;
    w = e.w;
    h = e.h;
    flag = e.flag;
    return true;
}

void clearundo() {
    while (!undos.empty()) {
        deletesurface(undos.front().hdc);
        undos.pop_front();
    }
}

int undocount() { return int(undos.size()); }

bool typedlinestart(double& x, double& y) {
    bool taken = false;
    double rx = 0;
    int ry = 0;
    for (const auto& e : undos) {
        if (e.flag == 1) {
            if (taken && e.y != ry) break;
            rx = e.x + e.w / 3.0;
            ry = e.y;
            taken = true;
        } else if (taken) {
            break;
        }
    }
    if (taken) {
        x = rx;
        y = ry;
    }
    return taken;
}

bool trimundo(bool forced) {
    bool dropped = false;
    for (;;) {
        const size_t n = undos.size();
        if (n == 0 || (!forced && n < 2)) break;
        if (!forced && n < 1000 && memoryload() < 90) break;
        forced = false;
        dropped = true;
        deletesurface(undos.back().hdc);
        undos.pop_back();
    }
    return dropped;
}

std::string undolist() {
    std::string text;
    for (const auto& e : undos)
        text += services::numtotext(e.hdc) + "," + services::numtotext(e.x) + "," + services::numtotext(e.y) + "," +
                services::numtotext(e.w) + "," + services::numtotext(e.h) + "," + services::numtotext(e.flag) + "/";
    return text;
}

int memoryload() { return platform::os.memoryload(); }

} // namespace board
