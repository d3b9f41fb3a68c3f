// The program's own message window: every notice, warning and yes/no question. A light-blue,
// slightly transparent window centred on the screen with large centred text, an "OK" button or
// a "No"/"Yes" pair, and optionally a QR Code beside the text that a click enlarges to the
// screen height (for scanning with a telephone) and a second click shrinks again.
//
// Message markup: "/" starts a new line, "::" shows one "/"; "<big>" (first occurrence, any
// letter case) makes the whole message large; "<greek>" and "<normal>" switch the character
// set; any other tag is dropped; a "<" without a later ">" is shown as it stands.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "controls/windowport.h"
#include "platform/form.h"
#include "platform/widgets.h"

namespace controls {

struct messagestate {
    // The request, as showmessage writes it for the window to read while it loads:
    // kind, "/", the message text, character 0, the QR text.
    std::string msgrequest;
    // The answer: true for the second button ("Yes"), false otherwise.
    bool msganswer = false;
};
inline messagestate msg;

// Shows the message modally and returns the answer: kind 0 one "OK" button, 1 "No" and "Yes",
// any other kind no button (Esc, Enter or Space close it). True only for "Yes".
// Once the system has asked for the end, a message closes itself after a few seconds as its
// "OK" (or "No") would.
bool showmessage(const std::string& text, int kind = 0, const std::string& qrtext = "");

// Closes every message that shows, each as its "OK" (or "No") would.
void closemessages();

class msgform : public platform::Form {
public:
    msgform();

    platform::PictureBox* but[2];
    platform::PictureBox* qrpic;
    platform::Surface picture; // the window's kept drawing (background and text)

    // Draws the QR matrix into qrpic, as large as fits in size x size pixels.
    void drawqr(int size);

    // What the window read from the request, and its measures (read by the tests).
    int kind = 0;
    std::string message;
    std::string matrix;
    double fontsize = 16;
    int textwidth = 0; // T, the width of the text area
    bool enlarged = false;

    // Event handlers.
    void formload();
    void formactivate();
    void formkeypress(int& keyascii);
    void formmousedown(int button, int shift, double x, double y);
    void formmousemove(int button, int shift, double x, double y);
    void formmouseup(int button, int shift, double x, double y);
    void butmousedown(int index);
    void butmouseup(int index);
    void butclick(int index);
    void qrpicclick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void answer(bool second);
    int savedqrx = 0, savedqry = 0;
    QRect savedgeometry;
    bool draggingwindow = false;
    double dragx = 0, dragy = 0; // the point pressed, from the window's top left corner
};

// Margins of the window in pixels (the place of the first button).
inline constexpr int msgmarginx = 8;
inline constexpr int msgmarginy = 8;
inline constexpr int msgbackcolour = 16763080; // RGB(200, 200, 255)

// Message markup helpers: the text with every tag removed (the first "<" and the first ">"
// after it, with everything between, again and again), and the lines of a message as shown
// ("/" breaks the line, "::" shows "/").
std::string removetags(std::string text);
std::vector<std::string> messagelines(const std::string& text);

} // namespace controls
