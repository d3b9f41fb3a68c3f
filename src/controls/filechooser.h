// The file chooser: a large-print tool window for picking a file to load, naming a file to
// save or picking a file to delete. The current folder shows as a large bar; a click on the
// bar opens the popup list "filesel" with the parent folder, the sub-folders and the files the
// caller accepts. The file name box and the keyboard button show only when saving. Each
// caller passes an id under which the chooser remembers its last folder (setting
// id + ".basefolder"). A folder is read on a worker while the window goes on answering and
// taking the teacher's input; its names reach the list on the window's thread.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPoint>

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

// The chooser's folder reads still running on their workers, wanted or made void: a test waits
// until none is left before it changes what a read looks at.
inline std::atomic<int> folderreadsrunning{0};

// What a worker hands the window's thread: the sub-folders and the accepted files of a folder,
// each in name order, and what kept it from being read whole (an error number of the file
// layer, 0 when nothing did).
struct chosenfolder {
    std::vector<std::string> folders, files;
    int error = 0;
};
// Reads the folder and sorts its entries as the chooser lists them: every sub-folder, and the
// files with an accepted extension - in mode 0 (load) every such file, else only those the user
// may change. Runs on any thread; stop, asked before each entry, ends a read nobody waits for.
chosenfolder readchosenfolder(const std::string& folder, int mode, const std::string& extensions,
                              const std::function<bool()>& stop = {});

class fileselectform : public toolwindow {
public:
    fileselectform();
    ~fileselectform() override;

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
    // Settles the folder, shows it in the bar and starts reading it on a worker; the list
    // "filesel" holds what the folder holds once read (until then the entries that need no
    // read: the headings, the parent, the top folders).
    void listfolder();
    // True from the start of a folder's read until its names are all in the list.
    bool readingfolder() const { return reading; }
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

private:
    // Where a worker hands its read: the chooser while it lives, nothing once it is gone.
    struct postbox;
    std::shared_ptr<postbox> post;
    // The read under way: its number (a newer read or a closing makes every older one's result
    // void) and the flag that stops it.
    unsigned generation = 0;
    std::shared_ptr<std::atomic<bool>> stopread;
    bool reading = false;
    // Items still to go into the list, added a slice at a time: a text, its tag, and whether it
    // is a name taken from the disk.
    struct listitem {
        std::string text;
        std::string tag;
        bool name = false;
    };
    std::vector<listitem> pending;
    std::size_t pendingnext = 0;
    // Where the list was opened from, and whether it opens again there once the folder is read.
    QPoint listat;
    bool reopen = false, refresh = false;

    void startread();
    void folderread(unsigned number, chosenfolder result);
    void fillslice(unsigned number);
    void endread();
    void showlistfrom(QPoint at);
};

// The one chooser window, made at its first showing; the main window unloads it before it goes.
inline toolwindowslot<fileselectform> fileselectslot;
inline fileselectform& fileselect() { return fileselectslot.get(); }

// Shows the chooser modal and returns the chosen path ("" when cancelled). mode 0 load,
// 1 save, 2 delete (any other value as 2).
std::string choosefile(int mode, const std::string& extensions, const std::string& id);

} // namespace controls
