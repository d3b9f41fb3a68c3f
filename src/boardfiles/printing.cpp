#include "boardfiles/printing.h"

#include <QPainter>
#include <QPrinter>

#include "board/bitmaps.h"
#include "services/helpers.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/printdialog.h"

namespace boardfiles {

QRect printplace(int w, int h, int p, int q) {
    if (w <= 0 || h <= 0) return {};
    const double s = services::minof(double(p) / w, double(q) / h);
    const int x = int(services::roundto((p - w * s) / 2, 0));
    const int y = int(services::roundto((q - h * s) / 2, 0));
    return {x, y, int(services::roundto(w * s, 0)), int(services::roundto(h * s, 0))};
}

bool printboardon(QPrinter& printer) {
    platform::Surface& ldpic = board::bitmaps.ldpic;
    ldpic = board::bitmaps.papier;
    const int w = ldpic.width(), h = ldpic.height();
    bool ok = w > 0 && h > 0;
    if (ok) {
        // The frame: the outline of the whole board in a 2-pixel pen.
        ldpic.drawwidth = 2;
        ldpic.box(0, 0, w - 1, h - 1, platform::black, false);
        // The worker paints a copy of its own; the board goes on meanwhile.
        const QImage picture = ldpic.image();
        ok = services::printonworker(printer, [picture](QPrinter& target) {
            const QRect place = printplace(picture.width(), picture.height(), target.width(), target.height());
            QPainter painter;
            if (!painter.begin(&target)) return false;
            // Smooth scaling stands for the printer's halftone stretching.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(place, picture);
            return painter.end();
        });
    }
    ldpic = platform::Surface();
    return ok;
}

void printboard(QWidget* owner) {
    board::refreshpapier(0, 0, board::bitmaps.papier.width(), board::bitmaps.papier.height());
    services::printjob job = services::printdialog(owner, -1, 0, 0);
    if (!job.printer) return;
    services::showbusy(true);
    if (!printboardon(*job.printer)) services::showmessage(0, services::langtext(59));
}

} // namespace boardfiles
