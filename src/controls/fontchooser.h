// The font chooser: a large-print tool window that edits the font of one object. The caller
// puts the object's font surface into `fonttarget` and shows `fontsform()` modal; the window
// copies that font into a wide sample line, lets the user pick face, style, character set and
// size from four popup lists, and copies the sample's font back only when the user applies.
#pragma once
#include <array>
#include <string>

#include "controls/dressing.h"
#include "platform/widgets.h"

namespace controls {

struct fontchoicestate {
    // The object whose font is edited; read when the window shows, written only on apply.
    platform::Surface* fonttarget = nullptr;
    // The target's character set, where the caller keeps one (read and written with the font).
    int* fonttargetcharset = nullptr;
};
inline fontchoicestate fontchoice;

// The sizes offered, in points.
inline constexpr std::array<int, 16> fontsizes{8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
// Of the offered sizes, the one nearest to `size`; on equal distance the smaller.
int nearestfontsize(double size);

class fontchooser : public toolwindow {
public:
    fontchooser();

    QWidget* toolframe;
    QWidget* fontbox;
    platform::PictureBox* papier;
    std::array<platform::PictureBox*, 6> but{}; // 1 apply, 2 face, 3 style, 4 set, 5 size
    std::string sampletext;
    std::string charsetcodes;
    int samplecharset = 1;
    bool activated = false;

    void activation();
    void changefont(const std::string& action);
    void syncfontlists();
    void closefontchooser(bool apply);
    void butclick(int index);
    // Moves the sample to a new left edge, kept inside the sample box.
    void movesample(int left);
    // Which of the probed character sets a face supports: their names and codes.
    static void charsetlist(const std::string& face, std::string& names, std::string& codes);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool sampledrag = false;
    double sampledragx = 0;
    void drawsample();
};

// The one font chooser window, made on first use.
fontchooser& fontsform();

} // namespace controls
