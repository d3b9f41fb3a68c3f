/*
 * Shows a full-screen analogue clock and strikes the hours and half hours through the MIDI output.
 * The dial, date, bell times and bell symbol are painted into the picture's surface, while the
 * hands and centre discs are drawn over it at each repaint, so a moving hand costs only its old
 * and new areas. One timer follows the time, one fades the window in and one counts the strokes.
 * An empty tag on the clock timer asks for a new face, and the stroke timer's tag holds the
 * strokes left. A left click on the date or the bell changes a setting and clears the clock
 * timer's tag; a left click elsewhere or a key closes the window.
 */
#include "ebookclock/analogclock.h"

#include <algorithm>
#include <cmath>

#include "ebookclock/midimodule.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/numtext.h"
#include "services/settings.h"
#include "services/timesource.h"

namespace ebookclock {

namespace {

constexpr double pi = 3.14159265358979;

// The elements back to front: brought to the front in this order, the last one lies on top.
constexpr std::array<int, 10> stacking = {7, 9, 2, 5, 6, 8, 1, 4, 0, 3};

double wholeround(double v) { return services::roundto(v, 0); }

// A whole-degree angle as an index of the sine tables.
int tableindex(int a) { return ((a % 360) + 360) % 360; }

// The rectangles a line covers: a slanted line is cut into pieces, each piece's bounding box
// widened by half the line's width, so a slanted hand does not repaint the box around it; a
// line close to upright or level keeps one thin box.
QRegion lineregion(const clockline& e) {
    QRegion region;
    if (!e.visible) return region;
    const double x1 = platform::wholepixel(e.x1), y1 = platform::wholepixel(e.y1);
    const double x2 = platform::wholepixel(e.x2), y2 = platform::wholepixel(e.y2);
    const double across = std::min(std::fabs(x2 - x1), std::fabs(y2 - y1));
    const int pieces = std::max(1, int(std::ceil(across / 48)));
    // The same margin as in drawhands, so a line that reaches into a repainted area is not skipped
    // there. A width of 9 gives 4 + 2 = 6 pixels.
    const int margin = e.borderwidth / 2 + 2;
    for (int k = 0; k < pieces; ++k) {
        const double ax = x1 + (x2 - x1) * k / pieces, ay = y1 + (y2 - y1) * k / pieces;
        const double bx = x1 + (x2 - x1) * (k + 1) / pieces, by = y1 + (y2 - y1) * (k + 1) / pieces;
        // Low edges are rounded down and high edges up, so a piece that ends between pixels is
        // still covered whole.
        const int l = int(std::floor(std::min(ax, bx))) - margin, t = int(std::floor(std::min(ay, by))) - margin;
        const int r = int(std::ceil(std::max(ax, bx))) + margin, b = int(std::ceil(std::max(ay, by))) + margin;
        region += QRect(l, t, r - l + 1, b - t + 1);
    }
    return region;
}

// True when the segment passes through the rectangle (its pixel centres' span).
bool crosses(double x1, double y1, double x2, double y2, const QRect& r) {
    // The part of the segment inside the edges tested so far, as fractions of its length. Edges it
    // enters through raise t0, edges it leaves through lower t1, and an empty range is a miss.
    // From (0, 0) to (10, 0), a rectangle spanning x 4 to 6 around that row leaves 0.4 to 0.6.
    double t0 = 0, t1 = 1;
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - r.left(), r.right() - x1, y1 - r.top(), r.bottom() - y1};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: there is no crossing point to divide for, and the segment is
        // either wholly outside the edge or not limited by it.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

// Used both for the repaint area and for the drawing, so the two agree on the pixels a disc takes.
QRect discrect(const clockdisc& d) {
    const int l = platform::wholepixel(d.left), t = platform::wholepixel(d.top);
    return QRect(l, t, int(d.width), int(d.height));
}

// A filled circle in the disc's box, on the shown rectangle whose top left is (x, y).
void drawdisc(platform::Surface& shown, int x, int y, const clockdisc& d) {
    if (!d.visible || d.width <= 0 || d.height <= 0) return;
    const QRect box = discrect(d);
    // The middle of the pixel centres, which may lie between two pixels: a box of width 4 from 10
    // covers pixels 10 to 13, so cx is 11.5.
    const double cx = box.left() + (box.width() - 1) / 2.0, cy = box.top() + (box.height() - 1) / 2.0;
    const double r = std::min(box.width(), box.height()) / 2.0;
    // Cutting the box to the shown rectangle keeps the row and column indexes below inside the
    // surface.
    const QRect part = box.intersected(QRect(x, y, shown.width(), shown.height()));
    for (int py = part.top(); py <= part.bottom(); ++py) {
        std::uint32_t* row = shown.scanline(py - y);
        for (int px = part.left(); px <= part.right(); ++px) {
            const double dx = px - cx, dy = py - cy;
            if (dx * dx + dy * dy <= r * r) row[px - x] = 0xFF000000u | platform::topixel(d.fillcolor);
        }
    }
}

} // namespace

// Order 1 is month-day-year, 2 is year-month-day, and other values give day-month-year: 7 March
// 2024 becomes 03-07-2024, 2024-03-07 or 07-03-2024. Adding 100 and dropping the first digit pads
// with a zero, 107 to 07; the year keeps its last four digits in the same way.
std::string clockdatetext(const QDate& date, double order) {
    const std::string day = std::to_string(100 + date.day()).substr(1);
    const std::string month = std::to_string(100 + date.month()).substr(1);
    const std::string year4 = std::to_string(10000 + date.year());
    const std::string year = year4.substr(year4.size() - 4);
    if (order == 1) return month + "-" + day + "-" + year;
    if (order == 2) return year + "-" + month + "-" + day;
    return day + "-" + month + "-" + year;
}

// Where the hour hand stands at that time, in degrees clockwise from three o'clock. 8:30 gives 15
// + 240 - 90 = 165; 13:00 counts as 1:00 and gives 30 - 90 = -60, brought to 300.
int belltimeangle(double hour, double minute) {
    const long long h = services::roundhalfeven(hour);
    int a = int(wholeround(minute / 2 + double(((h % 12) + 12) % 12) * 30)) - 90;
    if (a < 0) a += 360;
    return a;
}

analogclock::analogclock() {
    name = "analogclock";
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    Klok = new platform::PictureBox(this);
    Klok->name = "Klok";
    Klok->surface.backcolor = platform::black;
    Klok->surface.fillstyle = platform::fillsolid;
    Klok->surface.fontname = "Arial";
    Klok->drawover = [this](platform::Surface& shown, int x, int y) { drawhands(shown, x, y); };
    Klok->mouseup = [this](int button, int shift, double x, double y) { clockclick(button, shift, x, y); };

    KlokTimer = new platform::Timer(this);
    KlokTimer->name = "KlokTimer";
    KlokTimer->setinterval(100);
    KlokTimer->tick = [this] { clocktick(); };
    transtimer = new platform::Timer(this);
    transtimer->name = "transtimer";
    transtimer->setinterval(20);
    transtimer->tick = [this] { fadestep(); };
    bangtimer = new platform::Timer(this);
    bangtimer->name = "bangtimer";
    bangtimer->setinterval(1);
    bangtimer->tick = [this] { bellstrokes(); };

    Element[0].bordercolor = secondcolour;
    Dop.fillcolor = secondcolour;
    BlackSpot.fillcolor = platform::black;

    load = [this] { setup(); };
    unload = [this] { formunload(); };
    keypress = [this](int& keyascii) { klokkeypress(keyascii); };
}

analogclock::~analogclock() {
    // A window that goes without being closed still gives back what its strokes hold.
    if (strokesstarted) midiclose();
    strokesstarted = false;
}

void analogclock::setup() {
    setGeometry(0, 0, services::measures.screenpixelsx, services::measures.screenpixelsy);
    setWindowState(Qt::WindowFullScreen);
    Klok->place(0, 0, services::measures.screenpixelsx - 1, services::measures.screenpixelsy - 1);
    KlokTimer->setenabled(true);
    // The window starts fully transparent, and both the alpha and its shared counter must begin at
    // 0 for fadestep to count up from there.
    setalpha(0);
    services::pen.fadealpha = 0;
    transtimer->setenabled(true);
}

void analogclock::fadestep() {
    if (services::pen.fadealpha < 255) {
        // The step shrinks with the distance left: 16 from 0, then 15 from 16, and 1 near the end.
        // It is at least 1 and not more than what is left, so the count stops exactly at 255.
        services::pen.fadealpha += int(1 + (255 - services::pen.fadealpha) / 16.0);
        setalpha(services::pen.fadealpha);
    }
    if (services::pen.fadealpha >= 255) transtimer->setenabled(false);
}

void analogclock::clocktick() {
    const QDateTime now = services::presenttime();
    const double fraction = now.time().msec() / 1000.0;
    // Once the face is drawn, only ticks in the first 150 ms of a second go on. With a tick about
    // every 100 ms one normally falls in that span, so the hands move just after the second turns.
    // An empty tag passes at once, so a click shows without waiting for the next second.
    if (!KlokTimer->tag.empty() && fraction >= 0.15) return;
    const int day = now.date().day();
    // The face carries the date, so a new day, like the first tick, asks for a new face.
    if (!lastday || *lastday != day) {
        lastday = day;
        KlokTimer->tag.clear();
    }
    QRegion repaint;
    if (KlokTimer->tag.empty()) {
        KlokTimer->tag = "*";
        // Must come before placehands, which needs the centre and radius set here.
        drawface(now);
        repaint = QRect(0, 0, Klok->width(), Klok->height());
    }
    // Copied after drawface: the widths and starting points it may have changed need no
    // comparison, as the whole picture is then repainted anyway.
    std::array<clockline, 10> before = Element;
    placehands(now.time());
    bool moved = false;
    for (int i = 0; i < 10; ++i) {
        const clockline &a = before[i], &b = Element[i];
        if (a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 && a.visible == b.visible &&
            a.borderwidth == b.borderwidth && a.bordercolor == b.bordercolor)
            continue;
        moved = true;
        // The old place has to be repainted to bring back the face under the hand, the new place
        // to show the hand.
        repaint += lineregion(a);
        repaint += lineregion(b);
    }
    if (moved) {
        repaint += discrect(Dop);
        repaint += discrect(BlackSpot);
    }
    repaint &= QRect(0, 0, Klok->width(), Klok->height());
    lastrepaint = repaint;
    if (!repaint.isEmpty()) Klok->update(repaint);
    strikecheck(now.time());
}

// Paints the face into the surface with sizes taken from the radius, so it scales with the screen.
// It also leaves behind what other methods rely on: the centre, radius and hand styles for
// placehands and drawhands, and the date and bell areas for clockclick.
void analogclock::drawface(const QDateTime& now) {
    platform::Surface& s = Klok->surface;
    clockcx = (services::measures.screenpixelsx - 1) / 2.0;
    clockcy = (services::measures.screenpixelsy - 1) / 2.0;
    clockradius = services::minof(clockcx, clockcy);
    const double R = clockradius, cx = clockcx, cy = clockcy;
    // The point at the fraction f of the radius in direction a, in degrees from three o'clock; y
    // grows downwards, so angles run clockwise.
    auto px = [&](double f, int a) { return cx + f * R * services::trig.costable[tableindex(a)]; };
    auto py = [&](double f, int a) { return cy + f * R * services::trig.sintable[tableindex(a)]; };

    s.forecolor = clockgrey;
    platform::clearpicture(Klok);

    // Minute ticks and hour marks.
    s.drawwidth = int(2 * services::ceiling(R / 500));
    for (int a = 0; a <= 354; a += 6)
        s.line(wholeround(px(0.85, a)), wholeround(py(0.85, a)), wholeround(px(0.9, a)), wholeround(py(0.9, a)),
               s.forecolor);
    s.drawwidth = int(services::ceiling(R / 30));
    for (int a = 0; a <= 330; a += 30)
        s.line(wholeround(px(0.8, a)), wholeround(py(0.8, a)), wholeround(px(0.9, a)), wholeround(py(0.9, a)),
               s.forecolor);

    // The hands: widths and colours of the line elements, all starting at the centre.
    Element[0].borderwidth = int(services::ceiling(R / 100));
    if (!elementsmade) {
        for (int i = 1; i < 10; ++i) {
            Element[i] = Element[0];
            Element[i].visible = false;
        }
        elementsmade = true;
    }
    struct handstyle {
        int element;
        double divisor;
        int colour;
    };
    // Elements 0 and 3 are the second hand and its tail, 1 and 4 the minute hand, 2 and 5 the hour
    // hand; 6 and 8 lie under the minute hand, 7 and 9 under the hour hand, as their outlines. A
    // smaller divisor is a wider line: at R = 540 the minute hand is 14 wide and its outline 20,
    // so 3 pixels show on either side.
    const handstyle styles[] = {{0, 100, secondcolour}, {3, 100, secondcolour}, {1, 40, handcolour},
                                {4, 40, handcolour},    {2, 30, handcolour},    {5, 30, handcolour},
                                {6, 27, outlinecolour}, {8, 27, outlinecolour}, {7, 22, outlinecolour},
                                {9, 22, outlinecolour}};
    for (const handstyle& h : styles) {
        Element[h.element].borderwidth = int(services::ceiling(R / h.divisor));
        Element[h.element].bordercolor = h.colour;
    }
    // Only the starting points are set here; the ends come from placehands, which clocktick calls
    // next.
    for (clockline& e : Element) {
        e.x1 = cx;
        e.y1 = cy;
        e.visible = true;
    }
    // The centre discs, their sizes as whole pixels.
    Dop.width = Dop.height = double(services::roundhalfeven(R / 20));
    Dop.left = cx - Dop.width / 2;
    Dop.top = cy - Dop.height / 2;
    Dop.visible = true;
    BlackSpot.width = BlackSpot.height = double(services::roundhalfeven(R / 60));
    BlackSpot.left = cx - BlackSpot.width / 2;
    BlackSpot.top = cy - BlackSpot.height / 2;
    BlackSpot.visible = true;

    // The emblem: a right triangle with an arc inside along its long side.
    s.forecolor = emblemcolour;
    s.drawwidth = int(services::ceiling(R / 50));
    const double a = cx + R / 4, b = cy + 3 * R / 32, side = 3 * R / 16;
    s.line(a, b, a + side, b, s.forecolor);
    s.line(a + side, b, a + side, b - side, s.forecolor);
    s.line(a, b, a + side, b - side, s.forecolor);
    // Centred on the middle of the long side. The factor 0.97 moves the ends off 225 and 45
    // degrees, the directions of that side, to about 232 and 43.7.
    s.arc(a + side / 2, b - side / 2, R / 18, s.forecolor, (5 * pi / 4) / 0.97, (pi / 4) * 0.97);
    s.forecolor = clockgrey;

    // The date, and the school name below it.
    const std::string date = clockdatetext(now.date(), services::texttonum(services::getsetting("ymd")));
    s.fontsize = services::ceiling(R / 18);
    s.currentx = cx - s.textwidth(date) / 2.0;
    s.currenty = cy + R / 5;
    // The click area is read off the pen position before and after the text is printed, so nothing
    // else may move the pen in between.
    datezone.left = s.currentx;
    datezone.top = s.currenty;
    s.print(date);
    datezone.right = s.currentx;
    s.currentx = 0;
    s.currenty += s.textheight(date);
    datezone.bottom = s.currenty;
    s.fontsize = services::ceiling(R / 36);
    s.drawwidth = 2;
    if (!services::config.schoolname.empty()) {
        s.currentx = cx - s.textwidth(services::config.schoolname) / 2.0;
        s.print(services::config.schoolname);
        s.currentx = 0;
        s.currenty += s.textheight(services::config.schoolname);
    }

    // The bell times of the timetable on the dial.
    std::string plan = services::config.bellplan + " ";
    for (std::size_t blank = plan.find(' '); blank != std::string::npos; blank = plan.find(' ')) {
        const std::string t = plan.substr(0, blank);
        plan = plan.substr(blank + 1);
        const std::size_t colon = t.find(':');
        if (colon == std::string::npos) continue;
        const int angle =
            belltimeangle(services::texttonum(t.substr(0, colon)), services::texttonum(t.substr(colon + 1)));
        s.line(px(0.62, angle), py(0.62, angle), px(0.78, angle), py(0.78, angle), belltimecolour);
        s.currentx = px(0.7, angle) - s.textwidth(t) / 2.0;
        s.currenty = py(0.7, angle) - s.textheight(t) / 2.0;
        s.print(t);
        s.currentx = 0;
        s.currenty += s.textheight(t);
    }

    // The bell symbol: green while the strokes are on, dark red while they are off.
    const int bellcolour = services::getflag("bell", true) ? belloncolour : belltimecolour;
    s.forecolor = bellcolour;
    s.fillcolor = bellcolour;
    s.drawwidth = 1;
    const double u = R / 65, v = cy + R / 2;
    const double corners[6][2] = {{cx - 3 * u, v},         {cx - 3 * u, v + 3 * u}, {cx - 4 * u, v + 4 * u},
                                  {cx + 4 * u, v + 4 * u}, {cx + 3 * u, v + 3 * u}, {cx + 3 * u, v}};
    std::vector<platform::vertex> body;
    for (int i = 0; i < 6; ++i) {
        // The rounded corners are kept so that the line along the rim below starts and ends on the
        // same pixels as the body.
        bellpoints[i] =
            QPoint(int(services::roundhalfeven(corners[i][0])), int(services::roundhalfeven(corners[i][1])));
        body.push_back({double(bellpoints[i].x()), double(bellpoints[i].y())});
    }
    s.polygon(body);
    s.circle(cx, v, 3 * u, bellcolour);
    s.circle(cx, v - 4 * u, u, bellcolour);
    s.fillcolor = platform::black;
    s.circle(cx, v - 4 * u, u / 4, platform::black);
    s.fillcolor = bellcolour;
    s.circle(cx, v + 4 * u, u, bellcolour);
    // Drawn after the lower circle, because it has to cut across it just under the rim.
    s.line(bellpoints[2].x(), bellpoints[2].y() + 1, bellpoints[3].x(), bellpoints[3].y() + 1, platform::black);
    // From the top of the ring, at v - 4u with radius u, to half a unit below the lower circle.
    bellzone = {cx - 4 * u, v - 5 * u, cx + 4 * u, v + 5.5 * u};
    Klok->refresh();
}

// Sets the ends of the ten lines for a time of day; the starting points stay at the centre.
void analogclock::placehands(const QTime& now) {
    const int h = now.hour() % 12, m = now.minute(), sec = now.second();
    auto angle = [](double a) {
        int w = int(std::floor(a));
        return w < 0 ? w + 360 : w;
    };
    // Angles are whole degrees from three o'clock, rounded down. At 3:20:30 the second hand is at
    // 180 - 90 = 90, the minute hand at 120 + 3 - 90 = 33 and the hour hand at 90 + 10 + 0.25 -
    // 90, so 10. At second 0 the result is -90, brought to 270, straight up.
    const int secondangle = angle(6.0 * sec - 90);
    const int minuteangle = angle(6.0 * m + sec / 10.0 - 90);
    const int hourangle = angle(30.0 * h + m / 2.0 + sec / 120.0 - 90);
    const double R = clockradius;
    auto end = [&](clockline& e, double f, int a) {
        e.x2 = wholeround(clockcx + f * R * services::trig.costable[tableindex(a)]);
        e.y2 = wholeround(clockcy + f * R * services::trig.sintable[tableindex(a)]);
    };
    // The short end on the other side of the centre, a tenth of the radius long.
    auto tail = [&](clockline& e, int a) {
        e.x2 = wholeround(clockcx - 0.1 * R * services::trig.costable[tableindex(a)]);
        e.y2 = wholeround(clockcy - 0.1 * R * services::trig.sintable[tableindex(a)]);
    };
    end(Element[0], 0.9, secondangle);
    tail(Element[3], secondangle);
    end(Element[1], 0.8, minuteangle);
    tail(Element[4], minuteangle);
    end(Element[2], 0.55, hourangle);
    tail(Element[5], hourangle);
    // The outlines take the ends of their hands, so this has to follow the placing above.
    const int copies[4][2] = {{6, 1}, {7, 2}, {8, 4}, {9, 5}};
    for (const auto& c : copies) {
        Element[c[0]].x2 = Element[c[1]].x2;
        Element[c[0]].y2 = Element[c[1]].y2;
    }
}

void analogclock::strikecheck(const QTime& now) {
    const int h12 = now.hour() % 12 == 0 ? 12 : now.hour() % 12;
    // Half hours count as negative so that each differs from its full hour: 3:00 gives 3 and 3:30
    // gives -3. strikemark keeps the last one struck, so the later ticks of the same half minute
    // do not start it again.
    const int n = now.minute() == 30 ? -h12 : h12;
    if ((now.minute() == 0 || now.minute() == 30) && now.second() <= 30 && strikemark != n) {
        strikemark = n;
        // A full hour gets as many strokes as its number, a half hour gets one.
        bangtimer->tag = n > 0 ? services::numtotext(double(n)) : "1";
        bangtimer->setenabled(true);
    }
}

// Each tick takes one off the count in the tag and sounds a stroke while the count was above 0. A
// tag of 2 sounds at 2 and 1, stays silent at 0, -1 and -2, and stops at -3: four intervals of
// 1500 ms, about 6 seconds, for the last stroke to ring out before the output is given back.
void analogclock::bellstrokes() {
    // Switching the bell off ends a running sequence at its next tick, whatever count is left.
    if (!services::getflag("bell", true)) bangtimer->tag = "-3";
    double k = services::texttonum(bangtimer->tag);
    if (k < -2) {
        bangtimer->setenabled(false);
        // Back to the short interval, so the first stroke of the next sequence comes almost at
        // once.
        bangtimer->setinterval(1);
        // Only the reference this sequence took is given back: a sequence that stops at its
        // first tick never opened the output.
        if (strokesstarted) midiclose();
        strokesstarted = false;
        return;
    }
    if (!strokesstarted) {
        bangtimer->setinterval(1500);
        // Marks the reference taken by midiopen; each place that calls midiclose tests this flag
        // first and clears it after.
        strokesstarted = true;
        midiopen();
        int program = 0;
        std::string instrument = "bell";
        midiinstrument(1, program, instrument, 1);
    }
    k = services::texttonum(bangtimer->tag);
    bangtimer->tag = services::numtotext(k - 1);
    if (k > 0) midinoteon(1, 60, 127);
}

void analogclock::clockclick(int button, int, double x, double y) {
    if (button != platform::leftbutton) return;
    if (datezone.left <= x && x < datezone.right && datezone.top <= y && y <= datezone.bottom) {
        double v = services::texttonum(services::getsetting("ymd"));
        // An order the face does not know shows as day-month-year and moves on from there.
        if (v != 0 && v != 1 && v != 2) v = 0;
        // Steps through the orders of clockdatetext: 0, 1, 2 and back to 0.
        v += 1;
        if (v == 3) v = 0;
        services::putsetting("ymd", services::numtotext(v));
        // The cleared tag makes the next clock tick draw the face again, here with the date in its
        // new order.
        KlokTimer->tag.clear();
    } else if (bellzone.left <= x && x < bellzone.right && bellzone.top <= y && y <= bellzone.bottom) {
        const bool on = !services::getflag("bell", true);
        services::putsetting("bell", on ? "-1" : "0");
        KlokTimer->tag.clear();
        // Two strokes let the user hear that the bell is on.
        if (on && !bangtimer->enabled()) {
            bangtimer->tag = "2";
            bangtimer->setenabled(true);
        } else if (!on && bangtimer->enabled()) {
            bangtimer->tag = "-3";
            // Called directly instead of waiting up to 1500 ms for the tick, so the timer stops
            // and the output is given back at once.
            bellstrokes();
        }
    } else {
        close();
    }
}

void analogclock::klokkeypress(int& keyascii) {
    keyascii = 0;
    close();
}

void analogclock::formunload() {
    if (strokesstarted) midiclose();
    // Cleared so that the destructor, which tests the same flag, does not give the reference back
    // a second time.
    strokesstarted = false;
    KlokTimer->setenabled(false);
    transtimer->setenabled(false);
    bangtimer->setenabled(false);
}

// Draws the hands on a surface that shows only the part of the picture starting at (x, y), so x
// and y are taken off each coordinate: a hand ending at 500 with x at 480 is drawn to 20.
void analogclock::drawhands(platform::Surface& shown, int x, int y) const {
    const QRect area(x, y, shown.width(), shown.height());
    for (int i : stacking) {
        const clockline& e = Element[i];
        if (!e.visible) continue;
        // Lines that pass outside the rectangle are left out before any drawing starts.
        const int x1 = platform::wholepixel(e.x1), y1 = platform::wholepixel(e.y1);
        const int x2 = platform::wholepixel(e.x2), y2 = platform::wholepixel(e.y2);
        const int margin = e.borderwidth / 2 + 2;
        if (!crosses(x1, y1, x2, y2, area.adjusted(-margin, -margin, margin, margin))) continue;
        shown.drawwidth = e.borderwidth;
        shown.drawmode = platform::drawcopypen;
        shown.drawstyle = platform::stylesolid;
        shown.line(platform::wholepixel(e.x1) - x, platform::wholepixel(e.y1) - y, platform::wholepixel(e.x2) - x,
                   platform::wholepixel(e.y2) - y, e.bordercolor);
    }
    // The discs come last to cover the point where the hands meet, the small black one on top of
    // the larger.
    drawdisc(shown, x, y, Dop);
    drawdisc(shown, x, y, BlackSpot);
}

} // namespace ebookclock
