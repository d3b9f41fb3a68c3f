#include "services/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "services/fatal.h"
#include "services/longwork.h"
#include "services/textutil.h"

namespace services {

namespace {

// The system's cause of the last failure a try turned into an error number on this thread, so
// that the retry loop can tell a failure that waiting may mend from one that it cannot.
thread_local int lastcause = 0;

int errorfromerrno(int e) {
    lastcause = e;
    switch (e) {
    case 0: return 0;
    case ENOENT:
    case ENOTDIR: return errnofile;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return errbadname;
    case EACCES:
    case EPERM:
    case EROFS: return errpermission;
    default: return 57; // device input/output error
    }
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(fileretry.fileretrypause)); }

// How many retry loops of this thread are running around the current call.
thread_local int retrydepth = 0;

// Runs one try up to fileretries times with a pause after each failure; stop(err) says
// whether an error ends the tries at once, and so does a cause that no retry can mend
// (lastingfailure). Returns the error of the last try. Inside another operation's tries (a
// read's open, a write's folders) it tries once and does not pause: the outer loop repeats the
// whole operation, so a failure costs fileretries tries and fileretries pauses in all.
template <typename Try, typename Stop> int withretries(Try onetry, Stop stop, bool pausebetween = true) {
    const int tries = retrydepth > 0 ? 1 : std::max(1, fileretry.fileretries);
    struct depth {
        depth() { ++retrydepth; }
        ~depth() { --retrydepth; } // also when a try ends the program by an exception (tests)
        depth(const depth&) = delete;
        depth& operator=(const depth&) = delete;
    } inside;
    int err = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        lastcause = 0;
        err = onetry();
        if (err == 0 || stop(err) || lastingfailure(lastcause)) return err;
        if (pausebetween && tries > 1) pause();
    }
    return err;
}

// An error of a try from a failed system call's cause; a name that holds no regular file (a
// folder, a pipe, a device) is no file to open.
int openerror(int cause) {
    if (platform::notregular(cause)) {
        lastcause = cause;
        return errnofile;
    }
    return errorfromerrno(cause);
}

// Reads an open file from its current position to its end.
int readall(int fd, std::string& bytes) {
    bytes.clear();
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(std::size_t(st.st_size));
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errorfromerrno(errno);
        if (n == 0) return 0;
        bytes.append(block, std::size_t(n));
    }
}
auto never = [](int) { return false; };

std::string folderof(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string nameof(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
bool haswildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// The names in a folder that match a pattern (no dot entries), in name order; err gets the
// failure of opening the folder and, with wholeread, of reading its entries (a disk that fails
// halfway through the folder), else a failed read ends the names where it came.
std::vector<std::string> matchingnames(const std::string& pattern, int& err, bool wholeread = false) {
    std::vector<std::string> names;
    const std::string folder = folderof(pattern);
    const std::string mask = nameof(pattern);
    if (listingfaulthook) {
        if (const int e = listingfaulthook(folder)) {
            err = errorfromerrno(e);
            return names;
        }
    }
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        err = errorfromerrno(errno);
        return names;
    }
    err = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            if (wholeread && errno != 0) err = errorfromerrno(errno);
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (fnmatch(mask.c_str(), name.c_str(), FNM_PERIOD) == 0) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Listing state shared by listfiles and listfolders, one per thread: a worker that reads a
// folder never moves the window's thread's listing on, nor the other way round.
struct listing {
    std::vector<std::string> names;
    std::size_t next = 0;
    std::string folder;
    bool folders = false;
    bool filestoo = false;
    bool active = false;
};
thread_local listing cursor;

struct openentry {
    int fd = -1;
    std::string path;
};
std::map<int, openentry> openfiles;

} // namespace

namespace {

// The data folder as the start found it: its path, the open folder (so that the name can be
// checked against what was found, and the folder's identity outlives a lazy unmount), and the
// top of the mount it lies on with the device of the folder that mount stands in (a stick's
// mount point on the computer's disk), when it lies on a mount of its own.
struct heldfolder {
    std::mutex lock;
    std::string path; // normalised, without a trailing "/"
    int fd = -1;
    std::string mounttop;
    bool outer = false; // the mount stands in a folder of another disk
    dev_t outerdevice = 0;
    bool readonly = false;
    bool givenup = false; // the teacher answered that the folder will not come back
};
heldfolder held;

// The top of the mount the folder lies on, and the device of the folder that holds that top;
// false when a folder on the way cannot be looked at.
bool mountof(const std::string& path, dev_t device, std::string& top, bool& outer, dev_t& outerdevice) {
    std::string p = path;
    outer = false;
    while (p.size() > 1) {
        const std::size_t slash = p.rfind('/');
        const std::string parent = slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
        struct stat st;
        if (::stat(parent.c_str(), &st) != 0) return false;
        if (st.st_dev != device) {
            top = p;
            outer = true;
            outerdevice = st.st_dev;
            return true;
        }
        p = parent;
    }
    top = "/";
    return true;
}

bool inside(const std::string& path, const std::string& root) {
    return !root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

// Whether the name of the held folder still leads to the folder opened at the start.
bool heldthere() {
    struct stat now, then;
    return filecalls.stat(held.path.c_str(), &now) == 0 && S_ISDIR(now.st_mode) && fstat(held.fd, &then) == 0 &&
           now.st_dev == then.st_dev && now.st_ino == then.st_ino;
}

int gone() {
    lastcause = ENODEV;
    return errfoldergone;
}

// The device of the held folder; 0 when none is held.
dev_t helddevice() {
    struct stat st;
    return held.fd >= 0 && fstat(held.fd, &st) == 0 ? st.st_dev : 0;
}

// Whether the held folder is where the start found it, or back there (held again). Under the lock.
bool rehold() {
    if (heldthere()) return true;
    // Back only at its name, on a mount with the same top as before, and never on the disk
    // that mount stands in: the empty place of a stick that is still out is no data folder.
    struct stat st;
    std::string top;
    bool outer = false;
    dev_t outerdevice = 0;
    if (filecalls.stat(held.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        !mountof(held.path, st.st_dev, top, outer, outerdevice) || top != held.mounttop || outer != held.outer ||
        (held.outer && (outerdevice != held.outerdevice || st.st_dev == held.outerdevice)))
        return false;
    const int fd = ::open(held.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    close(held.fd);
    held.fd = fd;
    held.givenup = false;
    return heldthere();
}

// 0 when the path lies outside the held folder or the folder is where the start found it (or
// back there); else errfoldergone.
int heldplace(const std::string& path) {
    std::lock_guard<std::mutex> guard(held.lock);
    if (held.fd < 0 || !(path == held.path || inside(path, held.path))) return 0;
    return rehold() ? 0 : gone();
}

// Whether a file on that open descriptor lies on the held folder's disk.
bool onhelddisk(int fd, const std::string& path) {
    std::lock_guard<std::mutex> guard(held.lock);
    if (held.fd < 0 || !inside(path, held.path)) return true;
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == helddevice();
}

// Whether the path lies in the held folder that opened read-only.
bool readonlyplace(const std::string& path) {
    std::lock_guard<std::mutex> guard(held.lock);
    return held.fd >= 0 && held.readonly && (path == held.path || inside(path, held.path));
}

// Whether a folder may be made on the way to a file: never the held folder or one above it
// (found once, never made again), and one inside it only on its disk. 0, or the failure.
int makeheldfolder(const std::string& folder, const std::function<int()>& make) {
    dev_t device = 0;
    {
        std::lock_guard<std::mutex> guard(held.lock);
        if (held.fd >= 0 && (folder == held.path || inside(held.path, folder))) {
            struct stat st;
            return filecalls.stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : gone();
        }
        if (held.fd >= 0 && inside(folder, held.path)) {
            if (!heldthere()) return gone();
            device = helddevice();
        }
    }
    if (const int e = make()) return e;
    struct stat st;
    if (device != 0 && (::stat(folder.c_str(), &st) != 0 || st.st_dev != device)) {
        // Made on another disk in a moment when the held folder's name led there: taken away.
        ::rmdir(folder.c_str());
        return gone();
    }
    return 0;
}

} // namespace

bool holddatafolder(const std::string& path, bool readonly) {
    const std::string p = normpath(path);
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    std::string top;
    bool outer = false;
    dev_t outerdevice = 0;
    if (fstat(fd, &st) != 0 || !mountof(p, st.st_dev, top, outer, outerdevice)) {
        close(fd);
        return false;
    }
    std::lock_guard<std::mutex> guard(held.lock);
    if (held.fd >= 0) close(held.fd);
    held.fd = fd;
    held.path = p;
    held.mounttop = top;
    held.outer = outer;
    held.outerdevice = outerdevice;
    held.readonly = readonly;
    held.givenup = false;
    return true;
}

void releasedatafolder() {
    std::lock_guard<std::mutex> guard(held.lock);
    if (held.fd >= 0) close(held.fd);
    held.fd = -1;
    held.path.clear();
    held.readonly = held.givenup = false;
}

bool datafolderreadonly() {
    std::lock_guard<std::mutex> guard(held.lock);
    return held.fd >= 0 && held.readonly;
}

bool keepsnothing(const std::string& path) { return readonlyplace(normpath(path)); }

bool datafoldergone() {
    std::lock_guard<std::mutex> guard(held.lock);
    return held.fd >= 0 && !rehold();
}

bool awaitdatafolder() {
    // A write that the question's own window lets run meanwhile (a tick) is not asked again.
    static bool asking = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(held.lock);
            if (held.fd < 0) return false;
            if (rehold()) return true;
            if (held.givenup) return false;
        }
        if (!datafolderquestion || !onwindowthread() || asking) return false;
        asking = true;
        const bool again = datafolderquestion();
        asking = false;
        if (!again) {
            std::lock_guard<std::mutex> guard(held.lock);
            held.givenup = true;
            return false;
        }
    }
}

void removeleftovers(const std::string& folder) {
    const std::string f = normpath(folder);
    if (readonlyplace(f)) return;
    DIR* dir = opendir(f.c_str());
    if (!dir) return;
    static const std::string ending = ".new~";
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= ending.size() || name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
}

bool lastingfailure(int cause) {
    switch (cause) {
    // The disk holds something of the wrong kind at the name, or no such thing can be made.
    case EISDIR:
    case ENOTDIR:
    case ENOTEMPTY:
    case EEXIST:
    case ELOOP:
    case EMLINK:
    case EXDEV:
    case EFBIG:
    // The name itself is wrong.
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
    // The disk or the file may not be changed, and waiting does not change that.
    case EROFS:
    case EPERM:
    // The operation does not exist here.
    case ENOSYS:
    case EOPNOTSUPP:
    case ENODEV:
    case ENXIO:
    case EBADF:
        return true;
    default: return false; // busy, locked, full, lost for a moment (EIO, ESTALE), not allowed yet
    }
}

int fileerror(int cause) { return errorfromerrno(cause); }

bool nopermissionstype(const std::string& type) {
    static const char* const kernel[] = {"msdos", "vfat", "exfat", "ntfs", "ntfs3", "fuseblk"};
    static const char* const drivers[] = {"fusefat", "exfat", "exfat-fuse", "ntfs-3g", "lowntfs-3g", "ntfs", "ntfs3"};
    for (const char* k : kernel)
        if (type == k) return true;
    if (type.compare(0, 5, "fuse.") != 0) return false;
    for (const char* d : drivers)
        if (type.compare(5, std::string::npos, d) == 0) return true;
    return false;
}

bool nopermissions(int fd) {
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return false;
    constexpr unsigned long msdos = 0x4d44, exfat = 0x2011BAB0, ntfs = 0x5346544e, ntfs3 = 0x7366746e,
                            fuse = 0x65735546;
    const auto kind = static_cast<unsigned long>(fs.f_type) & 0xffffffffUL;
    if (kind == msdos || kind == exfat || kind == ntfs || kind == ntfs3) return true;
    if (kind != fuse) return false;
    // A FUSE file system: which one, the mount table says, by the file's device.
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::string table;
    const int mounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (mounts < 0) return false;
    const int e = readall(mounts, table);
    close(mounts);
    if (e) return false;
    // Each line: id, parent, major:minor, root, mount point, options..., "-", type, source, ...
    for (const std::string& line : splittext(table, "\n")) {
        const std::size_t first = line.find(' '), second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos) continue;
        const std::size_t third = line.find(' ', second + 1);
        if (line.compare(second + 1, third - second - 1, device) != 0) continue;
        const std::size_t dash = line.find(" - ", third);
        if (dash == std::string::npos) continue;
        const std::size_t end = line.find(' ', dash + 3);
        if (nopermissionstype(line.substr(dash + 3, end == std::string::npos ? std::string::npos : end - dash - 3)))
            return true;
    }
    return false;
}

int keeppermissions(int fd, mode_t mode) {
    if (filecalls.fchmod(fd, mode) == 0) return 0;
    const int cause = errno;
    if ((cause == EPERM || cause == ENOSYS || cause == EOPNOTSUPP) && nopermissions(fd)) return 0;
    return cause;
}

std::string normpath(std::string path) {
    path = trimblanks(path);
    for (char& c : path)
        if (c == '\\') c = '/';
    path = replacetext(path, "/ ", "/");
    path = replacetext(path, " /", "/");
    path = replacetext(path, "//", "/");
    return path;
}

namespace {

// The attribute bits of a path, attrmissing when nothing stands there; err gets a failure that
// persisted (the bits are then 0). Never stops the program.
int readattributes(const std::string& path, int& err) {
    int bits = 0;
    err = withretries(
        [&] {
            struct stat st;
            if (filecalls.stat(path.c_str(), &st) != 0) return errorfromerrno(errno);
            bits = S_ISDIR(st.st_mode) ? attrfolder : 0;
            const std::string name = nameof(path);
            if (!name.empty() && name[0] == '.' && name != "." && name != "..") bits |= attrhidden;
            return 0;
        },
        [](int e) { return e == errnofile; });
    if (err == errnofile) {
        err = 0;
        return attrmissing;
    }
    return err ? 0 : bits;
}

// Whether a folder stands at the normalised path; err gets a failure that persisted. A name the
// system refuses holds no folder and is no failure. Never stops the program.
bool findfolder(const std::string& path, int& err) {
    err = 0;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) return false;
    bool found = false;
    err = withretries(
        [&] {
            struct stat st;
            if (filecalls.stat(p.c_str(), &st) != 0) {
                const int e = errorfromerrno(errno);
                return e == errnofile ? 0 : e;
            }
            found = true;
            return 0;
        },
        [](int e) { return e == errbadname; });
    if (err == errbadname) err = 0;
    if (err || !found) return false;
    const int bits = readattributes(p, err);
    return !err && bits != attrmissing && (bits & attrfolder);
}

} // namespace

int getattributes(const std::string& path) {
    int err = 0;
    const int bits = readattributes(path, err);
    if (err) diskfailure();
    return bits;
}

bool isoffline(std::string& path) {
    path = normpath(path);
    const int bits = getattributes(path);
    return bits != attrmissing && (bits & attroffline);
}

namespace {

// Whether a visible regular file matches the normalised path or pattern (with `pattern` off, the
// file of that one name, wildcards being letters of it); the error of a look that kept failing.
// Never stops the program.
int findfile(const std::string& path, bool& found, bool pattern = true) {
    found = false;
    return withretries(
        [&] {
            if (!pattern || !haswildcard(nameof(path))) {
                struct stat st;
                if (filecalls.stat(path.c_str(), &st) != 0) {
                    const int e = errorfromerrno(errno);
                    return e == errnofile || e == errbadname ? 0 : e;
                }
                found = S_ISREG(st.st_mode) && nameof(path).rfind('.', 0) != 0;
                return 0;
            }
            int e = 0;
            const std::string folder = folderof(path);
            for (const std::string& name : matchingnames(path, e)) {
                struct stat st;
                if (stat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                    found = true;
                    break;
                }
            }
            // A folder that may not be read holds nothing to find.
            return e == errnofile || e == errpermission ? 0 : e;
        },
        never);
}

} // namespace

bool fileexistsnormed(std::string& path, bool fatal) {
    path = normpath(path);
    bool found = false;
    const int err = findfile(path, found);
    if (err) {
        if (fatal) diskfailure();
        return false;
    }
    return found;
}

bool fileexists(const std::string& path, bool fatal) {
    std::string p = path;
    return fileexistsnormed(p, fatal);
}

bool folderexistsnormed(std::string& path) {
    path = normpath(path);
    int err = 0;
    const bool found = findfolder(path, err);
    if (err) diskfailure();
    return found;
}

bool folderexists(const std::string& path) {
    std::string p = path;
    return folderexistsnormed(p);
}

namespace {
// The attribute bits of a listed entry, as getattributes reads them, except that an entry
// whose attributes may not be read counts as vanished and is left out of the listing. So does a
// link that leads round in a loop: like a link to nothing (which the look reports as a missing
// file) it names no file or folder, and it is no fault of the disk.
// The failure of a look that kept failing comes back (0 when the look went well or the entry
// counts as vanished).
int entryattributes(const std::string& path, int& bits) {
    bits = 0;
    const auto failed = [](int cause) { return cause == ELOOP ? errnofile : errorfromerrno(cause); };
    const int err = withretries(
        [&] {
            if (listingfaulthook) {
                if (const int e = listingfaulthook(path)) return failed(e);
            }
            struct stat st;
            if (stat(path.c_str(), &st) != 0) return failed(errno);
            bits = S_ISDIR(st.st_mode) ? attrfolder : 0;
            const std::string name = nameof(path);
            if (!name.empty() && name[0] == '.' && name != "." && name != "..") bits |= attrhidden;
            return 0;
        },
        [](int e) { return e == errnofile || e == errpermission; });
    if (err == errnofile || err == errpermission) {
        bits = attrmissing;
        return 0;
    }
    return err;
}
int entryattributes(const std::string& path) {
    int bits = 0;
    if (entryattributes(path, bits)) diskfailure();
    return bits;
}

std::string listnext(const std::string& pattern, bool folders, bool filestoo) {
    if (!pattern.empty()) {
        const std::string p = normpath(pattern);
        cursor = listing{};
        cursor.folder = folderof(p);
        cursor.folders = folders;
        cursor.filestoo = filestoo;
        int err = 0;
        const int fail = withretries(
            [&] {
                cursor.names = matchingnames(p, err);
                // A missing folder, or one that may not be read, lists as empty.
                return err == errnofile || err == errpermission ? 0 : err;
            },
            never, false);
        if (fail) diskfailure();
        cursor.active = true;
    } else if (!cursor.active) {
        return ""; // a continued listing with none under way ends at once
    }
    while (cursor.next < cursor.names.size()) {
        const std::string name = cursor.names[cursor.next++];
        // A name holding a backslash names nothing the caller can reach by it: the file layer
        // reads a backslash as a folder's end. (Blanks at a name's ends stay listed: their
        // callers have rules of their own for them, as the e-book's for its books.)
        if (name.find('\\') != std::string::npos) continue;
        const int bits = entryattributes(cursor.folder + name);
        if (bits == attrmissing || (bits & attrhidden)) continue;
        const bool isfolder = bits & attrfolder;
        if (cursor.folders ? (cursor.filestoo || isfolder) : !isfolder) return name;
    }
    cursor.active = false;
    return "";
}
} // namespace

folderlisting listapart(const std::string& pattern, const std::function<bool()>& stop) {
    folderlisting out;
    const std::string p = normpath(pattern);
    const std::string folder = folderof(p);
    std::vector<std::string> names;
    int err = 0;
    out.error = withretries(
        [&] {
            names = matchingnames(p, err, true);
            return err;
        },
        [](int e) { return e == errnofile || e == errpermission; });
    if (out.error) return out;
    for (const std::string& name : names) {
        if (stop && stop()) return out;
        // As listfolders: a name with a backslash, a hidden or a vanished entry is left out.
        if (name.find('\\') != std::string::npos) continue;
        int bits = 0;
        if ((out.error = entryattributes(folder + name, bits)) != 0) return out;
        if (bits == attrmissing || (bits & attrhidden)) continue;
        out.entries.push_back({name, (bits & attrfolder) != 0});
    }
    return out;
}

std::string listfiles(std::string pattern) { return listnext(pattern, false, false); }
std::string listfolders(std::string pattern, bool filestoo) { return listnext(pattern, true, filestoo); }

int freefile() {
    int n = 1;
    while (openfiles.count(n)) ++n;
    return n;
}

int makepath(const std::string& path) {
    const std::string p = normpath(path);
    if (readonlyplace(p)) return 0;
    if (const int e = heldplace(p)) return e;
    std::size_t pos = p.size() > 0 && p[0] == '/' ? 1 : 0;
    for (std::size_t slash = p.find('/', pos); slash != std::string::npos; slash = p.find('/', slash + 1)) {
        const std::string folder = p.substr(0, slash);
        if (folder.empty()) continue;
        int err = 0;
        if (!findfolder(folder, err) && !err) err = makeheldfolder(folder, [&] { return makefolder(folder, true); });
        if (err) return err;
    }
    return 0;
}

int makefolder(const std::string& path, bool tolerate) {
    const std::string p = normpath(path);
    if (readonlyplace(p)) return 0;
    // A folder whose presence cannot be read is tolerated as that failure, like one that
    // cannot be made.
    int err = 0;
    if (findfolder(p, err)) return 0;
    if (!err)
        err = withretries(
            [&] {
                return makeheldfolder(p, [&] {
                    if (filecalls.mkdir(p.c_str(), 0777) == 0 || errno == EEXIST) return 0;
                    return errorfromerrno(errno);
                });
            },
            never);
    if (err && !tolerate) diskfailure();
    return err;
}

int openfile(const std::string& path, int number, int mode) {
    const std::string p = normpath(path);
    if (mode != 0) {
        if (readonlyplace(p)) return errpermission;
        const int err = makepath(p);
        if (err) return err;
    }
    if (openfiles.count(number)) return errbadname;
    int fd = -1;
    const int err = withretries(
        [&] {
            const int flags = mode == 0 ? O_RDONLY : mode == 1 ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_RDWR | O_CREAT);
            fd = filecalls.openregular(p.c_str(), flags, 0666);
            if (fd < 0) return errorfromerrno(errno);
            if (mode != 0 && !onhelddisk(fd, p)) {
                close(fd);
                fd = -1;
                return gone();
            }
            if (mode == 3) {
                struct flock lock {};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                if (fcntl(fd, F_SETLK, &lock) != 0) {
                    const int e = errno;
                    close(fd);
                    fd = -1;
                    return e == EACCES || e == EAGAIN ? int(errlocked) : errorfromerrno(e);
                }
            }
            return 0;
        },
        never);
    if (err == 0) openfiles[number] = openentry{fd, p};
    return err;
}

int openwrite(const std::string& path, int number, bool tolerate) {
    const int err = openfile(path, number, 1);
    if (err && !tolerate) diskfailure();
    return err;
}

int openbinary(const std::string& path, int number, bool tolerate) {
    const int err = openfile(path, number, 2);
    if (err && !tolerate) diskfailure();
    return err;
}

void getblock(int number, std::string& buffer) {
    const int err = withretries(
        [&] {
            auto it = openfiles.find(number);
            if (it == openfiles.end()) return int(errbadname);
            std::size_t done = 0;
            while (done < buffer.size()) {
                const ssize_t n = read(it->second.fd, buffer.data() + done, buffer.size() - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return errorfromerrno(errno);
                }
                if (n == 0) break;
                done += std::size_t(n);
            }
            buffer.resize(done);
            return 0;
        },
        never, false);
    if (err) diskfailure();
}

void putblock(int number, const std::string& text) {
    const int err = withretries(
        [&] {
            auto it = openfiles.find(number);
            if (it == openfiles.end()) return int(errbadname);
            std::size_t done = 0;
            while (done < text.size()) {
                const ssize_t n = write(it->second.fd, text.data() + done, text.size() - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return errorfromerrno(errno);
                }
                done += std::size_t(n);
            }
            return 0;
        },
        never, false);
    if (err) diskfailure();
}

void closefiles(int number) {
    if (number == 0) {
        for (auto& [n, entry] : openfiles) close(entry.fd);
        openfiles.clear();
        return;
    }
    auto it = openfiles.find(number);
    if (it == openfiles.end()) return;
    close(it->second.fd);
    openfiles.erase(it);
}

long long filelength(int number) {
    long long length = 0;
    const int err = withretries(
        [&] {
            auto it = openfiles.find(number);
            if (it == openfiles.end()) return int(errbadname);
            struct stat st;
            if (fstat(it->second.fd, &st) != 0) return errorfromerrno(errno);
            length = st.st_size;
            return 0;
        },
        never);
    if (err) diskfailure();
    return length;
}

std::string readfile(const std::string& path, bool raise, int* lasterror) {
    const std::string p = normpath(path);
    std::string bytes;
    // One loop of tries around the look, the open and the read: each of them is tried once in
    // each try, and a failure of any of them comes back here, to be reported or to stop.
    const int err = withretries(
        [&] {
            bool found = false;
            int e = findfile(p, found);
            if (e) return e;
            if (!found) return int(errnofile);
            // What was opened is checked, not the name looked at: a pipe put there meanwhile is
            // refused as no file, never waited for.
            const int fd = filecalls.openregular(p.c_str(), O_RDONLY, 0);
            if (fd < 0) return openerror(errno);
            e = readall(fd, bytes);
            close(fd);
            return e;
        },
        [](int e) { return e == errnofile; });
    if (lasterror) *lasterror = err;
    if (err == errnofile) return "";
    if (err) {
        if (!raise) diskfailure();
        return "";
    }
    return decodefiletext(bytes);
}

namespace {

// The file a write replaces. A symbolic link is followed to its target, so the link stays a
// link, but only a link of this user's or of the system's: a link another user planted in a
// shared folder is not followed, so it cannot send the text to a file of ours elsewhere.
std::string writetarget(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        if (st.st_uid != geteuid() && st.st_uid != 0) return current;
        std::string target(std::size_t(st.st_size > 0 ? st.st_size : 4096), '\0');
        const ssize_t n = readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || std::size_t(n) > target.size()) return current;
        target.resize(std::size_t(n));
        current = target[0] == '/' ? target : folderof(current) + target;
    }
    return path; // a circle of links: the link itself is replaced
}

// Creates the temporary file, new and never through a link. A name left there by a write that
// broke off, or planted there, is removed first: the removal takes the name itself, never
// what a link points to. A folder of that name stays and the write fails.
int opentemporary(const std::string& temp, int& fd) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    fd = filecalls.open(temp.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST) {
        struct stat st;
        if (lstat(temp.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && unlink(temp.c_str()) == 0)
            fd = filecalls.open(temp.c_str(), flags, 0666);
        else
            errno = EEXIST;
    }
    return fd < 0 ? errorfromerrno(errno) : 0;
}

// Flushes the folder, so that the rename itself survives a power cut. A folder that cannot be
// opened for reading (a drop folder) or a file system without folder flushing is no failure.
int syncfolder(const std::string& file) {
    const std::string folder = folderof(file);
    const int fd = filecalls.open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return errno == EACCES ? 0 : errorfromerrno(errno);
    int e = 0;
    if (filecalls.fsync(fd) != 0 && errno != EINVAL) e = errorfromerrno(errno);
    close(fd);
    return e;
}

} // namespace

namespace {

// Every missing folder on the way to the path's last "/", each name taken as it is.
int makefoldersexact(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        const int e = makeheldfolder(folder, [&] {
            return filecalls.mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST ? errorfromerrno(errno) : 0;
        });
        if (e) return e;
    }
    return 0;
}

void writeat(const std::string& p, bool exact, const std::string& text, bool raise, int* lasterror) {
    // A data folder that opened read-only keeps what it holds: nothing is written into it.
    if (readonlyplace(p)) {
        if (lasterror) *lasterror = 0;
        return;
    }
    // A data folder that has gone is asked back (window's thread), and the write tried again
    // once it is.
    int err = 0;
    do err = withretries(
        [&] {
            int e = heldplace(p);
            if (e) return e;
            e = exact ? makefoldersexact(p) : makepath(p);
            if (e) return e;
            // The new text goes to a temporary file beside the file it replaces and takes its
            // place in one rename, so a crash leaves either the old file or the new one.
            const std::string target = writetarget(p);
            struct stat old;
            const bool hadfile = lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
            const std::string temp = target + ".new~";
            int fd = -1;
            e = opentemporary(temp, fd);
            if (e) return e;
            if (!onhelddisk(fd, temp)) {
                // Made beside the held folder's disk (a stick pulled a moment ago): taken away.
                close(fd);
                unlink(temp.c_str());
                return gone();
            }
            if (hadfile) {
                if (const int cause = keeppermissions(fd, old.st_mode & 0777)) e = errorfromerrno(cause);
            }
            std::size_t done = 0;
            while (!e && done < text.size()) {
                const ssize_t n = filecalls.write(fd, text.data() + done, text.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    e = errorfromerrno(n == 0 ? ENOSPC : errno); // nothing taken: the disk is full
                    break;
                }
                done += std::size_t(n);
            }
            if (!e && filecalls.fsync(fd) != 0) e = errorfromerrno(errno);
            if (close(fd) != 0 && !e) e = errorfromerrno(errno);
            // The name of the held folder must still lead to it when the new file takes its place.
            if (!e) e = heldplace(p);
            if (!e && filecalls.rename(temp.c_str(), target.c_str()) != 0) e = errorfromerrno(errno);
            if (e) {
                unlink(temp.c_str());
                return e;
            }
            return syncfolder(target);
        },
        never);
    while (err == errfoldergone && awaitdatafolder());
    if (lasterror) *lasterror = err;
    if (err && !raise) diskfailure();
}

} // namespace

void writefile(const std::string& path, const std::string& text, bool raise, int* lasterror) {
    writeat(normpath(path), false, text, raise, lasterror);
}

int writefilesbeside(const std::vector<std::pair<std::string, std::string>>& files) {
    if (std::all_of(files.begin(), files.end(), [](const auto& f) { return readonlyplace(normpath(f.first)); }))
        return 0;
    // A data folder that has gone is asked back (window's thread), and the files written again
    // once it is.
    int err = 0;
    do err = withretries(
        [&] {
            for (const auto& f : files)
                if (const int e = heldplace(normpath(f.first))) return e;
            struct one {
                std::string target, temp;
                bool hadfile = false;
                mode_t mode = 0;
                int fd = -1, cause = 0;
            };
            std::vector<one> all(files.size());
            std::vector<std::string> folders;
            for (std::size_t i = 0; i < files.size(); ++i) {
                if (const int e = makepath(files[i].first)) return e;
                one& f = all[i];
                f.target = writetarget(normpath(files[i].first));
                struct stat old {};
                f.hadfile = lstat(f.target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
                f.mode = old.st_mode & 0777;
                f.temp = f.target + ".new~";
                const std::string folder = folderof(f.target);
                if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
            }
            // The opens, each of which a network home answers only after a round trip, go out
            // together: every temporary file and every folder to flush after the renames.
            std::vector<int> folderfds(folders.size(), -1), foldercauses(folders.size(), 0);
            auto closefolders = [&] {
                for (int& fd : folderfds)
                    if (fd >= 0) close(fd), fd = -1;
            };
            {
                std::vector<std::future<void>> opening;
                for (one& f : all)
                    opening.push_back(std::async(std::launch::async, [&f] {
                        if (opentemporary(f.temp, f.fd) != 0) f.cause = errno;
                    }));
                for (std::size_t i = 0; i < folders.size(); ++i)
                    opening.push_back(std::async(std::launch::async, [&, i] {
                        const std::string& folder = folders[i];
                        folderfds[i] = filecalls.open(folder.empty() ? "." : folder.c_str(),
                                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
                        if (folderfds[i] < 0) foldercauses[i] = errno;
                    }));
                // Every open has ended before anything goes on, also when one of them threw.
                std::exception_ptr thrown;
                for (std::future<void>& o : opening) {
                    try {
                        o.get();
                    } catch (...) {
                        if (!thrown) thrown = std::current_exception();
                    }
                }
                if (thrown) {
                    for (one& f : all)
                        if (f.fd >= 0) close(f.fd), unlink(f.temp.c_str());
                    closefolders();
                    std::rethrow_exception(thrown);
                }
            }
            int e = 0;
            for (one& f : all)
                if (!e && f.fd < 0) e = errorfromerrno(f.cause);
            for (one& f : all)
                if (!e && !onhelddisk(f.fd, f.temp)) e = gone();
            for (one& f : all) {
                if (e || f.fd < 0) continue;
                if (f.hadfile) {
                    if (const int cause = keeppermissions(f.fd, f.mode)) e = errorfromerrno(cause);
                }
                const std::string& text = files[std::size_t(&f - all.data())].second;
                std::size_t done = 0;
                while (!e && done < text.size()) {
                    const ssize_t n = filecalls.write(f.fd, text.data() + done, text.size() - done);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) {
                        e = errorfromerrno(n == 0 ? ENOSPC : errno); // nothing taken: the disk is full
                        break;
                    }
                    done += std::size_t(n);
                }
                if (!e && filecalls.fsync(f.fd) != 0) e = errorfromerrno(errno);
            }
            for (one& f : all) {
                if (f.fd >= 0 && close(f.fd) != 0 && !e) e = errorfromerrno(errno);
                f.fd = -1;
            }
            // Renamed in the order given: an error leaves the files not yet renamed as they were.
            for (const auto& f : files)
                if (!e) e = heldplace(normpath(f.first));
            for (one& f : all) {
                if (!e && filecalls.rename(f.temp.c_str(), f.target.c_str()) != 0) e = errorfromerrno(errno);
                if (e) unlink(f.temp.c_str());
            }
            for (std::size_t i = 0; i < folders.size() && !e; ++i) {
                // A folder that cannot be opened for reading (a drop folder) or a file system
                // without folder flushing is no failure.
                if (folderfds[i] < 0)
                    e = foldercauses[i] == EACCES ? 0 : errorfromerrno(foldercauses[i]);
                else if (filecalls.fsync(folderfds[i]) != 0 && errno != EINVAL)
                    e = errorfromerrno(errno);
            }
            closefolders();
            return e;
        },
        never);
    while (err == errfoldergone && awaitdatafolder());
    return err;
}

void writefileexact(const std::string& path, const std::string& text, bool raise, int* lasterror) {
    writeat(path, true, text, raise, lasterror);
}

std::string readfileexact(const std::string& path, bool raise, int* lasterror) {
    std::string bytes;
    const int err = withretries(
        [&] {
            // A folder, a pipe or a device is no file to read; a pipe is never waited for.
            const int fd = filecalls.openregular(path.c_str(), O_RDONLY, 0);
            if (fd < 0) return openerror(errno);
            const int e = readall(fd, bytes);
            close(fd);
            return e;
        },
        [](int e) { return e == errnofile; });
    if (lasterror) *lasterror = err;
    if (err == errnofile) return "";
    if (err) {
        if (!raise) diskfailure();
        return "";
    }
    return decodefiletext(bytes);
}

int readlines(const std::string& path, std::vector<std::string>& lines) {
    const std::string text = readfile(path, false);
    lines.clear();
    if (text.empty()) return -1;
    lines = splittext(text, "\r\n");
    return int(lines.size()) - 1;
}

void changefolder(const std::string& path) {
    const std::string p = normpath(path);
    const int err = withretries([&] { return chdir(p.c_str()) == 0 ? 0 : errorfromerrno(errno); }, never);
    if (err) diskfailure();
}

void deletefile(const std::string& path) {
    std::string p = normpath(path);
    if (readonlyplace(p)) return;
    const int err = withretries(
        [&] {
            bool found = false;
            if (const int e = findfile(p, found)) return e;
            if (!found) return 0;
            if (!haswildcard(nameof(p))) return unlink(p.c_str()) == 0 || errno == ENOENT ? 0 : errorfromerrno(errno);
            int e = 0;
            const std::string folder = folderof(p);
            for (const std::string& name : matchingnames(p, e)) {
                struct stat st;
                if (stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
                if (unlink((folder + name).c_str()) != 0 && errno != ENOENT) return errorfromerrno(errno);
            }
            return e == errnofile ? 0 : e;
        },
        never);
    if (err) diskfailure();
}

void deleteonefile(const std::string& path) {
    const std::string p = normpath(path);
    if (readonlyplace(p)) return;
    const int err = withretries(
        [&] {
            bool found = false;
            if (const int e = findfile(p, found, false)) return e;
            if (!found) return 0;
            return unlink(p.c_str()) == 0 || errno == ENOENT ? 0 : errorfromerrno(errno);
        },
        never);
    if (err) diskfailure();
}

void renamefile(const std::string& oldpath, const std::string& newpath) {
    const std::string a = normpath(oldpath), b = normpath(newpath);
    if (readonlyplace(a) || readonlyplace(b)) return;
    const int err = withretries([&] { return rename(a.c_str(), b.c_str()) == 0 ? 0 : errorfromerrno(errno); }, never);
    if (err) diskfailure();
}

bool deletepath(const std::string& path, const std::string& stopfolder) {
    const std::string p = normpath(path);
    if (!haswildcard(nameof(p))) {
        if (unlink(p.c_str()) != 0) return false;
    } else {
        int e = 0;
        const std::string folder = folderof(p);
        for (const std::string& name : matchingnames(p, e))
            if (unlink((folder + name).c_str()) != 0) return false;
        if (e) return false;
    }
    // Empty parent folders go, up to but never including the folder the caller works in.
    std::string stop = normpath(stopfolder);
    while (stop.size() > 1 && stop.back() == '/') stop.pop_back();
    if (stop.empty()) return true;
    std::string current = p;
    for (;;) {
        std::string parent = trimblanks(folderof(current));
        while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
        if (parent.empty() || parent == "/" || parent.size() <= stop.size() ||
            parent.compare(0, stop.size(), stop) != 0 || parent[stop.size()] != '/')
            break;
        if (rmdir(parent.c_str()) != 0) break;
        current = parent;
    }
    return true;
}

} // namespace services
