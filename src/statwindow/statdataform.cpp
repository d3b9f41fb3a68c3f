// The data of the statistics window: parsing its data text into the matrix, the data file
// text, the data of the previous run, the columns an analysis takes, and the aids for editing
// the text (column insert and delete at a click, the scroll bars, the example data).
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextDocumentLayout>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTextCursor>
#include <QThread>

#include "controls/scrollbars.h"
#include "controls/textscroll.h"
#include "services/fatal.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/langtext.h"
#include "services/lifecycle.h"
#include "services/longwork.h"
#include "services/textutil.h"
#include "services/windowhelpers.h"
#include "statwindow/statform.h"

namespace statwindow {

namespace {
// A text box's document keeps its text, its pieces and its lines in arrays that double as they
// fill: each doubling moves the whole array, so a part that crosses one costs as much as all
// the parts before it (over half a second near 790,000 lines, the window's loop waiting). Blocks
// from this size up get a mapping of their own, which grows by remapping its pages rather than
// copying them (the heap's default copies blocks up to 32 MB). Set once, before the window first
// reads data: a big block freed into the heap before it (the data file's text, its parse) would
// be handed out again there and copied at each doubling. True when the heap took the setting.
bool growbigblocksinplace() {
#if defined(__GLIBC__)
    static const bool set = [] { return mallopt(M_MMAP_THRESHOLD, 4 << 20) == 1; }();
    return set;
#else
    return false;
#endif
}

// How long the window's thread works on parts of a big data text before its loop runs again.
constexpr qint64 partms = 25;
} // namespace

std::vector<std::size_t> boxpartends(const std::string& text) {
    constexpr std::size_t partbytes = std::size_t(1) << 15;
    std::vector<std::size_t> ends;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t stop = std::min(at + partbytes, text.size());
        if (stop < text.size()) {
            const std::size_t lineend = text.find('\n', stop);
            stop = lineend == std::string::npos ? text.size() : lineend + 1;
        }
        ends.push_back(stop);
        at = stop;
    }
    return ends;
}

int longestboxline(const std::string& text) {
    // Characters as the box counts them: one for each byte that starts a UTF-8 sequence. A line
    // ends where the box starts a new one: LF, CR, U+2029 and the frame marks U+FDD0 and U+FDD1.
    int longest = 0, length = 0;
    const unsigned char* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = begin + text.size();
    for (const unsigned char* c = begin; c < end; ++c) {
        const bool lineend = *c == '\n' || *c == '\r' ||
                             (end - c >= 3 && ((c[0] == 0xE2 && c[1] == 0x80 && c[2] == 0xA9) ||
                                               (c[0] == 0xEF && c[1] == 0xB7 && (c[2] == 0x90 || c[2] == 0x91))));
        if (lineend) {
            longest = std::max(longest, length);
            length = 0;
            if (*c >= 0x80) c += 2;
        } else if ((*c & 0xC0) != 0x80) {
            ++length;
        }
    }
    return std::max(longest, length);
}

// The text goes in, and comes out again by parts as edits to take back, the last part first.
// Each take-back on the window's thread then puts one part in its place again, from the text the
// document already holds and into the room its arrays already have: no array grows there.
QTextDocument* prepareboxdocument(const std::string& text, const std::vector<std::size_t>& ends, QThread* owner) {
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document.get());
    std::vector<int> at{0};
    std::size_t from = 0;
    for (const std::size_t stop : ends) {
        cursor.insertText(QString::fromUtf8(text.data() + from, qsizetype(stop - from)));
        at.push_back(cursor.position());
        from = stop;
    }
    document->setUndoRedoEnabled(true);
    for (std::size_t k = ends.size(); k > 0; --k) {
        cursor.setPosition(at[k - 1]);
        cursor.setPosition(at[k], QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    document->moveToThread(owner);
    return document.release();
}

QTextDocument* takeboxdocument(QPlainTextEdit* box, QTextDocument* made) {
    QTextDocument* held = box->document();
    made->setDefaultFont(held->defaultFont());
    made->setDefaultTextOption(held->defaultTextOption());
    made->setDocumentMargin(held->documentMargin());
    made->setDocumentLayout(new QPlainTextDocumentLayout(made));
    made->setParent(box);
    // The box's first document is its control's own, which frees it as the box takes another;
    // one made for an earlier fill goes here.
    const bool earlier = held->parent() == box;
    box->setDocument(made);
    if (earlier) delete held;
    return made;
}

namespace {

// The text box holds LF line ends: the CRs go, in place.
void boxform(std::string& text) {
    char* const begin = text.data();
    char* const end = begin + text.size();
    char* to = static_cast<char*>(std::memchr(begin, '\r', text.size()));
    if (!to) return;
    for (const char* from = to; from < end;) {
        const char* const next = static_cast<const char*>(std::memchr(from + 1, '\r', std::size_t(end - from - 1)));
        const char* const stop = next ? next : end;
        std::memmove(to, from + 1, std::size_t(stop - from - 1));
        to += stop - from - 1;
        from = stop;
    }
    text.resize(std::size_t(to - begin));
}
} // namespace

bool statform::parsedata(std::optional<std::string> text, bool newset, bool fromfile) {
    if (!text && (!datadirty || fillingbox)) return parsecache.value_or(false);
    services::showbusy(true);
    ++parsecount;
    // The text is read on a worker while the window keeps answering; the worker reads a text of
    // its own, so that nothing the loop runs meanwhile reaches what it reads. A big text is moved
    // there, not copied, and let go there: a copy of it alone would keep the window's thread
    // from its loop.
    parsedtext parsed;
    bool result = false;
    try {
        // Data other than the file's own are written to it at the hide: their file form is made
        // in the same pass.
        const std::optional<bool> form = fromfile ? std::nullopt : std::optional<bool>(decimalcomma);
        result = services::waitforwork([source = text ? std::move(*text) : statdata->text(), &parsed, form]() mutable {
            const bool found = readdatatext(source, parsed, form);
            std::string().swap(source);
            if (found) boxform(parsed.aligned);
            return found;
        });
    } catch (const std::bad_alloc&) {
        parsed = parsedtext{};
        parsed.toobig = true;
    }
    if (parsed.toobig) {
        // More data than the window can hold: the data and the fields stay as they were; a
        // typed text stays in the box to be cut down, and is not read again until it is edited.
        services::showmessage(0, services::langtext(252));
        if (!text) {
            datatoobig = true;
            parsecache = false;
            datadirty = false;
        }
        return false;
    }
    datatoobig = false;
    if (result) {
        // The data and the answer stand before the text box fills in parts: whatever asks for
        // the data meanwhile (the window's end among them) gets the whole new data set.
        statmatrix = std::move(parsed.matrix);
        fileform = std::move(parsed.filetext);
        datakept = fromfile;
        parsecache = true;
        datadirty = false;
        filldatabox(std::move(parsed.aligned));
    }
    if (newset) {
        for (auto* k : kolom) setfield(k, "");
        for (int i = 0; i <= 12; ++i)
            if (i != 4) setfield(sdata[std::size_t(i)], "");
        setfield(lgrens, "");
    } else {
        sample1stale = sample2stale = true;
        setcalcbuttons();
    }
    parsecache = result;
    datadirty = false;
    if (!result) {
        // No data: the hide writes the file empty.
        datakept = false;
        fileform.reset();
    }
    if (!result && !statdata->text().empty()) {
        services::refilltextbox(statdata, "");
        datadirty = false;
    }
    return result;
}

void statform::filldatabox(std::string text, bool report) {
    // Up to this size the box takes its text in one call within a frame.
    constexpr std::size_t wholebytes = std::size_t(1) << 18;
    boxwaiting.reset();
    if (text.size() <= wholebytes || !services::onwindowthread()) {
        services::refilltextbox(statdata, text);
        return;
    }
    // A box that has not had its size yet (a window not yet shown) lays out every line it holds
    // when the size comes, in one call: a big text waits for the window to show, and goes into
    // the box by parts then, before the window maps. Its data stand meanwhile.
    if (statdata->testAttribute(Qt::WA_PendingResizeEvent) ||
        statdata->viewport()->testAttribute(Qt::WA_PendingResizeEvent)) {
        fillingbox = true;
        statdata->clear();
        boxwaiting = std::move(text);
        return;
    }
    // A big text goes in by parts of whole lines, the window's loop running between parts:
    // it repaints and answers, the teacher's input waits as behind any work, and an end signal
    // is taken at once. The box reports one change, as a single fill does.
    fillingbox = true;
    const bool inplace = growbigblocksinplace();
    const std::vector<std::size_t> ends = boxpartends(text);
    // The scroll bars get the longest line counted here, on a worker, rather than going over
    // every line of the box on the window's thread at its first paint.
    const int longest = services::waitforwork([&text] { return longestboxline(text); });
    QTextDocument* document = statdata->document();
    const bool undo = document->isUndoRedoEnabled();
    QElapsedTimer since;
    // The box hears of the parts once a turn of the loop, not after each part: at each notice it
    // measures its scroll range again, laying out its last screenful of lines, which after every
    // part cost a quarter of the whole fill; between turns nothing is shown anyway. A notice
    // stays unheard by nothing: the last one follows the last part.
    QAbstractTextDocumentLayout* layout = nullptr;
    std::optional<QSignalBlocker> quiet;
    auto hush = [&layout, &quiet](QTextDocument* filled) {
        layout = filled->documentLayout();
        quiet.emplace(layout);
    };
    auto tell = [&layout, &quiet] {
        quiet->unblock();
        emit layout->documentSizeChanged(layout->documentSize());
        emit layout->update();
    };
    auto breathe = [&since, &tell, &quiet] {
        if (since.elapsed() >= partms) {
            tell();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            quiet->reblock();
            since.restart();
        }
    };
    if (bigfillway == bigfill::typed || (bigfillway == bigfill::asheapsuits && inplace)) {
        // Where the heap grows big blocks by remapping them, the parts are typed in at the end.
        document->setUndoRedoEnabled(false);
        statdata->clear();
        hush(document);
        QTextCursor end(document);
        std::size_t at = 0;
        since.start();
        for (const std::size_t stop : ends) {
            end.movePosition(QTextCursor::End);
            end.insertText(QString::fromUtf8(text.data() + at, qsizetype(stop - at)));
            at = stop;
            breathe();
        }
    } else {
        // Elsewhere (a heap that copies a block each time it grows, as a checking heap does) a
        // part that crosses a doubling of the document's arrays would copy them whole and hold
        // the window: the document is made on a worker at its full size and the box takes it
        // empty; each part is then put back by taking back its removal. The text waits unchanged
        // in this call while the worker reads it.
        statdata->clear();
        QThread* owner = QThread::currentThread();
        document = takeboxdocument(statdata, services::waitforwork([&text, &ends, owner] {
            return prepareboxdocument(text, ends, owner);
        }));
        hush(document);
        since.start();
        for (std::size_t k = 0; k < ends.size(); ++k) {
            document->undo();
            breathe();
        }
        // The fill is no edit to take back: the take-backs leave nothing to redo either.
        document->setUndoRedoEnabled(false);
        document->setModified(true);
    }
    tell();
    controls::knownlongestline(statdata, longest);
    document->setUndoRedoEnabled(undo);
    fillingbox = false;
    QTextCursor c = statdata->textCursor();
    c.movePosition(QTextCursor::Start);
    statdata->setTextCursor(c);
    statdata->ensureCursorVisible();
    if (report && statdata->change) statdata->change();
}

std::string statform::datatocsv() {
    if (!parsedata(std::nullopt, false)) return "";
    if (fileform) return *fileform;
    // Made on a worker from a copy of its own.
    return services::waitforwork([matrix = statmatrix, comma = decimalcomma] { return matrixtocsv(matrix, comma); });
}

void statform::setdecimalcomma(bool comma) {
    if (comma == decimalcomma) return;
    decimalcomma = comma;
    // The file takes the data with the new sign at the hide.
    fileform.reset();
    datakept = false;
}

void statform::loadlaststatdata() {
    growbigblocksinplace();
    if (services::folders.datafolder.empty()) return; // no data folder chosen: no data of a last run
    // Read on a worker, the window answering; a failure of the disk is told after the read.
    const std::string path = services::folders.datafolder + "/laststatdata.txt";
    int err = 0;
    std::string text =
        services::waitforwork([&path, &err] { return services::decodefiletext(services::readfile(path, true, &err)); });
    if (err && err != services::errnofile) services::diskfailure();
    parsedata(std::move(text), true, true);
}

int statform::getcolumns(table& values, int c1, std::optional<int> c2, std::optional<int> c3, bool anymode) {
    const std::size_t k = std::max<std::size_t>(values.size(), 1);
    values.assign(k, {});
    services::showbusy(true);
    auto column = [this](std::optional<int> c) -> const std::vector<double>* {
        if (!c || *c < 0 || std::size_t(*c) >= statmatrix.size()) return nullptr;
        return &statmatrix[std::size_t(*c)];
    };
    const std::vector<double>* a = column(c1);
    const std::vector<double>* b = column(c2);
    const std::vector<double>* c = column(c3);
    // A column the matrix does not have: no row qualifies.
    if (!a || (c2 && !b) || (c3 && !c)) return -1;
    auto filled = [](const std::vector<double>* col, std::size_t r) {
        return col && r < col->size() && (*col)[r] < emptycell;
    };
    // A big data set's rows take longer than a frame: they are gone through on a worker, the
    // window answering meanwhile and the teacher's input held, so that the matrix stays as it is.
    return services::waitforwork([&values, a, b, c, k, anymode, &filled] {
        int count = -1;
        for (std::size_t r = 0; r < a->size(); ++r) {
            bool take = filled(a, r);
            if (b) take = anymode ? take || filled(b, r) : take && filled(b, r);
            if (c) take = anymode ? take || filled(c, r) : take && filled(c, r);
            if (!take) continue;
            ++count;
            const std::vector<double>* cols[3] = {a, b, c};
            for (std::size_t s = 0; s < std::min<std::size_t>(k, 3); ++s) {
                double v = 0;
                if (cols[s] && filled(cols[s], r)) v = (*cols[s])[r];
                values[s].push_back(v);
            }
            for (std::size_t s = 3; s < k; ++s) values[s].push_back(0);
        }
        return count;
    });
}

void statform::statdatamousedown(int position) {
    if (!insertcolmode && !deletecolmode) return;
    // The click is read in the text as the teacher sees it; an edited text is parsed first (as
    // the same data set), so typed edits survive and the rows match the clicked text.
    const columnclick at = columnat(statdata->text(), position);
    if (insertcolmode && at.insertat == 0) {
        services::showmessage(0, services::langtext(336));
        return;
    }
    if (deletecolmode && at.deletecolumn == 0) {
        services::showmessage(0, services::langtext(337));
        return;
    }
    if (!parsedata(std::nullopt, false)) return;
    services::showbusy(true);
    std::string text =
        insertcolmode ? insertcolumntext(statmatrix, at.insertat) : deletecolumntext(statmatrix, at.deletecolumn);
    parsedata(std::move(text), false);
    columnedited = true;
}

void statform::statdatamouseup() {
    if (!columnedited) return;
    columnedited = false;
    QTextCursor c = statdata->textCursor();
    c.setPosition(0);
    statdata->setTextCursor(c);
}

void statform::loadexample(int n) {
    if (n != 0 && n != 1) return;
    std::string question = services::langtext(n == 0 ? 353 : 355) + "//" + services::langtext(354);
    if (parsedata(std::nullopt, false)) question += "/(" + services::langtext(356) + ")";
    if (!services::showmessage(1, question)) return;
    QFile file(QString(":/data/statexample%1.txt").arg(n + 1));
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    std::string text = services::latin1252toutf8(std::string(bytes.constData(), std::size_t(bytes.size())));
    text = services::replacetext(text, "/", "\r\n");
    parsedata(std::move(text), true);
    const char* set1[7] = {"6", "7", "3", "", "13", "", "5"};
    const char* set2[7] = {"1", "2", "1", "2", "1", "3", "5"};
    const char** preset = n == 0 ? set1 : set2;
    for (int i = 0; i < 6; ++i) setfield(kolom[std::size_t(i)], preset[i]);
    setfield(sdata[4], preset[6]);
}

void statform::scrollwheel(int bar, int step) {
    platform::PictureBox* b = scrollbar[std::size_t(bar)];
    controls::drawscrollbar(b, controls::scrollbarvalue(b) - 10 * step, std::nullopt, std::nullopt);
    controls::scrollfrombars(statdata, scrollbar[0], scrollbar[1]);
}

// what: 0 press, 1 move with a button held, 2 release, 3 move without a button (or a wheel
// step when x is -32768).
void statform::scrollbarmouse(int bar, int what, double x, double y) {
    platform::PictureBox* b = scrollbar[std::size_t(bar)];
    if (x == -32768 && what != 0 && what != 2) {
        scrollwheel(bar, int(y));
        return;
    }
    switch (what) {
    case 0:
        controls::scrollbardown(b, x, y);
        controls::scrollfrombars(statdata, scrollbar[0], scrollbar[1]);
        heldbar = bar;
        scrolllast = controls::scrollbarvalue(b);
        // The auto-repeat of an end arrow runs on its own timer; the text follows it here
        // until it stops, without holding up the window.
        if (!scrolltimer) {
            scrolltimer = new QTimer(this);
            scrolltimer->setInterval(20);
            connect(scrolltimer, &QTimer::timeout, this, [this] { scrollpoll(); });
        }
        if (controls::scrollbarbusy()) scrolltimer->start();
        break;
    case 1:
        controls::scrollbarmove(b, x, y);
        controls::scrollfrombars(statdata, scrollbar[0], scrollbar[1]);
        break;
    case 2:
        controls::scrollbarup(b);
        controls::scrollfrombars(statdata, scrollbar[0], scrollbar[1]);
        if (scrolltimer) scrolltimer->stop();
        heldbar = -1;
        break;
    default: break;
    }
}

void statform::scrollpoll() {
    if (heldbar < 0) {
        scrolltimer->stop();
        return;
    }
    const double v = controls::scrollbarvalue(scrollbar[std::size_t(heldbar)]);
    if (v != scrolllast) {
        scrolllast = v;
        controls::scrollfrombars(statdata, scrollbar[0], scrollbar[1]);
    }
    if (!controls::scrollbarbusy()) scrolltimer->stop();
}

} // namespace statwindow
