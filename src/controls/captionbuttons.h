// Painters of the window furniture: close, maximise, minimise and glyph buttons of caption
// bars, triangular arrow buttons cut to their shape, the resize frame with its grip, and the
// two place bars of windows that stamp their picture onto the board.
#pragma once
#include <functional>
#include <vector>

#include <QRegion>

#include "platform/widgets.h"

namespace controls {

inline constexpr int captioncolour = 13417140;   // RGB(180, 186, 204)
inline constexpr int highlightcolour = 15129818; // RGB(218, 220, 230)
inline constexpr int pressedclosecolour = 255;
inline constexpr int arrowcolour = 7483449;    // RGB(57, 48, 114)
inline constexpr int arrowhighlight = 3407616; // RGB(0, 255, 51)

void drawclosebutton(platform::PictureBox* pic, bool pressed, int backcolour);
void drawmaxbutton(platform::PictureBox* pic, bool maximised, bool highlighted);
void drawminbutton(platform::PictureBox* pic, bool highlighted);
void drawglyphbutton(platform::PictureBox* pic, bool highlighted, int glyph);
void arrowbutton(platform::PictureBox* pic, int direction, bool highlighted);

// The 12-point outline of the resize frame of a form of inner size sw x sh (even-odd fill):
// the 7-pixel border all round and the 34 x 34 block inside it at the bottom right.
QRegion sizeframeregion(int sw, int sh);
void sizeframe(QWidget* form, platform::PictureBox* siz, platform::PictureBox* sizb);

// The place-bar stamps of the icon store, 26 x 88 pixels: 0 normal, 1 pressed.
inline std::function<const platform::Surface&(int pressed)> placebaricon;

// Place bars: element 1 is made when missing; both run down the inner edges below the caption.
void layoutplacebuttons(QWidget* form, std::vector<platform::PictureBox*>& plaats, bool normal);
void drawplacebuttons(std::vector<platform::PictureBox*>& plaats, bool pressed);

} // namespace controls
