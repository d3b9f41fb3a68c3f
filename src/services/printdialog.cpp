#include "services/printdialog.h"

#include <filesystem>

#include <sys/stat.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>

#include "platform/system.h"
#include "services/globals.h"
#include "services/helpers.h"
#include "services/hooks.h"
#include "services/lifecycle.h"
#include "services/longwork.h"
#include "services/unfinishedfiles.h"

namespace services {

namespace {

QSize screenpixels() {
    if (measures.screenpixelsx > 0 && measures.screenpixelsy > 0)
        return {measures.screenpixelsx, measures.screenpixelsy};
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(0, 0);
}

void centre(QWidget& window) {
    const QSize screen = screenpixels();
    const QSize size = window.frameGeometry().size();
    window.move(int(roundhalfeven((screen.width() - size.width()) / 2.0)),
                int(roundhalfeven((screen.height() - size.height()) / 2.0)));
}

// Centres the dialog again once it shows, when its frame is known; for a job without page
// numbers it hides the range choice, which this toolkit's dialog offers whatever its options.
class onshow : public QObject {
public:
    onshow(QObject* parent, bool norange) : QObject(parent), norange(norange) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* window = static_cast<QWidget*>(watched);
        if (norange)
            if (auto* range = window->findChild<QWidget*>("gbPrintRange")) range->hide();
        centre(*window);
        return false;
    }

private:
    bool norange;
};

} // namespace

void dressprintdialog(QPrintDialog& dialog) {
    std::string caption = titletext();
    if (!config.schoolname.empty()) caption += " - " + config.schoolname;
    dialog.setWindowTitle(QString::fromStdString(caption));
    dialog.setWindowFlag(Qt::Tool, true);
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    dialog.setWindowOpacity(240.0 / 255.0);
    dialog.adjustSize();
    centre(dialog);
    dialog.installEventFilter(new onshow(&dialog, !dialog.testOption(QAbstractPrintDialog::PrintPageRange)));
    for (QWidget* child : dialog.findChildren<QWidget*>()) hookwindow(child, hookinstall, kindcontrol);
}

printjob printdialog(QWidget* owner, int minpage, int maxpage, int curpage) {
    std::unique_ptr<QPrinter> printer = platform::os.newprinter();
    if (!printer) return {};
    const bool pagenumbers = minpage != -1;
    printjob job;
    {
        QPrintDialog dialog(printer.get(), owner);
        // Printing to a PDF file stands beside the printers, as a printer of its own.
        QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintToFile;
        if (pagenumbers) options |= QAbstractPrintDialog::PrintPageRange;
        dialog.setOptions(options);
        if (pagenumbers) {
            dialog.setMinMax(minpage, maxpage);
            dialog.setFromTo(curpage, curpage);
            dialog.setPrintRange(QAbstractPrintDialog::PageRange);
        }
        dressprintdialog(dialog);
        if (dialog.exec() != QDialog::Accepted) return job;
        if (pagenumbers) {
            const bool range = dialog.printRange() == QAbstractPrintDialog::PageRange;
            job.frompage = range ? dialog.fromPage() : minpage;
            job.topage = range ? dialog.toPage() : maxpage;
        }
    }
    job.printer = std::move(printer);
    return job;
}

bool printonworker(QPrinter& printer, const std::function<bool(QPrinter&)>& paint) {
    const QString target = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
    if (target.isEmpty()) return waitforwork([&printer, &paint] { return paint(printer); });
    std::filesystem::path path(target.toStdString());
    std::error_code ec;
    // A link is written through to its file, as the printer would write it.
    if (std::filesystem::is_symlink(path, ec)) {
        const std::filesystem::path real = std::filesystem::canonical(path, ec);
        if (!ec) path = real;
    }
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    const bool printed = waitforwork([&] {
        unfinishedfile file;
        if (!file.open(folder, ".print-")) return false;
        // The printer writes the file made for it, which has no name until it is whole.
        printer.setOutputFileName(QString::fromStdString(file.ownpath()));
        if (!paint(printer)) return false;
        // A file that replaces another keeps the old one's permission bits.
        struct stat old;
        if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(file.fd(), old.st_mode & 0777) != 0)
            return false;
        if (!replacewith(file.name(), path.string())) return false;
        file.settled();
        return true;
    });
    printer.setOutputFileName(target);
    return printed;
}

} // namespace services
