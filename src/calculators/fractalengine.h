// The engine of the fractal window: the colour of one point of the complex plane by escape-time
// iteration of z <- z^p + c with a smooth fraction between palette entries, the palette built
// from the ten toggles of the colour scheme, the stretch of each drawing's colour levels, and
// the progressive drawing of the square picture as a queue of rectangles worked in short
// slices. Worker threads may compute the results of queued rectangles ahead of the one being
// painted; painting stays in queue order on the caller's thread, so the picture is the same
// with any number of workers. Also the history of drawn settings that "back" steps through.
// Standard library only; the window paints through a callback, or has the engine paint into its
// bitmap.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace calculators {

inline const std::string defaultfractalscheme = "1000010000";

// The values of one drawing. Ranges are kept by the window (see mandelform).
struct fractalsettings {
    double fromx = -2, tox = 2, fromy = -2, toy = 2;
    int iter = 64;
    double juliare = -0.7823, juliaim = 0.1434;
    double power = 2;
    std::string scheme = defaultfractalscheme; // ten characters "0"/"1", one for each toggle
};

// The colours of a drawing: iter + 1 colour numbers (red + 256 green + 65536 blue), with the
// scheme and iteration count they were built for.
struct fractalpalette {
    std::vector<int> colours;
    std::string scheme;
    int iter = -1;
};

// Base and factor per channel (red, green, blue); neutral is base 0 and factor 1.
struct fractallevels {
    std::array<std::uint8_t, 3> base{0, 0, 0};
    std::array<float, 3> factor{1.0f, 1.0f, 1.0f};
};

// Left, right, top, bottom in complex coordinates; fractalrect{} is all zeros.
struct fractalrect {
    double x1, x2, y1, y2;
};

// Storage whose new room is left as it is when it grows (every entry is written before it is
// read), so growing the queue by a step does not clear a megabyte first.
template <class T> struct uncleared : std::allocator<T> {
    template <class U> struct rebind { using other = uncleared<U>; };
    uncleared() = default;
    template <class U> uncleared(const uncleared<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// First in, first out; empty when head > tail. Grows by 32768 entries, compacted first. With
// workers the rectangles are not kept here (the workers hold them, and the engine works out a
// hurried entry's rectangle from its path): `entries` then keeps only the queue's room and its
// first rectangle.
struct rectqueue {
    std::vector<fractalrect, uncleared<fractalrect>> entries;
    long long head = 0, tail = 0;
    long long upperbound() const { return static_cast<long long>(entries.size()) - 1; }
};
inline constexpr long long rectqueuestep = 32768;

struct rectresult {
    bool split = false;
    int colour = 0;
};

// z replaced by z^p: the expanded rows for p = 2..6 exactly, the polar form otherwise.
void complexpower(double& zr, double& zi, double p);
// The hue wheel of the program: channel = 255 * (0.5 - 0.5 * sin(whole degree)), blue at the
// angle, green at angle - 288, red at angle - 162.
int fractalhue(double angle);
// True when both numbers show the same text with 15 significant digits.
bool sametext(double a, double b);
// The same by formatting both numbers; sametext gives the same answer, mostly without it.
bool formattedsametext(double a, double b);
// Builds the palette for the scheme and iteration count; `uniform` gives numbers in [0, 1)
// for the random colours (drawn in the order red, green, blue per entry).
fractalpalette buildpalette(const std::string& scheme, int iter, const std::function<double()>& uniform);
// The colour of x + yi for the settings with an up-to-date palette.
int pointcolour(const fractalsettings& settings, const fractalpalette& palette, double x, double y,
                const fractallevels& levels, bool stretch);
// The rectangle's centre colour (stretched) and whether it must be split. `stop`, when given
// and set, cuts the test short (the result is then thrown away).
rectresult uniformrect(const fractalsettings& settings, const fractalpalette& palette, const fractalrect& r, double dx,
                       double dy, const fractallevels& levels, const std::atomic<bool>* stop = nullptr);
// The sample points of the level stretch: every tenth pixel both ways (the loops as stepping
// sums, each axis ending early once a step no longer changes the coordinate).
std::vector<double> stretchsteps(double from, double to, double step);
// Levels from the sampled minimum and maximum of each channel.
fractallevels levelsfrom(const std::array<int, 3>& low, const std::array<int, 3>& high);

class fractalworkers;
struct fractaljob;
struct fractalnode;
struct nodebank;

// A picture of 32-bit pixels that a slice paints into itself: 0xFF000000 + red * 65536 + green * 256
// + blue, rows `stride` pixels apart. After the slice, when it painted a box, the far corner of
// the last box painted (as a filled box sets the drawing position).
// The pixels a slice wrote lie within left..right, top..bottom (inclusive; none while left >
// right), so that only they need to reach the screen.
struct fractalbitmap {
    std::uint32_t* bits = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0, height = 0;
    bool painted = false;
    int lastx = 0, lasty = 0;
    int left = 0, top = 0, right = -1, bottom = -1;
    void touched(int l, int t, int r, int b) {
        if (left > right) {
            left = l, top = t, right = r, bottom = b;
            return;
        }
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
    }
};

// A colour (red + 256 green + 65536 blue) as a pixel of a fractalbitmap.
inline std::uint32_t pixelof(int colour) {
    return 0xFF000000u | static_cast<std::uint32_t>((colour & 0xFF) << 16) |
           static_cast<std::uint32_t>(colour & 0xFF00) | static_cast<std::uint32_t>((colour >> 16) & 0xFF);
}

// One filled box into the picture, both corners included (given either way round), clipped to
// the picture; the box's far corner is recorded.
inline void paintbox(fractalbitmap& picture, int x1, int y1, int x2, int y2, int colour) {
    picture.painted = true;
    picture.lastx = x2;
    picture.lasty = y2;
    const int l = std::max(std::min(x1, x2), 0), r = std::min(std::max(x1, x2), picture.width - 1);
    const int t = std::max(std::min(y1, y2), 0), b = std::min(std::max(y1, y2), picture.height - 1);
    if (l > r || t > b || !picture.bits) return;
    picture.touched(l, t, r, b);
    const std::uint32_t p = pixelof(colour);
    if (r - l <= 1 && b - t <= 1) {
        // Most boxes of a drawing are one or two pixels each way: their corners, a pixel written
        // twice where the box is one wide or high, without a loop whose length changes from
        // box to box.
        std::uint32_t* const top = picture.bits + static_cast<std::ptrdiff_t>(t) * picture.stride;
        std::uint32_t* const bottom = picture.bits + static_cast<std::ptrdiff_t>(b) * picture.stride;
        top[l] = p;
        top[r] = p;
        bottom[l] = p;
        bottom[r] = p;
        return;
    }
    for (int y = t; y <= b; ++y) {
        std::uint32_t* const row = picture.bits + static_cast<std::ptrdiff_t>(y) * picture.stride;
        for (int x = l; x <= r; ++x) row[x] = p;
    }
}

// What one slice did, for the window to show.
struct sliceoutcome {
    bool finished = false;  // the picture is complete: show the time, beep
    bool lightflip = false; // a second has passed: flip the drawing light
    long long elapsed = 0;  // milliseconds since the drawing started
};

class fractalengine {
public:
    // workers: 0 draws on the caller's thread alone; n > 0 uses n worker threads.
    // `onworkerstart`, when given, runs first on each worker thread (the window lowers their
    // priority below its own there).
    explicit fractalengine(int workers = 0, const std::function<void()>& onworkerstart = {});
    ~fractalengine();
    fractalengine(const fractalengine&) = delete;
    fractalengine& operator=(const fractalengine&) = delete;

    fractalsettings settings;
    int W = 489; // side of the square picture in pixels

    // The colour of a point for the current settings (the palette is built first when needed).
    int fractalcolor(double x, double y, const fractallevels& levels, bool stretch);
    // Builds the palette again when the settings' scheme or iteration count differ from it.
    void ensurepalette();
    const fractalpalette& palette() const { return pal; }
    std::mt19937& randomsource() { return rng; }

    // Starts a drawing of the current settings; the caller then works slices.
    void startdrawing();
    // One slice: paints rectangles in queue order through `paint` (pixel corners inclusive,
    // colour) until the clock reaches the slice's mark, the slice has worked `slicefor` or, with
    // workers, the next result is not ready yet.
    sliceoutcome workslice(const std::function<void(int, int, int, int, int)>& paint);
    // The same, painting each box (clipped to the picture) straight into `picture`.
    sliceoutcome workslice(fractalbitmap& picture);
    bool drawing() const { return running; }
    long long timemark = 100;
    // Milliseconds since the drawing started; a test may drive it.
    std::function<long long()> clock;
    // How long the painting waits for one result before it asks the workers to hurry it.
    std::chrono::steady_clock::duration helpafter = std::chrono::milliseconds(1);
    // How long a slice waits for the workers' results in all before it ends.
    std::chrono::steady_clock::duration slicewait = std::chrono::milliseconds(20);
    // The longest a slice works on the caller's thread by the stopwatch, in milliseconds (past
    // it only by the rectangle under way), however far its mark is: the window's thread answers
    // its window between slices.
    long long slicefor = 20;
    // How long the window's thread works on the workers' tasks at a time while it waits.
    std::chrono::steady_clock::duration helpfor = std::chrono::microseconds(200);

    const rectqueue& queue() const { return rq; }
    const fractallevels& levels() const { return drawlevels; }
    const fractalsettings& drawingstart() const { return started; }
    long long painted() const { return paintedcount; }
    int workercount() const { return nworkers; }
    // The worker threads, for a benchmark to read each one's processor time.
    std::vector<std::thread::native_handle_type> workerthreads() const;

    // History of drawn settings.
    std::vector<fractalsettings> fractalhistory{1};
    int historyindex = -1;
    bool recordhistory();
    void restorehistory();

private:
    template <class Paint> sliceoutcome slice(Paint& paint);
    void resetqueue();
    void makeroom();
    void pushchildren(const fractalrect& r);
    void pushkids(std::uintptr_t kids);
    bool stretchready();
    bool stretchpendingzero();
    bool awaitready(const fractalnode* node, std::chrono::steady_clock::time_point slicestart);
    bool helpwith(std::chrono::steady_clock::time_point slicestart);
    void askhelp();

    fractalpalette pal;
    std::mt19937 rng{std::random_device{}()};
    rectqueue rq;
    fractalsettings started;
    double dx = 0, dy = 0;
    fractallevels drawlevels;
    bool running = false;
    bool levelsknown = false;
    long long paintedcount = 0;
    std::chrono::steady_clock::time_point startedat{};

    int nworkers = 0;
    std::unique_ptr<fractalworkers> pool;
    std::shared_ptr<nodebank> bank; // result nodes kept for the next drawing
    std::shared_ptr<fractaljob> job;
    // With workers: each entry's result node, or nine rectangles finished together (see kidref).
    std::vector<std::uintptr_t, uncleared<std::uintptr_t>> resultnodes;
    std::vector<int, uncleared<int>> centres; // without: each entry's centre colour, -1 before it is known
    std::vector<std::array<int, 4>, uncleared<std::array<int, 4>>> corners; // without: each entry's pixel corners
    long long waitingat = -1; // the queue entry the painting last found not ready, and since when
    std::chrono::steady_clock::time_point waitingsince{};
    long long helpedat = -1; // the queue entry the workers were last asked to hurry
};

} // namespace calculators
