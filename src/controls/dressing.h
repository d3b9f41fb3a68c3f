// The dressing of tool windows: a 28-pixel caption bar with the title and a close button,
// an optional maximise button, place bars, a 7-pixel resize frame, rounded corners with a
// one-pixel frame line; and the protocol every tool window follows when it loads, is
// activated, fades in and is dragged by its caption bar.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/form.h"
#include "platform/widgets.h"

namespace controls {

inline constexpr int captionheight = 28;
inline constexpr int captiontextcolour = 7483449;
inline constexpr int framecolour = 13417140;

// A tool window: the form with the controls the dressing relies on. `cap`, `closebut` and
// `transtimer` always exist; `maxbut`, `siz`/`sizb` and `plaats` only where a window asks
// for them (makemaxbutton, makesizeframe, makeplacebars) before its first dressing.
class toolwindow : public platform::Form {
public:
    explicit toolwindow(QWidget* parent = nullptr);

    platform::PictureBox* cap;
    platform::PictureBox* closebut;
    platform::PictureBox* maxbut = nullptr;
    platform::PictureBox* siz = nullptr;
    platform::PictureBox* sizb = nullptr;
    std::vector<platform::PictureBox*> plaats;
    platform::Timer* transtimer;

    void makemaxbutton();
    void makesizeframe();
    void makeplacebars();

    // The window's own close routine (the close button's click); hides by default.
    std::function<void()> closewindow;
    // Fade-in target and whether each step rounds half away from zero instead of down.
    int fadetarget = 230;
    bool roundedfade = false;
    // The activation guard of the protocol: the texts and dressing are redone once per showing.
    bool activationhandled = false;

    // One fade-in: opacity from 0 up to the target on 20 ms ticks.
    void startfade();
    void fadetick();

    // Whether dresswindow gave the window rounded corners (the frame line is then painted).
    bool roundedframe = false;
    int framediameter = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool dragging = false;
    // The point pressed, from the window's top left corner, while the caption bar drags it.
    double dragx = 0, dragy = 0;
};

void dresswindow(toolwindow* form, bool normal, bool rounded);
int cornerdiameter(int width, int height);
void roundregion(QWidget* object, int width, int height);
void roundcorners(QWidget* object, bool flag);
void defaultcharset(QWidget* form);
// Sizes in layout units; a null size takes the form's current one and is written back.
bool sizeform(QWidget* form, std::optional<double>& width, std::optional<double>& height);
void centerform(QWidget* form);
void settooltip(QWidget* control, const std::string& text);

// The steps of the protocol a tool window runs when it loads: layered and transparent,
// sized, coloured, dressed, centred. `colour` gives the window its standard colours.
void loadtoolwindow(toolwindow* form, double width, double height, const std::function<void()>& colour = {});

} // namespace controls
