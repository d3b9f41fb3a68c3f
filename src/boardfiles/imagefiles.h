// Reading and writing picture files. Every board picture, thumbnail, current-board file,
// uploaded board, paper picture and picture file of the selection box passes through here.
// Both operations retry a failing try (services::fileretry: 16 tries, 100 ms apart).
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QSize>

#include "platform/regularfile.h"
#include "platform/surface.h"

namespace boardfiles {

struct encodertable {
    // The picture formats the image library writes, in its order ("bmp", "jpeg", "png", ...).
    std::vector<std::string> encoderids;
    // File pattern in capitals ("*.PNG", "*.JPG") -> index into encoderids.
    std::map<std::string, int> encoderpatterns;
};
inline encodertable encoders;

// How often the last loadimage of this thread read its file (tests). One per thread: the
// gallery's workers load side by side.
struct picturereadstate {
    int tries = 0;
    // Why the last loadimage of this thread brought no picture: the picture is beyond the
    // memory this computer lets it have, the bytes hold no picture, or the file could not be read.
    enum class failure { none, toolarge, nopicture, unreadable } failed = failure::none;
};
inline thread_local picturereadstate pictureread;

// Rebuilds the table of writable formats; 1 when the library offers any, else 0. Any thread.
int initencoders();

// Decodes the file into the box, which takes the picture's size; transparent parts are laid
// on white ("no ink"). With `shown`, the box takes the size `shown` answers for the picture's
// own size, the picture smoothly scaled to it (platform::readpicture). On failure the box is
// emptied to 0 x 0 and false comes back. Only a file that cannot be opened or read is tried
// again; one read whole that does not decode, or a picture too large for the machine, is
// refused at once. `whole`, when given, tells whether the file held the whole picture (a file
// cut short loads with its missing part white and leaves it false); `version`, when given, gets
// the file as the read found it. Called on the window's thread, the reading and decoding run
// on a worker while that thread stays in its loop (services::waitforwork); `shown` is asked
// there, and the box takes the picture once the work is done.
bool loadimage(platform::Surface& box, const std::string& filename, const std::function<QSize(QSize)>& shown = nullptr,
               bool* whole = nullptr, platform::fileversion* version = nullptr);

// A picture's reading begun early: the file is read and decoded on a thread of its own from the
// making on, while the caller goes on with other work, and take() gives what loadimage would
// give, waiting as loadimage waits (in the window thread's own loop) for a reading not done yet.
// Without a thread to be had, take() reads as loadimage does. A reading nobody took is waited
// for when the object goes.
class earlyimage {
public:
    explicit earlyimage(std::string filename);
    ~earlyimage();
    earlyimage(const earlyimage&) = delete;
    earlyimage& operator=(const earlyimage&) = delete;
    const std::string& filename() const { return name; }
    // Once: the picture into the box, as loadimage(box, filename(), nullptr, whole, version).
    bool take(platform::Surface& box, bool* whole = nullptr, platform::fileversion* version = nullptr);

private:
    struct reading;
    std::string name;
    std::unique_ptr<reading> pending;
};

// Writes the box's pixels to the file in the format its extension names (the text after the
// last "." of the file name, any case); quality is used for JPEG only. Missing folders are
// made first. The picture is encoded in memory and replaces the file as a whole, so a failed
// save leaves an old file as it was. False for an unknown extension (after all tries), a
// name without an extension or a folder that cannot be made (at once).
bool saveimage(const platform::Surface& box, const std::string& filename, int quality);
// The same for a path the user chose in the file chooser: used as it is, not normalised.
bool saveimageexact(const platform::Surface& box, const std::string& path, int quality);

// The encoding step alone: the box's pixels in the format of `extension` ("png", "JPG").
// Empty when no encoder writes that extension.
QByteArray encodeimage(const platform::Surface& box, const std::string& extension, int quality);

} // namespace boardfiles
