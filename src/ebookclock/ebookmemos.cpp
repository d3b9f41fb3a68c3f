// Memos on the pages of the e-book viewer: yellow notes with a header bar to drag them by, a
// delete button and a text, kept in the book's "memo.txt" with their places relative to the
// page picture's size, so that they land on the same spot in every fit mode.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QTextCursor>

#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/popuplists.h"
#include "ebookclock/ebookviewer.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/hooks.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/textutil.h"
#include "services/windowhelpers.h"

namespace ebookclock {

namespace {

// The frame shows one pixel of border on every side of its contents: 327 + 2 = 329 across and 28 +
// 197 + 2 = 227 down. placememo counts on that when it sets the parts one pixel in.
constexpr int borderwidth = 329, borderheight = 227;
constexpr int kopwidth = 327, kopheight = 28;
constexpr int memowidth = 327, memoheight = 197;
constexpr int wegwidth = 34, wegheight = 28;
constexpr int bordercolour = 56540, kopcolour = 8057586, memobackcolour = 8454143, memoforecolour = 192;
constexpr int maxslots = 25;
// Each memo takes one line of the file, so this code stands there for the line breaks inside its
// text.
constexpr char memomark = '\3';

// Adding 10000 and dropping the leading 1 keeps the zeros: 37 gives "10037", then "0037". The
// clamp keeps the field four wide, which the fixed offsets in a memo line need.
std::string fourdigits(int n) { return std::to_string(10000 + std::clamp(n, 0, 9999)).substr(1); }

// The leading whole number of a text (0 when none).
int leadingnumber(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    // The bound is tested before each digit, so n is below 100000000 when it is multiplied and
    // ends at 999999999 at most, which fits an int.
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 100000000) n = n * 10 + (s[i++] - '0');
    return n;
}

// A text cut after its first n characters (UTF-8 code points).
std::string firstchars(const std::string& text, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so a cut falls only
        // where a character starts.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == n) return text.substr(0, i);
    }
    return text;
}

// A memo line names its page by four digits; a line of another form belongs to no page.
bool pagefield(const std::string& line) {
    return line.size() >= 4 && std::all_of(line.begin(), line.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
}

std::string memofile(const std::string& book) { return services::folders.ebookfolder + "/" + book + "/memo.txt"; }

std::string readmemofile(const std::string& book) {
    int err = 0;
    return services::decodefiletext(services::readfile(memofile(book), true, &err));
}

} // namespace

QString memofamily() {
    // Where the named face is missing, the font system's stand-in for it is a small
    // calligraphic face: an installed face of the same informal kind is taken instead, else
    // the plain sans-serif face.
    for (const char* family : {"Comic Sans MS", "Comic Neue"})
        if (QFontDatabase::hasFamily(family)) return family;
    return "Liberation Sans";
}

// Builds a file line from three four-digit fields and the text, which therefore starts at offset
// 12, where loadpagememos cuts it. Page 3 at 500, 1200 with the lines "a" and "b" gives
// "000305001200a", code 3, "b".
std::string memoline(int page, int x, int y, const std::string& text) {
    // The text box's lines, each without trailing blanks; a code 3 inside stands as a blank.
    std::string body;
    for (std::string line : services::splittext(services::replacetext(text, "\r\n", "\n"), "\n")) {
        std::replace(line.begin(), line.end(), memomark, ' ');
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // A mark follows each line, the last one too; the loop below strips the marks at the end
        // and with them the blank lines there. Blank lines before or between text stay.
        body += line + memomark;
    }
    while (!body.empty() && body.back() == memomark) body.pop_back();
    if (body.empty()) return "";
    return fourdigits(page) + fourdigits(x) + fourdigits(y) + body;
}

// Takes out all lines of the page and puts the new ones in their place, so the caller must pass
// every memo of the page that is to stay, including those in memosleft. The other pages' lines
// keep their text and order.
std::string mergememos(const std::string& oldtext, int page, const std::vector<std::string>& newlines) {
    const std::string p = fourdigits(page);
    std::vector<std::string> lines;
    for (const std::string& line : textlines(oldtext))
        if (!line.empty() && line.compare(0, 4, p) != 0) lines.push_back(line);
    // Four-digit fields sort as text the way they do as numbers, so lines for 0002 land between
    // 0001 and 0003. Without a later page they go last.
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.substr(0, 4) > p; });
    lines.insert(at, newlines.begin(), newlines.end());
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
    return text;
}

std::string ebook::memotext(int j) const {
    auto it = memos.find(j);
    return it == memos.end() ? std::string() : it->second.memo->text();
}

void ebook::sizetemplates() {}

void ebook::setzos(int j, bool front) {
    const std::string c = fourdigits(j);
    // memoorder holds four digits per slot, rearmost first. Stepping by four keeps a match on a
    // field's start: in "00010012" a free search for "0010" would hit offset 1, though slot 10 is
    // not there.
    for (std::size_t i = 0; i + 4 <= memoorder.size(); i += 4)
        if (memoorder.compare(i, 4, c) == 0) {
            memoorder.erase(i, 4);
            break;
        }
    if (front) memoorder += c;
}

void ebook::memotofront(int j) {
    auto it = memos.find(j);
    if (it == memos.end()) return;
    it->second.memoborder->raise();
    it->second.memo->raise();
    it->second.memokop->raise();
    it->second.memoweg->raise();
    setzos(j, true);
}

void ebook::removememo(int j) {
    auto it = memos.find(j);
    if (it == memos.end()) return;
    memoslot slot = it->second;
    // The slot leaves the map before its widgets are hidden, so a handler that runs meanwhile
    // finds no memo under j. The copy above keeps the pointers usable.
    memos.erase(it);
    for (QWidget* w : {static_cast<QWidget*>(slot.memoborder), static_cast<QWidget*>(slot.memokop),
                       static_cast<QWidget*>(slot.memoweg), static_cast<QWidget*>(slot.memo)}) {
        w->hide();
        w->removeEventFilter(this);
        // The delete button's own click handler leads here, so the widgets must outlive this call;
        // Qt deletes them once control is back in the event loop.
        w->deleteLater();
    }
    slot.memo->viewport()->removeEventFilter(this);
    if (focusmemo == j) focusmemo = -1;
    setzos(j, false);
}

// Makes the four parts of a memo as children of the page picture, hidden until placememo has given
// them a place. The handlers keep the slot number instead of the slot and look it up anew, because
// the memo may be gone by the time they run.
void ebook::loadmemo(int j) {
    if (memos.count(j)) removememo(j);
    memoslot slot;
    slot.memoborder = new platform::Frame(blad);
    slot.memoborder->resize(borderwidth, borderheight);
    slot.memoborder->tag = "***";
    controls::setwidgetbackcolour(slot.memoborder, bordercolour);
    slot.memokop = new platform::PictureBox(blad, kopwidth, kopheight);
    slot.memokop->index = j;
    controls::setwidgetbackcolour(slot.memokop, kopcolour);
    slot.memokop->surface.fill(kopcolour);
    services::pointerarrow(slot.memokop);
    slot.memokop->mousedown = [this, j](int, int, double x, double y) {
        grabx = x;
        graby = y;
        memotofront(j);
    };
    slot.memokop->mousemove = [this, j](int button, int, double x, double y) {
        // bladmousemove takes this x value as a scroll step and not as a place, so it must not
        // drag a memo.
        if (button && x != platform::markermove) memokopmove(j, x, y);
    };
    slot.memokop->mouseup = [this, j](int, int, double, double) {
        auto it = memos.find(j);
        if (it != memos.end()) services::safefocus(it->second.memo);
    };
    slot.memoweg = new platform::PictureBox(blad, wegwidth, wegheight);
    slot.memoweg->index = j;
    services::pointerarrow(slot.memoweg);
    controls::drawclosebutton(slot.memoweg, false, kopcolour);
    slot.memoweg->mousedown = [this, j](int, int, double, double) {
        auto it = memos.find(j);
        if (it != memos.end()) controls::drawclosebutton(it->second.memoweg, true, -1);
    };
    slot.memoweg->mouseup = [this, j](int, int, double, double) {
        auto it = memos.find(j);
        if (it != memos.end()) controls::drawclosebutton(it->second.memoweg, false, kopcolour);
    };
    slot.memoweg->click = [this, j] { removememo(j); };
    slot.memo = new platform::TextBox(blad);
    slot.memo->index = j;
    slot.memo->resize(memowidth, memoheight);
    slot.memo->setFrameStyle(QFrame::NoFrame);
    slot.memo->setStyleSheet("QPlainTextEdit { background: #FFFF80; color: #C00000; }");
    QFont font(memofamily(), 12);
    font.setItalic(true);
    slot.memo->setFont(font);
    slot.memo->installEventFilter(this);
    // Focus events come to the text box but mouse presses to its viewport, so eventFilter has to
    // watch both.
    slot.memo->viewport()->installEventFilter(this);
    services::pointeribeam(slot.memo);
    for (QWidget* w : {static_cast<QWidget*>(slot.memoborder), static_cast<QWidget*>(slot.memokop),
                       static_cast<QWidget*>(slot.memoweg), static_cast<QWidget*>(slot.memo)})
        w->hide();
    memos[j] = slot;
    memotofront(j);
    (void)memobackcolour;
    (void)memoforecolour;
}

void ebook::placememo(int j, double x, double y, const std::string& text) {
    auto it = memos.find(j);
    if (it == memos.end()) return;
    const memoslot& s = it->second;
    const int l = int(std::lround(x)), t = int(std::lround(y));
    s.memokop->move(l + 1, t + 1);
    s.memo->move(l + 1, t + 1 + kopheight);
    s.memoweg->move(l + kopwidth - wegwidth + 1, t + 1);
    s.memoborder->move(l, t);
    // An empty text means that the present text stays: memokopmove passes one at each step of a
    // drag.
    if (!text.empty()) {
        s.memo->settext(text);
        s.memo->moveCursor(QTextCursor::End);
    }
    s.memoborder->show();
    s.memo->show();
    s.memokop->show();
    s.memoweg->show();
    s.memo->tag = "*";
    blad->update();
}

void ebook::memokopmove(int j, double x, double y) {
    auto it = memos.find(j);
    if (it == memos.end()) return;
    const QWidget* b = it->second.memoborder;
    // x is measured from the header, which moves along with the border. Grabbed at 50 and now at
    // 60, the border shifts by 10, after which the pointer is at 50 again, so grabx holds for the
    // whole drag.
    const double left = std::min(std::max(0.0, b->x() + x - grabx), double(blad->width() - b->width()));
    const double top = std::min(std::max(0.0, b->y() + y - graby), double(blad->height() - b->height()));
    placememo(j, left, top, "");
}

// With all set the page is being left: its memos are written and taken off the picture. Otherwise,
// as on closing, they are written and stay loaded. The page picture must still have the size the
// memos were placed on, since their places are stored as shares of it.
void ebook::savememos(bool all) {
    if (memopage < 0 || memobook.empty()) return;
    // removememo edits memoorder through setzos, so the loop walks a copy. Writing in stacking
    // order makes the next load rebuild the same stack.
    const std::string order = memoorder;
    if (all) memoorder.clear();
    std::vector<std::string> newlines;
    const double pw = std::max(1, blad->width()), ph = std::max(1, blad->height());
    for (std::size_t i = 0; i + 4 <= order.size(); i += 4) {
        const int j = leadingnumber(order.substr(i, 4));
        auto it = memos.find(j);
        if (it == memos.end()) continue;
        const memoslot& slot = it->second;
        const QWidget* b = slot.memoborder;
        // A memo read from the file and left as it was goes back as it was read, so a memo
        // shown shortened keeps its whole text.
        const bool unchanged = !slot.original.empty() && b->pos() == slot.readat && slot.memo->text() == slot.readtext;
        // At x = 250 on a page 1000 wide, 250 / 1000 * 9999 = 2499.75 is stored as 2500;
        // loadpagememos gets just over 250 from it and rounds that to 250.
        const std::string line = unchanged ? slot.original
                                           : memoline(memopage, int(std::lround(b->x() / pw * 9999)),
                                                      int(std::lround(b->y() / ph * 9999)), slot.memo->text());
        if (!line.empty()) newlines.push_back(line);
        if (all) removememo(j);
    }
    // The memos of the page beyond those a page holds stay in the file as they were.
    newlines.insert(newlines.end(), memosleft.begin(), memosleft.end());
    if (all) memosleft.clear();
    // Memos are written into the book they belong to, and never bring back a removed book.
    const std::string folder = services::folders.ebookfolder + "/" + memobook;
    if (!std::filesystem::is_directory(folder)) return;
    const std::string oldtext = readmemofile(memobook);
    const std::string text = mergememos(oldtext, memopage, newlines);
    if (text == oldtext) return;
    int err = 0;
    if (text.empty()) {
        std::error_code ec;
        std::filesystem::remove(memofile(memobook), ec);
    } else {
        services::writefile(memofile(memobook), text, true, &err);
    }
}

// Goes through the file once: each valid line is offered as a row for the list of the whole book's
// memos, and the lines of the shown page also become memos.
void ebook::loadpagememos() {
    controls::popupadd("memos", "");
    memosleft.clear();
    int n = 0;
    bool rows = false;
    for (const std::string& line : textlines(readmemofile(currentbook))) {
        // Lines too short, and lines whose page field is no four digits, name no memo of a
        // page; they stay in the file untouched.
        if (line.size() <= 11 || !pagefield(line)) continue;
        const std::string field = line.substr(0, 4);
        const std::string text = firstchars(line.substr(12), memolength);
        std::string first;
        for (const std::string& part : services::splittext(text, std::string(1, memomark))) {
            if (!services::trimblanks(part).empty()) {
                first = part;
                break;
            }
        }
        // The call stands left of || so that it runs for each line; with rows first, the list
        // would get no more rows after the first success.
        rows =
            controls::popupaddname("memos", field + " " + firstchars(first, memorowlength), services::value(field)) ||
            rows;
        // The page field is a position in the page list counted from 0, not a page code.
        if (std::stoi(field) != pageindex) continue;
        if (n == maxslots) {
            memosleft.push_back(line);
            continue;
        }
        ++n;
        loadmemo(n);
        const double pw = blad->width(), ph = blad->height();
        const double x = std::max(0.0, std::min(pw * leadingnumber(line.substr(4, 4)) / 9999, pw - borderwidth));
        const double y = std::max(0.0, std::min(ph * leadingnumber(line.substr(8, 4)) / 9999, ph - borderheight));
        placememo(n, x, y, services::replacetext(text, std::string(1, memomark), "\n"));
        memoslot& slot = memos[n];
        slot.original = line;
        slot.readat = slot.memoborder->pos();
        // Taken back from the widgets, after shortening, clamping and rounding, so that savememos
        // compares like with like.
        slot.readtext = slot.memo->text();
    }
    if (rows) controls::popupadd("memos", "-");
    std::string label = services::langtext(118);
    if (!label.empty() && label[0] >= 'A' && label[0] <= 'Z') label[0] = char(label[0] - 'A' + 'a');
    controls::popupadd("memos", label, services::value("@"));
}

void ebook::memopopup() { memochosen(controls::showpopup("memos")); }

void ebook::memochosen(const std::string& result) {
    if (result == "-1" || result.empty()) return;
    if (result == "@") {
        int free = 0;
        for (int i = 1; i <= maxslots && !free; ++i)
            if (!memos.count(i)) free = i;
        if (!free) {
            QApplication::beep();
            ++memobeeps;
        } else {
            loadmemo(free);
            // Each slot number shifts the place by 2 pixels, so new memos do not cover each other
            // exactly. Subtracting a negative page offset keeps the memo in view: slot 3 on a page
            // scrolled 200 to the left goes to 20 + 6 + 200 = 226.
            placememo(free, 20 + 2 * free - std::min(blad->x(), 0), 20 + 2 * free - std::min(blad->y() - barheight, 0),
                      "");
            services::safefocus(memos[free].memo);
        }
    } else {
        pageindex = leadingnumber(result);
        showpage();
    }
    controls::popupsetindex("memos", services::value(""));
}

bool ebook::eventFilter(QObject* watched, QEvent* event) {
    // Once the page picture takes the focus, focusmemo is cleared so that focusback no longer
    // returns to a memo.
    if (watched == blad && event->type() == QEvent::FocusIn) {
        kb->hide();
        services::kbsend(services::kbhide);
        focusmemo = -1;
        return false;
    }
    for (const auto& [j, slot] : memos) {
        if (watched == slot.memo && event->type() == QEvent::FocusIn) {
            focusmemo = j;
            kb->show();
        } else if ((watched == slot.memo || watched == slot.memo->viewport()) &&
                   event->type() == QEvent::MouseButtonPress) {
            memotofront(j);
        } else {
            continue;
        }
        break;
    }
    return platform::Form::eventFilter(watched, event);
}

void ebook::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    showing();
}

} // namespace ebookclock
