#include "board/papers.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QString>

#include "board/bitmaps.h"
#include "board/pool.h"
#include "board/specialpapers.h"
#include "platform/blits.h"
#include "platform/boardcanvas.h"
#include "platform/pictures.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/longwork.h"

namespace board {

double rd(double v) { return services::roundto(v, 0); }

void selectfont(platform::Surface& surface, const fontdescription& font) {
    surface.fontname = font.facename;
    if (font.height != 0) {
        double pixels = std::abs(font.height);
        if (font.height > 0) {
            // A cell height: the characters take the part of the cell above the leading.
            QFont probe(QString::fromStdString(font.facename));
            probe.setPixelSize(1000);
            const double cell = QFontMetricsF(probe).height();
            if (cell > 0) pixels = std::max(1.0, std::round(pixels * 1000 / cell));
        }
        surface.fontsize = pixels * 72 / platform::logicaldpi;
    }
    surface.fontbold = font.weight >= 600;
    surface.fontitalic = font.italic;
    surface.fontescapement = font.escapement;
}

void paperlabel(platform::Surface& s, const std::string& text, double y) {
    const int colour = s.forecolor;
    s.forecolor = platform::white;
    const double top = y - s.textheight(text) / 2.0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) s.printat(3 + dx, top + dy, text);
    s.forecolor = colour;
    s.printat(3, top, text);
}

namespace {

// Lines across the whole scratch picture at x (vertical) or y (horizontal), rounded.
void vline(platform::Surface& s, double x, int colour) {
    s.line(rd(x), 0, rd(x), services::measures.boardheight, colour);
}
void hline(platform::Surface& s, double y, int colour) {
    s.line(0, rd(y), services::measures.boardwidth, rd(y), colour);
}

paperruling writingpaper(platform::Surface& s) {
    paperruling r;
    r.py = papers.boardunit / 24;
    r.gridunitx = 0;
    steps(0, services::measures.boardheight, r.py, [&](double y) { hline(s, y, paperblue); });
    return r;
}

paperruling squaredpaper(platform::Surface& s, double d) {
    paperruling r;
    r.px = r.py = d;
    steps(0, services::measures.boardwidth, d, [&](double x) { vline(s, x, paperblue); });
    steps(0, services::measures.boardheight, d, [&](double y) { hline(s, y, paperblue); });
    return r;
}

paperruling graphpaper(platform::Surface& s) {
    paperruling r;
    r.px = r.py = papers.boardunit / 17;
    const double fine = papers.boardunit / 170;
    int n = 0;
    steps(0, services::measures.boardwidth, fine, [&](double x) { vline(s, x, n++ % 10 == 0 ? paperblue : paperred); });
    n = 0;
    steps(0, services::measures.boardheight, fine,
          [&](double y) { hline(s, y, n++ % 10 == 0 ? paperblue : paperred); });
    return r;
}

// The (n + 1)-th name of the paper list (names each ended by a code 0), "" past its end.
std::string papername(const std::string& list, int n) {
    std::size_t at = 0;
    for (int skipped = 0; skipped < n && at < list.size(); ++skipped) {
        const std::size_t end = list.find('\0', at);
        if (end == std::string::npos) return "";
        at = end + 1;
    }
    if (at >= list.size()) return "";
    const std::size_t end = list.find('\0', at);
    return list.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A file's size and time of change, which change whenever the file is written; nothing when the
// system does not tell them.
std::optional<std::pair<std::uintmax_t, std::int64_t>> filestamp(const std::string& path) {
    std::error_code sizeerror, timeerror;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeerror);
    const auto changed = std::filesystem::last_write_time(path, timeerror);
    if (sizeerror || timeerror) return std::nullopt;
    return std::pair(
        size, std::int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(changed.time_since_epoch()).count()));
}

// Lays the picture file over the white scratch picture at its top left corner, at its own
// pixel size; transparent parts show white. A file that is missing, cannot be read after the
// usual retries, holds no picture or one too large for the machine leaves the scratch picture
// white. Only a file that could not be opened or read is tried again; one read whole that gave
// no picture is remembered and not decoded again, at this or a later drawing, until it changes.
void loadpicturepaper(platform::Surface& s, const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    const auto stamp = filestamp(path);
    const auto broken = papers.brokenpictures.find(path);
    if (broken != papers.brokenpictures.end()) {
        if (stamp && broken->second == *stamp) return;
        papers.brokenpictures.erase(broken);
    }
    // The tries (reading and decoding) run on a worker while the window's thread stays in its
    // loop; what they found is taken in here.
    struct papertries {
        QImage picture;
        platform::picturestatus status = platform::picturestatus::unreadable;
        int reads = 0;
    };
    const int attempts = std::max(1, services::fileretry.fileretries);
    const int pause = services::fileretry.fileretrypause;
    papertries found = services::waitforwork([&path, attempts, pause] {
        papertries t;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            platform::picturefile file = platform::readpicture(path);
            ++t.reads;
            t.status = file.status;
            if (file.ok()) {
                t.picture = std::move(file.image);
                break;
            }
            if (file.status != platform::picturestatus::unreadable) break;
        }
        return t;
    });
    papers.picturereads += found.reads;
    if (found.status != platform::picturestatus::read && found.status != platform::picturestatus::unreadable) {
        if (stamp) papers.brokenpictures.emplace(path, *stamp);
        return;
    }
    if (found.picture.isNull()) return;
    QPainter p(&s.image());
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(0, 0, found.picture);
}

paperruling drawkind(platform::Surface& s, int kind) {
    const double S = papers.boardunit;
    switch (kind) {
    case 1: return writingpaper(s);
    case 2: return squaredpaper(s, S / 17);
    case 3: return squaredpaper(s, S / 34);
    case 4: return graphpaper(s);
    case 5: return semilogpaper(s);
    case 6: return loglogpaper(s);
    case 7: return probabilitypaper(s);
    case 8: return isometricpaper(s);
    case 9: return hexagonalpaper(s);
    case 10: return axonometricpaper(s);
    case 11: return polarpaper(s);
    case 12: return musicpaper(s);
    default: break;
    }
    if (kind >= drawnpaperkinds) {
        const std::string name = papername(services::folders.paperlist, kind - drawnpaperkinds);
        if (!name.empty()) loadpicturepaper(s, services::folders.datafolder + "/paper/" + name);
    }
    return paperruling{};
}

// The school name, written upwards in the left margin so that it ends at the frame's top
// left corner, in the rotated font of the description given (which it sets up for this).
void writeschoolname(platform::Surface& s, int ox, int oy, fontdescription& rotfont) {
    s.fontname = "Arial";
    s.fontitalic = true;
    s.fontbold = false;
    s.fontescapement = 0;
    s.fontsize = 8;
    s.forecolor = paperblue;
    rotfont.height = int(services::roundto(-160 / services::measures.twipsy, 0));
    rotfont.escapement = 900;
    rotfont.orientation = 900;
    rotfont.weight = 800;
    const double x = ox - s.textheight("") - 1;
    const double y = oy + s.textwidth(services::config.schoolname);
    const std::string facename = s.fontname;
    const double size = s.fontsize;
    const bool bold = s.fontbold, italic = s.fontitalic;
    const int escapement = s.fontescapement;
    selectfont(s, rotfont);
    s.printat(x, y, services::config.schoolname);
    s.fontname = facename;
    s.fontsize = size;
    s.fontbold = bold;
    s.fontitalic = italic;
    s.fontescapement = escapement;
}

// Where the grid of a drawn paper lies on the board.
struct paperplace {
    int ox = 0, oy = 0;
};

// The paper of `kind` on `s` (white, of the board measures) once its ruling or picture is on it:
// the writing margin, the ruling moved to the grid's origin, bare margins, the frame and the
// school name. Reads the board measures, the size unit and the school name, which nothing changes
// while a paper is made, and writes nothing but `s` and `rotfont`: a drawn paper is made whole on
// a worker.
paperplace finishpaper(platform::Surface& s, int kind, const paperruling& r, fontdescription& rotfont) {
    const int W = s.width(), H = s.height();
    // The writing margin of the ruled and squared papers, 2 pixels wide.
    s.drawwidth = 2;
    if (kind >= 1 && kind <= 3) {
        const double x = rd(6 * papers.boardunit / 34);
        s.box(x, 0, x + 1, H, paperred, true);
    }

    // Margins that hold a whole number of grid periods, centred.
    const int ox = int(std::floor((W - r.px * std::floor((W - 32) / r.px)) / 2));
    const int oy = int(services::roundto((H - r.py * std::floor((H - 32) / r.py)) / 2, 0));

    // The drawn papers were drawn from (0, 0): move them to the grid's origin.
    if (kind >= 0 && kind < drawnpaperkinds) platform::bitblt(s, ox, oy, W - 2 * ox, H - 2 * oy, s, 0, 0);

    s.box(0, 0, ox - 1, H - 1, platform::white, true);
    s.box(W - ox, 0, W - 1, H - 1, platform::white, true);
    s.box(0, 0, W - 1, oy - 1, platform::white, true);
    s.box(0, H - oy, W - 1, H - 1, platform::white, true);

    // The frame, 2 pixels wide, inside the rectangle (ox, oy)-(W - ox - 1, H - oy - 1).
    const int l = ox, t = oy, rt = W - ox - 1, b = H - oy - 1;
    s.box(l, t, rt, t + 1, paperblue, true);
    s.box(l, b - 1, rt, b, paperblue, true);
    s.box(l, t, l + 1, b, paperblue, true);
    s.box(rt - 1, t, rt, b, paperblue, true);

    writeschoolname(s, ox, oy, rotfont);
    return {ox, oy};
}

// The white picture a new paper is drawn on: the first one on the memory the start made for it
// ahead (platform/boardcanvas.h), when it was made; false when the picture could not be had.
bool newpaper(platform::Surface& s, int W, int H) {
    if (QImage ahead = platform::takeboardcanvas(W, H); !ahead.isNull()) {
        s.image() = std::move(ahead);
        if (s.backcolor != platform::white) s.fill(s.backcolor);
        return true;
    }
    return s.resize(W, H);
}

} // namespace

void vulleegpapier() {
    const int W = services::measures.boardwidth, H = services::measures.boardheight;
    const int kind = bitmaps.paperkind;

    // The new paper, white, with thin lines and no fill, drawn with the scratch picture's drawing
    // state (the probability paper's labels take its font and colour) and leaving its own there,
    // as a paper drawn on the scratch picture would. The paper shown stays until it is whole.
    platform::Surface drawn = bitmaps.ldpic;
    drawn.image() = QImage();
    drawn.backcolor = platform::white;
    drawn.drawwidth = 1;
    drawn.drawmode = platform::drawcopypen;
    drawn.drawstyle = platform::stylesolid;
    drawn.fillstyle = platform::filltransparent;

    struct made {
        paperruling ruling;
        paperplace place;
    };
    fontdescription rotfont = papers.rotfont;
    std::optional<made> paper;
    // Short of memory, undo snapshots are given up one at a time before the memory stop.
    auto makeroom = [] {
        if (!trimundo(true)) services::memoryfailure();
    };
    if (kind >= 0 && kind < drawnpaperkinds) {
        // A drawn paper is made on a worker while the window's thread stays in its loop: the
        // polar paper's circles take a good part of a second on a classroom board, and a fresh
        // board-sized picture costs tens of milliseconds of page faults on a loaded machine.
        while (!paper) {
            paper = services::waitforwork([&drawn, W, H, kind, &rotfont]() -> std::optional<made> {
                if (!newpaper(drawn, W, H)) return std::nullopt;
                made m;
                m.ruling = drawkind(drawn, kind);
                m.place = finishpaper(drawn, kind, m.ruling, rotfont);
                return m;
            });
            if (!paper) makeroom();
        }
    } else {
        // A picture of the paper folder: its file is read on a worker (see loadpicturepaper),
        // and the list and the record of broken pictures are kept here.
        while (!newpaper(drawn, W, H)) makeroom();
        made m;
        m.ruling = drawkind(drawn, kind);
        m.place = finishpaper(drawn, kind, m.ruling, rotfont);
        paper = m;
    }
    papers.rotfont = rotfont;
    bitmaps.gridunitx = paper->ruling.gridunitx;
    bitmaps.gridunity = paper->ruling.gridunity;
    bitmaps.gridoriginx = paper->place.ox;
    bitmaps.gridoriginy = paper->place.oy;
    platform::Surface scratch = drawn;
    scratch.image() = QImage();
    bitmaps.ldpic = std::move(scratch);
    dcpooltake(bitmaps.paperdc, std::move(drawn));
}

void installpapers() { vulleegpapierhook = vulleegpapier; }

} // namespace board
