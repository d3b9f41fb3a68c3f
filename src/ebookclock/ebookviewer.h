// The e-book viewer: the whole screen shows one page picture of a book at a time, with a bar of
// tool buttons along the top (books, chapters, pages, copy, print, fit mode, memos), the book's
// name and page in a caption line, and buttons for the on-screen keyboard, minimising and
// closing. Arrows at the edges, keys, fast swipes and the wheel turn and move pages; in copy
// mode a rectangle dragged on the page goes to the clipboard and the board's paste tool takes
// over. Yellow memos stick on pages and are kept in the book's "memo.txt". The viewer is made
// once and only hidden when it closes.
#pragma once
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QImage>

#include "controls/toolwindowkit.h"
#include "ebookclock/bookfiles.h"
#include "platform/form.h"
#include "platform/widgets.h"

class QPrinter;

namespace ebookclock {

// What the viewer asks of the main window; set and cleared as a whole by the main window.
struct ebookport {
    std::function<void()> pastetool; // after a copy: the board's cut-and-paste tool
    std::function<void()> nobooks;   // no book is left: the book button goes, the links list is rebuilt
    std::function<void()> minimise;  // the viewer was minimised: the main window follows and brings it back
};
inline ebookport ebookhost;

// Once per run: the packages of the e-book folder have been unpacked.
struct ebookrunstate {
    bool packagesdone = false;
};
inline ebookrunstate ebookrun;

// Seconds since midnight, read from the replaceable time source.
double secondsofday();

// The bounds of a page scaled to a fit mode: pixels in all and pixels a side.
inline constexpr double fittedpixels = 32.0 * 1024 * 1024;
inline constexpr int fittedside = 32767;

// Page sizes of the fit modes on a window of w x h with a bar of barheight: 0 natural, 1 the
// window's width, 2 the height below the bar, proportions kept. A fitted page of odd shape
// that would pass fittedpixels or fittedside is shrunk, proportions kept, to fit both.
QSize fittedsize(int mode, QSize picture, int w, int h, int barheight);

// The four controls of one memo on the page.
struct memoslot {
    platform::Frame* memoborder = nullptr;
    platform::PictureBox* memokop = nullptr;
    platform::PictureBox* memoweg = nullptr;
    platform::TextBox* memo = nullptr;
    // A memo read from the file: its line, and its place and text as first shown.
    std::string original;
    QPoint readat;
    std::string readtext;
};

// A memo is shown with at most memolength characters, a row of the memo list with at most
// memorowlength of its first line.
inline constexpr std::size_t memolength = 10000;
inline constexpr std::size_t memorowlength = 60;

// The message of a failed print of the e-book (the board's print has a text of its own). A
// language table made before the text was added (a school's own or an older one) lacks it, and
// the English text shows.
inline constexpr int textprintfailure = 471;
std::string printfailuretext();

class ebook : public platform::Form {
public:
    ebook();
    ~ebook() override;

    platform::Frame* butframe;
    std::array<platform::PictureBox*, 7> toolbut{};
    platform::PictureBox* kb;
    platform::PictureBox* minibut;
    platform::PictureBox* closebut;
    platform::Label* butframelabel;
    std::array<platform::PictureBox*, 2> sbut{};
    platform::PictureBox* blad;
    platform::PictureBox* selbox;
    std::map<int, memoslot> memos; // slots 1.. in use

    std::string currentbook;
    bool bookopen = false;
    std::string pageprefix = "page";
    std::vector<bookpage> pages; // in code order
    int pageindex = 0;
    std::vector<std::string> chapterpages;
    int widthmode = 0;
    bool copymode = false;
    int memopage = -1;
    std::string memobook; // the book whose memos are loaded
    std::string memoorder;
    std::vector<std::string> memosleft; // lines of the page's memos beyond the slots, kept as read
    int focusmemo = -1;
    bool kbfresh = false;
    bool activated = false;
    double dragx = 0, dragy = 0, swipex = 0;
    bool pagepressed = false;
    double downtime = 0, uptime = 0;
    QRect selection; // the rectangle dragged out in copy mode (page pixels), empty when none
    double grabx = 0, graby = 0;
    int barheight = 43;
    int stretchcount = 0; // pages stretched to a fit mode, for the speed test
    int memobeeps = 0;    // new memos refused because every slot was taken
    bool pageloaded = false;

    int last() const { return int(pages.size()) - 1; }
    std::string bookpath() const;

    void layout();
    void showing();
    void openbook();
    void showpage();
    void ebooktoolbar(int index);
    void bookchosen(const std::string& result);
    void chapterchosen(const std::string& result);
    void pagegroupchosen(const std::string& result);
    void printpage();
    // Prints the pages whose codes lie between from and to, each fitted and centred; false
    // when the printer failed.
    bool printpages(QPrinter& printer, int from, int to);
    void toolbutface(int index, bool on);
    void minimizeviewer();
    void closeviewer();
    void endcopymode();
    void bladkeydown(int keycode, int shift);
    void bladmousedown(int button, int shift, double x, double y);
    void bladmousemove(int button, int shift, double x, double y);
    void bladmouseup(int button, int shift, double x, double y);
    void movepage(int left, int top);
    void kbclick();
    void focusback();

    // Memos.
    void sizetemplates();
    void savememos(bool all);
    void loadpagememos();
    void memopopup();
    void memochosen(const std::string& result);
    void setzos(int j, bool front);
    void memotofront(int j);
    void removememo(int j);
    void loadmemo(int j);
    void placememo(int j, double x, double y, const std::string& text);
    void memokopmove(int j, double x, double y);
    std::string memotext(int j) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QImage work; // the picture being stretched, copied or printed
    void panelbuttons();
    void applytooltips();
};

inline controls::toolwindowslot<ebook> ebookslot;
controls::toolwindowentry ebookentry();

// The face of the memos' text: "Comic Sans MS" where it is installed, else Comic Neue, else
// Liberation Sans.
QString memofamily();

// Memo file text: the line of one memo and the merge of a page's lines into the file.
std::string memoline(int page, int x, int y, const std::string& text);
std::string mergememos(const std::string& oldtext, int page, const std::vector<std::string>& newlines);

} // namespace ebookclock
