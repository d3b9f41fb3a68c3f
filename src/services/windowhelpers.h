// Small helpers around windows: pointer shapes, showing and hiding the pointer, modal
// showing, focus, text-box conveniences, the school-bell trigger and the fonts of controls.
#pragma once
#include <functional>
#include <string>

#include "services/windowport.h"

class QWidget;
class QPlainTextEdit;

namespace platform {
class Form;
class Surface;
} // namespace platform

namespace services {

// Pointer shapes by the toolkit's numbers (1 arrow, 2 cross, 3 I-beam, 5 size all,
// 6 NE-SW, 7 N-S, 8 NW-SE, 9 W-E, 99 the object's own picture).
void setpointer(QWidget* object, int shape);
inline void pointerarrow(QWidget* o) { setpointer(o, 1); }
inline void pointercross(QWidget* o) { setpointer(o, 2); }
inline void pointeribeam(QWidget* o) { setpointer(o, 3); }
inline void pointersize(QWidget* o) { setpointer(o, 5); }
inline void pointersizenesw(QWidget* o) { setpointer(o, 6); }
inline void pointersizens(QWidget* o) { setpointer(o, 7); }
inline void pointersizenwse(QWidget* o) { setpointer(o, 8); }
inline void pointersizewe(QWidget* o) { setpointer(o, 9); }
inline void pointercustom(QWidget* o) { setpointer(o, 99); }
int pointershape(const QWidget* object);

// Shows or hides the mouse pointer over every window of the program, whatever was before.
void setcursorshown(bool show);
bool cursorshown();
// A full-screen window covers the desktop's panels; nothing to do on this desktop.
void showtaskbar(bool show);

// Shows the window modal over the active window and gives the focus back afterwards.
void showmodal(platform::Form* form);
void safefocus(QWidget* control);
bool formloaded(const std::string& name);

// Long work on the window's thread calls this between its steps, each well under a second: it
// runs no event handler, but an end signal that came and that no loop has taken yet is taken
// here, the program's orderly end run at once (process::endstep), which does not come back.
void keepresponsive();

void refilltextbox(QPlainTextEdit* textbox, const std::string& text);
void selectallkey(int& keyascii, QPlainTextEdit* textbox);
int selectionstart(const QPlainTextEdit* textbox);

inline float lastring = -1000;
void ringbell();
void ringbellat(float secondsofday); // the same, at a given time of day

void setpencolor(int colour);

// Fonts of controls and pictures.
void copyfont(const platform::Surface& source, platform::Surface& target);
void copyfont(const QWidget* source, QWidget* target);
void copyfont(const QWidget* source, platform::Surface& target);
void setfontstyle(platform::Surface& target, int style); // bits: 1 bold, 2 italic, 4 underline
void setfontstyle(QWidget* target, int style);

// Places and sizes in pixels (every container measures in pixels here).
int pixelwidth(const QWidget* c);
int pixelheight(const QWidget* c);
int pixelleft(const QWidget* c);
int pixeltop(const QWidget* c);
void setpixelwidth(QWidget* c, double v);
void setpixelheight(QWidget* c, double v);
void setpixelleft(QWidget* c, double v);
void setpixeltop(QWidget* c, double v);

} // namespace services
