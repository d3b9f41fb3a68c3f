#include "mainwindow/clock.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QTime>

#include "mainwindow/toolframe.h"
#include "platform/widgets.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace mainwindow {

void titlelabel(toolframe* panel) {
    // The longest beginning of the title that fits before the clock, with a space after it; at
    // worst the space alone. The fitting length is found by halving, each trial laying out
    // only the text it shows, so a school name of any length costs a few dozen short layouts.
    platform::Label* title = panel->justalabel[0];
    std::string full = services::titletext();
    if (!services::config.schoolname.empty()) full += " - " + services::config.schoolname;
    const int room = panel->justalabel[1]->x() - title->x();
    const QString whole = QString::fromStdString(full);
    // The character ends (code points) at which the title may be cut.
    std::vector<int> ends{0};
    for (int i = 0; i < whole.size(); ++i)
        if (!(whole[i].isHighSurrogate() && i + 1 < whole.size() && whole[i + 1].isLowSurrogate()))
            ends.push_back(i + 1);
    auto fits = [&](std::size_t n) {
        title->setText(whole.left(ends[n]) + " ");
        title->adjustSize();
        return room > title->width();
    };
    // No character is narrower than a pixel's quarter in the board's fonts: longer beginnings
    // cannot fit and are never laid out.
    std::size_t hi = std::min(ends.size() - 1, std::size_t(std::max(room, 0)) * 4 + 16);
    std::size_t lo = 0;
    if (hi == ends.size() - 1 && fits(hi)) return;
    if (hi == ends.size() - 1) --hi;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    fits(lo);
}

std::string clockcaption(const std::string& bellplan, int hour, int minute) {
    std::string t = bellplan + " ";
    int best = 1441;
    for (;;) {
        const std::size_t pos = t.find(':');
        if (pos == std::string::npos) break;
        const std::size_t pos2 = t.find(' ', pos);
        if (pos2 == std::string::npos) break;
        const int h = int(services::texttonum(t.substr(0, pos)));
        const int m = int(services::texttonum(t.substr(pos + 1, pos2 - pos - 1)));
        int diff = 60 * (h - hour) + m - minute;
        if (diff < 0) diff += 1440;
        if (diff == 0) services::ringbell();
        if (diff > 0 && diff < best) best = diff;
        t = t.substr(pos2 + 1);
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d", hour, minute);
    std::string caption = buf;
    if (best < 1441) {
        std::snprintf(buf, sizeof buf, " %02d:%02d", best / 60, best % 60);
        caption += buf;
    }
    return caption;
}

void showclock(toolframe* panel) {
    const QTime now = QTime::currentTime();
    platform::Label* clock = panel->justalabel[1];
    clock->setText(QString::fromStdString(clockcaption(services::config.bellplan, now.hour(), now.minute())));
    clock->adjustSize();
    clock->move(panel->toolbox[2]->x() - clock->width() - int(60 / services::measures.twipsx), clock->y());
}

std::string chimetext() {
    std::string text;
    auto item = [&](int t, int note) { text += services::numtotext(double(t)) + "," + std::to_string(note) + "|"; };
    for (int t = 1; t <= 99; t += 2) {
        item(t, 88);
        item(t, 93);
        item(t + 1, 86);
        item(t + 1, 91);
    }
    for (int t = 1; t <= 100; t += 3) {
        item(t, 72);
        item(t, 78);
    }
    return text;
}

void belltick(platform::Timer* bel) {
    if (chime.bellquiet) {
        if (++chime.belltickcount >= 50) {
            chime.bellquiet = false;
            bel->setenabled(false);
            bel->setinterval(1);
            if (midi.close) midi.close();
        }
        return;
    }
    if (bel->tag.empty()) {
        bel->setenabled(false);
        bel->setinterval(50);
        bel->tag = chimetext();
        chime.belltickcount = -2;
        if (midi.open) midi.open();
        if (midi.instrument) midi.instrument(2, 0, "bell", 1);
        bel->setenabled(true);
    } else {
        const std::string items = bel->tag;
        bel->tag.clear();
        std::size_t from = 0;
        for (std::size_t bar = items.find('|'); bar != std::string::npos; bar = items.find('|', from)) {
            const std::string item = items.substr(from, bar - from);
            from = bar + 1;
            const std::size_t comma = item.find(',');
            const int t = int(services::texttonum(item.substr(0, comma)));
            const int note = int(services::texttonum(item.substr(comma + 1)));
            if (t > chime.belltickcount)
                bel->tag += item + "|";
            else if (midi.noteon)
                midi.noteon(2, note, 127);
        }
        if (bel->tag.empty()) {
            chime.bellquiet = true;
            chime.belltickcount = -1;
        }
    }
    ++chime.belltickcount;
}

} // namespace mainwindow
