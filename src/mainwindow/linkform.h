// The setup window: the school name, the bell timetable, the boards server, the board
// measures, the user links of the links menu, the language, four switches (school bell,
// start-up screen, pencil pointer, generic) and which e-books are shown. Loaded once and
// only hidden when closed, so unapplied edits stay for the next opening in the same run.
#pragma once
#include <array>
#include <functional>
#include <string>

#include "controls/dressing.h"
#include "platform/widgets.h"

namespace mainwindow {

class geoform;

// The most characters a one-line box of the setup window holds (school name, timetable,
// server, application, board measures).
inline constexpr int maxboxlength = 255;

class linkform : public controls::toolwindow {
public:
    linkform();

    QWidget* toolframe;
    platform::TextBox* linktextbox;
    std::array<platform::TextBox*, 8> linkdata{};  // 2..7 are used
    std::array<platform::Label*, 12> justalabel{}; // 4..11 are used
    std::array<platform::PictureBox*, 9> but{};
    std::array<platform::PictureBox*, 3> scrollbar{};
    platform::PictureBox* kb;

    QWidget* lastbox;
    std::string shownbooks, hiddenbooks, shownatload;
    bool boxesfilled = false;
    bool setupopen = false;
    bool kbfirstpress = true;

    // What the main window does with an applied setup: its caption, the paper, the panel.
    std::function<void()> applytomain;
    // The main window's switches that live on it.
    bool* nosplash = nullptr;
    bool* pencilpointer = nullptr;
    bool* booksshown = nullptr;
    // Whether a folder of the e-book folder is a book (given by the e-book viewer).
    std::function<bool(const std::string& folder)> isbook;
    // The message window (replaceable in tests).
    std::function<bool(const std::string& text, int kind)> message;

    // Each showing: texts, language list, first filling of the boxes, fade-in.
    void opening();
    void scanbooks();
    void fillbookpopup();
    void butclick(int index);
    void kbclick();
    void checkmeasures();
    void closesetup(bool apply);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadonce();
};

// Whether a folder of the e-book folder is a book; the e-book viewer provides it. Without it
// the setup window lists no books.
inline std::function<bool(const std::string& folder)> isbookhook;

// Registers the setup window and the links menu's opener with the control panel.
void installlinkform(geoform* main);
// The setup window once it was opened in this run (nullptr before).
linkform* setupform();

} // namespace mainwindow
