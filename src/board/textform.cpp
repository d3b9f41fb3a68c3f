#include "board/textform.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <optional>

#include "board/stamp.h"
#include "board/textcodes.h"
#include "controls/buttons.h"
#include "controls/captionbuttons.h"
#include "controls/fontchooser.h"
#include "controls/iconstore.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/kblink.h"
#include "services/langtext.h"
#include "services/numtext.h"
#include "services/settings.h"
#include "services/textutil.h"
#include "services/windowhelpers.h"

namespace board {

namespace {

constexpr double twipsperdesign = 15; // the window's controls are designed in twips at 15 a pixel

int designpixels(double twips) { return int(services::roundto(twips / twipsperdesign, 0)); }

// The text as the box holds it, line breaks as "\n" (non-breaking spaces stay).
QString rawtext(const QPlainTextEdit* box) {
    QString s = box->document()->toRawText();
    for (QChar& c : s)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = QLatin1Char('\n');
    return s;
}

// Code points before a UTF-16 position of a text, and the UTF-16 position after n code points.
long long codepointsbefore(const QString& s, int position) {
    long long n = 0;
    for (int i = 0; i < position && i < s.size(); ++i)
        if (!s.at(i).isLowSurrogate()) ++n;
    return n;
}
int utf16position(const QString& s, long long codepoints) {
    int i = 0;
    for (long long n = 0; n < codepoints && i < s.size(); ++n)
        i += s.at(i).isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
    return i;
}

// Sizes in points the text box takes: a size beyond these is refused.
bool usablefontsize(double size) { return std::isfinite(size) && size >= 1 && size <= 1638; }

} // namespace

textform::textform() {
    name = "textform";
    makemaxbutton();
    makesizeframe();
    makeplacebars();
    textbox = new platform::TextBox(this);
    textbox->name = "textbox";
    textbox->setFrameStyle(QFrame::NoFrame);
    textbox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textbox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textbox->setGeometry(designpixels(0), 0, 100, 36);
    toolframe = new QWidget(this);
    toolframe->setObjectName("toolframe");
    toolframe->setGeometry(0, 36, designpixels(1455), designpixels(810));
    fontbut = new platform::PictureBox(toolframe, designpixels(540), designpixels(540));
    fontbut->name = "fontbut";
    fontbut->tag = "51";
    fontbut->move(designpixels(120), designpixels(120));
    fontbut->setFocusPolicy(Qt::ClickFocus);
    kb = new platform::PictureBox(toolframe, designpixels(540), designpixels(540));
    kb->name = "kb";
    kb->tag = "22";
    kb->move(designpixels(780), designpixels(120));
    txtpic = new platform::PictureBox(this, 1, 1);
    txtpic->name = "txtpic";
    txtpic->hide();
    textfont.fontname = "Arial";
    textfont.fontsize = 26.25;
    wirecontrols();
}

textform::~textform() {
    if (controls::fontchoice.fonttarget == &textfont) controls::fontchoice = {};
}

void textform::wirecontrols() {
    load = [this] { loadtext(); };
    closewindow = [this] { hidetext(); };
    // A request to close is refused: the window hides and keeps its text.
    queryunload = [this] {
        hidetext();
        return false;
    };
    keydown = [this](int& code, int shift) {
        if (code == 115 && (shift & platform::altmask)) {
            code = 0;
            hidetext();
        }
    };
    textbox->change = [this] { textchange(); };
    textbox->installEventFilter(this);

    for (platform::PictureBox* bar : plaats) {
        bar->mousedown = [this](int, int, double, double) { controls::drawplacebuttons(plaats, true); };
        bar->mouseup = [this](int, int, double, double) {
            controls::drawplacebuttons(plaats, false);
            services::safefocus(textbox);
        };
        bar->click = [this] { placeonboard(); };
    }
    fontbut->mousedown = [this](int, int, double, double) { controls::setbuttonicon(fontbut, true, 0); };
    fontbut->mouseup = [this](int, int, double, double) {
        controls::setbuttonicon(fontbut, false, 0);
        services::safefocus(textbox);
    };
    fontbut->click = [this] { fontbutclick(); };
    kb->mousedown = [this](int, int, double, double) { controls::setbuttonicon(kb, true, 0); };
    kb->mouseup = [this](int, int, double, double) {
        controls::setbuttonicon(kb, false, 0);
        services::safefocus(textbox);
    };
    kb->click = [this] { kbclick(); };

    closebut->mouseup = [this](int, int, double, double) {
        controls::drawclosebutton(closebut, false, -1);
        services::safefocus(textbox);
    };
    maxbut->mousedown = [this](int, int, double, double) { controls::drawmaxbutton(maxbut, fixedwindow, true); };
    maxbut->mouseup = [this](int, int, double, double) {
        controls::drawmaxbutton(maxbut, fixedwindow, false);
        services::safefocus(textbox);
    };
    maxbut->click = [this] { settextfixed(!fixedwindow); };

    cap->mousedown = [this](int button, int, double x, double y) { capmousedown(button, x, y); };
    cap->mousemove = [this](int, int, double x, double y) { capmousemove(x, y); };
    cap->mouseup = [this](int, int, double, double) { capmouseup(); };
    siz->mousedown = [this](int button, int, double x, double y) { sizmousedown(button, x, y, siz->eventscreen); };
    siz->mousemove = [this](int, int, double x, double y) { sizmousemove(x, y, siz->eventscreen); };
    siz->mouseup = [this](int, int, double, double) { sizmouseup(); };
    // The grip passes its events on to the frame, in the frame's coordinates.
    sizb->mousedown = [this](int button, int, double x, double y) {
        sizmousedown(button, x + sizb->x(), y + sizb->y(), sizb->eventscreen);
    };
    sizb->mousemove = [this](int, int, double x, double y) {
        sizmousemove(x + sizb->x(), y + sizb->y(), sizb->eventscreen);
    };
    sizb->mouseup = [this](int, int, double, double) { sizmouseup(); };
    toolframe->installEventFilter(this);
}

void textform::loadtext() {
    setalpha(0);
    toolframewidth = toolframe->width();
    controls::defaultcharset(this);
    textcharset = 1;
    controls::colorform(this);
    controls::setbuttonicon(kb, false, 0);
    controls::setbuttonicon(fontbut, false, 0);

    std::optional<double> width = double(settings.number("width", 1, services::measures.screenwidth, 0));
    std::optional<double> height = double(settings.number("height", 1, services::measures.screenheight, 0));
    controls::sizeform(this, width, height);
    textlayout(false);

    fixedwindow = settings.flag("fixed", false);
    textbox->settext(settings.text("text"));
    // A name, size or character set the box cannot take is passed over; the font stays.
    const std::string fontname = settings.text("fontname");
    if (!fontname.empty()) textfont.fontname = fontname;
    const std::string fontsize = settings.text("fontsize");
    if (!fontsize.empty()) {
        const double size = services::readnumber(fontsize);
        if (usablefontsize(size)) textfont.fontsize = size;
    }
    textcharset = 1;
    const std::string charset = settings.text("fontcharset");
    if (!charset.empty()) {
        const double set = services::readnumber(charset);
        if (set >= 0 && set <= 255 && set == std::floor(set)) textcharset = int(set);
    }
    services::setfontstyle(textfont, int(settings.number("fontspc", 0, 7, 0)));
    applytextfont();

    controls::dresswindow(this, false, true);
    controls::centerform(this);
}

void textform::applytextfont() {
    // Never antialiased: what the box shows goes onto the board pixel for pixel, and white
    // is "no ink" there.
    QFont f = textfont.font();
    f.setStyleStrategy(QFont::NoAntialias);
    textbox->setFont(f);
    textbox->document()->setDefaultFont(f);
}

void textform::showEvent(QShowEvent* event) {
    toolwindow::showEvent(event);
    activation();
}

void textform::activation() {
    if (!isVisible() || activated) return;
    activated = true;
    setalpha(0);
    QPalette pal = textbox->palette();
    pal.setColor(QPalette::Base, platform::qcolour(platform::white));
    pal.setColor(QPalette::Text, platform::qcolour(services::pen.pencolor & 0xFFFFFF));
    textbox->setPalette(pal);
    services::safefocus(textbox);
    for (platform::PictureBox* bar : plaats) controls::settooltip(bar, services::langtext(370));
    controls::settooltip(kb, services::langtext(196));
    controls::settooltip(fontbut, services::langtext(210));
    kbfirst = true;
    toolframe->update();
    startfade();
    textlayout(false);
}

void textform::focusInEvent(QFocusEvent* event) {
    toolwindow::focusInEvent(event);
    services::safefocus(textbox);
}

bool textform::eventFilter(QObject* watched, QEvent* event) {
    if (watched == textbox && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            hidetext();
            return true;
        }
        if (key->key() == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier)) {
            hidetext();
            return true;
        }
        if (key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier)) {
            int ascii = 1;
            services::selectallkey(ascii, textbox);
            return true;
        }
    }
    if (watched == toolframe && event->type() == QEvent::MouseButtonRelease) services::safefocus(textbox);
    return toolwindow::eventFilter(watched, event);
}

void textform::textchange() {
    if (convertingcodes) return;

    const QString text = rawtext(textbox);
    if (!text.contains(QLatin1Char('#'))) return;
    const long long caret = codepointsbefore(text, textbox->textCursor().position());
    const typedcodes result = replacetypedcodes(text.toStdString(), caret);
    if (!result.changed) return;
    convertingcodes = true;
    const QString replaced = QString::fromStdString(result.text);
    // Only the part between what stayed the same at both ends is replaced, in one edit step,
    // so a code typed into a long text does not lay the whole text out again.
    qsizetype head = 0;
    const qsizetype shortest = std::min(text.size(), replaced.size());
    while (head < shortest && text.at(head) == replaced.at(head)) ++head;
    qsizetype tail = 0;
    while (tail < shortest - head && text.at(text.size() - 1 - tail) == replaced.at(replaced.size() - 1 - tail)) ++tail;
    // Never between the two halves of a character beyond the 16-bit range.
    if (head > 0 && head < text.size() && text.at(head).isLowSurrogate()) --head;
    if (tail > 0 && text.at(text.size() - tail).isLowSurrogate()) --tail;
    QTextCursor cursor(textbox->document());
    cursor.beginEditBlock();
    cursor.setPosition(int(head));
    cursor.setPosition(int(text.size() - tail), QTextCursor::KeepAnchor);
    cursor.insertText(replaced.mid(head, replaced.size() - tail - head));
    cursor.endEditBlock();
    cursor.setPosition(utf16position(replaced, result.caret));
    textbox->setTextCursor(cursor);
    textbox->ensureCursorVisible();
    convertingcodes = false;
}

platform::Surface textform::textpicture() {
    platform::Surface picture(textbox->width(), textbox->height(), platform::white);
    QWidget* view = textbox->viewport();
    // Neither caret nor selection goes onto the board.
    const QTextCursor kept = textbox->textCursor();
    QTextCursor plain = kept;
    plain.clearSelection();
    textbox->setTextCursor(plain);
    const int caretwidth = textbox->cursorWidth();
    textbox->setCursorWidth(0);
    QImage shown(view->size(), QImage::Format_RGB32);
    shown.fill(Qt::white);
    view->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    textbox->setCursorWidth(caretwidth);
    textbox->setTextCursor(kept);
    QImage& target = picture.image();
    QPainter p(&target);
    p.drawImage(view->pos(), shown);
    p.end();
    return picture;
}

void textform::placeonboard() {
    fontbut->setFocus();
    txtpic->place(textbox->x(), textbox->y(), textbox->width(), textbox->height());
    txtpic->surface = textpicture();
    stamponboard(txtpic);
    hidetext();
}

void textform::hidetext() {
    setalpha(0);
    transtimer->setenabled(false);
    hide(); // saves (hideEvent)
    services::kbsend(services::kbhide);
    activated = false;
}

void textform::hideEvent(QHideEvent* event) {
    activated = false;
    savetext();
    toolwindow::hideEvent(event);
}

void textform::savetext() {
    if (!loaded()) return;
    textlayout(true);
    // "#" is stored as its own code, so that a "#" before a line break cannot take the
    // line break's code for part of a code of its own when the text is read back.
    settings.put("text", services::replacetext(textbox->text(), "#", "#23;"));
    settings.put("fontname", textfont.fontname);
    settings.put("fontsize", std::to_string((long long)services::roundto(textfont.fontsize, 0)));
    settings.put("fontcharset", std::to_string(textcharset));
    settings.put("fontspc", std::to_string(int(textfont.fontbold) + 2 * int(textfont.fontitalic) +
                                           4 * int(textfont.fontunderline)));
}

void textform::textkeyboard(int kind, bool visible) { services::kbshow(textfont.fontname, textcharset, kind, visible); }

void textform::kbclick() {
    if (!services::kbalive() || kbfirst) {
        kbfirst = false;
        textkeyboard(0, true);
    } else {
        services::kbsend(services::kbtoggle);
    }
}

void textform::fontbutclick() {
    controls::fontchoice.fonttarget = &textfont;
    controls::fontchoice.fonttargetcharset = &textcharset;
    transtimer->setenabled(false);
    setalpha(0);
    services::kbsend(services::kbhide);
    services::showmodal(&controls::fontsform());
    controls::fontchoice = {};
    applytextfont();
    services::pen.fadealpha = 0;
    // The keyboard shows the new font next time; a keyboard that is not running is not
    // started for it (the keyboard button sends the font when it starts one).
    if (services::kbalive()) services::kbshow(textfont.fontname, textcharset, std::nullopt, std::nullopt);
    transtimer->setenabled(true);
    services::safefocus(textbox);
}

controls::toolwindowentry textentry() {
    return {"textform", [] { textslot.show(); }, [] { textslot.unload(); }};
}

} // namespace board
