#include "calculators/fractalengine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace calculators {

namespace {
constexpr double halfpi = 1.5707963267949;
constexpr double pi14 = 3.14159265358979;
constexpr double ln2 = 0.693147180559945;
constexpr double escapebound = 1000;

int red(int c) { return c & 0xFF; }
int green(int c) { return (c >> 8) & 0xFF; }
int blue(int c) { return (c >> 16) & 0xFF; }
int rgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }
// Rounding to the nearest whole number, a half to the even neighbour.
int roundeven(double v) { return static_cast<int>(std::nearbyint(v)); }

void polarpower(double& x, double& y, double p) {
    const double r = std::pow(x * x + y * y, p / 2);
    double theta;
    if (x == 0) {
        theta = y < 0 ? -halfpi : halfpi;
    } else {
        theta = std::atan(y / x);
        if (x < 0 && y >= 0) theta += pi14;
        if (x < 0 && y < 0) theta -= pi14;
    }
    x = r * std::cos(p * theta);
    y = r * std::sin(p * theta);
}

// The escape loop: at least one step; ends when |z|^2 reaches the bound or n reaches iter.
// Each power has its own tight loop, so the loop itself holds no test of the power.
template <class Step>
inline void escapeloop(Step step, double zr, double zi, double cr, double ci, int iter, int& n, double& s) {
    n = 0;
    do {
        step(zr, zi);
        zr += cr;
        zi += ci;
        ++n;
        s = zr * zr + zi * zi;
    } while (s < escapebound && n < iter);
}

void escape(double p, double zr, double zi, double cr, double ci, int iter, int& n, double& s) {
    if (p == 2) {
        escapeloop(
            [](double& x, double& y) {
                const double t = x * x - y * y;
                y = 2 * x * y;
                x = t;
            },
            zr, zi, cr, ci, iter, n, s);
    } else if (p == 3 || p == 4 || p == 5 || p == 6) {
        escapeloop([p](double& x, double& y) { complexpower(x, y, p); }, zr, zi, cr, ci, iter, n, s);
    } else {
        escapeloop([p](double& x, double& y) { polarpower(x, y, p); }, zr, zi, cr, ci, iter, n, s);
    }
}
} // namespace

void complexpower(double& zr, double& zi, double p) {
    const double x = zr, y = zi;
    if (p == 2) {
        zr = x * x - y * y;
        zi = 2 * x * y;
    } else if (p == 3) {
        zr = x * x * x - 3 * x * y * y;
        zi = 3 * x * x * y - y * y * y;
    } else if (p == 4) {
        const double x2 = x * x, y2 = y * y;
        zr = x2 * x2 - 6 * x2 * y2 + y2 * y2;
        zi = 4 * x2 * x * y - 4 * x * y2 * y;
    } else if (p == 5) {
        const double x2 = x * x, y2 = y * y;
        zr = x2 * x2 * x - 10 * x2 * x * y2 + 5 * x * y2 * y2;
        zi = 5 * x2 * x2 * y - 10 * x2 * y2 * y + y2 * y2 * y;
    } else if (p == 6) {
        const double x2 = x * x, y2 = y * y;
        zr = x2 * x2 * x2 - 15 * x2 * x2 * y2 + 15 * x2 * y2 * y2 - y2 * y2 * y2;
        zi = 6 * x2 * x2 * x * y - 20 * x2 * x * y2 * y + 6 * x * y2 * y2 * y;
    } else {
        polarpower(zr, zi, p);
    }
}

int fractalhue(double angle) {
    auto whole = [](double v) { return static_cast<int>((v < 0 ? -1 : 1) * std::floor(std::fabs(v) + 0.5)); };
    auto channel = [](int degree) {
        return static_cast<int>(std::nearbyint(255 * (0.5 - 0.5 * std::sin(degree * pi14 / 180))));
    };
    const int b = whole(angle);
    const int g = (whole(angle - 288) + 360) % 360;
    const int r = (whole(angle - 162) + 360) % 360;
    return rgb(channel(r), channel(g), channel(b));
}

bool sametext(double a, double b) {
    // Rounded to 15 significant digits, a number moves by at most half a unit of its 15th digit,
    // which is at most 0.5e-14 of its size; two numbers with one text therefore lie within
    // 1e-14 of the larger size of each other. Numbers further apart (with a margin for the
    // rounding of this test itself) differ in their text without formatting either; that is
    // every step of an ordinary picture. Near the range's ends, for zeros of either sign and
    // for numbers that are close the texts are compared.
    const double m = std::max(std::fabs(a), std::fabs(b));
    if (m > 1e-290 && m < 1e300 && std::fabs(b - a) > 2e-14 * m) return false;
    return formattedsametext(a, b);
}

bool formattedsametext(double a, double b) {
    char ta[40], tb[40];
    std::snprintf(ta, sizeof ta, "%.15g", a);
    std::snprintf(tb, sizeof tb, "%.15g", b);
    return std::strcmp(ta, tb) == 0;
}

fractalpalette buildpalette(const std::string& scheme, int iter, const std::function<double()>& uniform) {
    fractalpalette pal;
    pal.scheme = scheme;
    pal.iter = iter;
    const int top = std::max(iter, 1);
    pal.colours.assign(static_cast<std::size_t>(top) + 1, 0);
    auto at = [&](int i) -> int& { return pal.colours[static_cast<std::size_t>(i)]; };
    const std::string s = scheme + std::string(scheme.size() < 10 ? 10 - scheme.size() : 0, '0');
    const std::string family = s.substr(5, 2);
    if (family == "10") {
        for (int i = 0; i <= top; ++i) at(i) = fractalhue(360.0 * i / top);
    } else if (family == "01") {
        for (int i = 0; i <= top; ++i) {
            const int r = roundeven(255 * uniform());
            const int g = roundeven(255 * uniform());
            const int b = roundeven(255 * uniform());
            at(i) = rgb(r, g, b);
        }
    } else if (family == "00") {
        const int rr = s[7] == '1', gg = s[8] == '1', bb = s[9] == '1';
        for (int i = 0; i <= top; ++i) {
            const double a = 255.0 * i / top;
            at(i) = rgb(roundeven(a * rr), roundeven(a * gg), roundeven(a * bb));
        }
    }
    if (s[4] == '1')
        for (int i = 0; i <= top / 2.0; ++i) std::swap(at(i), at(top - i));
    if (s[3] == '1')
        for (int i = 1; i <= top; i += 2) at(i - 1) = 0;
    return pal;
}

namespace {
// Rounding to the nearest whole number, a half to the even neighbour, for |v| < 2^51: adding
// 1.5 * 2^52 leaves no fraction bits, so the sum itself is rounded that way (the default
// rounding of the processor, the one nearbyint follows), and taking the constant off again is
// exact. Inline, where nearbyint is a library call.
inline int roundhalfeven(double v) {
    constexpr double shift = 6755399441055744.0; // 1.5 * 2^52
    if (!(std::fabs(v) < 2251799813685248.0)) return roundeven(v);
    const double r = (v + shift) - shift;
    return static_cast<int>(r);
}

// The escape loop for z^2 + c: the squares of the last step's parts, needed for |z|^2, serve
// again for the next step's real part (the same products, so the same numbers).
inline void escapesquare(double zr, double zi, double cr, double ci, int iter, int& n, double& s) {
    double xx = zr * zr, yy = zi * zi;
    n = 0;
    do {
        const double t = xx - yy;
        zi = 2 * zr * zi + ci;
        zr = t + cr;
        ++n;
        xx = zr * zr;
        yy = zi * zi;
        s = xx + yy;
    } while (s < escapebound && n < iter);
}

// What the colour of a point needs from the settings, the palette and the levels, read once
// for many points.
struct colourer {
    bool mandelbrot = false, filled = false, stretch = false, square = false;
    int iter = 1;
    double power = 2, juliare = 0, juliaim = 0;
    const int* colours = nullptr;
    int last = -1; // the highest palette index k with an entry k + 1
    double base[3] = {0, 0, 0}, factor[3] = {1, 1, 1};

    colourer(const fractalsettings& st, const fractalpalette& pal, const fractallevels& levels, bool withstretch)
        : mandelbrot(!st.scheme.empty() && st.scheme[0] == '1'), filled(st.scheme.size() > 2 && st.scheme[2] == '1'),
          stretch(withstretch), square(st.power == 2), iter(std::max(st.iter, 1)), power(st.power), juliare(st.juliare),
          juliaim(st.juliaim), colours(pal.colours.data()), last(static_cast<int>(pal.colours.size()) - 2) {
        for (std::size_t c = 0; c < 3; ++c) {
            base[c] = levels.base[c];
            factor[c] = static_cast<double>(levels.factor[c]);
        }
    }

    int operator()(double x, double y) const {
        double zr, zi, cr, ci;
        if (mandelbrot) {
            zr = 0;
            zi = 0;
            cr = x;
            ci = y;
        } else {
            zr = x;
            zi = y;
            cr = juliare;
            ci = juliaim;
        }
        int n = 0;
        double s = 0;
        if (square)
            escapesquare(zr, zi, cr, ci, iter, n, s);
        else
            escape(power, zr, zi, cr, ci, iter, n, s);
        return fromescape(n, s);
    }

    // The escape loops of L points for z^2 + c side by side, each with its own numbers exactly
    // as alone, so the processor works on L independent chains of products at once; a loop
    // that has ended keeps its count and |z|^2 while the others go on.
    template <int L> void escapelanes(const double* x, const double* y, int* n, double* s) const {
        double zr[L], zi[L], cr[L], ci[L], xx[L], yy[L];
        bool going[L];
        for (int l = 0; l < L; ++l) {
            if (mandelbrot) {
                zr[l] = 0;
                zi[l] = 0;
                cr[l] = x[l];
                ci[l] = y[l];
            } else {
                zr[l] = x[l];
                zi[l] = y[l];
                cr[l] = juliare;
                ci[l] = juliaim;
            }
            xx[l] = zr[l] * zr[l];
            yy[l] = zi[l] * zi[l];
            going[l] = true;
        }
        // The lanes' ends are kept by selection rather than by branches: each lane ends at its
        // own step, and a branch per lane's end was mispredicted about once for every point.
        int step = 0;
        bool any;
        do {
            for (int l = 0; l < L; ++l) {
                const double t = xx[l] - yy[l];
                zi[l] = 2 * zr[l] * zi[l] + ci[l];
                zr[l] = t + cr[l];
                xx[l] = zr[l] * zr[l];
                yy[l] = zi[l] * zi[l];
            }
            ++step;
            any = false;
            for (int l = 0; l < L; ++l) {
                const double sum = xx[l] + yy[l];
                const bool g = going[l];
                s[l] = g ? sum : s[l];
                n[l] = g ? step : n[l];
                going[l] = g & (sum < escapebound) & (step < iter);
                any |= going[l];
            }
        } while (any);
    }

    // The colours of L points, side by side.
    template <int L> void colourof(const double* x, const double* y, int* out) const {
        if (!square) {
            for (int l = 0; l < L; ++l) out[l] = (*this)(x[l], y[l]);
            return;
        }
        int n[L]{};
        double s[L]{};
        escapelanes<L>(x, y, n, s);
        for (int l = 0; l < L; ++l) out[l] = fromescape(n[l], s[l]);
    }

    // Whether any of L points has a colour other than `want`.
    template <int L = 3> bool anyother(const double (&x)[L], const double (&y)[L], int want) const {
        if (!square) {
            for (int l = 0; l < L; ++l)
                if ((*this)(x[l], y[l]) != want) return true;
            return false;
        }
        int n[L]{};
        double s[L]{};
        escapelanes<L>(x, y, n, s);
        for (int l = 0; l < L; ++l)
            if (fromescape(n[l], s[l]) != want) return true;
        return false;
    }

    // The colour of a point whose loop ended after n steps with |z|^2 = s.
    [[gnu::always_inline]] int fromescape(int n, double s) const {
        double ch[3] = {0, 0, 0};
        if (n < iter || filled) {
            int k;
            double f;
            if (n == iter) {
                double t = (iter - 1) / (s + 1);
                if (!(t >= 0 && t <= iter)) t = 0; // never a whole part of no number
                k = static_cast<int>(std::floor(t));
                f = t - k;
            } else {
                k = n;
                f = std::log((s + escapebound) / s) / ln2;
            }
            // Guards against a palette shorter than the count and a fraction that is no number.
            if (last < 0) return 0;
            k = std::clamp(k, 0, last);
            if (!(f >= 0)) f = 0;
            if (f > 1) f = 1;
            const int a = colours[k], b = colours[k + 1];
            ch[0] = (1 - f) * red(a) + f * red(b);
            ch[1] = (1 - f) * green(a) + f * green(b);
            ch[2] = (1 - f) * blue(a) + f * blue(b);
        }
        if (stretch)
            for (int c = 0; c < 3; ++c) ch[c] = std::max(0.0, std::min((ch[c] - base[c]) * factor[c], 255.0));
        return rgb(roundhalfeven(ch[0]), roundhalfeven(ch[1]), roundhalfeven(ch[2]));
    }
};
} // namespace

int pointcolour(const fractalsettings& st, const fractalpalette& pal, double x, double y, const fractallevels& levels,
                bool stretch) {
    return colourer(st, pal, levels, stretch)(x, y);
}

namespace {
// A rectangle's centre.
inline void centre(const fractalrect& r, double& cx, double& cy) {
    cx = (r.x1 + r.x2) / 2;
    cy = (r.y1 + r.y2) / 2;
}

// The centre colours of up to nine rectangles (the children of one split come in nines),
// worked out side by side.
void centrecolours(const colourer& colour, const fractalrect* rects, int count, int* out) {
    constexpr int lanes = 9;
    double x[lanes], y[lanes];
    int got[lanes];
    for (int l = 0; l < lanes; ++l) centre(rects[std::min(l, count - 1)], x[l], y[l]);
    colour.colourof<lanes>(x, y, got);
    for (int l = 0; l < count; ++l) out[l] = got[l];
}

// A line of the border test (at a fixed x from y `from` to `to`, or at a fixed y from x `from`
// to `to`) whose steps all had `colour`: a side of a rectangle tested and found of one colour.
// In a split's children the queue takes a row from right to left, and the row below after it,
// so a rectangle's right edge is mostly the left edge of the one tested just before it, and its
// top edge the bottom edge of the one three before it: the very same lines, the same numbers.
struct knownedge {
    double at = 0, from = 0, to = 0;
    int colour = 0;
    bool valid = false;
};

// The left edge of the last rectangle tested and the bottom edges of the last four.
struct knownedges {
    knownedge left;
    std::array<knownedge, 4> bottoms;
};

inline bool samenumber(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

inline bool sameline(const knownedge& e, double at, double from, double to) {
    return e.valid && samenumber(e.at, at) && samenumber(e.from, from) && samenumber(e.to, to);
}

// The rectangle test with its centre's colour known. With `memo` (and the rectangle's number
// in the drawing's order), the points of a right or top edge are taken from it when that is a
// known line: another colour there splits the rectangle at once, the same colour leaves the
// other two lines of those steps to look at. A split is the same whichever point shows it, so
// the answer is unchanged.
rectresult bordertest(const colourer& colour, const fractalrect& r, int centrecolour, double dx, double dy,
                      const std::atomic<bool>* stop, knownedges* memo = nullptr, long long number = 0) {
    double cx, cy;
    centre(r, cx, cy);
    rectresult out;
    out.colour = centrecolour;
    const knownedge* right = memo && sameline(memo->left, r.x2, r.y1, r.y2) ? &memo->left : nullptr;
    const knownedge* top = nullptr;
    if (memo) {
        const knownedge& above = memo->bottoms[static_cast<std::size_t>((number + 1) & 3)];
        if (sameline(above, r.y2, r.x1, r.x2)) top = &above;
        memo->left.valid = false;
        memo->bottoms[static_cast<std::size_t>(number & 3)].valid = false;
    }
    if (!(dx > 0) || !(dy > 0)) return out;
    if (r.x2 - r.x1 < dx && r.y2 - r.y1 < dy) return out;
    if (sametext(r.x1, r.x1 + dx) || sametext(r.x2, r.x2 + dx) || sametext(r.y1, r.y1 + dy) ||
        sametext(r.y2, r.y2 + dy))
        return out;
    if ((right && right->colour != out.colour) || (top && top->colour != out.colour)) {
        out.split = true;
        return out;
    }
    for (double x = r.x1; x <= r.x2 + dx / 2; x += dx) {
        if (stop && stop->load(std::memory_order_relaxed)) return out;
        const bool other = top ? colour.anyother<2>({x, x}, {cy, r.y1}, out.colour)
                               : colour.anyother({x, x, x}, {cy, r.y2, r.y1}, out.colour);
        if (other) {
            out.split = true;
            return out;
        }
    }
    for (double y = r.y1; y <= r.y2 + dy / 2; y += dy) {
        if (stop && stop->load(std::memory_order_relaxed)) return out;
        const bool other = right ? colour.anyother<2>({cx, r.x1}, {y, y}, out.colour)
                                 : colour.anyother({cx, r.x2, r.x1}, {y, y, y}, out.colour);
        if (other) {
            out.split = true;
            return out;
        }
    }
    if (memo) {
        memo->left = {r.x1, r.y1, r.y2, out.colour, true};
        memo->bottoms[static_cast<std::size_t>(number & 3)] = {r.y1, r.x1, r.x2, out.colour, true};
    }
    return out;
}
} // namespace

rectresult uniformrect(const fractalsettings& st, const fractalpalette& pal, const fractalrect& r, double dx, double dy,
                       const fractallevels& levels, const std::atomic<bool>* stop) {
    const colourer colour(st, pal, levels, true);
    double cx, cy;
    centre(r, cx, cy);
    return bordertest(colour, r, colour(cx, cy), dx, dy, stop);
}

std::vector<double> stretchsteps(double from, double to, double step) {
    std::vector<double> out;
    for (double v = from; v <= to; v += step) {
        out.push_back(v);
        if (v + step == v) break;
    }
    return out;
}

fractallevels levelsfrom(const std::array<int, 3>& low, const std::array<int, 3>& high) {
    fractallevels lv;
    for (std::size_t c = 0; c < 3; ++c) {
        if (high[c] > low[c]) {
            lv.factor[c] = static_cast<float>(255.0 / (high[c] - low[c]));
            lv.base[c] = static_cast<std::uint8_t>(low[c]);
        }
    }
    return lv;
}

namespace {
// The pool thread a task runs on (-1 on any other thread): it picks the thread's own store of
// result nodes, so workers allocate without a lock.
thread_local int poolslot = -1;

// Takes the lock, trying a few hundred times before sleeping on it: the list is held only for
// a few pushes or pops, and a thread put to sleep and woken costs two system calls.
// The processor's hint that the thread is waiting in a loop.
inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void lockspinning(std::mutex& m) {
    for (int i = 0; i < 256; ++i) {
        if (m.try_lock()) return;
        pause();
    }
    m.lock();
}

// How long a worker looks for the next task before it sleeps.
constexpr auto spinfor = std::chrono::microseconds(50);
} // namespace

// Where a task stands in the painting order: the depth of its first rectangle in the tree of
// splits, then that rectangle's path from the first one (child numbers as digits base 9). The
// painting takes every rectangle of one depth before the next depth, and within a depth by
// path, so workers take the most urgent task first. The order decides only the speed.
struct taskorder {
    int depth = 0;
    std::uint64_t path = 0;
    bool operator<(const taskorder& o) const { return depth != o.depth ? depth < o.depth : path < o.path; }
};

// The worker threads: a list of tasks taken most urgent first (among equals, first in, first
// out). Tasks may post further tasks.
class fractalworkers {
public:
    fractalworkers(int n, const std::function<void()>& onstart) {
        for (int i = 0; i < n; ++i)
            threads.emplace_back([this, i, onstart] {
                poolslot = i;
                if (onstart) onstart();
                run();
            });
    }
    ~fractalworkers() {
        {
            std::lock_guard lock(m);
            stopping = true;
            tasks.clear();
        }
        cv.notify_all();
        for (auto& t : threads) t.join();
    }
    // Several tasks of one order with one lock and one wake-up call. `cuttable` tasks may be
    // taken by the painting thread while it waits (see takecuttable).
    void post(taskorder order, std::vector<std::function<void()>>& many, bool cuttable = true) {
        if (many.empty()) return;
        {
            lockspinning(m);
            std::lock_guard lock(m, std::adopt_lock);
            for (auto& task : many) {
                tasks.push_back({order, ++posted, cuttable, std::move(task)});
                std::push_heap(tasks.begin(), tasks.end(), later);
            }
            waiting.store(static_cast<int>(tasks.size()), std::memory_order_relaxed);
        }
        if (many.size() == 1)
            cv.notify_one();
        else
            cv.notify_all();
        many.clear();
    }
    void post(taskorder order, std::function<void()> task) {
        std::vector<std::function<void()>> one;
        one.push_back(std::move(task));
        post(order, one);
    }
    // The most urgent task when it may be cut short, without waiting for one.
    bool takecuttable(std::function<void()>& task) {
        if (waiting.load(std::memory_order_relaxed) == 0) return false;
        lockspinning(m);
        std::lock_guard lock(m, std::adopt_lock);
        if (stopping || tasks.empty() || !tasks.front().cuttable) return false;
        std::pop_heap(tasks.begin(), tasks.end(), later);
        task = std::move(tasks.back().task);
        tasks.pop_back();
        waiting.store(static_cast<int>(tasks.size()), std::memory_order_relaxed);
        return true;
    }
    void clear() {
        std::lock_guard lock(m);
        tasks.clear();
        waiting.store(0, std::memory_order_relaxed);
    }
    std::vector<std::thread::native_handle_type> handles() {
        std::vector<std::thread::native_handle_type> out;
        for (auto& t : threads) out.push_back(t.native_handle());
        return out;
    }
    // Threads asleep for want of a task, less the tasks already waiting for them: work handed
    // over now is taken up at once.
    int idle() const {
        return std::max(0, sleeping.load(std::memory_order_relaxed) - waiting.load(std::memory_order_relaxed));
    }

private:
    struct entry {
        taskorder order;
        std::uint64_t number = 0;
        bool cuttable = true;
        std::function<void()> task;
    };
    // The heap keeps the most urgent entry in front.
    static bool later(const entry& a, const entry& b) {
        if (a.order < b.order) return false;
        if (b.order < a.order) return true;
        return a.number > b.number;
    }
    void run() {
        bool busy = false;
        for (;;) {
            std::function<void()> task;
            // After a task the next one is mostly a few microseconds away: look for it a while
            // before sleeping, since waking a sleeping thread takes longer than that.
            if (busy && waiting.load(std::memory_order_relaxed) == 0) {
                sleeping.fetch_add(1, std::memory_order_relaxed);
                const auto until = std::chrono::steady_clock::now() + spinfor;
                while (waiting.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
                    for (int i = 0; i < 16; ++i) pause();
                sleeping.fetch_sub(1, std::memory_order_relaxed);
            }
            busy = true;
            {
                lockspinning(m);
                std::unique_lock lock(m, std::adopt_lock);
                if (!stopping && tasks.empty()) {
                    sleeping.fetch_add(1, std::memory_order_relaxed);
                    cv.wait(lock, [this] { return stopping || !tasks.empty(); });
                    sleeping.fetch_sub(1, std::memory_order_relaxed);
                }
                if (stopping) return;
                std::pop_heap(tasks.begin(), tasks.end(), later);
                task = std::move(tasks.back().task);
                tasks.pop_back();
                waiting.store(static_cast<int>(tasks.size()), std::memory_order_relaxed);
            }
            task();
        }
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<entry> tasks;
    std::uint64_t posted = 0;
    bool stopping = false;
    // Looked at by every thread between tasks and rectangles, so on a cache line of their own
    // rather than on the lock's.
    alignas(64) std::atomic<int> sleeping{0};
    std::atomic<int> waiting{0}; // tasks in the list
    alignas(64) std::vector<std::thread> threads;
};

// The nine children of a split finished together, when none of them has a border test to make
// (mostly rectangles below a pixel, most rectangles of a drawing): each one's pixel corners and
// colour, in queue order. Written whole before its parent's result is handed over; the painting
// only reads it.
struct alignas(64) leafnine {
    // The nine painted in order on a tile of 4 x 4 pixels from (tilex, tiley), as a picture's
    // pixels (see fractalbitmap), 0 where no box covers it; `tiled` when the nine fit in one
    // (they mostly cover 3 x 3 pixels).
    std::array<std::uint32_t, 16> tile;
    int tilex = 0, tiley = 0;
    bool tiled = false;
    int lastx = 0, lasty = 0;                // the last box's far corner
    std::array<std::array<int, 5>, 9> boxes; // left, top, right, bottom, colour
    // Sets the tile from the boxes.
    void maketile() {
        int l = boxes[0][0], t = boxes[0][1], r = boxes[0][2], b = boxes[0][3];
        for (const auto& x : boxes) {
            l = std::min(l, x[0]);
            t = std::min(t, x[1]);
            r = std::max(r, x[2]);
            b = std::max(b, x[3]);
        }
        lastx = boxes[8][2];
        lasty = boxes[8][3];
        tiled = r - l < 4 && b - t < 4;
        for (const auto& x : boxes) tiled = tiled && x[0] <= x[2] && x[1] <= x[3];
        if (!tiled) return;
        tilex = l;
        tiley = t;
        tile.fill(0);
        for (const auto& x : boxes) {
            const std::uint32_t p = pixelof(x[4]);
            for (int y = x[1]; y <= x[3]; ++y)
                for (int c = x[0]; c <= x[2]; ++c) tile[static_cast<std::size_t>(4 * (y - t) + c - l)] = p;
        }
    }
};

// What a split hands over, and what the queue holds with workers: a node, or with the lowest
// bit set, nine children finished together (a leafnine).
using kidref = std::uintptr_t;
inline bool isnine(kidref k) { return (k & 1) != 0; }
inline fractalnode* asnode(kidref k) { return reinterpret_cast<fractalnode*>(k); }
inline const leafnine* asnine(kidref k) { return reinterpret_cast<const leafnine*>(k & ~kidref{1}); }
inline kidref refto(fractalnode* n) { return reinterpret_cast<kidref>(n); }
inline kidref refto(leafnine* n) { return reinterpret_cast<kidref>(n) | 1; }

// The result of one queued rectangle as a worker hands it to the painting thread: colour, split
// and, when split, its nine children in queue order (their nodes, or the nine finished together).
// `ready` is set last. Two threads may work out the same rectangle (see fractalengine::askhelp):
// both write the same colour, split and corners, so those need no arbitration, only atomic
// writes; of a split one the first to set `kids` hands its children over, the other drops its own.
struct fractalnode {
    std::atomic<bool> ready{false};
    std::atomic<bool> split{false};
    std::atomic<int> colour{0};
    std::array<std::atomic<int>, 4> corners{}; // the painted box in pixels: left, top, right, bottom
    std::atomic<kidref> kids{0};
    std::atomic<bool> hurried{false}; // handed to the workers again (see fractalengine::askhelp)
    taskorder order;                  // written before the node is handed over
};

// Blocks of result nodes kept from one drawing to the next (up to `keep` of them), so that a
// drawing's workers do not fault in and clear fresh memory for every node, each of them
// waiting on the others in the system's memory map.
struct nodebank {
    static constexpr std::size_t blocknodes = 9 * 2048;
    static constexpr std::size_t blocknines = 2048;
    static constexpr std::size_t keep = 48;
    std::mutex m;
    std::vector<std::unique_ptr<fractalnode[]>> spare;
    std::vector<std::unique_ptr<leafnine[]>> sparenines;
    template <class T> std::unique_ptr<T[]> take(std::vector<std::unique_ptr<T[]>>& from, std::size_t size) {
        {
            std::lock_guard lock(m);
            if (!from.empty()) {
                auto b = std::move(from.back());
                from.pop_back();
                return b;
            }
        }
        return std::make_unique<T[]>(size);
    }
    template <class T> void giveback(std::vector<std::unique_ptr<T[]>>& blocks, std::vector<std::unique_ptr<T[]>>& to) {
        std::lock_guard lock(m);
        for (auto& b : blocks)
            if (to.size() < keep) to.push_back(std::move(b));
        blocks.clear();
    }
};

namespace {
// The pixel corners of a rectangle of the drawing that started with `st`, a picture w pixels wide:
// left, top, right and bottom.
// The whole part (rounded down) of v as a whole number; the cast rounds towards zero, so a
// negative fraction needs one less. Inline, where floor may be a library call.
inline int wholepart(double v) {
    if (!(std::fabs(v) < 1e9)) return static_cast<int>(std::floor(v));
    const int t = static_cast<int>(v);
    return t > v ? t - 1 : t;
}

// The pixel of coordinate v on an axis from `from` spanning `span` over w pixels.
inline int pixelat(double v, double from, double span, int w) { return wholepart(w * (v - from) / span + 0.5); }

std::array<int, 4> pixelcorners(const fractalrect& r, const fractalsettings& st, int w) {
    const double spanx = st.tox - st.fromx, spany = st.toy - st.fromy;
    return {pixelat(r.x1, st.fromx, spanx, w), pixelat(r.y1, st.fromy, spany, w), pixelat(r.x2, st.fromx, spanx, w),
            pixelat(r.y2, st.fromy, spany, w)};
}

// Nodes of one worker, taken nine at a time from large blocks; only its own thread takes from it.
// A node from a block of an earlier drawing is made new here.
struct alignas(64) nodestore {
    nodebank* bank = nullptr;
    std::vector<std::unique_ptr<fractalnode[]>> blocks;
    std::size_t used = nodebank::blocknodes;
    std::vector<std::unique_ptr<leafnine[]>> nineblocks;
    std::size_t ninesused = nodebank::blocknines;
    ~nodestore() {
        if (bank) {
            bank->giveback(blocks, bank->spare);
            bank->giveback(nineblocks, bank->sparenines);
        }
    }
    fractalnode* takenine() {
        if (used + 9 > nodebank::blocknodes) {
            blocks.push_back(bank->take(bank->spare, nodebank::blocknodes));
            used = 0;
        }
        fractalnode* n = blocks.back().get() + used;
        used += 9;
        // The next nine nodes are fetched for writing now, so writing them later does not wait.
        if (used + 9 <= nodebank::blocknodes)
            for (std::size_t b = 0; b < 9 * sizeof(fractalnode); b += 64)
                __builtin_prefetch(reinterpret_cast<const char*>(n + 9) + b, 1);
        for (int k = 0; k < 9; ++k) {
            n[k].ready.store(false, std::memory_order_relaxed);
            n[k].kids.store(0, std::memory_order_relaxed);
            n[k].hurried.store(false, std::memory_order_relaxed);
        }
        return n;
    }
    // The last nine taken, unused after all.
    void putbacknine() { used -= 9; }
    leafnine* takeleaves() {
        if (ninesused == nodebank::blocknines) {
            nineblocks.push_back(bank->take(bank->sparenines, nodebank::blocknines));
            ninesused = 0;
        }
        leafnine* n = nineblocks.back().get() + ninesused++;
        if (ninesused < nodebank::blocknines)
            for (std::size_t b = 0; b < sizeof(leafnine); b += 64)
                __builtin_prefetch(reinterpret_cast<const char*>(n + 1) + b, 1);
        return n;
    }
    void putbackleaves() { --ninesused; }
};

// Child k (0..8) of a split rectangle, in the order the queue takes them: rows from the
// bottom, and within a row columns from the right.
fractalrect childrect(const fractalrect& r, int index) {
    const double w = (r.x2 - r.x1) / 3, h = (r.y2 - r.y1) / 3;
    const int k = 2 - index / 3, j = 2 - index % 3;
    return {r.x1 + j * w, r.x1 + j * w + w, r.y1 + k * h, r.y1 + k * h + h};
}

// The nine children of r (as childrect makes them) and their pixel corners (as pixelcorners
// gives them). The children share their columns and rows, so twelve divisions serve all nine
// where one at a time took thirty-six; a division was a tenth of the time of one thread.
void childrenwithcorners(const fractalrect& r, const fractalsettings& st, int w, fractalrect* kids,
                         std::array<int, 4>* corners) {
    const double spanx = st.tox - st.fromx, spany = st.toy - st.fromy;
    const double cw = (r.x2 - r.x1) / 3, ch = (r.y2 - r.y1) / 3;
    double x1[3], x2[3], y1[3], y2[3];
    int px1[3], px2[3], py1[3], py2[3];
    for (int j = 0; j < 3; ++j) {
        x1[j] = r.x1 + j * cw;
        x2[j] = r.x1 + j * cw + cw;
        y1[j] = r.y1 + j * ch;
        y2[j] = r.y1 + j * ch + ch;
        px1[j] = pixelat(x1[j], st.fromx, spanx, w);
        px2[j] = pixelat(x2[j], st.fromx, spanx, w);
        py1[j] = pixelat(y1[j], st.fromy, spany, w);
        py2[j] = pixelat(y2[j], st.fromy, spany, w);
    }
    for (int index = 0; index < 9; ++index) {
        const int k = 2 - index / 3, j = 2 - index % 3;
        kids[index] = {x1[j], x2[j], y1[k], y2[k]};
        corners[index] = {px1[j], py1[k], px2[j], py2[k]};
    }
}

struct rectitem {
    fractalrect r;
    fractalnode* node;
};

// The deepest rectangle whose path fits in a task order (9^20 < 2^64).
constexpr int deepestpath = 20;

// The rectangle at `o` below the first one, by the same steps the workers take down the tree, so
// the same numbers.
fractalrect rectat(const fractalrect& first, const taskorder& o) {
    fractalrect r = first;
    std::uint64_t scale = 1;
    for (int d = 1; d < o.depth; ++d) scale *= 9;
    for (int d = 0; d < o.depth; ++d) {
        r = childrect(r, static_cast<int>((o.path / scale) % 9));
        scale /= 9;
    }
    return r;
}
} // namespace

// What the workers of one drawing share: its fixed settings, palette and levels, the tree of
// results they build (from the first rectangle down, children as soon as a parent splits, so
// they need not wait for the painting), and the level-stretch sampling.
struct fractaljob {
    fractalsettings settings;
    fractalpalette palette;
    fractallevels levels;
    double dx = 0, dy = 0;
    int W = 0;
    int workers = 0;
    fractalworkers* pool = nullptr;
    std::atomic<bool> cancelled{false};
    fractalnode root;
    std::shared_ptr<nodebank> bank;      // outlives the stores, which give their blocks back to it
    std::unique_ptr<nodestore[]> stores; // one per worker, and the painting thread's last
    // What the threads write while the others read the fields above, each on a cache line of its own.
    alignas(64) std::atomic<const fractalnode*> awaited{nullptr};
    alignas(64) std::mutex m;
    std::condition_variable painted; // the painting waits here for `awaited`
    int stretchpending = 0;
    std::array<int, 3> low{255, 255, 255}, high{0, 0, 0};
    // Each store gives its blocks back to the bank as it goes.
};

namespace {
void sample(const fractalsettings& st, const fractalpalette& pal, const std::vector<double>& xs,
            const std::vector<double>& ys, std::array<int, 3>& low, std::array<int, 3>& high,
            const std::atomic<bool>* stop = nullptr) {
    const colourer colour(st, pal, fractallevels{}, false);
    // Nine points at a time, side by side; the lowest and highest do not depend on the order.
    constexpr int lanes = 9;
    double px[lanes], py[lanes];
    int got[lanes];
    int filled = 0;
    auto take = [&](int count) {
        colour.colourof<lanes>(px, py, got);
        for (int l = 0; l < count; ++l) {
            const int ch[3] = {red(got[l]), green(got[l]), blue(got[l])};
            for (std::size_t k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], ch[k]);
                high[k] = std::max(high[k], ch[k]);
            }
        }
    };
    for (double x : xs) {
        if (stop && stop->load(std::memory_order_relaxed)) return;
        for (double y : ys) {
            px[filled] = x;
            py[filled] = y;
            if (++filled == lanes) {
                take(lanes);
                filled = 0;
            }
        }
    }
    if (filled > 0) {
        for (int l = filled; l < lanes; ++l) {
            px[l] = px[0];
            py[l] = py[0];
        }
        take(filled);
    }
}

// Whether a rectangle's border test is long enough to share among the workers.
bool bigrect(const fractalrect& r, double dx, double dy) { return (r.x2 - r.x1) / dx + (r.y2 - r.y1) / dy > 96; }

// Whether a rectangle's border test is too long for the painting thread to take on while it
// waits: a test cannot be cut short, and one of 96 steps at 999 iterations of a polar power
// holds a thread about 20 ms. The painting leaves such rectangles to the workers.
bool longforpainter(const fractalrect& r, double dx, double dy) {
    return (r.x2 - r.x1) / dx + (r.y2 - r.y1) / dy > 32;
}

// Whether the rectangle is painted without a border test (see uniformrect).
bool flatrect(const fractalrect& r, double dx, double dy) {
    return !(dx > 0) || !(dy > 0) || (r.x2 - r.x1 < dx && r.y2 - r.y1 < dy) || sametext(r.x1, r.x1 + dx) ||
           sametext(r.x2, r.x2 + dx) || sametext(r.y1, r.y1 + dy) || sametext(r.y2, r.y2 + dy);
}

// One large rectangle whose border steps are shared out in runs of `runsteps`: its split is true
// as soon as any run finds a point of another colour, which does not depend on the order of the
// runs. Threads take the runs one after another by a counter; once none is left to take, a thread
// looks at the runs still unfinished again itself, so a thread the system puts to sleep while it
// holds a run holds up nothing.
struct sharedrect {
    static constexpr std::size_t runsteps = 8;
    rectitem item;
    int colour = 0;
    std::vector<double> xs, ys; // the border test's steps, as the stepping sums give them
    std::size_t from = 0;       // the steps before this one were looked at before sharing
    std::size_t runs = 0;
    std::unique_ptr<std::atomic<bool>[]> finished; // per run
    std::atomic<std::size_t> next{0};              // the next run to take
    std::atomic<std::size_t> done{0};              // runs finished
    std::atomic<bool> split{false};
    std::atomic<bool> handed{false}; // the result was handed over
};

// The painting thread works on the workers' tasks while it waits for a result (see
// fractalengine::helpwith). It gives a task's rest back to the workers once the clock reaches
// `until`, so the painting goes on soon.
struct paintershare {
    std::chrono::steady_clock::time_point until{};
    bool due() const {
        // The clock is read at every look: the painting takes no rectangle longer than
        // longforpainter allows, but at 999 iterations of a polar power eight of those hold
        // the window's thread some 50 ms.
        return std::chrono::steady_clock::now() >= until;
    }
};
thread_local paintershare* painterhelp = nullptr;

// The most rectangles one worker task takes: fewer, larger tasks cost less handing over.
constexpr std::size_t batchsize = 256;
// Fewer children than this at the end of a task are worked out by the same thread next.
constexpr std::size_t smalltask = 64;

void runitems(const std::shared_ptr<fractaljob>& j, std::vector<rectitem> items, bool help = false);

// Item lists of finished tasks, kept by the thread that finished them for the tasks it hands
// over next: lists of a few kilobytes made and freed on different threads otherwise make the
// memory allocator hand memory back to the system and fault it in again, over and over.
thread_local std::vector<std::vector<rectitem>> sparelists;
std::vector<rectitem> takelist() {
    if (sparelists.empty()) return {};
    std::vector<rectitem> list = std::move(sparelists.back());
    sparelists.pop_back();
    list.clear();
    return list;
}
void keeplist(std::vector<rectitem>& list) {
    if (list.capacity() > 0 && sparelists.size() < 64) sparelists.push_back(std::move(list));
    list = {};
}

// Children waiting to be handed over; they go out in several tasks when threads sleep.
void handover(const std::shared_ptr<fractaljob>& j, std::vector<rectitem>& local) {
    if (local.empty()) return;
    const std::size_t pieces = std::clamp<std::size_t>(static_cast<std::size_t>(j->pool->idle()), 1,
                                                       std::max<std::size_t>(local.size() / 9, 1));
    const std::size_t each = (local.size() + pieces - 1) / pieces;
    std::vector<std::function<void()>> tasks;
    for (std::size_t from = 0; from < local.size(); from += each) {
        const std::size_t to = std::min(local.size(), from + each);
        std::vector<rectitem> part = takelist();
        part.assign(local.begin() + static_cast<std::ptrdiff_t>(from), local.begin() + static_cast<std::ptrdiff_t>(to));
        const taskorder order = part.front().node->order;
        tasks.push_back([j, part = std::move(part)]() mutable { runitems(j, std::move(part)); });
        j->pool->post(order, tasks);
    }
    local.clear();
}

// Hands a rectangle's result to the painting thread, unless another thread did already; a split
// one adds its children to `local`. The node's pixel corners were set with it (see below, and
// for the first rectangle fractalengine::startdrawing).
void publish(fractaljob& j, const colourer& colour, const rectitem& it, bool split, int result,
             std::vector<rectitem>& local) {
    fractalnode* n = it.node;
    if (n->ready.load(std::memory_order_relaxed)) return;
    n->colour.store(result, std::memory_order_relaxed);
    n->split.store(split, std::memory_order_relaxed);
    if (split) {
        nodestore& store = j.stores[static_cast<std::size_t>(poolslot)];
        // The children's pixel corners, worked out for all nine together.
        fractalrect rects[9];
        std::array<int, 4> px[9];
        childrenwithcorners(it.r, j.settings, j.W, rects, px);
        bool allflat = true;
        for (int k = 0; k < 9 && allflat; ++k) allflat = flatrect(rects[k], j.dx, j.dy);
        kidref kids;
        if (allflat) {
            // None of the nine has a border test to make: each one's colour is its centre's, as
            // its test would give it, so they are finished here, never handed over as work.
            leafnine* nine = store.takeleaves();
            int centres[9];
            centrecolours(colour, rects, 9, centres);
            for (std::size_t k = 0; k < 9; ++k) nine->boxes[k] = {px[k][0], px[k][1], px[k][2], px[k][3], centres[k]};
            nine->maketile();
            kids = refto(nine);
        } else {
            fractalnode* nodes = store.takenine();
            // The children's pixel corners go into their nodes now, before the children are
            // handed over (the painting reads them once a child is ready).
            for (int k = 0; k < 9; ++k) {
                nodes[k].order = {n->order.depth + 1, n->order.path * 9 + static_cast<std::uint64_t>(k)};
                for (std::size_t c = 0; c < 4; ++c) nodes[k].corners[c].store(px[k][c], std::memory_order_relaxed);
            }
            kids = refto(nodes);
        }
        // Only a hurried entry may be worked out by two threads at once; of those the first to
        // set the children hands them over. A locked exchange for every split rectangle would
        // wait for all the node writes before it. Should an entry be hurried just while its
        // worker sets the children plainly, both threads hand theirs over and both sets are
        // worked out in full; the painting takes whichever it reads.
        if (n->hurried.load(std::memory_order_acquire)) {
            kidref none = 0;
            if (!n->kids.compare_exchange_strong(none, kids, std::memory_order_acq_rel)) {
                // Another thread handed its children over first.
                if (allflat)
                    store.putbackleaves();
                else
                    store.putbacknine();
                return;
            }
        } else {
            n->kids.store(kids, std::memory_order_release);
        }
        if (!allflat)
            for (int k = 0; k < 9; ++k) local.push_back({rects[k], asnode(kids) + k});
    }
    n->ready.store(true, std::memory_order_release);
    // The painting may be waiting for this very result (see fractalengine::awaitready). A plain
    // look mostly sees it; should the painting have begun to wait just now, the full look at the
    // end of the task (wakepainter) sees it.
    if (j.awaited.load(std::memory_order_relaxed) == n) {
        std::lock_guard lock(j.m);
        j.painted.notify_one();
    }
}

// Wakes the painting when the result it waits for is ready. The fence orders this thread's
// earlier results before the look at `awaited`, as the painting orders its `awaited` before its
// look at the result: one of the two sees the other.
void wakepainter(fractaljob& j) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const fractalnode* a = j.awaited.load(std::memory_order_acquire);
    if (a && a->ready.load(std::memory_order_acquire)) {
        std::lock_guard lock(j.m);
        j.painted.notify_one();
    }
}

// Step i of a large rectangle's border test (the steps along x first, then along y): whether one
// of its three points has another colour than the centre.
bool bordertestat(const colourer& colour, const sharedrect& big, double cx, double cy, std::size_t i) {
    const fractalrect& r = big.item.r;
    const std::size_t nx = big.xs.size();
    if (i < nx) {
        const double x = big.xs[i];
        return colour.anyother({x, x, x}, {cy, r.y2, r.y1}, big.colour);
    }
    const double y = big.ys[i - nx];
    return colour.anyother({cx, r.x2, r.x1}, {y, y, y}, big.colour);
}

// Hands a large rectangle's result over once: at the first split found, or when every run is finished.
void finishshared(const std::shared_ptr<fractaljob>& j, sharedrect& big) {
    if (j->cancelled.load(std::memory_order_relaxed) || big.handed.exchange(true)) return;
    std::vector<rectitem> local;
    publish(*j, colourer(j->settings, j->palette, j->levels, true), big.item, big.split.load(), big.colour, local);
    wakepainter(*j);
    handover(j, local);
}

// Works the runs of a large rectangle's border test until none is left unfinished.
void runshare(const std::shared_ptr<fractaljob>& j, const std::shared_ptr<sharedrect>& big) {
    const fractalrect& r = big->item.r;
    const colourer colour(j->settings, j->palette, j->levels, true);
    double cx, cy;
    centre(r, cx, cy);
    const std::size_t total = big->xs.size() + big->ys.size();
    std::size_t again = 0; // where the look at unfinished runs stands
    paintershare* const cut = painterhelp;
    for (;;) {
        if (big->handed.load(std::memory_order_relaxed) || j->cancelled.load(std::memory_order_relaxed)) return;
        if (cut && cut->due()) {
            // The painting goes on; the share goes back to the workers, since no other thread
            // may be left to finish the runs.
            std::vector<std::function<void()>> share{[j, big] { runshare(j, big); }};
            j->pool->post(big->item.node->order, share);
            return;
        }
        std::size_t run = big->next.fetch_add(1, std::memory_order_relaxed);
        if (run >= big->runs) {
            while (again < big->runs && big->finished[again].load(std::memory_order_relaxed)) ++again;
            if (again == big->runs) return;
            run = again++;
        }
        const std::size_t first = big->from + run * sharedrect::runsteps;
        for (std::size_t i = first; i < std::min(total, first + sharedrect::runsteps); ++i)
            if (bordertestat(colour, *big, cx, cy, i)) {
                big->split.store(true);
                finishshared(j, *big);
                return;
            }
        if (!big->finished[run].exchange(true) && big->done.fetch_add(1) + 1 == big->runs) {
            finishshared(j, *big);
            return;
        }
    }
}

// The steps of a large rectangle's border test that its own worker looks at before sharing out
// the rest: most large rectangles show another colour within them, and then need no shares.
constexpr std::size_t probesteps = 64;

// A large rectangle's border test: the first steps here, the rest shared out as tasks of their
// own. A split found in the first steps is handed over at once, its children to `local`.
void sharerect(const std::shared_ptr<fractaljob>& j, const rectitem& it, const colourer& colour,
               std::vector<rectitem>& local) {
    auto big = std::make_shared<sharedrect>();
    big->item = it;
    const fractalrect& r = it.r;
    double cx, cy;
    centre(r, cx, cy);
    big->colour = colour(cx, cy);
    for (double x = r.x1; x <= r.x2 + j->dx / 2; x += j->dx) big->xs.push_back(x);
    for (double y = r.y1; y <= r.y2 + j->dy / 2; y += j->dy) big->ys.push_back(y);
    const std::size_t steps = big->xs.size() + big->ys.size();
    big->from = std::min(steps, probesteps);
    for (std::size_t i = 0; i < big->from; ++i) {
        if (j->cancelled.load(std::memory_order_relaxed)) return;
        if (bordertestat(colour, *big, cx, cy, i)) {
            publish(*j, colour, it, true, big->colour, local);
            return;
        }
    }
    if (big->from == steps) {
        publish(*j, colour, it, false, big->colour, local);
        return;
    }
    big->runs = (steps - big->from + sharedrect::runsteps - 1) / sharedrect::runsteps;
    big->finished = std::make_unique<std::atomic<bool>[]>(big->runs);
    const std::size_t shares = std::min<std::size_t>(big->runs, static_cast<std::size_t>(j->workers));
    std::vector<std::function<void()>> tasks;
    for (std::size_t k = 0; k < shares; ++k) tasks.push_back([j, big] { runshare(j, big); });
    j->pool->post(it.node->order, tasks);
}

// Works out the items in order. A helper (see fractalengine::askhelp) leaves large rectangles
// to the shares already under way. A few children left at the end are worked out here next,
// while every thread is busy, rather than handed over as a task of their own: handing over
// costs more than the work of a small task.
void runitems(const std::shared_ptr<fractaljob>& j, std::vector<rectitem> items, bool help) {
    const colourer colour(j->settings, j->palette, j->levels, true);
    std::vector<rectitem> local = takelist();
    int sincewake = 0;
    // The edges of the rectangles this call tested last, numbered in the order it takes them:
    // its items come mostly as whole nines of a split's children, as in the queue.
    knownedges edges;
    long long number = 0;
    // On the painting thread: the items from `from` on go back to the workers as a task.
    paintershare* const cut = painterhelp;
    // A rest that begins with a rectangle too long for the painting goes back as a task the
    // painting does not take again.
    auto giveback = [&](std::size_t from, bool cuttable = true) {
        std::vector<rectitem> rest = takelist();
        rest.assign(items.begin() + static_cast<std::ptrdiff_t>(from), items.end());
        std::vector<std::function<void()>> task{
            [j, rest = std::move(rest), help]() mutable { runitems(j, std::move(rest), help); }};
        j->pool->post(items[from].node->order, task, cuttable);
    };
    for (;;) {
        local.reserve(std::min<std::size_t>(9 * items.size(), batchsize + 9));
        // The centre colours of the next nine items (mostly one split's children), worked out together.
        int centres[9];
        std::size_t centresfrom = items.size();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const rectitem& it = items[i];
            ++number; // every item counts, so a nine keeps its places even with one left out
            // The node of an item a few ahead, fetched for writing while this one is worked out.
            if (i + 8 < items.size()) __builtin_prefetch(items[i + 8].node, 1);
            if (j->cancelled.load(std::memory_order_relaxed)) return;
            if (it.node->ready.load(std::memory_order_relaxed)) continue; // another thread was quicker
            if (cut && cut->due()) {
                giveback(i);
                items.clear();
                break;
            }
            if (cut && !flatrect(it.r, j->dx, j->dy) && longforpainter(it.r, j->dx, j->dy)) {
                giveback(i, false);
                items.clear();
                break;
            }
            if (j->workers > 1 && bigrect(it.r, j->dx, j->dy) && !flatrect(it.r, j->dx, j->dy)) {
                if (!help) sharerect(j, it, colour, local);
                continue;
            }
            if (centresfrom >= items.size() || i >= centresfrom + 9) {
                centresfrom = i;
                const int count = static_cast<int>(std::min<std::size_t>(9, items.size() - i));
                fractalrect rects[9];
                for (int k = 0; k < count; ++k) rects[k] = items[i + static_cast<std::size_t>(k)].r;
                centrecolours(colour, rects, count, centres);
            }
            const rectresult res =
                bordertest(colour, it.r, centres[i - centresfrom], j->dx, j->dy, &j->cancelled, &edges, number);
            if (j->cancelled.load(std::memory_order_relaxed)) return;
            publish(*j, colour, it, res.split, res.colour, local);
            if (++sincewake == 32) {
                wakepainter(*j);
                sincewake = 0;
            }
            // Whether a thread is idle is looked at every 32 rectangles, with the wake-up above: the
            // count is shared by every thread.
            if (local.size() >= batchsize || (!local.empty() && sincewake == 0 && j->pool->idle() > 0))
                handover(j, local);
        }
        if (cut || local.empty() || local.size() >= smalltask || j->pool->idle() > 0) break;
        items.swap(local);
        local.clear();
        help = false;
    }
    wakepainter(*j);
    handover(j, local);
    keeplist(local);
    keeplist(items);
}
} // namespace

fractalengine::fractalengine(int workers, const std::function<void()>& onworkerstart)
    : nworkers(std::max(workers, 0)) {
    if (nworkers > 0) {
        pool = std::make_unique<fractalworkers>(nworkers, onworkerstart);
        bank = std::make_shared<nodebank>();
    }
    clock = [this] {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedat)
                .count());
    };
}

fractalengine::~fractalengine() {
    if (job) job->cancelled = true;
    pool.reset();
}

std::vector<std::thread::native_handle_type> fractalengine::workerthreads() const {
    return pool ? pool->handles() : std::vector<std::thread::native_handle_type>{};
}

void fractalengine::ensurepalette() {
    if (pal.iter != settings.iter || pal.scheme != settings.scheme) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        pal = buildpalette(settings.scheme, settings.iter, [&] { return unit(rng); });
        pal.iter = settings.iter;
    }
}

int fractalengine::fractalcolor(double x, double y, const fractallevels& lv, bool stretch) {
    ensurepalette();
    return pointcolour(settings, pal, x, y, lv, stretch);
}

void fractalengine::resetqueue() {
    rq.entries.assign(1, fractalrect{});
    rq.head = 0;
    rq.tail = 0;
    resultnodes.assign(pool ? 1 : 0, 0);
    centres.assign(pool ? 0 : 1, -1);
    corners.resize(pool ? 0 : 1);
    // Room for every rectangle a picture of this size can split into (down to below a pixel),
    // so the queue does not move to larger storage while it grows; untouched room costs only
    // address space.
    std::size_t most = 1, level = 1;
    for (double side = W; side >= 1 && most < (std::size_t{1} << 21); side /= 3) {
        level *= 9;
        most += level;
    }
    most = std::min(most, std::size_t{1} << 21);
    rq.entries.reserve(most);
    if (pool)
        resultnodes.reserve(most);
    else {
        centres.reserve(most);
        corners.reserve(most);
    }
    helpedat = -1;
    waitingat = -1;
}

void fractalengine::startdrawing() {
    startedat = std::chrono::steady_clock::now();
    timemark = 100;
    running = true;
    paintedcount = 0;
    // The old drawing's workers stop and their results are dropped.
    if (job) job->cancelled = true;
    job.reset();
    resetqueue();
    rq.entries[0] = {settings.fromx, settings.tox, settings.fromy, settings.toy};
    ensurepalette();
    started = settings;
    dx = (settings.tox - settings.fromx) / W;
    dy = (settings.toy - settings.fromy) / W;
    const std::vector<double> xs = stretchsteps(settings.fromx, settings.tox, 10 * dx);
    const std::vector<double> ys = stretchsteps(settings.fromy, settings.toy, 10 * dy);

    if (!pool) {
        corners[0] = pixelcorners(rq.entries[0], started, W);
        std::array<int, 3> low{255, 255, 255}, high{0, 0, 0};
        sample(started, pal, xs, ys, low, high);
        drawlevels = levelsfrom(low, high);
        levelsknown = true;
        return;
    }
    pool->clear();
    job = std::make_shared<fractaljob>();
    job->settings = started;
    job->palette = pal;
    job->dx = dx;
    job->dy = dy;
    job->W = W;
    job->workers = nworkers;
    job->pool = pool.get();
    job->stores = std::make_unique<nodestore[]>(static_cast<std::size_t>(nworkers) + 1);
    job->bank = bank;
    for (int w = 0; w <= nworkers; ++w) job->stores[static_cast<std::size_t>(w)].bank = bank.get();
    resultnodes[0] = refto(&job->root);
    const std::array<int, 4> rootcorners = pixelcorners(rq.entries[0], started, W);
    for (std::size_t c = 0; c < 4; ++c) job->root.corners[c].store(rootcorners[c], std::memory_order_relaxed);
    levelsknown = false;
    // The first rectangle goes to the workers once the levels are known; from there on they
    // work down the tree by themselves.
    auto first = [j = job] {
        std::vector<rectitem> one{{{j->settings.fromx, j->settings.tox, j->settings.fromy, j->settings.toy}, &j->root}};
        runitems(j, std::move(one));
    };
    // The stretch samples in columns shared out among the workers; a minimum and maximum do
    // not depend on the order they are taken in. The last part to end sets the levels.
    const std::size_t parts = std::min<std::size_t>(xs.size(), static_cast<std::size_t>(nworkers) * 4);
    if (parts == 0) {
        job->levels = levelsfrom(job->low, job->high);
        pool->post({0, 0}, first);
        return;
    }
    job->stretchpending = static_cast<int>(parts);
    auto shared = std::make_shared<const std::vector<double>>(ys);
    std::vector<std::function<void()>> tasks;
    for (std::size_t p = 0; p < parts; ++p) {
        std::vector<double> mine;
        for (std::size_t i = p; i < xs.size(); i += parts) mine.push_back(xs[i]);
        tasks.push_back([j = job, mine = std::move(mine), shared, first] {
            std::array<int, 3> low{255, 255, 255}, high{0, 0, 0};
            sample(j->settings, j->palette, mine, *shared, low, high, &j->cancelled);
            bool last;
            {
                std::lock_guard lock(j->m);
                for (std::size_t k = 0; k < 3; ++k) {
                    j->low[k] = std::min(j->low[k], low[k]);
                    j->high[k] = std::max(j->high[k], high[k]);
                }
                last = --j->stretchpending == 0;
                if (last) j->levels = levelsfrom(j->low, j->high);
            }
            if (last) j->painted.notify_one();
            if (last && !j->cancelled.load(std::memory_order_relaxed)) first();
        });
    }
    pool->post({-1, 0}, tasks, false);
}

// The painting waits for the next result. When it has waited for the same entry a while, the
// entries it needs next go to the workers again as the most urgent tasks, so a worker that the
// system has put to sleep while it holds them holds up nothing. Whichever thread finishes an
// entry first hands its result over.
void fractalengine::askhelp() {
    const auto now = std::chrono::steady_clock::now();
    if (waitingat != rq.head) {
        waitingat = rq.head;
        waitingsince = now;
        return;
    }
    if (helpedat == rq.head || now - waitingsince < helpafter) return;
    helpedat = rq.head;
    constexpr std::size_t ahead = 256, each = 16;
    std::vector<rectitem> items;
    for (long long i = rq.head; i <= rq.tail && items.size() < ahead; ++i) {
        const kidref entry = resultnodes[static_cast<std::size_t>(i)];
        if (isnine(entry)) continue; // finished with its parent
        fractalnode* n = asnode(entry);
        if (!n->ready.load(std::memory_order_relaxed) && n->order.depth <= deepestpath) {
            n->hurried.store(true, std::memory_order_release);
            items.push_back({rectat({started.fromx, started.tox, started.fromy, started.toy}, n->order), n});
        }
    }
    std::vector<std::function<void()>> tasks;
    for (std::size_t from = 0; from < items.size(); from += each) {
        std::vector<rectitem> part(items.begin() + static_cast<std::ptrdiff_t>(from),
                                   items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), from + each)));
        tasks.push_back([j = job, part = std::move(part)]() mutable { runitems(j, std::move(part), true); });
    }
    pool->post({-2, 0}, tasks);
}

// The painting has caught up with the workers. Rather than end the slice and lose the rest of a
// timer tick, it waits here for the result it needs (the level stretch for none), for a few
// milliseconds of the slice at most so the window keeps responding, and asks the workers to
// hurry it as it would between slices. The worker that hands the result over wakes it.
bool fractalengine::awaitready(const fractalnode* node, std::chrono::steady_clock::time_point slicestart) {
    auto ready = [&] { return node ? node->ready.load(std::memory_order_seq_cst) : stretchpendingzero(); };
    const auto waitfor = std::min<std::chrono::steady_clock::duration>(slicewait, std::chrono::milliseconds(slicefor));
    auto overdue = [&] { return std::chrono::steady_clock::now() - slicestart >= waitfor || clock() >= timemark; };
    // A result is often a few microseconds away: look again a few times before sleeping, and
    // meanwhile work on the workers' most urgent task.
    const auto now0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - now0 < std::chrono::microseconds(30)) {
        if (ready()) return node ? true : stretchready();
        if (node && helpwith(slicestart)) {
            if (overdue()) break;
            continue;
        }
        for (int i = 0; i < 16; ++i) pause();
    }
    job->awaited.store(node, std::memory_order_seq_cst);
    bool got = false;
    for (;;) {
        if (node && !node->ready.load(std::memory_order_acquire) && helpwith(slicestart)) {
            if (node->ready.load(std::memory_order_acquire)) {
                got = true;
                break;
            }
            if (overdue()) break;
            askhelp();
            continue;
        }
        {
            std::unique_lock lock(job->m);
            if (node ? node->ready.load(std::memory_order_seq_cst) : job->stretchpending == 0) {
                got = true;
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - slicestart >= waitfor || clock() >= timemark) break;
            job->painted.wait_for(
                lock, std::min<std::chrono::steady_clock::duration>(
                          std::max<std::chrono::steady_clock::duration>(helpafter, std::chrono::microseconds(100)),
                          waitfor - (now - slicestart)));
        }
        if (node && !node->ready.load(std::memory_order_acquire)) askhelp();
    }
    job->awaited.store(nullptr, std::memory_order_relaxed);
    return got && (node || stretchready());
}

// While the painting waits for a result, the window's thread works on the workers' most urgent task
// itself for `helpfor` at most (the rest given back to the workers), then paints what is ready;
// false when no task was there to take. The painting mostly waits only a few microseconds at a
// time; ending the work as soon as the awaited result is ready gave back nearly every task
// after a rectangle or two, which cost more than it gained.
bool fractalengine::helpwith(std::chrono::steady_clock::time_point slicestart) {
    std::function<void()> task;
    if (!pool->takecuttable(task)) return false;
    const auto now = std::chrono::steady_clock::now();
    paintershare share{std::min(now + helpfor, slicestart + std::min<std::chrono::steady_clock::duration>(
                                                                  slicewait, std::chrono::milliseconds(slicefor)))};
    struct helping {
        int slot = poolslot;
        helping(paintershare& s, int mine) {
            painterhelp = &s;
            poolslot = mine;
        }
        ~helping() {
            painterhelp = nullptr;
            poolslot = slot;
        }
    } on(share, nworkers);
    task();
    return true;
}

bool fractalengine::stretchpendingzero() {
    std::lock_guard lock(job->m);
    return job->stretchpending == 0;
}

bool fractalengine::stretchready() {
    if (levelsknown) return true;
    std::lock_guard lock(job->m);
    if (job->stretchpending > 0) return false;
    drawlevels = job->levels;
    levelsknown = true;
    return true;
}

// Room for nine more entries at the tail.
void fractalengine::makeroom() {
    if (rq.tail + 9 <= rq.upperbound()) return;
    // Compact when the taken entries are at least as many as the waiting ones (so each entry is
    // moved a bounded number of times), then grow while room is still short.
    const long long waiting = rq.tail - rq.head + 1;
    if (rq.head >= waiting) {
        if (pool) {
            std::copy(resultnodes.begin() + rq.head, resultnodes.begin() + rq.head + waiting, resultnodes.begin());
        } else {
            std::copy(rq.entries.begin() + rq.head, rq.entries.begin() + rq.head + waiting, rq.entries.begin());
            std::copy(centres.begin() + rq.head, centres.begin() + rq.head + waiting, centres.begin());
            std::copy(corners.begin() + rq.head, corners.begin() + rq.head + waiting, corners.begin());
        }
        rq.tail -= rq.head;
        rq.head = 0;
    }
    while (rq.tail + 9 > rq.upperbound()) rq.entries.resize(rq.entries.size() + rectqueuestep);
    if (pool)
        resultnodes.resize(rq.entries.size());
    else {
        centres.resize(rq.entries.size());
        corners.resize(rq.entries.size());
    }
}

void fractalengine::pushchildren(const fractalrect& r) {
    makeroom();
    const auto at = static_cast<std::size_t>(rq.tail + 1);
    childrenwithcorners(r, started, W, &rq.entries[at], &corners[at]);
    std::fill_n(&centres[at], 9, -1);
    rq.tail += 9;
}

// With workers the children's rectangles are in their nodes; the queue takes only the nodes, or
// one entry for nine children finished together.
void fractalengine::pushkids(std::uintptr_t kids) {
    makeroom();
    std::uintptr_t* to = resultnodes.data() + rq.tail + 1;
    if (isnine(kids)) {
        to[0] = kids;
        rq.tail += 1;
        return;
    }
    for (int k = 0; k < 9; ++k) to[k] = refto(asnode(kids) + k);
    rq.tail += 9;
}

namespace {
// Rectangles painted from the workers' results between two readings of the stopwatch.
constexpr int paintsperclock = 64;
} // namespace

sliceoutcome fractalengine::workslice(const std::function<void(int, int, int, int, int)>& paint) {
    return slice(paint);
}

namespace {
// Paints a slice's boxes into a bitmap, nine children finished together by their tile where it
// lies wholly inside the picture: each row of four pixels keeps the picture's pixel where the
// tile has none.
struct bitmappainter {
    fractalbitmap& picture;
    void operator()(int x1, int y1, int x2, int y2, int colour) { paintbox(picture, x1, y1, x2, y2, colour); }
    void nine(const leafnine& n) {
        if (!n.tiled || !picture.bits || n.tilex < 0 || n.tiley < 0 || n.tilex + 4 > picture.width ||
            n.tiley + 4 > picture.height) {
            for (const auto& b : n.boxes) paintbox(picture, b[0], b[1], b[2], b[3], b[4]);
            return;
        }
        using four = std::uint32_t __attribute__((vector_size(16)));
        for (int r = 0; r < 4; ++r) {
            std::uint32_t* const row =
                picture.bits + static_cast<std::ptrdiff_t>(n.tiley + r) * picture.stride + n.tilex;
            four was, tile;
            std::memcpy(&was, row, sizeof was);
            std::memcpy(&tile, n.tile.data() + 4 * r, sizeof tile);
            const four none = reinterpret_cast<four>(tile == 0);
            const four now = tile | (was & none);
            std::memcpy(row, &now, sizeof now);
        }
        picture.touched(n.tilex, n.tiley, n.tilex + 3, n.tiley + 3);
        picture.painted = true;
        picture.lastx = n.lastx;
        picture.lasty = n.lasty;
    }
};
} // namespace

sliceoutcome fractalengine::workslice(fractalbitmap& picture) {
    bitmappainter paint{picture};
    return slice(paint);
}

template <class Paint> sliceoutcome fractalengine::slice(Paint& paint) {
    sliceoutcome out;
    if (!running) return out;
    const auto slicestart = std::chrono::steady_clock::now();
    const long long sliceend = clock() + slicefor;
    auto timeleft = [&] {
        const long long now = clock();
        return now < timemark && now < sliceend;
    };
    if (levelsknown || stretchready() || awaitready(nullptr, slicestart)) {
        const colourer colour(started, pal, drawlevels, true);
        knownedges edges;
        while (rq.head <= rq.tail && timeleft()) {
            if (pool) {
                // Workers hand over the colour, the split and the pixel corners, so painting one
                // takes well under a microsecond: the stopwatch is read once every few dozen.
                bool ready = true;
                for (int k = 0; k < paintsperclock && ready && rq.head <= rq.tail; ++k) {
                    const kidref entry = resultnodes[static_cast<std::size_t>(rq.head)];
                    if (rq.head + 16 <= rq.tail) {
                        const kidref ahead = resultnodes[static_cast<std::size_t>(rq.head) + 16];
                        const char* at = isnine(ahead) ? reinterpret_cast<const char*>(asnine(ahead))
                                                       : reinterpret_cast<const char*>(asnode(ahead));
                        __builtin_prefetch(at);
                        if (isnine(ahead)) __builtin_prefetch(at + 64);
                    }
                    if (isnine(entry)) {
                        // Finished with their parent, so ready with it.
                        ++rq.head;
                        if constexpr (requires { paint.nine(*asnine(entry)); })
                            paint.nine(*asnine(entry));
                        else
                            for (const auto& b : asnine(entry)->boxes) paint(b[0], b[1], b[2], b[3], b[4]);
                        paintedcount += 9;
                        continue;
                    }
                    const fractalnode* node = asnode(entry);
                    ready = node->ready.load(std::memory_order_acquire) || awaitready(node, slicestart);
                    if (!ready) break;
                    ++rq.head;
                    constexpr auto plain = std::memory_order_relaxed; // ordered by `ready` above
                    paint(node->corners[0].load(plain), node->corners[1].load(plain), node->corners[2].load(plain),
                          node->corners[3].load(plain), node->colour.load(plain));
                    ++paintedcount;
                    // The children as their publisher wrote them (see publish).
                    if (node->split.load(plain)) pushkids(node->kids.load(std::memory_order_acquire));
                }
                if (!ready) {
                    askhelp();
                    break;
                }
                continue;
            }
            const auto at = static_cast<std::size_t>(rq.head);
            if (centres[at] < 0) {
                // The centres of this entry and the next eight (mostly one split's children).
                const int count = static_cast<int>(std::min<long long>(9, rq.tail - rq.head + 1));
                centrecolours(colour, &rq.entries[at], count, &centres[at]);
            }
            const fractalrect r = rq.entries[at];
            ++rq.head;
            const std::array<int, 4> px = corners[at];
            const rectresult res = bordertest(colour, r, centres[at], dx, dy, nullptr, &edges, paintedcount);
            paint(px[0], px[1], px[2], px[3], res.colour);
            ++paintedcount;
            if (res.split) pushchildren(r);
        }
    }
    out.elapsed = clock();
    if (levelsknown && rq.head > rq.tail) {
        running = false;
        out.finished = true;
        if (job) job->cancelled = true;
        job.reset();
    } else if (out.elapsed >= timemark) {
        timemark += 100;
        out.lightflip = timemark % 1000 == 0;
    }
    return out;
}

bool fractalengine::recordhistory() {
    if (historyindex > -1) {
        const fractalsettings& h = fractalhistory[static_cast<std::size_t>(historyindex)];
        const fractalsettings& s = settings;
        if (h.fromx == s.fromx && h.tox == s.tox && h.fromy == s.fromy && h.toy == s.toy && h.iter == s.iter &&
            h.power == s.power && h.scheme == s.scheme &&
            ((!s.scheme.empty() && s.scheme[0] == '1') || (h.juliare == s.juliare && h.juliaim == s.juliaim)))
            return false;
    }
    ++historyindex;
    if (historyindex >= static_cast<int>(fractalhistory.size()))
        fractalhistory.resize(static_cast<std::size_t>(historyindex) + 256);
    fractalhistory[static_cast<std::size_t>(historyindex)] = settings;
    return true;
}

void fractalengine::restorehistory() {
    if (historyindex >= 0 && historyindex < static_cast<int>(fractalhistory.size()))
        settings = fractalhistory[static_cast<std::size_t>(historyindex)];
}

} // namespace calculators
