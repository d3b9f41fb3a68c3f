// The file chooser: a large-print tool window for picking a file to load, naming a file to
// save or picking a file to delete. The current folder shows as a large bar; a click on the
// bar opens the popup list "filesel" with the parent folder, the sub-folders and the files the
// caller accepts. The file name box and the keyboard button show only when saving. Each
// caller passes an id under which the chooser remembers its last folder (setting
// id + ".basefolder").
#pragma once
#include <string>

#include <QLineEdit>

#include "controls/dressing.h"
#include "controls/toolwindowkit.h"
#include "platform/widgets.h"

namespace controls {

// True when the name's extension (the text after its last ".", the whole name without one)
// is one of the "|"-separated extensions, without regard to case; "" accepts every name.
bool acceptedextension(const std::string& name, const std::string& extensions);

// The name a typed or picked text stands for, one and the same for the path shown, the check
// and the result: "\" separates folders as "/" does, repeated separators count once and blanks
// at the end go; every other character belongs to the name (a blank at its start or before a
// "/" too), since the file system keeps such names apart.
std::string chosenname(const std::string& text);

// Whether a typed name may be chosen in the folder: an existing file whatever its extension;
// else a new name that stays inside the folder ("/" and "\" separate sub-folders, none of
// them ".."), does not begin with a separator and carries an accepted extension.
bool acceptedname(const std::string& folder, const std::string& typed, const std::string& extensions);

// The folders offered at the top level: the root, the home folder, the mounts of removable
// media and the mount holding the data folder, each once.
std::vector<std::string> topfolders();

class fileselectform : public toolwindow {
public:
    fileselectform();

    // Set by choosefile before the window shows, read after it hides.
    std::string extensions;
    int mode = 0;
    std::string selected;
    std::string id;

    // The folder shown, without a closing "/" ("/" for the root, "" when none is left).
    std::string currentfolder;
    std::string shownpath;

    QWidget* toolframe;
    platform::PictureBox* urhere;
    platform::Label* justalabel;
    QLineEdit* filename;
    platform::PictureBox* kb;
    platform::PictureBox* but;

    void activation();
    void listfolder();
    void showpath(const std::string& text);
    void closechooser();
    void urhereclick();
    void filenamechange();
    void butclick();
    void kbclick();

    bool activated = false;
    bool keyboardfirst = false;
    bool accepted = false;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The one chooser window, made at its first showing; the main window unloads it before it goes.
inline toolwindowslot<fileselectform> fileselectslot;
inline fileselectform& fileselect() { return fileselectslot.get(); }

// Shows the chooser modal and returns the chosen path ("" when cancelled). mode 0 load,
// 1 save, 2 delete (any other value as 2).
std::string choosefile(int mode, const std::string& extensions, const std::string& id);

} // namespace controls
