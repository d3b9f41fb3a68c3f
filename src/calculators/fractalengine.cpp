#include "calculators/fractalengine.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace calculators {

namespace {
constexpr double halfpi = 1.5707963267949;
constexpr double pi14 = 3.14159265358979;
constexpr double ln2 = 0.693147180559945;
constexpr double escapebound = 1000;
// The most rectangles one worker task takes: fewer, larger tasks cost the painting thread less.
constexpr long long batchsize = 256;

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

int pointcolour(const fractalsettings& st, const fractalpalette& pal, double x, double y, const fractallevels& levels,
                bool stretch) {
    const int iter = std::max(st.iter, 1);
    double zr, zi, cr, ci;
    if (!st.scheme.empty() && st.scheme[0] == '1') {
        zr = 0;
        zi = 0;
        cr = x;
        ci = y;
    } else {
        zr = x;
        zi = y;
        cr = st.juliare;
        ci = st.juliaim;
    }
    int n = 0;
    double s = 0;
    escape(st.power, zr, zi, cr, ci, iter, n, s);
    double ch[3] = {0, 0, 0};
    const bool filled = st.scheme.size() > 2 && st.scheme[2] == '1';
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
        const int last = static_cast<int>(pal.colours.size()) - 2;
        if (last < 0) return 0;
        k = std::clamp(k, 0, last);
        if (!(f >= 0)) f = 0;
        if (f > 1) f = 1;
        const int a = pal.colours[static_cast<std::size_t>(k)], b = pal.colours[static_cast<std::size_t>(k) + 1];
        ch[0] = (1 - f) * red(a) + f * red(b);
        ch[1] = (1 - f) * green(a) + f * green(b);
        ch[2] = (1 - f) * blue(a) + f * blue(b);
    }
    if (stretch)
        for (int c = 0; c < 3; ++c)
            ch[c] = std::max(0.0, std::min((ch[c] - levels.base[static_cast<std::size_t>(c)]) *
                                               static_cast<double>(levels.factor[static_cast<std::size_t>(c)]),
                                           255.0));
    return rgb(roundeven(ch[0]), roundeven(ch[1]), roundeven(ch[2]));
}

rectresult uniformrect(const fractalsettings& st, const fractalpalette& pal, const fractalrect& r, double dx, double dy,
                       const fractallevels& levels, const std::atomic<bool>* stop) {
    const double cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2;
    rectresult out;
    out.colour = pointcolour(st, pal, cx, cy, levels, true);
    if (!(dx > 0) || !(dy > 0)) return out;
    if (r.x2 - r.x1 < dx && r.y2 - r.y1 < dy) return out;
    if (sametext(r.x1, r.x1 + dx) || sametext(r.x2, r.x2 + dx) || sametext(r.y1, r.y1 + dy) ||
        sametext(r.y2, r.y2 + dy))
        return out;
    auto differs = [&](double x, double y) { return pointcolour(st, pal, x, y, levels, true) != out.colour; };
    for (double x = r.x1; x <= r.x2 + dx / 2; x += dx) {
        if (stop && stop->load(std::memory_order_relaxed)) return out;
        if (differs(x, cy) || differs(x, r.y2) || differs(x, r.y1)) {
            out.split = true;
            return out;
        }
    }
    for (double y = r.y1; y <= r.y2 + dy / 2; y += dy) {
        if (stop && stop->load(std::memory_order_relaxed)) return out;
        if (differs(cx, y) || differs(r.x2, y) || differs(r.x1, y)) {
            out.split = true;
            return out;
        }
    }
    return out;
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

// The worker threads: a list of tasks, taken first in, first out.
class fractalworkers {
public:
    explicit fractalworkers(int n) {
        for (int i = 0; i < n; ++i) threads.emplace_back([this] { run(); });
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
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(m);
            tasks.push_back(std::move(task));
        }
        cv.notify_one();
    }
    // Several tasks with one lock and one wake-up call.
    void post(std::vector<std::function<void()>>& many) {
        if (many.empty()) return;
        {
            std::lock_guard lock(m);
            for (auto& task : many) tasks.push_back(std::move(task));
        }
        if (many.size() == 1)
            cv.notify_one();
        else
            cv.notify_all();
        many.clear();
    }
    void clear() {
        std::lock_guard lock(m);
        tasks.clear();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [this] { return stopping || !tasks.empty(); });
                if (stopping) return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    std::vector<std::thread> threads;
};

// What the workers of one drawing share: its fixed settings, palette and levels, and the
// results they hand back, by the absolute number of the batch's first entry.
struct fractaljob {
    fractalsettings settings;
    fractalpalette palette;
    fractallevels levels;
    double dx = 0, dy = 0;
    std::atomic<bool> cancelled{false};
    std::mutex m;
    std::map<long long, std::vector<rectresult>> done;
    int stretchpending = 0;
    std::array<int, 3> low{255, 255, 255}, high{0, 0, 0};
};

namespace {
void sample(const fractalsettings& st, const fractalpalette& pal, const std::vector<double>& xs,
            const std::vector<double>& ys, std::array<int, 3>& low, std::array<int, 3>& high,
            const std::atomic<bool>* stop = nullptr) {
    const fractallevels neutral;
    for (double x : xs) {
        if (stop && stop->load(std::memory_order_relaxed)) return;
        for (double y : ys) {
            const int c = pointcolour(st, pal, x, y, neutral, false);
            const int ch[3] = {red(c), green(c), blue(c)};
            for (std::size_t k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], ch[k]);
                high[k] = std::max(high[k], ch[k]);
            }
        }
    }
}
} // namespace

fractalengine::fractalengine(int workers) : nworkers(std::max(workers, 0)) {
    if (nworkers > 0) pool = std::make_unique<fractalworkers>(nworkers);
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
    base = 0;
}

void fractalengine::startdrawing() {
    startedat = std::chrono::steady_clock::now();
    timemark = 100;
    running = true;
    paintedcount = 0;
    resetqueue();
    rq.entries[0] = {settings.fromx, settings.tox, settings.fromy, settings.toy};
    ensurepalette();
    started = settings;
    dx = (settings.tox - settings.fromx) / W;
    dy = (settings.toy - settings.fromy) / W;
    const std::vector<double> xs = stretchsteps(settings.fromx, settings.tox, 10 * dx);
    const std::vector<double> ys = stretchsteps(settings.fromy, settings.toy, 10 * dy);

    // The old drawing's workers stop and their results are dropped.
    if (job) job->cancelled = true;
    job.reset();
    ready.clear();
    readystart = 0;
    dispatched = 0;
    if (!pool) {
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
    levelsknown = false;
    // The stretch samples in columns shared out among the workers; a minimum and maximum do
    // not depend on the order they are taken in.
    const std::size_t parts = std::min<std::size_t>(xs.size(), static_cast<std::size_t>(nworkers) * 4);
    job->stretchpending = static_cast<int>(parts);
    for (std::size_t p = 0; p < parts; ++p) {
        std::vector<double> mine;
        for (std::size_t i = p; i < xs.size(); i += parts) mine.push_back(xs[i]);
        pool->post([j = job, mine = std::move(mine), ys] {
            std::array<int, 3> low{255, 255, 255}, high{0, 0, 0};
            sample(j->settings, j->palette, mine, ys, low, high, &j->cancelled);
            std::lock_guard lock(j->m);
            for (std::size_t k = 0; k < 3; ++k) {
                j->low[k] = std::min(j->low[k], low[k]);
                j->high[k] = std::max(j->high[k], high[k]);
            }
            --j->stretchpending;
        });
    }
    if (parts == 0) stretchready();
}

bool fractalengine::stretchready() {
    if (levelsknown) return true;
    std::array<int, 3> low, high;
    {
        std::lock_guard lock(job->m);
        if (job->stretchpending > 0) return false;
        low = job->low;
        high = job->high;
    }
    drawlevels = levelsfrom(low, high);
    job->levels = drawlevels;
    levelsknown = true;
    dispatch(base + rq.tail + 1, 1);
    return true;
}

namespace {
// Whether a rectangle's border test is long enough to share among the workers.
bool bigrect(const fractalrect& r, double dx, double dy) { return (r.x2 - r.x1) / dx + (r.y2 - r.y1) / dy > 96; }

// One large rectangle whose border steps are shared out: its split is true as soon as any
// share finds a point of another colour, which does not depend on the order of the shares.
struct sharedrect {
    fractalrect r;
    std::vector<double> xs, ys; // the border test's steps, as the stepping sums give them
    std::atomic<bool> split{false};
    std::atomic<int> remaining{0};
};
} // namespace

void fractalengine::dispatch(long long upto, long long batch) {
    auto at = [this](long long absolute) -> const fractalrect& {
        return rq.entries[static_cast<std::size_t>(absolute - base)];
    };
    std::vector<std::function<void()>> tasks;
    while (dispatched < upto) {
        const fractalrect& first = at(dispatched);
        const bool flat = (first.x2 - first.x1 < dx && first.y2 - first.y1 < dy) || sametext(first.x1, first.x1 + dx) ||
                          sametext(first.x2, first.x2 + dx) || sametext(first.y1, first.y1 + dy) ||
                          sametext(first.y2, first.y2 + dy);
        if (nworkers > 1 && !flat && bigrect(first, dx, dy)) {
            auto big = std::make_shared<sharedrect>();
            big->r = first;
            for (double x = first.x1; x <= first.x2 + dx / 2; x += dx) big->xs.push_back(x);
            for (double y = first.y1; y <= first.y2 + dy / 2; y += dy) big->ys.push_back(y);
            const std::size_t steps = big->xs.size() + big->ys.size();
            const std::size_t shares = std::min<std::size_t>(static_cast<std::size_t>(nworkers) * 2, (steps + 7) / 8);
            big->remaining = static_cast<int>(shares);
            for (std::size_t k = 0; k < shares; ++k) {
                tasks.push_back([j = job, big, k, shares, start = dispatched] {
                    const fractalrect& r = big->r;
                    const double cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2;
                    const int colour = pointcolour(j->settings, j->palette, cx, cy, j->levels, true);
                    auto differs = [&](double x, double y) {
                        return pointcolour(j->settings, j->palette, x, y, j->levels, true) != colour;
                    };
                    const std::size_t nx = big->xs.size(), total = nx + big->ys.size();
                    for (std::size_t i = k; i < total; i += shares) {
                        if (big->split.load(std::memory_order_relaxed) || j->cancelled.load(std::memory_order_relaxed))
                            break;
                        const bool found =
                            i < nx ? differs(big->xs[i], cy) || differs(big->xs[i], r.y2) || differs(big->xs[i], r.y1)
                                   : differs(cx, big->ys[i - nx]) || differs(r.x2, big->ys[i - nx]) ||
                                         differs(r.x1, big->ys[i - nx]);
                        if (found) big->split = true;
                    }
                    if (--big->remaining == 0) {
                        std::lock_guard lock(j->m);
                        j->done.emplace(start, std::vector<rectresult>{{big->split.load(), colour}});
                    }
                });
            }
            ++dispatched;
            continue;
        }
        long long n = 1;
        while (n < batch && dispatched + n < upto && !bigrect(at(dispatched + n), dx, dy)) ++n;
        std::vector<fractalrect> rects;
        rects.reserve(static_cast<std::size_t>(n));
        for (long long i = 0; i < n; ++i) rects.push_back(at(dispatched + i));
        tasks.push_back([j = job, start = dispatched, rects = std::move(rects)] {
            std::vector<rectresult> out;
            out.reserve(rects.size());
            for (const fractalrect& r : rects) {
                if (j->cancelled.load(std::memory_order_relaxed)) return;
                out.push_back(uniformrect(j->settings, j->palette, r, j->dx, j->dy, j->levels, &j->cancelled));
            }
            std::lock_guard lock(j->m);
            j->done.emplace(start, std::move(out));
        });
        dispatched += n;
    }
    pool->post(tasks);
}

bool fractalengine::fetch(long long absolute, rectresult& out) {
    if (absolute >= readystart && absolute < readystart + static_cast<long long>(ready.size())) {
        out = ready[static_cast<std::size_t>(absolute - readystart)];
        return true;
    }
    std::lock_guard lock(job->m);
    auto it = job->done.find(absolute);
    if (it == job->done.end()) return false;
    ready = std::move(it->second);
    readystart = absolute;
    job->done.erase(it);
    if (ready.empty()) return false;
    out = ready[0];
    return true;
}

void fractalengine::pushchildren(const fractalrect& r) {
    if (rq.tail + 9 > rq.upperbound()) {
        // Compact when the taken entries are at least as many as the waiting ones (so each
        // entry is moved a bounded number of times), then grow while room is still short.
        const long long waiting = rq.tail - rq.head + 1;
        if (rq.head >= waiting) {
            std::copy(rq.entries.begin() + rq.head, rq.entries.begin() + rq.head + waiting, rq.entries.begin());
            base += rq.head;
            rq.tail -= rq.head;
            rq.head = 0;
        }
        while (rq.tail + 9 > rq.upperbound()) rq.entries.resize(rq.entries.size() + rectqueuestep);
    }
    const double w = (r.x2 - r.x1) / 3, h = (r.y2 - r.y1) / 3;
    for (int k = 2; k >= 0; --k)
        for (int j = 2; j >= 0; --j) {
            ++rq.tail;
            rq.entries[static_cast<std::size_t>(rq.tail)] = {r.x1 + j * w, r.x1 + j * w + w, r.y1 + k * h,
                                                             r.y1 + k * h + h};
        }
}

sliceoutcome fractalengine::workslice(const std::function<void(int, int, int, int, int)>& paint) {
    sliceoutcome out;
    if (!running) return out;
    const double spanx = started.tox - started.fromx, spany = started.toy - started.fromy;
    if (levelsknown || stretchready()) {
        while (rq.head <= rq.tail && clock() < timemark) {
            rectresult res;
            if (pool && !fetch(base + rq.head, res)) break;
            const fractalrect r = rq.entries[static_cast<std::size_t>(rq.head)];
            ++rq.head;
            const int px1 = static_cast<int>(std::floor(W * (r.x1 - started.fromx) / spanx + 0.5));
            const int px2 = static_cast<int>(std::floor(W * (r.x2 - started.fromx) / spanx + 0.5));
            const int py1 = static_cast<int>(std::floor(W * (r.y1 - started.fromy) / spany + 0.5));
            const int py2 = static_cast<int>(std::floor(W * (r.y2 - started.fromy) / spany + 0.5));
            if (!pool) res = uniformrect(started, pal, r, dx, dy, drawlevels);
            paint(px1, py1, px2, py2, res.colour);
            ++paintedcount;
            if (res.split) pushchildren(r);
            if (pool && base + rq.tail + 1 - dispatched >= batchsize) dispatch(dispatched + batchsize, batchsize);
        }
        if (pool) {
            const long long waiting = base + rq.tail + 1 - dispatched;
            if (waiting > 0)
                dispatch(base + rq.tail + 1, std::clamp<long long>((waiting + nworkers - 1) / nworkers, 1, batchsize));
        }
    }
    out.elapsed = clock();
    if (levelsknown && rq.head > rq.tail) {
        running = false;
        out.finished = true;
        if (job) job->cancelled = true;
        job.reset();
        ready.clear();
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
