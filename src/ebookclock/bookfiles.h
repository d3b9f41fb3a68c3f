// Book folders and book packages of the e-book folder.
//
// A book is a sub-folder of the e-book folder holding page pictures named "page" or "page_"
// followed by a four-digit code and ".jpg" (letter case does not matter; names are kept as they
// stand on the disk). Beside the pages: "chapters.txt", a category file "<name>.cat", the
// marker "noshow", "lastpage.txt" and "memo.txt". A ".bok" package carries a whole book in one
// file: entries of 8 decimal digits N, the file name, "|" and the file's bytes (N counts the
// name, the bar and the bytes).
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/file.h>
#include <unistd.h>

#include "services/fatal.h"
#include "services/longwork.h"

namespace ebookclock {

// Reads book folders on a worker while the window answers (called on the window's thread). A
// disk or memory failure that persists there comes to the window's thread and stops the program
// there, as the same reading on the window's thread would.
template <class F> auto readbooksonworker(F&& work) {
    try {
        return services::waitforwork(std::forward<F>(work));
    } catch (const services::stopawayfromwindow& stop) {
        if (stop.textnumber == services::textmemoryfailure) services::memoryfailure();
        services::diskfailure();
    }
}

// One page of a book: its four-digit code and its file name as it stands on the disk.
struct bookpage {
    std::string code;
    std::string file;
};

// Wildcard match ("*", "?") without letter case (ASCII letters).
bool namematches(std::string_view name, std::string_view pattern);
// The files of a folder whose names match the pattern without letter case, in listing order
// (hidden entries left out); a missing folder gives none.
std::vector<std::string> listmatching(const std::string& folder, const std::string& pattern);
// The sub-folders of a folder in listing order (hidden ones left out).
std::vector<std::string> listsubfolders(const std::string& folder);

// Whether the folder of that name in the e-book folder is a book: its name is a book's name
// (validbookname) and it holds "page*.jpg" files, all of the one prefix followed by exactly
// four digits. Only regular files count as a book's files; a pipe, a device or a socket of a
// page's name is none.
bool isbook(const std::string& folder);
// Whether any book exists; books marked "noshow" count only when all is true. Removes what a
// killed pack or unpack left first (removestaleunpacks).
bool anybooks(bool all);
// The pages of a book folder (its path) in code order, and their prefix ("page" or "page_").
std::vector<bookpage> bookpages(const std::string& folderpath, std::string& prefix);
// The category of a book folder (the first "*.cat" file's name without ".cat", trimmed), and
// whether it has one.
bool bookcategory(const std::string& folderpath, std::string& category);

// The rows of the book list: headers of the categories and the books in order.
struct bookrow {
    std::string text;
    bool header = false;
};
struct booklisting {
    std::vector<bookrow> rows;
    std::string currentbook; // the book to open: "lastbook" when it is listed, else the first
};
// The visible books of the e-book folder grouped by category, books without a category last
// under the heading otherbooks. Work folders left by broken-off unpacks go first.
booklisting collectbooks(const std::string& lastbook, const std::string& otherbooks);

// A text's lines; CR LF and a lone LF both end a line.
std::vector<std::string> textlines(std::string_view text);

// A row of the chapter list: a separator, or a chapter starting at the page with that code.
struct chapterrow {
    bool separator = false;
    std::string code;
    std::string title;
};
// The rows of "chapters.txt"; chapters whose code names no page are left out.
std::vector<chapterrow> readchapters(const std::string& folderpath, const std::vector<bookpage>& pages);
// The rows of the page list: one per ten pages, "0001 - 0010" ... "0021 - 0023".
std::vector<std::string> pagegroups(const std::vector<bookpage>& pages);
// The position stored in "lastpage.txt" (0 when missing); the file is written whole.
int readlastpage(const std::string& folderpath);
bool writelastpage(const std::string& folderpath, int position);

// Whether a name may stand as a file name in a package: not empty, no "/" or "\", not "." or
// "..", no control character, at most 255 bytes.
bool validentryname(std::string_view name);

// Whether a name may name a book, in its folder and its package: a file name (validentryname)
// that is not hidden and has no blank at its start or end. The file layer reads a path with a
// blank beside a "/" as one without it, so such a book could never be read as it is named.
bool validbookname(std::string_view name);

// A package carries at most one book's files: "chapters.txt", a category file and a page of
// each code from 0000 to 9999.
inline constexpr std::size_t packagemostentries = 2 + 10000;

enum class packresult { packed, failed, toolarge };
// Writes "<book>.bok" next to the book's folder: into a temporary file renamed over the old
// package once complete, so a failure leaves the old package or none. A book of an entry too
// large for its length field, or of more entries than a package carries, is too large.
packresult packbook(const std::string& book);
// The entries in the order they are packed: "chapters.txt", the category file, the pages.
std::vector<std::string> packentries(const std::string& folderpath);

enum class unpackresult { unpacked, leftalone, malformed, failed, badname, busy };
// Unpacks one package of the e-book folder (by file name) into the folder of its book, whole or
// not at all; a package that was unpacked is deleted once its book is on the disk, any other
// stays in place. A malformed package (an entry that does not fit, a name that is no plain
// file name or is given twice, more entries than a package carries, files that make no book)
// is refused before anything is written. A package whose name names no book (validbookname)
// is refused (badname); one that is no regular file is refused without waiting on it (failed).
// The book's folder must not exist, or be empty: anything else of its name leaves the package
// alone. A work folder whose lock stays held leaves the package for another time (busy).
unpackresult unpackbook(const std::string& packagename);
// Unpacks every package of the e-book folder.
void unpackbooks();

// The hidden work folders of unpacks are named unpackprefix and six letters or digits: one that
// no running unpack holds locked and that is at least staleunpackage old was left by an unpack
// that broke off (one made a moment ago may not be locked yet). The hidden temporary files of
// packages are named packprefix and six: a pack holds its file locked from before it has a
// name, so one that no pack holds was left by a pack that was killed. The start and the
// listing of the books remove both. On a file system without locks only an age of a day tells.
inline constexpr const char* unpackprefix = ".unpack-";
inline constexpr const char* packprefix = ".pack-";
inline constexpr std::chrono::seconds staleunpackage{60};
void removestaleunpacks();

// The calls through which an unpack locks its work folder and flushes a book to the disk. A
// test replaces one to count the calls or to make one fail, and resets the whole set with `= {}`.
struct bookdiskcalls {
    std::function<int(int fd)> fsync = ::fsync;
    std::function<int(int fd)> syncfs = ::syncfs;
    std::function<int(int fd, int operation)> flock = ::flock;
};
inline bookdiskcalls bookdisk;

} // namespace ebookclock
