#include "mainwindow/copyrights.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "controls/dressing.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/langtext.h"
#include "services/textutil.h"

namespace mainwindow {

namespace {
platform::Label* makelabel(QWidget* parent, int x, int y, int w, int h, double points, bool bold, bool white) {
    auto* l = new platform::Label(parent);
    l->setGeometry(x, y, w, h);
    QFont f("Arial");
    f.setPixelSize(int(points * 96 / 72 + 0.5));
    f.setBold(bold);
    l->setFont(f);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    l->setStyleSheet(white ? "color: #FFFFFF; background: transparent;" : "color: #393072; background: transparent;");
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// The picture behind the texts: our own, drawn once.
void drawbackground(platform::Surface& s) {
    QPainter p(&s.image());
    QLinearGradient g(0, 0, 0, s.height());
    g.setColorAt(0, QColor(224, 228, 240));
    g.setColorAt(0.35, QColor(180, 186, 204));
    g.setColorAt(0.45, QColor(57, 48, 114));
    g.setColorAt(0.55, QColor(57, 48, 114));
    g.setColorAt(0.65, QColor(180, 186, 204));
    g.setColorAt(1, QColor(224, 228, 240));
    p.fillRect(s.image().rect(), g);
    QFont f("Arial");
    f.setPixelSize(56);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(57, 48, 114));
    p.drawText(QRect(0, 30, s.width(), 70), Qt::AlignCenter, "Vimrano");
    // a few figures of the board: a triangle, a circle and a graph
    p.setPen(QPen(QColor(57, 48, 114), 3));
    p.drawEllipse(QPoint(70, 60), 30, 30);
    p.drawPolygon(QPolygon({QPoint(580, 90), QPoint(650, 90), QPoint(580, 40)}));
    p.setPen(QPen(QColor(255, 255, 255), 2));
    for (int x = 40; x < 640; x += 4) p.drawPoint(x, int(165 + 8 * std::sin(x / 25.0)));
}
} // namespace

copyrightsform::copyrightsform() {
    name = "copyrightsform";
    setFixedSize(687, 281);
    aboutpicture = new platform::PictureBox(this, 688, 281);
    aboutpicture->setAttribute(Qt::WA_TransparentForMouseEvents);
    drawbackground(aboutpicture->surface);
    Label5 = makelabel(this, 562, 16, 113, 21, 12, true, false);
    splashlabel[2] = makelabel(this, 132, 4, 421, 21, 9.75, true, false);
    Label3 = makelabel(this, 8, 108, 673, 21, 12, true, true);
    splashlabel[1] = makelabel(this, 8, 196, 673, 49, 12, false, false);
    splashlabel[0] = nullptr;
    Label8 = makelabel(this, 8, 248, 673, 25, 12, false, false);
    transtimer = new platform::Timer(this);
    transtimer->setinterval(20);
    transtimer->tick = [this] { fadetick(); };
    holdticks = 0;
    setalpha(0);
    controls::centerform(this);
    controls::roundcorners(this, true);
    activate = [this] {
        if (!isVisible()) return;
        fillcaptions();
        transtimer->setenabled(true);
    };
}

void copyrightsform::fillcaptions() {
    using services::langtext;
    Label5->setText(QString::fromStdString(langtext(112) + " " + services::versiontext()));
    splashlabel[2]->setText(QString::fromStdString(langtext(53)));
    Label3->setText(QString::fromStdString(langtext(3)));
    splashlabel[1]->setText(QString::fromStdString(services::replacetext(langtext(1), "/", "\n")));
    Label8->setText(QString::fromStdString(langtext(2)));
}

void copyrightsform::fadetick() {
    int& alpha = services::pen.fadealpha;
    if (alpha < 255) {
        alpha += int(services::roundto((255 - alpha) / 16.0, 0)) + 1;
        if (alpha > 255) alpha = 255;
        setalpha(alpha);
        return;
    }
    // A fade that found the shared level already at its end still shows the window whole.
    if (this->alpha() < alpha) setalpha(alpha);
    if (++holdticks >= 300) closeabout();
}

void copyrightsform::closeabout() {
    transtimer->setenabled(false);
    services::pen.fadealpha = 0;
    hide();
}

void copyrightsform::keyPressEvent(QKeyEvent*) { closeabout(); }
void copyrightsform::mousePressEvent(QMouseEvent*) { closeabout(); }

} // namespace mainwindow
