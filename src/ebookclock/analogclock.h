// The analog clock: the whole screen as a classroom clock with minute ticks, hour marks,
// hands that move every second, the date, the school name, the bell times of the timetable
// on the dial, an emblem and a bell symbol that switches the hour strokes on and off. While it
// is open it strikes the hours (and one stroke on the half hour) as tubular-bell notes on MIDI
// channel 1. A character key or a left click anywhere but on the date or the bell closes it.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QRegion>

#include "platform/form.h"
#include "platform/widgets.h"

namespace ebookclock {

// A line control over the face: drawn over the kept picture, never into it.
struct clockline {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int borderwidth = 1;
    int bordercolor = 255;
    bool visible = false;
};

// A filled circle over the face (the centre discs).
struct clockdisc {
    double left = 0, top = 0, width = 0, height = 0;
    int fillcolor = 0;
    bool visible = false;
};

struct clockzone {
    double left = 0, top = 0, right = 0, bottom = 0;
};

class analogclock : public platform::Form {
public:
    analogclock();
    ~analogclock() override;

    platform::PictureBox* Klok;
    platform::Timer* KlokTimer;  // 100 ms; Tag "" = face to be drawn, "*" = face drawn
    platform::Timer* transtimer; // 20 ms: the fade-in
    platform::Timer* bangtimer;  // the hour strokes; Tag = the stroke counter
    std::array<clockline, 10> Element;
    clockdisc Dop, BlackSpot;
    bool elementsmade = false; // Element(1) to Element(9) exist

    double clockcx = 0, clockcy = 0, clockradius = 0;
    std::optional<int> lastday;
    std::optional<int> strikemark;
    bool strokesstarted = false;
    clockzone datezone, bellzone;
    std::array<QPoint, 6> bellpoints{};

    void setup();
    void fadestep();
    void clocktick();
    void drawface(const QDateTime& now);
    void placehands(const QTime& now);
    void strikecheck(const QTime& now);
    void bellstrokes();
    void clockclick(int button, int shift, double x, double y);
    void klokkeypress(int& keyascii);
    void formunload();

    // What the last working tick repainted (the whole box after a face drawing).
    QRegion lastrepaint;

    // Draws the hands and the centre discs onto a rectangle of the shown picture.
    void drawhands(platform::Surface& shown, int x, int y) const;
};

// The date as the face shows it for a date order: 0 day-month-year, 1 month-day-year,
// 2 year-month-day; any other order shows day-month-year.
std::string clockdatetext(const QDate& date, double order);
// The angle of a bell time on the dial, in whole degrees clockwise from 3 o'clock.
int belltimeangle(double hour, double minute);

// Colours of the face.
inline constexpr int clockgrey = 9602433;    // ticks, marks, date, school name, bell times
inline constexpr int emblemcolour = 2105376; // the emblem
inline constexpr int handcolour = 14724268;  // minute and hour hands and their tails
inline constexpr int outlinecolour = 0xFFFFFF;
inline constexpr int secondcolour = 255;   // the second hand, its tail and the red disc
inline constexpr int belltimecolour = 64;  // marks of the bell times; the bell while strokes are off
inline constexpr int belloncolour = 16384; // the bell while strokes are on

} // namespace ebookclock
