/*
 * Builds, shows and answers the modal message window. showmessage packs kind, text and QR text
 * into the shared state msg; the window's load handler unpacks them, measures the text, lays out
 * buttons and QR picture, and draws the text once into a kept surface that painting copies out. A
 * button, a key, the end timer or closemessages sets msg.msganswer and hides the window, and
 * showmessage returns that answer. The QR matrix and the button tags prepared while loading serve
 * the later click and key handlers.
 */
#include "controls/message.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "controls/buttons.h"
#include "controls/dressing.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/hooks.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/numtext.h"
#include "services/textutil.h"
#include "services/windowhelpers.h"

namespace controls {

namespace {

// The first character of a caption, for comparing with a key; null when the caption is empty.
QChar firstletter(const std::string& caption) {
    const QString s = QString::fromStdString(caption);
    return s.isEmpty() ? QChar() : s.at(0).toUpper();
}

// Modules per side of a symbol; 0 when the text is no square matrix (no symbol).
int matrixside(const std::string& matrix) {
    // Rounding takes care of an inexact root, and multiplying back rejects other lengths: 441
    // characters give 21, while 440 also round to 21 but fail the test and give 0.
    const int n = int(std::lround(std::sqrt(double(matrix.size()))));
    return n > 0 && std::size_t(n) * std::size_t(n) == matrix.size() ? n : 0;
}

int screenside() {
    // The shorter side decides, so that a square picture fits both ways. Without stored measures
    // the primary screen is asked, and without a screen 1024 x 768 is assumed, giving 768.
    int sx = services::measures.screenpixelsx, sy = services::measures.screenpixelsy;
    if (sx <= 0 || sy <= 0) {
        const QScreen* s = QApplication::primaryScreen();
        sx = s ? s->size().width() : 1024;
        sy = s ? s->size().height() : 768;
    }
    return std::min(sx, sy);
}

} // namespace

std::string removetags(std::string text) {
    for (;;) {
        // The search starts again from the front after each cut, and an inner "<" goes with the
        // outer one: "<a<b>c" leaves "c".
        const std::size_t a = text.find('<');
        if (a == std::string::npos) break;
        const std::size_t b = text.find('>', a);
        if (b == std::string::npos) break;
        text.erase(a, b - a + 1);
    }
    return text;
}

std::vector<std::string> messagelines(const std::string& text) {
    // Splitting comes before unescaping, or an escaped slash would break the line: "a/b::c" gives
    // "a" and "b/c".
    std::vector<std::string> lines = services::splittext(text, "/");
    for (auto& line : lines) line = services::replacetext(line, "::", "/");
    return lines;
}

bool showmessage(const std::string& text, int kind, const std::string& qrtext) {
    // Only the first slash belongs to the format, so the text may hold slashes of its own.
    msg.msgrequest = services::numtotext(kind) + "/" + text + std::string(1, '\0') + qrtext;
    QApplication::beep();
    msgform form;
    // An end the system asked for waits for no press: the message closes itself as OK would.
    if (services::lifecycle.endasked)
        QTimer::singleShot(std::max(0, services::lifecycle.endmessagewait), &form, [&form] {
            msg.msganswer = false;
            form.hide();
        });
    services::showmodal(&form);
    return msg.msganswer;
}

void closemessages() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = dynamic_cast<msgform*>(w); form && form->isVisible()) {
            msg.msganswer = false;
            form->hide();
        }
}

msgform::msgform() {
    name = "msgform";
    resize(3270 / 15, 825 / 15);
    for (int i = 0; i < 2; ++i) {
        but[i] = new platform::PictureBox(this, 77, 37);
        but[i]->name = "but";
        but[i]->index = i;
        // The first three characters of the tag stay; formload puts the caption after them, and
        // formkeypress reads it from the fourth character on.
        but[i]->tag = "920";
        but[i]->move(i == 0 ? 8 : 88, 8);
        but[i]->mousedown = [this, i](int, int, double, double) { butmousedown(i); };
        but[i]->mouseup = [this, i](int, int, double, double) { butmouseup(i); };
        but[i]->click = [this, i] { butclick(i); };
    }
    qrpic = new platform::PictureBox(this, 37, 37);
    qrpic->name = "qrpic";
    qrpic->move(172, 8);
    qrpic->hide();
    qrpic->click = [this] { qrpicclick(); };
    picture.fontname = "Arial";

    load = [this] { formload(); };
    activate = [this] { formactivate(); };
    keypress = [this](int& k) { formkeypress(k); };
    mousedown = [this](int b, int s, double x, double y) { formmousedown(b, s, x, y); };
    mousemove = [this](int b, int s, double x, double y) { formmousemove(b, s, x, y); };
    mouseup = [this](int b, int s, double x, double y) { formmouseup(b, s, x, y); };
}

void msgform::formload() {
    setalpha(240);
    // Set first, so that a window closed without a button or key answers false.
    msg.msganswer = false;
    colorform(this);
    services::hookform(this);
    qrpic->hide();
    setwidgetbackcolour(this, msgbackcolour);

    // The request: kind "/" text character 0 QR text.
    const std::size_t slash = msg.msgrequest.find('/');
    kind = int(services::roundhalfeven(services::texttonum(msg.msgrequest.substr(0, slash))));
    const std::string rest = slash == std::string::npos ? std::string() : msg.msgrequest.substr(slash + 1);
    const std::size_t nul = rest.find('\0');
    message = rest.substr(0, nul);
    const std::string qrtext = nul == std::string::npos ? std::string() : rest.substr(nul + 1);

    // Real breaks become line feeds first; only then does "::" become a slash, which no longer
    // breaks a line. Tags go too, as they take no room in the drawing.
    std::string measuring = services::replacetext(message, "/", "\n");
    measuring = services::replacetext(measuring, "::", "/");
    measuring = removetags(measuring);

    fontsize = 16;
    const std::size_t big = services::lowercase(message).find("<big>");
    if (big != std::string::npos) {
        // The match itself contains the ">", so this search cannot fail.
        const std::size_t end = message.find('>', big);
        message.erase(big, end - big + 1);
        fontsize = 32;
    }
    picture.fontsize = fontsize;

    matrix.clear();
    if (!qrtext.empty()) {
        // Without a hook the matrix stays empty and the window is laid out as if no QR text had
        // been given. drawqr runs before the measuring because it sets the size of qrpic used
        // below.
        if (host.qrencodehook) matrix = host.qrencodehook(qrtext, 3);
        drawqr(200);
    }
    const bool withqr = matrixside(matrix) > 0;

    const int mx = msgmarginx, my = msgmarginy;
    int measurewidth = 0;
    for (const auto& line : services::splittext(measuring, "\n"))
        measurewidth = std::max(measurewidth, picture.textwidth(line));
    const int measureheight = picture.textheight(measuring);
    const int bw0 = but[0]->width(), bw1 = but[1]->width(), bh = but[0]->height();
    // With 77-pixel buttons a pair needs 77 + 8 + 77 + 16 = 178 pixels and a single one 93,
    // however short the text.
    const int buttonsneed = kind == 1 ? bw0 + mx + bw1 + 2 * mx : bw0 + 2 * mx;
    int w = std::max(measurewidth + 2 * mx, buttonsneed);
    int h = measureheight + (kind == 2 ? 2 : 3) * my + (kind < 2 ? bh : 0);
    // Kept before the QR picture widens the window, so that the text stays centred in its own
    // part. A symbol 189 pixels wide adds 197 and starts exactly at textwidth.
    textwidth = w;
    if (withqr) {
        w += qrpic->width() + mx;
        h = std::max(h, qrpic->height() + 2 * my);
        qrpic->move(w - qrpic->width() - mx, (h - qrpic->height()) / 2);
        qrpic->show();
    }

    // Taken only now, as a tall QR picture may have raised h.
    const int top = h - bh - my;
    for (auto* b : but) b->move(b->x(), top);
    // The buttons are centred in the whole window, but never under the QR picture: beside a
    // narrow text they stay inside the text area.
    auto buttonsleft = [&](int width) {
        // For a question with a short text beside a 189-pixel symbol w is 178 + 197 = 375:
        // centring gives 106, the text area allows 178 - 8 - 162 = 8, and 8 is used.
        return withqr ? std::min((w - width) / 2, textwidth - mx - width) : (w - width) / 2;
    };
    if (kind == 0) {
        but[1]->hide();
        std::string tag = but[0]->tag.substr(0, 3) + "OK";
        paintbutton(but[0], &tag, std::nullopt, true, false, true);
        but[0]->move(buttonsleft(bw0), top);
        but[0]->show();
    } else if (kind == 1) {
        for (int i = 0; i < 2; ++i) {
            std::string tag = but[i]->tag.substr(0, 3) + services::langtext(90 + i);
            paintbutton(but[i], &tag, std::nullopt, true, false, true);
            but[i]->show();
        }
        but[0]->move(buttonsleft(bw0 + mx + bw1), top);
        but[1]->move(but[0]->x() + bw0 + mx, top);
    } else {
        but[0]->hide();
        but[1]->hide();
    }

    resize(w, h);
    picture.resize(w, h);
    picture.backcolor = msgbackcolour;
    picture.cls();
    picture.forecolor = platform::black;

    // The text, line by line, each centred over the text area.
    picture.currenty = my;
    const int lineheight = picture.textheight("x");
    for (const auto& part : services::splittext(message, "/")) {
        const std::string line = services::replacetext(part, "::", "/");
        const double y = picture.currenty;
        // Tags are left out of the width, or a line with markup would sit too far left.
        picture.currentx = (textwidth - picture.textwidth(removetags(line))) / 2.0;
        std::size_t p = 0;
        for (;;) {
            // Prints the pieces between tags one after another: "a<i>b" prints "a" here and "b"
            // after the loop. A "<" without ">" leaves b at npos, so the rest is printed with it.
            const std::size_t a = line.find('<', p);
            const std::size_t b = a == std::string::npos ? a : line.find('>', a);
            if (b == std::string::npos) break;
            picture.print(line.substr(p, a - p));
            // "<greek>" and "<normal>" switch the character set; the fonts here carry
            // every script, so no tag changes what is drawn.
            p = b + 1;
        }
        picture.print(line.substr(p));
        picture.currenty = y + lineheight;
    }
    // Centred and rounded straight away; activation does it again.
    formactivate();
    update();
}

void msgform::formactivate() {
    centerform(this);
    roundcorners(this, true);
}

void msgform::drawqr(int size) {
    const int length = int(matrix.size());
    const int n = matrixside(matrix);
    if (n <= 0) return; // no symbol
    // Each module gets whole pixels, so the symbol may come out smaller than size: 200 / 21 gives
    // 9 and a side of 189. The minimum of 1 lets a matrix wider than size exceed it.
    const int k = std::max(1, size / n);
    qrpic->place(qrpic->x(), qrpic->y(), k * n, k * n);
    platform::Surface& s = qrpic->surface;
    s.resize(k * n, k * n);
    for (int i = 0; i < length; ++i) {
        const std::uint32_t pixel =
            platform::topixel(matrix[std::size_t(i)] == '0' ? platform::white : platform::black);
        // The matrix runs row by row: with n = 21 and k = 9, i = 30 is column 9 of row 1 and
        // starts at 81, 9.
        const int x0 = k * (i % n), y0 = k * (i / n);
        for (int y = y0; y < y0 + k; ++y) std::fill_n(s.scanline(y) + x0, k, pixel);
    }
    qrpic->refresh();
}

void msgform::answer(bool second) {
    msg.msganswer = second;
    hide();
}

void msgform::formkeypress(int& keyascii) {
    if (kind == 1) {
        const QChar no = firstletter(but[0]->tag.size() > 3 ? but[0]->tag.substr(3) : "");
        const QChar yes = firstletter(but[1]->tag.size() > 3 ? but[1]->tag.substr(3) : "");
        QChar key;
        if (keyascii == 13 || keyascii == 32)
            key = yes;
        else if (keyascii == 27)
            key = no;
        else
            key = QChar(char16_t(keyascii)).toUpper();
        // An empty caption gives a null letter; without this return a null key would match it and
        // answer.
        if (key.isNull()) return;
        if (key == no) {
            keyascii = 0;
            answer(false);
        } else if (key == yes) {
            keyascii = 0;
            answer(true);
        }
        return;
    }
    if (keyascii == 27 || keyascii == 13 || keyascii == 32) {
        keyascii = 0;
        answer(false);
    }
}

void msgform::formmousedown(int button, int, double, double) {
    if (button != platform::leftbutton) return;
    draggingwindow = true;
    // With the window at 300 and the press at 340 the offset is 40; a pointer at 400 then puts the
    // window at 360.
    dragx = eventscreen.x() - this->x();
    dragy = eventscreen.y() - this->y();
}

void msgform::formmousemove(int, int, double x, double) {
    if (!draggingwindow || x == services::markermove) return;
    // By screen positions, the point pressed staying under the pointer: a move taken late (a busy
    // machine) was measured inside the window as it stood before the moves taken ahead of it.
    move(int(std::lround(eventscreen.x() - dragx)), int(std::lround(eventscreen.y() - dragy)));
}

void msgform::formmouseup(int, int, double, double) { draggingwindow = false; }

void msgform::butmousedown(int index) { buttondown(but[index]); }
void msgform::butmouseup(int index) { buttonup(but[index]); }

void msgform::butclick(int index) {
    togglebutton(but[index]);
    answer(index == 1);
}

void msgform::qrpicclick() {
    if (!enlarged) {
        // Saved before drawqr resizes the picture and the window changes; the second click
        // restores these.
        savedqrx = qrpic->x();
        savedqry = qrpic->y();
        savedgeometry = geometry();
        drawqr(screenside());
        qrpic->move(0, 0);
        qrpic->raise();
        resize(qrpic->width(), qrpic->height());
        centerform(this);
        roundcorners(this, false);
    } else {
        drawqr(200);
        qrpic->move(savedqrx, savedqry);
        setGeometry(savedgeometry);
        roundcorners(this, true);
    }
    enlarged = !enlarged;
    update();
}

void msgform::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The fill covers what the kept drawing does not reach while the window is enlarged.
    p.fillRect(rect(), platform::qcolour(msgbackcolour));
    p.drawImage(0, 0, picture.image());
}

} // namespace controls
