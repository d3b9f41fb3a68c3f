// The statistics window: the teacher keeps a table of data as text, runs analyses and tests
// on it through the buttons of three panels (analyse, tests, edit) and sees each result as a
// chart or a report on the chart picture, which can be copied or stamped onto the board.
//
// The analyses themselves live above this module and are reached through statwindow::buttons
// (statport.h); they use the window's data, chart and report operations below by plain calls.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include "controls/dressing.h"
#include "controls/toolwindowkit.h"
#include "platform/widgets.h"
#include "statwindow/normality.h"
#include "statwindow/statcharts.h"
#include "statwindow/statdata.h"
#include "statwindow/statreport.h"

namespace statwindow {

// Where the parts of a big data text for the box end: after whole lines, each part at least
// 32 KB long.
std::vector<std::size_t> boxpartends(const std::string& text);
// The longest line of a data text in the box's characters, with the box's own line ends.
int longestboxline(const std::string& text);
// A document for the data text box with its arrays already at the size the text needs, made
// on a worker (see statform::filldatabox): it comes back empty and owned by `owner`, with one
// edit to take back per part, each of which puts that part in its place again.
QTextDocument* prepareboxdocument(const std::string& text, const std::vector<std::size_t>& ends, QThread* owner);
// The box takes such a document in the place of the one it holds, with that one's font, text
// options and margin and a plain text layout; the document it held goes. The document taken.
QTextDocument* takeboxdocument(QPlainTextEdit* box, QTextDocument* made);

// Inner size of the window at 96 dpi (caption bar included) and its parts.
inline constexpr int statwidth = 1094, statheight = 709;
inline constexpr int textdefaultclasses = 10;
// Buttons that run without parsing the data text first (two-digit keys).
inline constexpr const char* noparselist = "17 18 19 20 21 22 23 25 26 30 31 33 34 38 40 44 47 48 49 50 51 52 53";

class statform : public controls::toolwindow {
public:
    explicit statform(QWidget* parent = nullptr);
    ~statform() override;

    // Controls.
    std::array<platform::PictureBox*, 54> knop{};
    std::array<platform::Frame*, 3> knoppenframe{}; // 0 analyse, 1 tests, 2 edit
    platform::TextBox* statdata = nullptr;
    std::array<platform::PictureBox*, 3> scrollbar{}; // horizontal, vertical, corner
    platform::PictureBox* statana = nullptr;
    platform::PictureBox* legenda = nullptr;
    platform::PictureBox* closeabut = nullptr;
    std::array<platform::TextBox*, 6> kolom{};
    std::array<platform::TextBox*, 14> sdata{};
    platform::TextBox* lgrens = nullptr;
    platform::TextBox* klassen = nullptr;
    std::array<platform::Label*, 23> justalabel{};
    std::array<platform::PictureBox*, 3> kb{};

    // Form state.
    bool activated = false;
    bool kbfirst = true;
    QWidget* lastbox = nullptr;
    bool sample1stale = false, sample2stale = false;
    bool decimalcomma = false;
    bool datadirty = false;
    std::optional<bool> parsecache;
    // The last parse refused the text as more data than the window holds.
    bool datatoobig = false;
    bool insertcolmode = false, deletecolmode = false;
    bool insertwarned = false, deletewarned = false;
    bool columnedited = false;
    bool capdrag = false;
    double capx = 0, capy = 0;
    bool legenddrag = false;
    double legendx = 0, legendy = 0;
    // The parsed data, [column][row]; emptycell marks an empty cell.
    table statmatrix;
    // The six most recent five-number results, newest first.
    std::array<fivenumbers, 6> boxplotstack{};
    markupstate report;
    // The text of the legend box last shown.
    std::string legendtext;
    // The data text box is being filled by parts, or waits for the window to show to be
    // filled: its changes are no edits.
    bool fillingbox = false;
    // A big data text that waits for the window to show to go into the box.
    std::optional<std::string> boxwaiting;
    // How a data text too big for one call goes into the box: typed in by parts where the heap
    // grows big blocks in place, else put back by parts into a document made on a worker (see
    // filldatabox). The tests choose either way.
    enum class bigfill { asheapsuits, typed, prepared };
    bigfill bigfillway = bigfill::asheapsuits;
    // Parses counted (a cached answer is no parse).
    int parsecount = 0;
    // The data file of the last run holds the data as they stand (they were read from it, or
    // written to it since): the window's hide leaves it as it is.
    bool datakept = false;
    // The data file form of the data as they stand, made with their parse on the worker, so that
    // the hide (the program's end among them) only writes it; none when the data came from the
    // file or the decimal sign changed since.
    std::optional<std::string> fileform;

    // The window's operations.
    bool loadform();     // first opening; false when the screen is too small
    void activateform(); // each showing
    void closestatform();
    void clearchart();
    void setcalcbuttons();
    void setsepbuttons();
    // The buttons: a click goes through the one dispatch.
    void knopclick(int index);
    // Shows one panel (0 analyse, 1 tests, 2 edit), the data text editable only on the edit panel.
    void showpanel(int panel);

    // Data.
    // fromfile: the text is the one of the data file of the last run. The text goes to the worker
    // that reads it: a caller done with it moves it in.
    bool parsedata(std::optional<std::string> text, bool newset, bool fromfile = false);
    // The decimal sign of the data file form.
    void setdecimalcomma(bool comma);
    // Puts a text (LF line ends) into the data text box, the caret at its start; the box
    // reports the change unless the text is the one of the data already read.
    void filldatabox(std::string text, bool report = true);
    std::string datatocsv();
    void loadlaststatdata();
    // Copies the filled cells of up to three columns into table [slot][row]; the caller sizes
    // the slots (table.size()); the index of the last row copied, -1 when none.
    int getcolumns(table& values, int c1, std::optional<int> c2, std::optional<int> c3, bool anymode);

    // Editing aids.
    void statdatamousedown(int position);
    void statdatamouseup();
    void loadexample(int n);
    void scrollwheel(int bar, int step);

    // Reports and charts.
    std::optional<int> printreport(const std::string& text);
    void showlegend(const std::string& text);
    void regressionchart(const table& pairs, const regressionstats& stats);
    void normalchart(const table& cumtable, const normalstats& record);
    void fivenumberchart(const fivenumbers& record);
    void drawchart(const table& classtable, double lo, double hi, bool cumulative, bool relative,
                   const normalstats& stats);
    void stamp();

    // The text of a field with its blanks trimmed, and a field rewritten.
    static std::string fieldtext(const platform::TextBox* box);
    static void setfield(platform::TextBox* box, const std::string& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makecontrols();
    void makebuttons();
    void makefields();
    void makelabels();
    void readsettings();
    void savesettings();
    void kbclick();
    void fieldchange(platform::TextBox* box);
    void legendmouse(int what, double x, double y);
    void scrollbarmouse(int bar, int what, double x, double y);
    void scrollpoll();
    const controls::settingsfamily settings{"s."};
    bool loaded = false;
    // The press on a scroll bar: the bar held and the value last scrolled to; a timer follows
    // the bar's auto-repeat until it stops.
    QTimer* scrolltimer = nullptr;
    int heldbar = -1;
    double scrolllast = -1;
};

// True when the whole window fits on the screen.
bool windowfits();

// The one statistics window, made at its first showing.
inline controls::toolwindowslot<statform> statslot;
// The entry of the statistics window for its tool button.
controls::toolwindowentry statentry();

} // namespace statwindow
