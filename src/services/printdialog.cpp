#include "services/printdialog.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>

#include "platform/system.h"
#include "services/files.h"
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

// Reads a file forward from an offset up to an end through a buffer of its own.
class filereader {
public:
    filereader(int fd, long long at, long long size) : fd(fd), at(at), size(size) {}
    long long position() const { return at; }
    // The next byte, -1 at the end or on a failure.
    int next() {
        if (at >= size) return -1;
        if (start + static_cast<long long>(held) <= at) {
            start = at;
            held = 0;
            for (;;) {
                const ssize_t n = ::pread(fd, block, sizeof block, at);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return -1;
                held = std::size_t(n);
                break;
            }
        }
        return static_cast<unsigned char>(block[at++ - start]);
    }
    int peek() {
        const int c = next();
        if (c >= 0) --at;
        return c;
    }
    void skipblanks() {
        while (peek() == ' ' || peek() == '\r' || peek() == '\n' || peek() == '\t') ++at;
    }
    // A run of digits as a number, false without one or past 18 digits.
    bool number(long long& value) {
        value = 0;
        int digits = 0;
        while (peek() >= '0' && peek() <= '9') {
            if (++digits > 18) return false;
            value = value * 10 + (next() - '0');
        }
        return digits > 0;
    }
    bool word(const std::string& text) {
        for (const char c : text)
            if (next() != static_cast<unsigned char>(c)) return false;
        return true;
    }

private:
    int fd;
    long long at, size;
    long long start = 0;
    std::size_t held = 0;
    char block[65536];
};

// Whether the object of that number and generation begins at the offset.
bool objectat(int fd, long long offset, long long number, long long generation) {
    const std::string head = std::to_string(number) + " " + std::to_string(generation) + " obj";
    std::string found(head.size(), '\0');
    std::size_t done = 0;
    while (done < found.size()) {
        const ssize_t n = ::pread(fd, found.data() + done, found.size() - done, offset + (long long)done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return found == head;
}

// The warm-up's state, made once and never destroyed: a load under way may end after the
// program's statics are gone.
struct warmstate {
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::mutex guard;
    std::condition_variable done;
};
warmstate& warm() {
    static warmstate* const state = new warmstate;
    return *state;
}

// The longest a print waits for a warm-up under way before it goes on without it (the toolkit
// then loads what is still missing): a load runs to its end in a bounded time.
constexpr std::chrono::seconds warmwait{60};

} // namespace

void warmprintsupport() {
    warmstate& w = warm();
    if (w.started.exchange(true)) return;
    // The folders the toolkit looks for plugins in, read here on the window's thread; the
    // worker tries the one plugin file the toolkit prints through, in the toolkit's order.
    std::vector<std::string> candidates;
    for (const QString& folder : QCoreApplication::libraryPaths())
        candidates.push_back((folder + QStringLiteral("/printsupport/libcupsprintersupport.so")).toStdString());
    // Detached: a load runs to its end in a bounded time, and the program's end waits for a
    // load under way in the loader itself. The handle stays open: the toolkit opens the same
    // file later and finds it loaded.
    std::thread([&w, candidates = std::move(candidates)] {
        for (const std::string& path : candidates) {
            struct stat st;
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) break;
        }
        // The dialog's box for a file name completes from a listing of the home folder, and the
        // window's thread asks the system's file type database about each file listed, for its
        // icon and kind: the first question reads the database (its cache, its lists and each
        // type's description), the longest work of the dialog's opening. The database keeps
        // what it read and guards it with a lock of its own, so it is read here.
        QMimeDatabase types;
        for (const char* name : {"inode/directory", "text/plain", "application/octet-stream"}) {
            const QMimeType type = types.mimeTypeForName(QString::fromLatin1(name));
            (void)type.comment();
            (void)type.iconName();
            (void)type.genericIconName();
        }
        {
            std::lock_guard<std::mutex> hold(w.guard);
            w.ended = true;
        }
        w.done.notify_all();
    }).detach();
}

bool printsupportwarm() { return warm().ended; }

void awaitprintsupport() {
    warmstate& w = warm();
    warmprintsupport();
    if (w.ended) return;
    // The loading is done by the warm-up's worker; the window's thread waits for its end in a
    // loop that goes on answering.
    waitforwork([&w] {
        std::unique_lock<std::mutex> hold(w.guard);
        w.done.wait_for(hold, warmwait, [&w] { return w.ended.load(); });
    });
}

bool pdfwhole(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const long long size = st.st_size;
    // The end: "startxref", the table's offset and "%%EOF", then nothing but line ends.
    const long long tailsize = std::min<long long>(size, 1024);
    std::string tail(std::size_t(tailsize), '\0');
    for (std::size_t done = 0; done < tail.size();) {
        const ssize_t n = ::pread(fd, tail.data() + done, tail.size() - done, size - tailsize + (long long)done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ')) tail.pop_back();
    if (tail.size() < 5 || tail.compare(tail.size() - 5, 5, "%%EOF") != 0) return false;
    const std::size_t mark = tail.rfind("startxref");
    if (mark == std::string::npos) return false;
    long long table = 0;
    {
        std::size_t i = mark + 9;
        while (i < tail.size() && (tail[i] == '\r' || tail[i] == '\n' || tail[i] == ' ')) ++i;
        int digits = 0;
        while (i < tail.size() && tail[i] >= '0' && tail[i] <= '9' && digits < 18)
            table = table * 10 + (tail[i++] - '0'), ++digits;
        while (i < tail.size() && (tail[i] == '\r' || tail[i] == '\n' || tail[i] == ' ')) ++i;
        if (digits == 0 || tail.compare(i, std::string::npos, "%%EOF") != 0) return false;
    }
    const long long tailstart = size - tailsize + (long long)mark;
    if (table <= 0 || table >= tailstart) return false;
    // The table: sections of a first number and a count, each entry 20 bytes, up to "trailer".
    filereader in(fd, table, tailstart);
    if (!in.word("xref")) return false;
    long long inuse = 0;
    for (;;) {
        in.skipblanks();
        if (in.peek() == 't') break;
        long long first = 0, count = 0;
        if (!in.number(first) || in.next() != ' ' || !in.number(count)) return false;
        in.skipblanks();
        // The count is checked against the bytes the table has room for before it is read.
        if (count < 0 || count > (tailstart - in.position()) / 20) return false;
        for (long long i = 0; i < count; ++i) {
            long long offset = 0, generation = 0;
            const long long entry = in.position();
            if (!in.number(offset) || in.next() != ' ' || !in.number(generation) || in.next() != ' ') return false;
            const int kind = in.next();
            if (in.position() - entry != 18 || (kind != 'n' && kind != 'f')) return false;
            const int end1 = in.next(), end2 = in.next();
            if (!((end1 == ' ' || end1 == '\r') && (end2 == '\n' || end2 == '\r'))) return false;
            if (kind == 'f') continue;
            if (offset <= 0 || offset >= table || !objectat(fd, offset, first + i, generation)) return false;
            ++inuse;
        }
    }
    return inuse > 0 && in.word("trailer");
}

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

namespace {

// The desktop's icon theme, read the first time an icon of a file is asked for: its index and
// the icons of a folder and of the disk, which the dialog's file name box asks for as it lists
// the home folder. The theme is the window thread's own, so it is read there, once, in a turn
// of its own before the dialog is built.
void readicontheme() {
    static bool read = false;
    if (read) return;
    read = true;
    const QAbstractFileIconProvider icons;
    (void)icons.icon(QFileInfo(QDir::rootPath()));
    (void)icons.icon(QFileInfo(QDir::homePath()));
    pausewindow(1);
}

} // namespace

printjob printdialog(QWidget* owner, int minpage, int maxpage, int curpage) {
    // The first printer loads the toolkit's print support: never on the window's thread.
    awaitprintsupport();
    readicontheme();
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
        // Built in one turn of the window's thread, shown and painted in the next: what came
        // meanwhile (a desktop's ping, a repaint) is answered in between.
        pausewindow(1);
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

namespace {

// The relay of the print under way on this thread: the printer writes into a pipe and the relay
// writes on into the file, each write checked, so that the first that fails is known at once
// (the printer's own file engine says nothing of its writes).
struct printrelay {
    int pipeend[2] = {-1, -1};
    std::atomic<bool> failed{false};
    std::thread mover;

    bool start(int target) {
        if (::pipe2(pipeend, O_CLOEXEC) != 0) return false;
        try {
            mover = std::thread([this, target] { move(target); });
        } catch (const std::system_error&) {
            ::close(pipeend[0]);
            ::close(pipeend[1]);
            pipeend[0] = pipeend[1] = -1;
            return false;
        }
        return true;
    }
    // What the printer writes after a failure is read and dropped, so that it never waits on a
    // full pipe; the pipe's end after the printer's close ends the relay.
    void move(int target) {
        static constexpr std::size_t blocksize = 65536;
        std::vector<char> block(blocksize);
        for (;;) {
            const ssize_t n = ::read(pipeend[0], block.data(), block.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (std::size_t done = 0; !failed && done < std::size_t(n);) {
                const ssize_t w = ::write(target, block.data() + done, std::size_t(n) - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    failed = true;
                    break;
                }
                done += std::size_t(w);
            }
        }
    }
    // The printer's name for the pipe.
    std::string path() const { return "/proc/self/fd/" + std::to_string(pipeend[1]); }
    // Once the printer has closed its end: the relay ends with the pipe. True when every byte
    // reached the file.
    bool finish() {
        if (pipeend[1] >= 0) ::close(pipeend[1]);
        pipeend[1] = -1;
        if (mover.joinable()) mover.join();
        if (pipeend[0] >= 0) ::close(pipeend[0]);
        pipeend[0] = -1;
        return !failed;
    }
    ~printrelay() { finish(); }
};

thread_local const printrelay* relayunderway = nullptr;

} // namespace

bool printwritefailed() { return relayunderway && relayunderway->failed; }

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
        // The printer writes the file made for it, which has no name until it is whole, through
        // the relay: a write that fails ends the painting at the next page.
        printrelay relay;
        if (!relay.start(file.fd())) return false;
        printer.setOutputFileName(QString::fromStdString(relay.path()));
        relayunderway = &relay;
        const bool painted = paint(printer);
        relayunderway = nullptr;
        if (!relay.finish() || !painted) return false;
        // The engine has closed the file without a word about its writes: what reached the
        // disk is flushed and read back, and a file short of anything never replaces the old.
        // It is read through an open of its own, made after the engine's writes: a FUSE driver
        // may keep a file's length per open (FAT's does), and the first open saw none.
        const int back = ::open(file.ownpath().c_str(), O_RDONLY | O_CLOEXEC);
        if (back < 0) return false;
        const bool whole = (::fsync(back) == 0 || errno == EINVAL) && pdfwhole(back);
        ::close(back);
        if (!whole) return false;
        // A file that replaces another keeps the old one's permission bits, where its disk keeps any.
        struct stat old;
        if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && keeppermissions(file.fd(), old.st_mode & 0777) != 0)
            return false;
        if (!replacewith(file.name(), path.string())) return false;
        file.settled();
        return true;
    });
    printer.setOutputFileName(target);
    return printed;
}

} // namespace services
