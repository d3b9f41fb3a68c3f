#include "ebookclock/bookfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <unordered_set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/regularfile.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/lifecycle.h"
#include "services/longwork.h"
#include "services/textutil.h"
#include "services/unfinishedfiles.h"
#include "services/windowhelpers.h"

namespace ebookclock {

namespace {

constexpr std::size_t chunksize = 65536;
constexpr long long entrylimit = 100000000; // an entry's length must fit in eight digits

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lower(c);
    return r;
}

bool isdigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ebookpath(const std::string& name) { return services::folders.ebookfolder + "/" + name; }

bool hasnoshow(const std::string& folderpath) { return !listmatching(folderpath, "noshow").empty(); }

// An open file descriptor closed when it goes.
struct fdguard {
    int fd = -1;
    ~fdguard() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

bool writeall(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Reads exactly size bytes; false at an error or an early end.
bool readall(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Copies size bytes from in to out in chunks of 64 KiB, inside the kernel where the file
// system allows it, else through the buffer; false at an error or an early end.
bool copybytes(int in, int out, long long size, std::string& buffer) {
    bool kernel = true;
    while (size > 0) {
        const std::size_t part = std::size_t(std::min<long long>(size, chunksize));
        if (kernel) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, part, 0);
            if (n > 0) {
                size -= n;
                continue;
            }
            if (n == 0) return false;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
            kernel = false;
        }
        if (!readall(in, buffer.data(), part) || !writeall(out, buffer.data(), part)) return false;
        size -= (long long)part;
    }
    return true;
}

// The eight length digits of an entry: the last eight of 100000000 + n.
std::string lengthfield(long long n) {
    const std::string text = std::to_string(100000000LL + n);
    return text.substr(text.size() - 8);
}

} // namespace

bool namematches(std::string_view name, std::string_view pattern) {
    // Iterative match with one fallback point for the last "*".
    std::size_t n = 0, p = 0, starp = std::string_view::npos, starn = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starp = p++;
            starn = n;
        } else if (starp != std::string_view::npos) {
            p = starp + 1;
            n = ++starn;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> listmatching(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    for (std::string name = services::listfiles(folder + "/*"); !name.empty(); name = services::listfiles(""))
        if (namematches(name, pattern)) names.push_back(name);
    return names;
}

namespace {

// Whether a file of the folder is a regular file (a link to one counts); a pipe, a device or a
// socket is none, and its bytes are never read.
bool isregularfile(const std::string& folder, const std::string& name) {
    struct stat st;
    return ::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The regular files of a folder whose names match the pattern, in listing order: the files of a
// book whose bytes are read (pages, chapters, category file) and the packages.
std::vector<std::string> listregular(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names = listmatching(folder, pattern);
    // A look at each file: a book of many pages in a slow home folder takes seconds.
    std::erase_if(names, [&](const std::string& name) {
        services::keepresponsive();
        return !isregularfile(folder, name);
    });
    return names;
}

// The pages among the names of a book's files that match "page*.jpg": the prefix is "page_"
// when any name holds it, else "page", and every name must be the prefix, four digits and
// ".jpg", else there is no page at all.
std::vector<bookpage> pagesamong(const std::vector<std::string>& names, std::string& prefix) {
    prefix = "page";
    for (const std::string& name : names)
        if (lowered(name).find("page_") != std::string::npos) prefix = "page_";
    std::vector<bookpage> pages;
    for (const std::string& name : names) {
        const std::string low = lowered(name);
        if (low.size() != prefix.size() + 8 || low.compare(0, prefix.size(), prefix) != 0) return {};
        const std::string code = name.substr(prefix.size(), 4);
        if (!isdigits(code)) return {};
        pages.push_back({code, name});
    }
    std::stable_sort(pages.begin(), pages.end(), [](const bookpage& a, const bookpage& b) { return a.code < b.code; });
    return pages;
}

} // namespace

bool validbookname(std::string_view name) {
    return validentryname(name) && name.front() != '.' && name.front() != ' ' && name.back() != ' ';
}

std::vector<std::string> listsubfolders(const std::string& folder) {
    std::vector<std::string> names;
    for (std::string name = services::listfolders(folder + "/*", false); !name.empty();
         name = services::listfolders("", false))
        names.push_back(name);
    return names;
}

std::vector<bookpage> bookpages(const std::string& folderpath, std::string& prefix) {
    return pagesamong(listregular(folderpath, "page*.jpg"), prefix);
}

bool isbook(const std::string& folder) {
    if (services::folders.ebookfolder.empty() || !validbookname(folder)) return false;
    std::string prefix;
    return !bookpages(ebookpath(folder), prefix).empty();
}

bool anybooks(bool all) {
    // No e-book folder (the start-up has not named one): no books, and never the root's folders.
    if (services::folders.ebookfolder.empty()) return false;
    // Asked at the start for the panel: what a run that was killed left in the folder goes.
    removestaleunpacks();
    for (const std::string& folder : listsubfolders(services::folders.ebookfolder)) {
        if (!all && hasnoshow(ebookpath(folder))) continue;
        if (isbook(folder)) return true;
    }
    return false;
}

bool bookcategory(const std::string& folderpath, std::string& category) {
    const std::vector<std::string> cats = listregular(folderpath, "*.cat");
    if (cats.empty()) return false;
    category = services::trimblanks(cats.front().substr(0, cats.front().size() - 4));
    return true;
}

namespace {

// What the book list needs of a book folder, from one listing of it: whether it is listed (no
// "noshow" marker, and pages as bookpages finds them) and its category as bookcategory reads it.
// A shelf of hundreds of books is read in a third of the looks that one listing for each
// question took.
struct booklook {
    bool listed = false;
    bool named = false;
    std::string category;
};

booklook lookatbook(const std::string& folderpath) {
    booklook look;
    const std::vector<std::string> names = listmatching(folderpath, "*");
    if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return namematches(n, "noshow"); }))
        return look;
    // Only regular files count, each looked at once (a pipe of a page's name is none).
    const auto regular = [&](const std::string& pattern) {
        std::vector<std::string> found;
        for (const std::string& name : names)
            if (namematches(name, pattern) && isregularfile(folderpath, name)) found.push_back(name);
        return found;
    };
    std::string prefix;
    if (pagesamong(regular("page*.jpg"), prefix).empty()) return look;
    look.listed = true;
    for (const std::string& name : names) {
        if (!namematches(name, "*.cat") || !isregularfile(folderpath, name)) continue;
        look.named = true;
        look.category = services::trimblanks(name.substr(0, name.size() - 4));
        break;
    }
    return look;
}

} // namespace

booklisting collectbooks(const std::string& lastbook, const std::string& otherbooks) {
    removestaleunpacks();
    struct entry {
        bool named;
        std::string category, folder;
    };
    std::vector<entry> entries;
    if (services::folders.ebookfolder.empty()) return {};
    for (const std::string& folder : listsubfolders(services::folders.ebookfolder)) {
        services::keepresponsive();
        // A name that the file layer would read as another's (a blank at an edge) is no book's.
        if (!validbookname(folder)) continue;
        const booklook look = lookatbook(ebookpath(folder));
        if (look.listed) entries.push_back({look.named, look.category, folder});
    }
    // Named categories in order of their names, then the books without one; by folder name
    // within a category (plain byte order).
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) {
        if (a.named != b.named) return a.named;
        if (a.category != b.category) return a.category < b.category;
        return a.folder < b.folder;
    });
    booklisting list;
    std::optional<std::pair<bool, std::string>> previous;
    bool anybook = false;
    for (const entry& e : entries) {
        const std::pair<bool, std::string> group{e.named, e.category};
        if (group != previous && (e.named || anybook)) list.rows.push_back({e.named ? e.category : otherbooks, true});
        previous = group;
        list.rows.push_back({e.folder, false});
        if (!anybook || e.folder == lastbook) list.currentbook = e.folder;
        anybook = true;
    }
    return list;
}

std::vector<std::string> textlines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

std::vector<chapterrow> readchapters(const std::string& folderpath, const std::vector<bookpage>& pages) {
    std::vector<chapterrow> rows;
    const std::vector<std::string> names = listregular(folderpath, "chapters.txt");
    if (names.empty()) return rows;
    int err = 0;
    const std::string text = services::decodefiletext(services::readfile(folderpath + "/" + names.front(), true, &err));
    for (const std::string& raw : textlines(text)) {
        const std::string line = services::trimblanks(raw);
        if (line == "-" || line == "0000 -") {
            rows.push_back({true, "", ""});
        } else if (line.size() >= 6 && line[4] == ' ') {
            const std::string code = line.substr(0, 4);
            const bool found =
                std::any_of(pages.begin(), pages.end(), [&](const bookpage& p) { return p.code == code; });
            if (found) rows.push_back({false, code, line.substr(5)});
        }
    }
    return rows;
}

std::vector<std::string> pagegroups(const std::vector<bookpage>& pages) {
    std::vector<std::string> rows;
    for (std::size_t first = 0; first < pages.size(); first += 10) {
        std::string row = pages[first].code;
        if (first + 1 < pages.size()) row += " - " + pages[std::min(first + 9, pages.size() - 1)].code;
        rows.push_back(row);
    }
    return rows;
}

int readlastpage(const std::string& folderpath) {
    int err = 0;
    const std::string text = services::readfile(folderpath + "/lastpage.txt", true, &err);
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 1000000000LL) n = n * 10 + (text[i++] - '0');
    return int(negative ? -n : n);
}

bool writelastpage(const std::string& folderpath, int position) {
    int err = 0;
    services::writefile(folderpath + "/lastpage.txt", std::to_string(position) + "\r\n", true, &err);
    return err == 0;
}

bool validentryname(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::vector<std::string> packentries(const std::string& folderpath) {
    std::vector<std::string> entries;
    const std::vector<std::string> chapters = listregular(folderpath, "chapters.txt");
    if (!chapters.empty()) entries.push_back(chapters.front());
    const std::vector<std::string> cats = listregular(folderpath, "*.cat");
    if (!cats.empty()) entries.push_back(cats.front());
    std::string prefix;
    bookpages(folderpath, prefix);
    for (const std::string& page : listregular(folderpath, prefix + "????.jpg")) entries.push_back(page);
    return entries;
}

namespace {

// Puts the finished package in place of the old one. The package is not flushed to disk: the
// book's folder stays, so a package cut short by a power failure is made again by packing
// again. An old package changes places with the new one in one exchange and is removed after,
// so it stays whole until the new one is complete, without the forced flush of a rename that
// replaces a file.
bool swapin(const std::string& temppath, const std::string& packagepath) {
    struct stat st;
    if (::lstat(packagepath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (::renameat2(AT_FDCWD, temppath.c_str(), AT_FDCWD, packagepath.c_str(), RENAME_EXCHANGE) == 0) {
            ::unlink(temppath.c_str());
            return true;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false; // no exchange here
    }
    return ::rename(temppath.c_str(), packagepath.c_str()) == 0;
}

} // namespace

namespace {

// Packs on a worker: the files only, nothing of a window.
packresult packfiles(const std::string& book) {
    const std::string folderpath = ebookpath(book);
    const std::string packagepath = folderpath + ".bok";
    const std::vector<std::string> entries = packentries(folderpath);
    if (entries.size() > packagemostentries) return packresult::toolarge;
    // The package is written without a name (or under a hidden temporary one) and named when
    // whole; an end meanwhile leaves nothing of it.
    services::unfinishedfile out;
    if (!out.open(services::folders.ebookfolder, packprefix)) return packresult::failed;
    std::string buffer(chunksize, '\0');
    for (const std::string& name : entries) {
        // A file swapped for a pipe since the listing is refused at once, never waited on.
        fdguard in{platform::openregular((folderpath + "/" + name).c_str(), O_RDONLY)};
        struct stat st;
        if (!validentryname(name) || in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
            return packresult::failed;
        const long long length = (long long)st.st_size;
        const long long n = (long long)name.size() + 1 + length;
        if (n >= entrylimit) return packresult::toolarge;
        const std::string head = lengthfield(n) + name + "|";
        if (!writeall(out.fd(), head.data(), head.size())) return packresult::failed;
        if (!copybytes(in.fd, out.fd(), length, buffer)) return packresult::failed;
    }
    // A package that replaces another keeps the old one's permission bits, as every file the
    // program replaces does.
    struct stat old;
    if (::lstat(packagepath.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        services::keeppermissions(out.fd(), old.st_mode & 0777) != 0)
        return packresult::failed;
    const std::string temppath = out.name();
    if (temppath.empty() || !swapin(temppath, packagepath)) return packresult::failed;
    out.settled();
    return packresult::packed;
}

} // namespace

packresult packbook(const std::string& book) {
    if (services::folders.ebookfolder.empty() || !validbookname(book)) return packresult::failed;
    services::showbusy(true);
    return services::waitforwork([book] { return packfiles(book); });
}

namespace {

// Flushes a folder to disk. A file system without folder flushing is no failure.
bool flushfolder(const std::string& path) {
    fdguard fd{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (fd.fd < 0) return false;
    return bookdisk.fsync(fd.fd) == 0 || errno == EINVAL;
}

// Reads exactly size bytes at an offset; false at an error or an early end.
bool readallat(int fd, char* data, std::size_t size, long long offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

// One entry of a package: the file's name and where its bytes lie in the package.
struct packedentry {
    std::string name;
    long long at = 0, length = 0;
};

enum class readstate { whole, malformed, failed };

// Reads the heads of a package's entries without writing anything. Malformed: an entry that
// does not fit, a name that is no file name of a book folder, a name given twice, or more
// entries than a book carries. Reading stops at the first fault: a package of very many
// entries is refused once it passes what a book holds, having read only the entries' heads.
readstate scanpackage(int in, long long size, std::vector<packedentry>& entries) {
    // A name is at most 255 bytes, so its bar lies within the first 256 bytes of the entry.
    char head[8 + 256];
    std::unordered_set<std::string> names;
    long long at = 0;
    while (at < size) {
        if (size - at < 8) return readstate::malformed;
        const std::size_t headsize = std::size_t(std::min<long long>(size - at, sizeof head));
        if (!readallat(in, head, headsize, at)) return readstate::failed;
        if (!isdigits(std::string_view(head, 8))) return readstate::malformed;
        const long long n = std::stoll(std::string(head, 8));
        at += 8;
        if (n > size - at) return readstate::malformed;
        const std::string_view start(head + 8, std::size_t(std::min<long long>(n, (long long)headsize - 8)));
        const std::size_t bar = start.find('|');
        if (bar == std::string_view::npos) return readstate::malformed;
        std::string name(start.substr(0, bar));
        if (!validentryname(name) || entries.size() == packagemostentries || !names.insert(name).second)
            return readstate::malformed;
        entries.push_back({std::move(name), at + (long long)bar + 1, n - (long long)bar - 1});
        at += n;
    }
    // A package whose files make no book (no page, or pages the listing would refuse) would
    // only leave a folder that is never listed and that keeps every later package of the book
    // from being unpacked.
    std::vector<std::string> pagenames;
    for (const packedentry& e : entries)
        if (namematches(e.name, "page*.jpg")) pagenames.push_back(e.name);
    std::string prefix;
    return pagesamong(pagenames, prefix).empty() ? readstate::malformed : readstate::whole;
}

// Whether nothing stands at the path: no name at all, or an empty folder (not a link to one).
// Only such a place takes an unpacked book; a folder that holds anything is someone's.
bool freeforbook(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return false;
    std::error_code ec;
    return std::filesystem::is_empty(path, ec) && !ec;
}

// Locks the work folder without ever waiting on the lock: a folder on a network share may have
// its lock asked of a server. Tried as often as the file settings say; false when it stayed
// held throughout. A file system without locks leaves the folder unlocked: only its age then
// tells it from one left by an unpack that broke off.
bool lockworkfolder(int fd) {
    const int tries = std::max(1, services::fileretry.fileretries);
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(services::fileretry.fileretrypause));
        if (bookdisk.flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return true;
    }
    return false;
}

// Writes the entries into the (empty) work folder and flushes them to disk in one pass for
// the whole book, so that they are on the disk before their package is deleted and a power
// failure can never take both. A name the folder's file system takes for one written before
// (letter case on some) makes the package malformed.
readstate writeentries(int in, int folder, const std::vector<packedentry>& entries) {
    std::string buffer(chunksize, '\0');
    for (const packedentry& e : entries) {
        services::keepresponsive();
        fdguard out{::openat(folder, e.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
        if (out.fd < 0) return errno == EEXIST ? readstate::malformed : readstate::failed;
        if (::lseek(in, e.at, SEEK_SET) != e.at || !copybytes(in, out.fd, e.length, buffer))
            return readstate::failed;
        // A large entry starts going to the disk while the next one is copied; small ones are
        // written together by the flush.
        if (e.length >= (long long)chunksize) ::sync_file_range(out.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        if (::close(out.release()) != 0) return readstate::failed;
    }
    return bookdisk.syncfs(folder) == 0 ? readstate::whole : readstate::failed;
}

// Whether the folder holds every entry as a file of the entry's length.
bool holdsentries(const std::string& folder, const std::vector<packedentry>& entries) {
    for (const packedentry& e : entries) {
        struct stat st;
        if (::lstat((folder + "/" + e.name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (long long)st.st_size != e.length)
            return false;
    }
    return true;
}

} // namespace

namespace {

// Unpacks on a worker: the files only, nothing of a window.
unpackresult unpackfiles(const std::string& packagename) {
    if (packagename.size() <= 4 || !namematches(packagename, "*.bok")) return unpackresult::leftalone;
    const std::string book = packagename.substr(0, packagename.size() - 4);
    // The package stays under a name that would make a book the listing cannot read as it is.
    if (!validbookname(book)) return unpackresult::badname;
    const std::string target = ebookpath(book);
    // Anything of the book's name (a folder that holds anything, a file, a link) leaves the
    // package alone; an empty folder gives way.
    if (!freeforbook(target)) return unpackresult::leftalone;
    const std::string packagepath = ebookpath(packagename);
    // A pipe, a device or a socket of the package's name is refused at once, never waited on.
    fdguard in{platform::openregular(packagepath.c_str(), O_RDONLY)};
    struct stat st;
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return unpackresult::failed;
    // The whole package is read through before anything is written.
    std::vector<packedentry> entries;
    const readstate scanned = scanpackage(in.fd, (long long)st.st_size, entries);
    if (scanned != readstate::whole)
        return scanned == readstate::malformed ? unpackresult::malformed : unpackresult::failed;
    // The entries go into a hidden work folder, renamed to the book's folder once complete.
    // An end meanwhile removes it; one left by a run that was killed goes at the next listing.
    const std::string work = services::makeunfinishedfolder(services::folders.ebookfolder, unpackprefix);
    if (work.empty()) return unpackresult::failed;
    // The work folder is held locked while it is filled, so that the listing of another copy
    // of the program never takes it for one left by an unpack that broke off. It is opened
    // before anything is written in it, so that its flush reports every write that failed.
    fdguard folder{::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    // A lock that stays held leaves the package for another time.
    const bool locked = folder.fd >= 0 && lockworkfolder(folder.fd);
    const readstate written = !locked ? readstate::failed : writeentries(in.fd, folder.fd, entries);
    unpackresult result = folder.fd >= 0 && !locked         ? unpackresult::busy
                          : written == readstate::whole     ? unpackresult::unpacked
                          : written == readstate::malformed ? unpackresult::malformed
                                                            : unpackresult::failed;
    if (result == unpackresult::unpacked) {
        ::chmod(work.c_str(), 0755);
        // The rename takes the place of no name or of an empty folder only; anything that came
        // to stand there meanwhile stays, and so does the package.
        if (::rename(work.c_str(), target.c_str()) != 0)
            result = errno == EEXIST || errno == ENOTEMPTY || errno == ENOTDIR || errno == EISDIR
                         ? unpackresult::leftalone
                         : unpackresult::failed;
    }
    if (result == unpackresult::unpacked && !holdsentries(target, entries)) {
        // The renamed folder lost what it held (FAT's FUSE driver drops a folder's files when
        // it renames the folder): what the rename put there goes, and the package stays.
        std::error_code ec;
        std::filesystem::remove_all(target, ec);
        result = unpackresult::failed;
    }
    if (result != unpackresult::unpacked) {
        std::error_code ec;
        std::filesystem::remove_all(work, ec);
    }
    services::settledfolder(work);
    if (result != unpackresult::unpacked) return result;
    // The renamed folder, found whole under its new name, is on disk before the package goes;
    // when that cannot be made sure, the package stays beside its book.
    if (flushfolder(services::folders.ebookfolder)) ::unlink(packagepath.c_str());
    return result;
}

} // namespace

unpackresult unpackbook(const std::string& packagename) {
    if (services::folders.ebookfolder.empty()) return unpackresult::leftalone;
    services::showbusy(true);
    return services::waitforwork([packagename] { return unpackfiles(packagename); });
}

void removestaleunpacks() {
    if (services::folders.ebookfolder.empty()) return;
    const std::filesystem::path folder(services::folders.ebookfolder);
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    std::vector<std::string> stale;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        // Only the program's own temporary names, exactly as it makes them.
        const std::string name = it->path().filename().string();
        const bool workfolder = services::istemporaryname(name, unpackprefix);
        if (!workfolder && !services::istemporaryname(name, packprefix)) continue;
        const std::string path = it->path().string();
        // One this run is making is never stale, locked yet or not.
        if (services::isunfinished(path)) continue;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
        if (workfolder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
        fdguard fd{::open(path.c_str(), (workfolder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK) | O_NOFOLLOW | O_CLOEXEC)};
        if (fd.fd < 0) continue;
        std::error_code timeerror;
        const auto age = now - std::filesystem::last_write_time(it->path(), timeerror);
        if (timeerror) continue;
        if (::flock(fd.fd, LOCK_EX | LOCK_NB) == 0) {
            if (!workfolder || age >= staleunpackage) stale.push_back(path);
        } else if (errno != EWOULDBLOCK && age >= std::chrono::hours(24)) {
            stale.push_back(path); // a file system without locks: only age tells
        }
    }
    for (const std::string& path : stale) std::filesystem::remove_all(path, ec);
}

void unpackbooks() {
    if (services::folders.ebookfolder.empty()) return;
    // The e-book folder of a shelf of books is read on a worker; each package is unpacked on one.
    const std::vector<std::string> packages =
        readbooksonworker([folder = services::folders.ebookfolder] { return listregular(folder, "*.bok"); });
    for (const std::string& package : packages) {
        services::keepresponsive();
        const unpackresult r = unpackbook(package);
        const std::string_view book(package.data(), package.size() - 4);
        if (r == unpackresult::badname && !book.empty() && (book.front() == ' ' || book.back() == ' '))
            std::fprintf(
                stderr,
                "Vimrano: the book package \"%s\" stays as it is: a book's name may not begin or end with a blank.\n",
                package.c_str());
        else if (r == unpackresult::badname)
            std::fprintf(stderr, "Vimrano: the book package \"%s\" stays as it is: its name can name no book.\n",
                         package.c_str());
        else if (r == unpackresult::busy)
            std::fprintf(stderr, "Vimrano: the book package \"%s\" is in use and is unpacked another time.\n",
                         package.c_str());
        else if (r == unpackresult::malformed)
            std::fprintf(stderr, "Vimrano: the book package \"%s\" is damaged and stays as it is.\n", package.c_str());
        else if (r == unpackresult::failed)
            std::fprintf(stderr, "Vimrano: the book package \"%s\" could not be unpacked.\n", package.c_str());
    }
}

} // namespace ebookclock
