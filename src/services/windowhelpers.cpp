#include "services/windowhelpers.h"

#include <cmath>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTime>
#include <QWidget>

#include "platform/form.h"
#include "platform/surface.h"
#include "process/endsignals.h"
#include "services/globals.h"
#include "services/timesource.h"

namespace services {

namespace {
bool pointerhiddennow = false;

Qt::CursorShape shapeof(int shape) {
    switch (shape) {
    case 2: return Qt::CrossCursor;
    case 3: return Qt::IBeamCursor;
    case 5: return Qt::SizeAllCursor;
    case 6: return Qt::SizeBDiagCursor;
    case 7: return Qt::SizeVerCursor;
    case 8: return Qt::SizeFDiagCursor;
    case 9: return Qt::SizeHorCursor;
    default: return Qt::ArrowCursor;
    }
}
} // namespace

void setpointer(QWidget* object, int shape) {
    if (!object) return;
    object->setProperty("pointershape", shape);
    // The object's own picture (99) is set by its owner with setCursor; keep it.
    if (shape != 99) object->setCursor(shapeof(shape));
}

int pointershape(const QWidget* object) {
    const QVariant v = object ? object->property("pointershape") : QVariant();
    return v.isValid() ? v.toInt() : 0;
}

void setcursorshown(bool show) {
    if (show == !pointerhiddennow) return;
    if (show) {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    } else {
        QApplication::setOverrideCursor(Qt::BlankCursor);
    }
    pointerhiddennow = !show;
}

bool cursorshown() { return !pointerhiddennow; }

void showtaskbar(bool) {}

void safefocus(QWidget* control) {
    if (control && control->isVisible() && control->isEnabled()) control->setFocus();
}

void showmodal(platform::Form* form) {
    if (!form) return;
    QWidget* owner = QApplication::activeWindow();
    form->showmodal(nullptr);
    QCoreApplication::processEvents();
    // The owner takes the keyboard back: activated as a window, then the control focused.
    if (owner && owner->isVisible()) owner->activateWindow();
    safefocus(owner);
}

bool formloaded(const std::string& name) {
    auto trim = [](std::string s) {
        while (!s.empty() && s.front() == ' ') s.erase(0, 1);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return QString::fromStdString(s).toLower();
    };
    const QString wanted = trim(name);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* form = dynamic_cast<platform::Form*>(w);
        if (form && form->loaded() && trim(form->name) == wanted) return true;
    }
    return false;
}

void keepresponsive() {
    // The step of long work: an end signal that came meanwhile is taken here, not after the work.
    process::endstep();
}

void refilltextbox(QPlainTextEdit* textbox, const std::string& text) {
    if (!textbox) return;
    textbox->setPlainText(QString::fromStdString(text));
    QTextCursor c = textbox->textCursor();
    c.movePosition(QTextCursor::Start);
    textbox->setTextCursor(c);
    textbox->ensureCursorVisible();
}

void selectallkey(int& keyascii, QPlainTextEdit* textbox) {
    if (keyascii != 1) return;
    keyascii = 0;
    if (textbox) textbox->selectAll();
}

int selectionstart(const QPlainTextEdit* textbox) { return textbox ? textbox->textCursor().selectionStart() : 0; }

void ringbellat(float t) {
    if (std::fabs(t - lastring) <= 120 || config.bellmuted) return;
    if (host.startbell) host.startbell();
    lastring = t;
}

void ringbell() { ringbellat(float(presenttime().time().msecsSinceStartOfDay() / 1000.0)); }

void setpencolor(int colour) {
    pen.pencolor = colour;
    if (host.showpencolor) host.showpencolor(colour);
}

void copyfont(const platform::Surface& source, platform::Surface& target) {
    target.fontname = source.fontname;
    target.fontbold = source.fontbold;
    target.fontitalic = source.fontitalic;
    target.fontsize = source.fontsize;
    target.fontstrikethru = source.fontstrikethru;
    target.fonttransparent = source.fonttransparent;
    target.fontunderline = source.fontunderline;
}

void copyfont(const QWidget* source, QWidget* target) {
    if (source && target) target->setFont(source->font());
}

void copyfont(const QWidget* source, platform::Surface& target) {
    if (!source) return;
    const QFont f = source->font();
    target.fontname = f.family().toStdString();
    target.fontbold = f.bold();
    target.fontitalic = f.italic();
    target.fontsize = f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 72.0 / platform::logicaldpi;
    target.fontstrikethru = f.strikeOut();
    target.fontunderline = f.underline();
}

void setfontstyle(platform::Surface& target, int style) {
    target.fontbold = style & 1;
    target.fontitalic = style & 2;
    target.fontunderline = style & 4;
}

void setfontstyle(QWidget* target, int style) {
    if (!target) return;
    QFont f = target->font();
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    target->setFont(f);
}

int pixelwidth(const QWidget* c) { return c->width(); }
int pixelheight(const QWidget* c) { return c->height(); }
int pixelleft(const QWidget* c) { return c->x(); }
int pixeltop(const QWidget* c) { return c->y(); }
void setpixelwidth(QWidget* c, double v) { c->resize(int(std::lround(v)), c->height()); }
void setpixelheight(QWidget* c, double v) { c->resize(c->width(), int(std::lround(v))); }
void setpixelleft(QWidget* c, double v) { c->move(int(std::lround(v)), c->y()); }
void setpixeltop(QWidget* c, double v) { c->move(c->x(), int(std::lround(v))); }

} // namespace services
