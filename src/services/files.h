// File access with retries. Every operation tries up to 16 times, 100 ms apart, and a
// failure that persists ends the program through diskfailure; a failure that no retry can
// mend (lastingfailure) is not tried again. An operation that another one calls inside its
// own tries (readfile's open, writefile's folders) is tried once there: the outer tries repeat
// it, so a failure costs fileretries tries in all, never fileretries times fileretries.
// Only regular files are opened: a pipe, a device or a socket at a name is refused at once.
// Paths use "/"; case is kept; wildcards ("*", "?") are read only by the listing operations
// and fileexists/deletefile. A name found on the disk is deleted by deleteonefile, which reads no
// wildcard.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/regularfile.h"

namespace services {

enum : int {
    attrhidden = 2,
    attrfolder = 16,
    attroffline = 4096,
    attrmissing = 131072, // marker of a path that does not exist
};

// Error numbers with a fixed meaning.
enum : int { errnofile = 53, errbadname = 52, errlocked = 70, errnosearch = 5, errpermission = 75 };

struct fileretrystate {
    int fileretries = 16;     // tests may lower these
    int fileretrypause = 100; // ms
};
inline fileretrystate fileretry;

// The system calls through which the file layer reaches the disk. A test replaces one to make
// the disk fail in a chosen way (full, failing to flush or to rename, refusing access) for any
// user, root included, and resets the whole set with `= {}`. `open` is writefile's open of its
// temporary file and of the folder it flushes; `openregular` opens every file the layer reads
// or hands out (platform::openregular: a pipe or a device at the name is refused, never
// waited for); `stat` looks at a name; `mkdir` makes one folder; `fchmod` gives a file that
// replaces another the old one's permission bits.
struct diskcalls {
    std::function<int(const char* path, int flags, mode_t mode)> open = [](const char* path, int flags, mode_t mode) {
        return ::open(path, flags, mode);
    };
    std::function<ssize_t(int fd, const void* data, size_t size)> write = ::write;
    std::function<int(int fd)> fsync = ::fsync;
    std::function<int(const char* from, const char* to)> rename = ::rename;
    std::function<int(const char* path, int flags, mode_t mode)> openregular = [](const char* path, int flags,
                                                                                   mode_t mode) {
        return platform::openregular(path, flags, mode);
    };
    std::function<int(const char* path, struct stat* st)> stat = [](const char* path, struct stat* st) {
        return ::stat(path, st);
    };
    std::function<int(const char* path, mode_t mode)> mkdir = [](const char* path, mode_t mode) {
        return ::mkdir(path, mode);
    };
    std::function<int(int fd, mode_t mode)> fchmod = ::fchmod;
};
inline diskcalls filecalls;

// Whether a failed system call's cause (an errno value) is one that no retry can mend: a
// folder where a file belongs or the reverse, a link loop, a name too long or invalid, a disk
// that may not be written. Busy, locked, full or briefly lost disks and refused access are
// worth another try. Every retry loop over the disk ends at once on a lasting failure.
bool lastingfailure(int cause);
// The error number (errnofile, errbadname, errpermission, 57) for a failed system call's cause.
int fileerror(int cause);

// Gives an open file the permission bits of the file it replaces; 0, or the cause of a failure.
// A file system that keeps no Unix permissions (nopermissions) may refuse them: there every
// file shows the bits its mount gives, the user's data never had others, and a refusal is no
// failure. Everywhere else a refusal stays one.
int keeppermissions(int fd, mode_t mode);
// Whether the open file lies on a file system that keeps no Unix permissions: FAT (msdos, vfat),
// exFAT and NTFS, through the kernel (by statfs's type) or through FUSE (by the mount table's
// type of the file's device: "fuseblk", the type FUSE gives a disk's own file system, or
// "fuse." and the name of a FAT, exFAT or NTFS driver).
bool nopermissions(int fd);
// Whether a mount table type names such a file system (the rule nopermissions applies).
bool nopermissionstype(const std::string& type);

std::string normpath(std::string path);
int getattributes(const std::string& path);
bool isoffline(std::string& path);
// Whether a file, or a folder, stands at the path; the ...normed forms also leave the path
// normalised (normpath) in the caller's variable.
bool fileexists(const std::string& path, bool fatal);
bool fileexistsnormed(std::string& path, bool fatal);
bool folderexists(const std::string& path);
bool folderexistsnormed(std::string& path);
// A folder that may not be read (another user's, a locked-down share) lists as empty, and
// an entry whose attributes may not be read is left out; other failures that persist stop.
// Each thread has a listing of its own under way.
std::string listfiles(std::string pattern);
std::string listfolders(std::string pattern, bool filestoo);
// A folder's entries as listfolders(pattern, true) gives them (name order, no hidden or
// vanished entry), read apart from the one listing cursor, so that a worker may read a folder
// while the window's thread lists another. It never stops the program: what kept the folder
// from being read whole comes back as its error number - errnofile (the folder is gone),
// errpermission (it may not be read), any other when the disk kept failing through the tries -
// with the entries read before it. `stop`, asked before each entry, ends a read whose result
// nobody waits for any longer.
struct folderentry {
    std::string name;
    bool folder = false;
};
struct folderlisting {
    std::vector<folderentry> entries;
    int error = 0;
};
folderlisting listapart(const std::string& pattern, const std::function<bool()>& stop = {});
// Stands in for the system's answer when a listing opens a folder or reads an entry's
// attributes: an errno value, or 0 to let the system answer. For tests of failures that
// permissions cannot make (a test run as root reads every folder).
inline std::function<int(const std::string& path)> listingfaulthook;

// Reads the whole file as bytes. With raise, failures come back through lasterror instead
// of ending the program, those of the look for the file among them; a missing file, or a name
// that holds no regular file (a folder, a pipe, a device), gives "" and error 53.
std::string readfile(const std::string& path, bool raise, int* lasterror = nullptr);
// Replaces the file as a whole: written to a temporary file in the same folder, flushed and
// renamed over the old one, and the folder flushed after the rename. Missing folders are made.
// A symbolic link of this user's stays a link: its target is replaced. The file keeps its
// permission bits. The temporary file is never opened through a name another user planted.
void writefile(const std::string& path, const std::string& text, bool raise, int* lasterror = nullptr);
// Replaces each file (path, text) as writefile does, the files' slow steps side by side: all
// the temporary files and the folders to flush are opened at once (a network home answers each
// open only after a round trip), and each folder is flushed once, after the last rename. The
// files are renamed in the order given; an error stops there, the files not yet renamed stay as
// they were. Never stops the program: the error number comes back (0 when all are written).
int writefilesbeside(const std::vector<std::pair<std::string, std::string>>& files);
// The same two for a path the user chose (a name the file chooser gave): used as it is, not
// normalised, so that a blank at the start of a name or before a "/" stays part of it.
std::string readfileexact(const std::string& path, bool raise, int* lasterror = nullptr);
void writefileexact(const std::string& path, const std::string& text, bool raise, int* lasterror = nullptr);
int readlines(const std::string& path, std::vector<std::string>& lines);

int freefile();
int openfile(const std::string& path, int number, int mode);
int openwrite(const std::string& path, int number, bool tolerate);
int openbinary(const std::string& path, int number, bool tolerate);
void getblock(int number, std::string& buffer);
void putblock(int number, const std::string& text);
void closefiles(int number);
long long filelength(int number);
void changefolder(const std::string& path);
// Deletes every file the path or pattern matches; a missing file is nothing to do.
void deletefile(const std::string& path);
// Deletes the file of that one name, as a name found on the disk is: "*", "?" and "[" in it are
// letters of the name, never a pattern. A missing file is nothing to do.
void deleteonefile(const std::string& path);
void renamefile(const std::string& oldpath, const std::string& newpath);
// Makes the one folder; with tolerate a failure, a folder whose presence cannot be read among
// them, comes back as its error number instead of stopping.
int makefolder(const std::string& path, bool tolerate);
// Makes every missing folder on the way to the path's last "/" and returns the first failure;
// never stops the program, so a write with raise reports every failure of its folders.
int makepath(const std::string& path);

// The data folder is found once, at the start, and held from then on: no write makes it (or a
// folder above it) again, a folder inside it is made only on its disk, and before a file takes
// its place the folder's name must still lead to the folder found (its device and inode). A
// folder whose name leads elsewhere or nowhere (a stick pulled, lazily unmounted) has gone:
// writes into it fail with errfoldergone and nothing is written beside it, into the empty
// place. A folder held read-only keeps what it holds: writes, deletes and renames in it are
// left undone, as the start told the teacher.
enum : int { errfoldergone = 71 };
// Holds the folder at the path; false when it cannot be opened.
bool holddatafolder(const std::string& path, bool readonly = false);
void releasedatafolder();
bool datafolderreadonly();
// Whether the path lies in the held folder that opened read-only.
bool keepsnothing(const std::string& path);
// Whether the held folder's name no longer leads to it. A folder back at its name (on a mount
// of the same top, never on the disk the stick's mount stands in) is held again, here and by
// every write.
bool datafoldergone();
// After a write that met the folder gone: true once it is back where the start found it (held
// again; every write also takes it back by itself). On the window's thread the teacher is asked
// through datafolderquestion (true: try again) until it is back or the answer is no; after a
// no, until the folder is back, and on any other thread, false without asking.
bool awaitdatafolder();
inline std::function<bool()> datafolderquestion;
// Removes the temporary files ("*.new~") that replaces cut short left in the folder.
void removeleftovers(const std::string& folder);
// Deletes the file and each parent folder it left empty, never climbing above stopfolder.
bool deletepath(const std::string& path, const std::string& stopfolder);

} // namespace services
