// The print dialog: asks for a printer, optionally with a page range, dressed like the
// program's own windows (centred, captioned with the title and the school name, slightly
// translucent, a tool window, every control subclassed for touch).
#pragma once
#include <functional>
#include <memory>
#include <string>

#include <QPrinter>

class QPrintDialog;
class QWidget;

namespace services {

struct printjob {
    std::unique_ptr<QPrinter> printer; // nullptr when the user cancelled
    int frompage = 0;
    int topage = 0;
};

// The printer comes from the system (platform::os.newprinter); the dialog offers a PDF file
// beside the printers. minpage -1: the job has no page numbers (maxpage and curpage unused; pages 0, 0).
// Otherwise the pages run from minpage to maxpage and the range starts at curpage to curpage;
// the result is the range the user kept or typed, or minpage to maxpage for all pages.
printjob printdialog(QWidget* owner, int minpage, int maxpage, int curpage);

// Paints a job's pages into the printer on a worker while the window's thread waits in a loop of
// its own; `paint` touches no window. A print to a file goes to a file made beside its target
// and renamed over it once the last page is written: a failure or an end on the way leaves the
// target as it was (none, or the old file whole). The file is flushed and read back (pdfwhole)
// before it takes the target's place: a write that failed on the way fails the print. True when
// every page was painted and the file, if any, is in place.
bool printonworker(QPrinter& printer, const std::function<bool(QPrinter&)>& paint);
// Inside printonworker's `paint`: whether a write of the file has failed already. A job of many
// pages asks before each page and ends at once: nothing more it paints can reach the file.
bool printwritefailed();

// Whether the open PDF file is whole, read back from the disk: it ends with its trailer, and
// every object its cross-reference table lists stands where the table says. The printer's file
// engine does not report a write that failed or fell short (a full disk, a lost stick), and any
// byte missing on the way moves or cuts what follows.
bool pdfwhole(int fd);

// Loads the toolkit's print support plugin and the printing libraries it needs (CUPS and what
// CUPS links) on a worker, once: the first print dialog then finds them in place instead of
// loading them on the window's thread. Only the libraries are loaded: nothing asks the print
// server anything, so a server that does not answer cannot hold the worker or the start. The
// system's file type database, which the dialog's file name box needs, is read there too. The
// start never waits for it.
void warmprintsupport();

// Before the first printer is made: starts the warm-up if nothing has yet, and waits for its
// end in a loop that goes on answering (services::waitforwork), so that the toolkit finds its
// print support loaded and never loads it on the window's thread. Returns at once once warm.
void awaitprintsupport();

// Whether the warm-up has ended (the plugin loaded, or none found).
bool printsupportwarm();

// The dressing of the dialog, once its options and pages are set, before it shows.
void dressprintdialog(QPrintDialog& dialog);

} // namespace services
