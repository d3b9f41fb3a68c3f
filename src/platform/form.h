// Top-level windows of the program: borderless, with an opacity for fading, a region for
// rounded corners, hidden instead of closed, and shown modal through a local event loop.
#pragma once
#include <functional>
#include <string>

#include <QRegion>
#include <QWidget>

#include "platform/widgets.h"

class QEventLoop;

namespace platform {

class Form : public QWidget, public controlstate {
public:
    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    // The caption is only a mailbox: a caller puts a title here for the dressing to take.
    std::string caption;

    // Opacity 0..255 (the layered window's alpha).
    void setalpha(int alpha);
    int alpha() const { return currentalpha; }
    // A window region in pixels; an empty region removes it.
    void setregion(const QRegion& region);

    // Shows the window modal over `owner` (nullptr: the window it belongs to, see
    // platform/windowroles.h) and returns when it is hidden.
    void showmodal(QWidget* owner = nullptr);
    bool ismodal() const { return modalloop != nullptr; }

    // Event hooks of the window: load runs once, before the first showing.
    std::function<void()> load;
    std::function<void()> activate;
    std::function<void()> unload;
    std::function<bool()> queryunload; // false keeps the window
    mousehandler mousedown, mousemove, mouseup;
    // Where on the screen the mouse event being handled happened. A handler that moves the window
    // goes by it: the position inside the window was measured by the window system against where
    // the window stood when the event was made, which a move taken before it has changed.
    QPointF eventscreen;
    std::function<void(int& keycode, int shift)> keydown;
    std::function<void(int& keyascii)> keypress;
    // Takes over what is being typed into the window's box that has the focus, as leaving the
    // box would. Picture buttons and labels never take the focus, so they call it when pressed,
    // before they act: a value typed and then touched is the value the button works on.
    std::function<void()> commitinput;

    // Runs `load` if it has not run yet.
    void ensureloaded();
    bool loaded() const { return wasloaded; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int currentalpha = 255;
    bool wasloaded = false;
    QEventLoop* modalloop = nullptr;
};

// Runs the commitinput of the window a control lies in (nothing when it has none).
void commitwindowinput(QWidget* control);

// Keyboard codes as the handlers receive them (the key codes of the old toolkit).
int keycodeof(int qtkey);

} // namespace platform
