// The language chooser: asks once, in all built-in languages at once, which language the
// program speaks. Its result is langindex and the "lang" setting; closing it without a
// choice leaves langindex as the caller set it.
#pragma once
#include "controls/dressing.h"
#include "platform/widgets.h"

namespace mainwindow {

class getlang : public controls::toolwindow {
public:
    getlang();
    platform::Label* justalabel;
    platform::ListBox* llist;
    platform::PictureBox* okbutton;

    void okclick();
    // The row the user picked in the list; -1 while none is.
    int chosenrow() const;
    void cancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The names shown in the list, by language index.
const char* languagelistname(int index);

} // namespace mainwindow
