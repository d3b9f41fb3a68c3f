// The statistics data text against its floor: reading a text of 20,000 rows x 18 cells (one
// decimal, 1 % "X") into the matrix and the aligned text, blank-separated and in the data file
// form, and writing the matrix as a data file text, beside std::from_chars over the same text
// in the same run, and the reading that also makes the data file form. Report the ratios of the
// parses and of the writing to the floor. And a text box filled by parts of 32 KB of whole
// lines with 790,000 rows, as the window fills its data text box: the longest part, the parts
// over 50 ms and the mean of the first and the last 50 parts, first with the heap's default for
// big blocks, then with big blocks mapped as the window sets them before it first reads data (that
// setting stays for the process: run the two in this order, not filtered apart). Report the
// longest part's ratio after / before and the last parts' mean over the first parts' mean. And
// the whole text put into a document made on a worker and handed to the shown box: the window's
// longest step then (the box taking the document and showing it) against the longest part.
// And the way the window fills its box where the heap copies the blocks it grows: the document
// made on a worker and its parts put back by taking back their removal: its longest step and
// whole time against the parts typed in (report the ratios). Both fills give the memory the
// process holds more once the box holds the whole text than before the box was made.
// And the fills against the whole text put into the box in one call (fill_onecall, with the
// program's scroll bars attached and measured, as every fill below ends), in CPU time of the
// thread that works, since wall time wanders with the load: the parts typed in and the parts put
// back, each with the box told of the parts at every part (arg 0) or once a turn of the loop as
// the window tells it (arg 1), and the document made whole on a worker and taken full by the box
// (arg 1: with every line's layout record made on the worker too). Report each total over the
// one-call total, the longest step of the window's thread, and the memory held after the fill.
// Build it twice: a Release build (the heap grows big blocks in place: the window types the
// parts) and a sanitized one (the heap copies them: the window puts the parts back).
// On a loaded machine the parse's times wander by a third from run to run: compare them in
// one run, or count their instructions (valgrind --tool=callgrind, readdatatext inclusive).
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM names another.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QAbstractTextDocumentLayout>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <benchmark/benchmark.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "controls/textscroll.h"
#include "platform/widgets.h"
#include "statwindow/statdata.h"
#include "statwindow/statform.h"

namespace {

const std::string& sampletext() {
    static const std::string text = [] {
        std::mt19937 random(2015);
        std::uniform_int_distribution<int> tenths(-70, 223), percent(0, 99);
        std::string t;
        for (int r = 0; r < 20000; ++r) {
            for (int c = 0; c < 18; ++c) {
                if (c) t += ' ';
                if (percent(random) == 0) {
                    t += 'X';
                    continue;
                }
                const int v = tenths(random);
                t += (v < 0 ? "-" : "") + std::to_string(std::abs(v) / 10) + "." + std::to_string(std::abs(v) % 10);
            }
            t += "\r\n";
        }
        return t;
    }();
    return text;
}

// The floor: every number of the text read by std::from_chars.
void floor_fromchars(benchmark::State& state) {
    const std::string& t = sampletext();
    for (auto _ : state) {
        double sum = 0;
        const char* p = t.data();
        const char* end = p + t.size();
        while (p < end) {
            while (p < end && (*p == ' ' || *p == '\r' || *p == '\n' || *p == 'X')) ++p;
            double v = 0;
            const auto r = std::from_chars(p, end, v);
            if (r.ec != std::errc()) {
                ++p;
                continue;
            }
            sum += v;
            p = r.ptr;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(floor_fromchars)->Unit(benchmark::kMillisecond);

void parse_matrixandalignedtext(benchmark::State& state) {
    const std::string& t = sampletext();
    for (auto _ : state) {
        statwindow::parsedtext p;
        benchmark::DoNotOptimize(statwindow::readdatatext(t, p));
    }
}
BENCHMARK(parse_matrixandalignedtext)->Unit(benchmark::kMillisecond);

// The same reading with the data file form made in the same pass, as every reading of data
// other than the last run's file makes it.
void parse_withfileform(benchmark::State& state) {
    const std::string& t = sampletext();
    for (auto _ : state) {
        statwindow::parsedtext p;
        benchmark::DoNotOptimize(statwindow::readdatatext(t, p, false));
    }
}
BENCHMARK(parse_withfileform)->Unit(benchmark::kMillisecond);

// The same data in the data file form ("sep=," and quoted cells), as the last data and saved
// files hold them.
void parse_datafileform(benchmark::State& state) {
    statwindow::parsedtext first;
    statwindow::readdatatext(sampletext(), first);
    const std::string t = statwindow::matrixtocsv(first.matrix, false);
    for (auto _ : state) {
        statwindow::parsedtext p;
        benchmark::DoNotOptimize(statwindow::readdatatext(t, p));
    }
}
BENCHMARK(parse_datafileform)->Unit(benchmark::kMillisecond);

// The data file of 790,000 rows of five columns that the window's long-work tests keep, read
// as the window reads it at its first show: the time the box's document has to get ready
// beside the reading.
void parse_bigdatafile(benchmark::State& state) {
    static const std::string t = [] {
        std::string text;
        for (int r = 0; r < 790000; ++r)
            text += std::to_string(r) + " " + std::to_string(r % 113) + "." + std::to_string(r % 10) + " " +
                    std::to_string((r * 7) % 1009) + " " + std::to_string(r % 31) + " " + std::to_string(r % 5) + "\r\n";
        return text;
    }();
    for (auto _ : state) {
        statwindow::parsedtext p;
        benchmark::DoNotOptimize(statwindow::readdatatext(t, p));
    }
}
BENCHMARK(parse_bigdatafile)->Unit(benchmark::kMillisecond)->Iterations(2);

void write_datafiletext(benchmark::State& state) {
    statwindow::parsedtext p;
    statwindow::readdatatext(sampletext(), p);
    for (auto _ : state) benchmark::DoNotOptimize(statwindow::matrixtocsv(p.matrix, false));
}
BENCHMARK(write_datafiletext)->Unit(benchmark::kMillisecond);

// The memory the process holds now (its resident pages), in MB.
double residentmb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / double(1 << 20);
}

// The box form of 790,000 rows of five columns, LF line ends.
const std::string& bigboxtext() {
    static const std::string text = [] {
        std::string t;
        for (int r = 0; r < 790000; ++r)
            t += std::to_string(r) + " " + std::to_string(r % 113) + "." + std::to_string(r % 10) + " " +
                 std::to_string((r * 7) % 1009) + " " + std::to_string(r % 31) + " " + std::to_string(r % 5) + "\n";
        return t;
    }();
    return text;
}

void fillbyparts(benchmark::State& state) {
    const std::string& text = bigboxtext();
    double longest = 0, first = 0, last = 0, slow = 0, total = 0, held = 0;
    for (auto _ : state) {
        const double before = residentmb();
        QElapsedTimer whole;
        whole.start();
        QPlainTextEdit box;
        box.setLineWrapMode(QPlainTextEdit::NoWrap);
        box.resize(377, 675);
        box.show();
        box.document()->setUndoRedoEnabled(false);
        QTextCursor end(box.document());
        std::vector<double> parts;
        std::size_t at = 0;
        for (const std::size_t stop : statwindow::boxpartends(text)) {
            QElapsedTimer part;
            part.start();
            end.movePosition(QTextCursor::End);
            end.insertText(QString::fromUtf8(text.data() + at, qsizetype(stop - at)));
            parts.push_back(double(part.nsecsElapsed()) / 1e6);
            at = stop;
            QCoreApplication::processEvents();
        }
        total += double(whole.nsecsElapsed()) / 1e6;
        held = std::max(held, residentmb() - before);
        longest = std::max(longest, *std::max_element(parts.begin(), parts.end()));
        slow += double(std::count_if(parts.begin(), parts.end(), [](double ms) { return ms > 50; }));
        const std::size_t n = std::min<std::size_t>(50, parts.size());
        first = std::accumulate(parts.begin(), parts.begin() + std::ptrdiff_t(n), 0.0) / double(n);
        last = std::accumulate(parts.end() - std::ptrdiff_t(n), parts.end(), 0.0) / double(n);
    }
    state.counters["longestpart_ms"] = longest;
    state.counters["first50_ms"] = first;
    state.counters["last50_ms"] = last;
    state.counters["partsover50ms"] = slow / double(state.iterations());
    state.counters["total_ms"] = total / double(state.iterations());
    state.counters["heldafter_mb"] = held;
}

void fill_heapdefault(benchmark::State& state) { fillbyparts(state); }
BENCHMARK(fill_heapdefault)->Unit(benchmark::kMillisecond)->Iterations(2);

void fill_bigblocksmapped(benchmark::State& state) {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
    fillbyparts(state);
}
BENCHMARK(fill_bigblocksmapped)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same text put into a document made on a worker, with its plain-text layout, that is
// then handed to the window's thread and set into the shown box: the longest step of the
// window's thread (the box taking the document and showing it) and the worker's time.
void fill_documentfromworker(benchmark::State& state) {
    const std::string& text = bigboxtext();
    double longest = 0, worker = 0;
    for (auto _ : state) {
        QPlainTextEdit box;
        box.setLineWrapMode(QPlainTextEdit::NoWrap);
        box.resize(377, 675);
        box.show();
        QCoreApplication::processEvents();
        QThread* window = QThread::currentThread();
        QTextDocument* made = nullptr;
        QElapsedTimer work;
        work.start();
        std::thread maker([&] {
            auto* document = new QTextDocument;
            document->setDocumentLayout(new QPlainTextDocumentLayout(document));
            document->setDefaultFont(box.font());
            document->setUndoRedoEnabled(false);
            QTextCursor end(document);
            end.insertText(QString::fromUtf8(text.data(), qsizetype(text.size())));
            document->setUndoRedoEnabled(true);
            document->moveToThread(window);
            made = document;
        });
        maker.join();
        worker = std::max(worker, double(work.nsecsElapsed()) / 1e6);
        QElapsedTimer step;
        step.start();
        made->setParent(&box);
        box.setDocument(made);
        double ms = double(step.nsecsElapsed()) / 1e6;
        step.restart();
        QCoreApplication::processEvents();
        box.repaint();
        ms = std::max(ms, double(step.nsecsElapsed()) / 1e6);
        longest = std::max(longest, ms);
        state.counters["setdocument_ms"] = ms;
    }
    state.counters["longeststep_ms"] = longest;
    state.counters["worker_ms"] = worker;
}
BENCHMARK(fill_documentfromworker)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same text as the window puts it in where the heap copies the blocks it grows: a document
// made on a worker at its full size (statwindow::prepareboxdocument), taken by the shown box
// while empty, then each part put back by taking back its removal, the loop running between
// parts. The longest step of the window's thread (taking the document, one part) against the
// typed parts' longest part, and the whole time (the worker's and the parts') against theirs.
void fill_takenback(benchmark::State& state) {
    const std::string& text = bigboxtext();
    double longest = 0, worker = 0, total = 0, held = 0;
    for (auto _ : state) {
        const double before = residentmb();
        QElapsedTimer whole;
        whole.start();
        QPlainTextEdit box;
        box.setLineWrapMode(QPlainTextEdit::NoWrap);
        box.resize(377, 675);
        box.show();
        QCoreApplication::processEvents();
        const std::vector<std::size_t> ends = statwindow::boxpartends(text);
        QThread* window = QThread::currentThread();
        QTextDocument* made = nullptr;
        QElapsedTimer work;
        work.start();
        std::thread maker([&] { made = statwindow::prepareboxdocument(text, ends, window); });
        maker.join();
        worker += double(work.nsecsElapsed()) / 1e6;
        QElapsedTimer step;
        step.start();
        statwindow::takeboxdocument(&box, made);
        double ms = double(step.nsecsElapsed()) / 1e6;
        for (std::size_t k = 0; k < ends.size(); ++k) {
            step.restart();
            made->undo();
            ms = std::max(ms, double(step.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
        }
        made->setUndoRedoEnabled(false);
        made->setUndoRedoEnabled(true);
        longest = std::max(longest, ms);
        total += double(whole.nsecsElapsed()) / 1e6;
        held = std::max(held, residentmb() - before);
        if (made->blockCount() != 790001) state.SkipWithError("the parts did not all come back");
    }
    state.counters["longeststep_ms"] = longest;
    state.counters["worker_ms"] = worker / double(state.iterations());
    state.counters["total_ms"] = total / double(state.iterations());
    state.counters["heldafter_mb"] = held;
}
BENCHMARK(fill_takenback)->Unit(benchmark::kMillisecond)->Iterations(2);


// The one-call fill and the ways a big text goes into the shown box by parts, timed in CPU time of
// the thread that does the work (the window's, the worker's), since wall time wanders with the
// machine's load. The box has the program's scroll bars attached, as the window's data box has.
struct attachedbox {
    attachedbox(const attachedbox&) = delete;
    attachedbox& operator=(const attachedbox&) = delete;
    attachedbox() {
#if defined(__GLIBC__)
        // As the window sets it before it first reads data (refused by a checking heap).
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
        frame.resize(500, 700);
        box = new platform::TextBox(&frame);
        box->setGeometry(10, 10, 377, 675);
        horizontal = new platform::PictureBox(&frame, 10, 10);
        vertical = new platform::PictureBox(&frame, 10, 10);
        corner = new platform::PictureBox(&frame, 10, 10);
        controls::attachscrollbars(box, horizontal, vertical, corner);
        frame.show();
        QCoreApplication::processEvents();
    }
    // What follows every fill: the caret to the start, the box shown, the bars measured (the
    // longest line among them).
    void finish() {
        QTextCursor c = box->textCursor();
        c.movePosition(QTextCursor::Start);
        box->setTextCursor(c);
        box->ensureCursorVisible();
        QCoreApplication::processEvents();
        box->repaint();
        controls::updatescrollbars(box, horizontal, vertical);
    }
    QWidget frame;
    platform::TextBox* box = nullptr;
    platform::PictureBox *horizontal = nullptr, *vertical = nullptr, *corner = nullptr;
};

// CPU time of the calling thread, in ms since the last reading.
struct threadclock {
    timespec at{};
    threadclock() { clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at); }
    double lap() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        const double ms = double(now.tv_sec - at.tv_sec) * 1e3 + double(now.tv_nsec - at.tv_nsec) / 1e6;
        at = now;
        return ms;
    }
};

// The window's loop between parts, as the window runs it: a turn after every 25 ms of parts.
// With `quiet`, the box hears of the parts once a turn (as the window does it), else at each part.
struct turns {
    turns(QTextDocument* document, bool quiet) : layout(document->documentLayout()) {
        if (quiet) blocker.emplace(layout);
        since.start();
        step.start();
    }
    void tell() {
        if (!blocker) return;
        blocker->unblock();
        emit layout->documentSizeChanged(layout->documentSize());
        emit layout->update();
    }
    void afterpart() {
        if (since.elapsed() < 25) return;
        tell();
        longest = std::max(longest, double(step.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (blocker) blocker->reblock();
        since.restart();
        step.restart();
    }
    double end() {
        tell();
        blocker.reset();
        return std::max(longest, double(step.nsecsElapsed()) / 1e6);
    }
    QAbstractTextDocumentLayout* layout;
    std::optional<QSignalBlocker> blocker;
    QElapsedTimer since, step;
    double longest = 0;
};

// The reference: the whole text put into the box in one call. Its total is also its one step.
void fill_onecall(benchmark::State& state) {
    const std::string& text = bigboxtext();
    double total = 0, held = 0;
    for (auto _ : state) {
        const double before = residentmb();
        attachedbox a;
        threadclock window;
        a.box->setPlainText(QString::fromUtf8(text.data(), qsizetype(text.size())));
        a.finish();
        total += window.lap();
        held = std::max(held, residentmb() - before);
    }
    state.counters["cpu_total_ms"] = total / double(state.iterations());
    state.counters["heldafter_mb"] = held;
}
BENCHMARK(fill_onecall)->Unit(benchmark::kMillisecond)->Iterations(3);

// The parts typed in at the end of the box's own document, as the window does it where the heap
// grows big blocks in place. Arg: the box hears of the parts at each part (0) or once a turn (1).
void fill_typedbyturns(benchmark::State& state) {
    const std::string& text = bigboxtext();
    double total = 0, longest = 0, held = 0;
    for (auto _ : state) {
        const double before = residentmb();
        attachedbox a;
        threadclock window;
        QTextDocument* document = a.box->document();
        document->setUndoRedoEnabled(false);
        turns loop(document, state.range(0) != 0);
        QTextCursor end(document);
        std::size_t at = 0;
        for (const std::size_t stop : statwindow::boxpartends(text)) {
            end.movePosition(QTextCursor::End);
            end.insertText(QString::fromUtf8(text.data() + at, qsizetype(stop - at)));
            at = stop;
            loop.afterpart();
        }
        longest = std::max(longest, loop.end());
        document->setUndoRedoEnabled(true);
        a.finish();
        total += window.lap();
        held = std::max(held, residentmb() - before);
    }
    state.counters["cpu_total_ms"] = total / double(state.iterations());
    state.counters["longeststep_ms"] = longest;
    state.counters["heldafter_mb"] = held;
}
BENCHMARK(fill_typedbyturns)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);

// The parts put back by taking back their removal from a document made on a worker, as the window
// does it where the heap copies the blocks it grows: the worker's time, the window's, the total.
// Arg as above.
void fill_takenbackbyturns(benchmark::State& state) {
    const std::string& text = bigboxtext();
    double worker = 0, window = 0, longest = 0, held = 0;
    for (auto _ : state) {
        const double before = residentmb();
        attachedbox a;
        const std::vector<std::size_t> ends = statwindow::boxpartends(text);
        QThread* owner = QThread::currentThread();
        threadclock own;
        QTextDocument* made = nullptr;
        std::thread maker([&] {
            threadclock clock;
            made = statwindow::prepareboxdocument(text, ends, owner);
            worker += clock.lap();
        });
        maker.join();
        statwindow::takeboxdocument(a.box, made);
        turns loop(made, state.range(0) != 0);
        for (std::size_t k = 0; k < ends.size(); ++k) {
            made->undo();
            loop.afterpart();
        }
        longest = std::max(longest, loop.end());
        made->setUndoRedoEnabled(false);
        made->setModified(true);
        made->setUndoRedoEnabled(true);
        a.finish();
        window += own.lap();
        held = std::max(held, residentmb() - before);
        if (made->blockCount() != 790001) state.SkipWithError("the parts did not all come back");
    }
    const double n = double(state.iterations());
    state.counters["cpu_worker_ms"] = worker / n;
    state.counters["cpu_window_ms"] = window / n;
    state.counters["cpu_total_ms"] = (worker + window) / n;
    state.counters["longeststep_ms"] = longest;
    state.counters["heldafter_mb"] = held;
}
BENCHMARK(fill_takenbackbyturns)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);

// The whole text put into a document on a worker in one insert (with the box's font, options,
// margin and plain-text layout) and the shown box taking it full: the worker's time, the window's,
// and the window's one step of taking it (the box goes over every line as it takes a document).
// Arg 1: the worker also makes every line's layout record, which the box would otherwise make in
// that step.
void fill_wholedocument(benchmark::State& state) {
    const std::string& text = bigboxtext();
    double worker = 0, window = 0, taking = 0;
    for (auto _ : state) {
        attachedbox a;
        QThread* owner = QThread::currentThread();
        QTextDocument* held = a.box->document();
        QTextDocument* made = nullptr;
        std::thread maker([&] {
            threadclock clock;
            auto* document = new QTextDocument;
            document->setDefaultFont(held->defaultFont());
            document->setDefaultTextOption(held->defaultTextOption());
            document->setDocumentMargin(held->documentMargin());
            document->setDocumentLayout(new QPlainTextDocumentLayout(document));
            document->setUndoRedoEnabled(false);
            QTextCursor(document).insertText(QString::fromUtf8(text.data(), qsizetype(text.size())));
            document->setUndoRedoEnabled(true);
            if (state.range(0))
                for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) b.layout();
            document->moveToThread(owner);
            made = document;
            worker += clock.lap();
        });
        maker.join();
        threadclock own;
        QElapsedTimer step;
        step.start();
        made->setParent(a.box);
        a.box->setDocument(made);
        taking = std::max(taking, double(step.nsecsElapsed()) / 1e6);
        a.finish();
        window += own.lap();
    }
    const double n = double(state.iterations());
    state.counters["cpu_worker_ms"] = worker / n;
    state.counters["cpu_window_ms"] = window / n;
    state.counters["cpu_total_ms"] = (worker + window) / n;
    state.counters["longeststep_ms"] = taking;
}
BENCHMARK(fill_wholedocument)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

