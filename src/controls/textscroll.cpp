#include "controls/textscroll.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include "controls/scrollbars.h"
#include "platform/widgets.h"
#include "services/helpers.h"
#include "services/hooks.h"
#include "services/numtext.h"
#include "services/windowhelpers.h"

namespace controls {

namespace {

constexpr int cornercolour = 13417140;
const char* const editedproperty = "textscrolledited";
const char* const attachedproperty = "textscrollattached";
const char* const knownproperty = "textscrollknownlongest";

// The margins around a scroll area's viewport are the area's own business; this names them
// for the text boxes whose text must stay out from under the program's scroll bars.
struct marginaccess : QAbstractScrollArea {
    static constexpr void (QAbstractScrollArea::*setmargins)(int, int, int, int) = &marginaccess::setViewportMargins;
};

// The formatting rectangle: where the text lies in the text box, in its client pixels.
QRectF formatrect(const platform::TextBox* textbox) {
    const QRect view = textbox->viewport()->geometry();
    const double margin = textbox->document()->documentMargin();
    return QRectF(view.x() + margin, view.y() + margin, view.width() - margin, view.height() - margin);
}

int longestline(const platform::TextBox* textbox) {
    int longest = 0;
    // A line has no more characters than UTF-16 units (its length less its line end): only a
    // line with more units than the longest so far has its characters counted.
    for (QTextBlock b = textbox->document()->begin(); b.isValid(); b = b.next())
        if (b.length() - 1 > longest) longest = std::max(longest, int(b.text().toUcs4().size()));
    return longest;
}

// Reads the five cached numbers; false when the Tag holds no complete set.
bool readcache(const std::string& tag, double numbers[5]) {
    if (tag.empty()) return false;
    int count = 0;
    size_t from = 0;
    for (;;) {
        const size_t at = tag.find('/', from);
        if (count == 5) return false;
        numbers[count++] =
            services::texttonum(tag.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return count == 5;
}

} // namespace

void attachscrollbars(platform::TextBox* textbox, platform::PictureBox* horizontal, platform::PictureBox* vertical,
                      platform::PictureBox* corner) {
    if (!textbox || !horizontal || !vertical || !corner) return;
    const int t = textscrollthickness;
    const int l = services::pixelleft(textbox), top = services::pixeltop(textbox);
    const int w = services::pixelwidth(textbox), h = services::pixelheight(textbox);

    horizontal->place(l, top + h - t, w - t, t);
    horizontal->surface.backcolor = platform::white;
    vertical->place(l + w - t, top, t, h - t);
    vertical->surface.backcolor = platform::white;
    drawscrollbar(horizontal, 0, 0, false);
    drawscrollbar(vertical, 0, 0, false);
    corner->place(services::pixelleft(vertical), services::pixeltop(horizontal), t, t);
    corner->surface.backcolor = cornercolour;
    corner->surface.cls();
    corner->refresh();
    horizontal->raise();
    vertical->raise();
    corner->raise();

    // The program's bars take the place of the text box's own; the text does not wrap, so the
    // longest line decides how far the text scrolls sideways.
    textbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textbox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textbox->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The text ends where the bars begin.
    const int inset = std::max(0, t - textbox->frameWidth());
    (textbox->*marginaccess::setmargins)(0, 0, inset, inset);

    // The text changes (typed or set by the program) make the longest line to be measured again,
    // in whichever document the text box holds: the box's own notice follows the document it
    // takes, and comes when it takes one.
    if (!textbox->property(attachedproperty).toBool()) {
        textbox->setProperty(attachedproperty, true);
        QObject::connect(textbox, &QPlainTextEdit::textChanged, textbox,
                         [textbox] { textbox->setProperty(editedproperty, true); });
    }

    for (QWidget* window : std::vector<QWidget*>{textbox, horizontal, vertical})
        services::hookwindow(window, services::hookrestore);
    services::hookwindow(textbox, services::hookinstall, services::kindtextbox);
    services::hookwindow(horizontal, services::hookinstall, services::kindscroll);
    services::hookwindow(vertical, services::hookinstall, services::kindscroll);
}

textmetrics textboxmetrics(platform::TextBox* textbox) {
    textmetrics m;
    if (!textbox) return m;
    const bool modified = textbox->document()->isModified() || textbox->property(editedproperty).toBool();
    textbox->document()->setModified(false);
    textbox->setProperty(editedproperty, false);
    const QVariant known = textbox->property(knownproperty);
    textbox->setProperty(knownproperty, QVariant());

    double cached[5] = {0, 0, 0, 0, 0};
    const bool hascache = readcache(textbox->tag, cached);
    bool measuredlongest = false;
    if (known.isValid() && !modified) {
        m.longestline = known.toInt();
        measuredlongest = true;
    } else if (modified || !hascache) {
        m.longestline = longestline(textbox);
        measuredlongest = true;
    }
    if (hascache) {
        m.visiblelines = int(cached[0]);
        m.visiblecolumns = int(cached[1]);
        m.leftmargin = cached[2];
        m.charwidth = cached[3];
        if (!measuredlongest) m.longestline = int(cached[4]);
    } else {
        const QRectF rect = formatrect(textbox);
        const QFontMetricsF metrics(textbox->font());
        // One line of the text box: the height its layout gives a line of its font.
        double lineheight =
            textbox->document()->documentLayout()->blockBoundingRect(textbox->document()->begin()).height();
        if (lineheight <= 0) lineheight = metrics.lineSpacing();
        m.charwidth = metrics.horizontalAdvance(QLatin1Char('#'));
        // The lines that fill the rectangle's height, the last one possibly in part.
        m.visiblelines = std::max(1, int(std::ceil(rect.height() / lineheight - 1e-9)));
        // The whole characters that fit, one fewer when they fill the width exactly.
        m.visiblecolumns = m.charwidth > 0 ? std::max(0, int(std::ceil(rect.width() / m.charwidth - 1e-9)) - 1) : 0;
        m.leftmargin = rect.left();
    }
    textbox->tag = services::numtotext(m.visiblelines) + "/" + services::numtotext(m.visiblecolumns) + "/" +
                   services::numtotext(m.leftmargin) + "/" + services::numtotext(m.charwidth) + "/" +
                   services::numtotext(m.longestline);

    // The vertical scroll position of a text box that does not wrap counts lines.
    m.firstline = textbox->verticalScrollBar()->value();
    m.linecount = textbox->document()->blockCount();
    // The left edge of the first visible line's text against the unscrolled left edge.
    const double x = formatrect(textbox).left() - textbox->horizontalScrollBar()->value();
    m.firstcolumn = m.charwidth > 0 ? (m.leftmargin - x) / m.charwidth : 0;
    return m;
}

void knownlongestline(platform::TextBox* textbox, int longest) {
    if (!textbox) return;
    textbox->document()->setModified(false);
    textbox->setProperty(editedproperty, false);
    textbox->setProperty(knownproperty, longest);
}

void scrollfrombars(platform::TextBox* textbox, platform::PictureBox* horizontal, platform::PictureBox* vertical) {
    if (!textbox || !horizontal || !vertical) return;
    services::safefocus(textbox);
    const textmetrics m = textboxmetrics(textbox);
    const double column = services::roundto((m.longestline - m.visiblecolumns) * scrollbarvalue(horizontal) / 255, 0);
    const double line = services::roundto((m.linecount - m.visiblelines) * scrollbarvalue(vertical) / 255, 0);
    // Straight to the target line and column; the text box keeps them inside its range.
    textbox->verticalScrollBar()->setValue(int(std::max(0.0, line)));
    textbox->horizontalScrollBar()->setValue(int(services::roundhalfeven(std::max(0.0, column) * m.charwidth)));
}

void updatescrollbars(platform::TextBox* textbox, platform::PictureBox* horizontal, platform::PictureBox* vertical) {
    if (!textbox || !horizontal || !vertical) return;
    const textmetrics m = textboxmetrics(textbox);
    auto follow = [](platform::PictureBox* bar, double total, double visible, double first) {
        if (total > visible) {
            if (scrollbaron(bar)) return; // the user holds it
            bar->setEnabled(true);
            drawscrollbar(bar, services::roundto(255 * first / (total - visible), 0), std::nullopt, std::nullopt);
        } else {
            bar->setEnabled(false);
            drawscrollbar(bar, 0, std::nullopt, std::nullopt);
        }
    };
    follow(vertical, m.linecount, m.visiblelines, m.firstline);
    follow(horizontal, m.longestline, m.visiblecolumns, m.firstcolumn);
}

} // namespace controls
