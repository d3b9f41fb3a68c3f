/*
 * Checks how books in the e-book folder are recognised, listed, packed into a ".bok" package and
 * unpacked again, using real files. The tests built on the fixture share global folder settings
 * and a replaceable table of disk calls, through which some of them count flushes or imitate
 * failures and locks. Expected package bytes are built here entry by entry, so the format is
 * checked apart from the packer. A typical test lays out files, runs one operation and compares
 * the whole tree left on disk, which also reveals leftovers. The last test repeats the round trip
 * on removable drives without the fixture.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bookmaker.h"
#include "ebookclock/bookfiles.h"
#include "services/files.h"
#include "services/globals.h"
#include "support/removabledisk.h"
#include "support/tempfolder.h"

using namespace ebookclock;
namespace fs = std::filesystem;

namespace {

// Gives a test an empty e-book folder inside a temporary data folder. The settings and the disk
// calls are globals that the code under test reads, so they are set before the test and cleared
// after it; otherwise an old path or a replaced call would reach the next test.
class bookfolders : public ::testing::Test {
protected:
    // The e-book folder lies one level below this one, so a test can see files that land outside
    // the e-book folder and can park a book where the listing does not look.
    tempfolder data;
    fs::path ebook;
    void SetUp() override {
        ebook = data.path / "ebook";
        fs::create_directories(ebook);
        services::folders = {};
        services::folders.datafolder = data.str();
        services::folders.ebookfolder = ebook.string();
        bookdisk = {};
    }
    void TearDown() override {
        services::folders = {};
        // Drops functions that a test put here. Some capture local variables of the test body by
        // reference, and those are gone by the time this runs.
        bookdisk = {};
    }
    // A folder of empty files with these names.
    void folder(const std::string& name, const std::vector<std::string>& files) {
        // Made before the files, so that an empty list still leaves an empty folder. Each file
        // then gets the single byte "x", as these tests depend on names and not on contents.
        fs::create_directories(ebook / name);
        for (const std::string& f : files) writebytes(ebook / name / f, "x");
    }
    std::vector<std::string> rows(const booklisting& list) {
        std::vector<std::string> r;
        // A header is marked with a leading "-" so that one list of strings checks both order and
        // kind: a header "Algebra" followed by a book "Alpha" becomes "-Algebra", "Alpha".
        for (const bookrow& row : list.rows) r.push_back((row.header ? "-" : "") + row.text);
        return r;
    }
};

// Builds one package entry: eight digits, the name, a bar, the data. The number counts the name,
// the bar and the data but not itself. For "page0001.jpg" and "jpeg" it is 12 + 1 + 4 = 17; adding
// 100000000 and cutting the first digit keeps the leading zeros, which gives
// "00000017page0001.jpg|jpeg". This holds up to a count of 99999999.
std::string entry(const std::string& name, const std::string& data) {
    std::string n = std::to_string(100000000 + name.size() + 1 + data.size()).substr(1);
    return n + name + "|" + data;
}

// The page file of a code, "page0000.jpg" to "page9999.jpg".
std::string pagename(int code) { return "page" + std::to_string(10000 + code).substr(1) + ".jpg"; }

// The entries of the largest book a package carries: chapters, a category file and a page of
// every code, each file's bytes distinct.
std::vector<std::pair<std::string, std::string>> largestbook() {
    // Two entries besides the 10000 pages make 10002 in all. The tests use that number as the
    // limit: this list is accepted, and one entry more is refused.
    std::vector<std::pair<std::string, std::string>> files{{"chapters.txt", "0000 Start\r\n"}, {"Algebra.cat", ""}};
    for (int code = 0; code <= 9999; ++code) files.emplace_back(pagename(code), "jpeg " + std::to_string(code));
    return files;
}

// A package is its entries one after the other, without a header, a count or an end mark. The
// order of the list is the order in the file, so callers that compare bytes must pass the entries
// in packing order.
std::string packageof(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string bytes;
    for (const auto& [name, data] : files) bytes += entry(name, data);
    return bytes;
}

// Whether anything was made in a folder while the watch lasted.
struct createwatch {
    // The descriptor does not block, so that asking for events when there are none returns at once
    // instead of hanging the test. The watch covers names created directly in the folder,
    // including ones removed again, which a look at the tree afterwards would miss.
    int fd;
    explicit createwatch(const fs::path& folder) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd < 0 || ::inotify_add_watch(fd, folder.c_str(), IN_CREATE) < 0) ADD_FAILURE() << "no watch";
    }
    ~createwatch() { ::close(fd); }
    bool anycreated() const {
        char events[4096];
        // A read without waiting events fails and gives -1, which counts as nothing created.
        // Reading also takes the events off the queue, so a second call answers for what remains
        // and what came later.
        return ::read(fd, events, sizeof events) > 0;
    }
};

// Counts the flushes of unpacks while it lasts; each still reaches the disk.
struct flushcounter {
    // Each replacement raises its counter and then returns the result of the real call, so errors
    // still reach the unpack. The functions hold a pointer to this object, which therefore has to
    // stay in place until its destructor restores the table. That resets the whole table,
    // including a lock function set meanwhile.
    int fsyncs = 0, syncfss = 0;
    flushcounter() {
        bookdisk.fsync = [this](int fd) { return ++fsyncs, ::fsync(fd); };
        bookdisk.syncfs = [this](int fd) { return ++syncfss, ::syncfs(fd); };
    }
    ~flushcounter() { bookdisk = {}; }
};

} // namespace

TEST(bookwildcards, matchwithoutlettercase) {
    struct {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"PAGE0003.Jpg", "page*.jpg", true},
        {"page0003.jpg", "page????.jpg", true},
        {"page_0003.jpg", "page????.jpg", false},
        {"Algebra.CAT", "*.cat", true},
        {"cat", "*.cat", false},
        {"Noshow", "noshow", true},
        {"noshow.txt", "noshow", false},
        {"page.jpg.bak", "page*.jpg", false},
        {"a.jpg.jpg", "*.jpg", true},
        {"", "*", true},
    };
    for (const auto& c : cases) EXPECT_EQ(namematches(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

// A book needs at least one page, and its pages must all have four digits after one common prefix,
// "page" or "page_". One misfit such as "page12.jpg" spoils the folder even beside a good page,
// while "cover.jpg" neither helps nor is taken for a page. The prefix is given in lower case
// whatever the disk says.
TEST_F(bookfolders, whatcountsasabook) {
    struct {
        std::vector<std::string> files;
        bool book;
        const char* prefix;
    } cases[] = {
        {{"page0001.jpg", "page0002.jpg"}, true, "page"},
        {{"page_0001.jpg", "PAGE_0009.JPG"}, true, "page_"},
        {{"PAGE0003.Jpg"}, true, "page"},
        {{"page0001.jpg", "page_0002.jpg"}, false, ""},
        {{"page0001.jpg", "page12.jpg"}, false, ""},
        {{"page0001.jpg", "page00a1.jpg"}, false, ""},
        {{"page00001.jpg"}, false, ""},
        {{"chapters.txt", "cover.jpg"}, false, ""},
        {{}, false, ""},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string name = "b" + std::to_string(i++);
        folder(name, c.files);
        EXPECT_EQ(isbook(name), c.book) << name;
        std::string prefix;
        const std::vector<bookpage> pages = bookpages((ebook / name).string(), prefix);
        // An empty page list is how bookpages says "no book", so it has to agree with isbook in
        // each case. The prefix is compared just for real books.
        EXPECT_EQ(!pages.empty(), c.book) << name;
        if (c.book) {
            EXPECT_EQ(prefix, c.prefix) << name;
        }
    }
    // Pages in code order, codes as written, names as on the disk.
    folder("mixed", {"PAGE0003.Jpg", "page0001.jpg", "Page0010.JPG"});
    // The files were made in the order 3, 1, 10, so the result shows sorting by code. The file
    // name keeps its own letter case because the page has to be opened by that name on a disk
    // where case counts.
    std::string prefix;
    const std::vector<bookpage> pages = bookpages((ebook / "mixed").string(), prefix);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].code, "0001");
    EXPECT_EQ(pages[1].code, "0003");
    EXPECT_EQ(pages[1].file, "PAGE0003.Jpg");
    EXPECT_EQ(pages[2].file, "Page0010.JPG");
    EXPECT_FALSE(isbook("missing"));
}

// The flag of anybooks decides whether hidden books count: with only a hidden book, false gives no
// and true gives yes. The marker is found as "NoShow" as well. A folder whose pages are misnamed
// counts with neither value.
TEST_F(bookfolders, noshowhidesfromthelistbutnotfromallbooks) {
    EXPECT_FALSE(anybooks(false));
    EXPECT_FALSE(anybooks(true));
    folder("notabook", {"page12.jpg"});
    folder("hidden", {"page0001.jpg", "NoShow"});
    EXPECT_FALSE(anybooks(false));
    EXPECT_TRUE(anybooks(true));
    EXPECT_TRUE(collectbooks("", "Other books").rows.empty());
    folder("shown", {"page0001.jpg"});
    EXPECT_TRUE(anybooks(false));
    EXPECT_EQ(rows(collectbooks("", "Other books")), (std::vector<std::string>{"shown"}));
}

// Categories come in alphabetical order with their books sorted inside, and books without a
// category follow under the given heading. " Algebra .cat" joins "Algebra.cat" because blanks
// around the category are trimmed. "broken" has a category file but no valid page, so it adds no
// row.
TEST_F(bookfolders, booksgroupedbycategory) {
    folder("Zeta", {"page0001.jpg", "Algebra.cat"});
    folder("Alpha", {"page0001.jpg", " Algebra .cat"});
    folder("Circles", {"page0001.jpg", "Geometry.CAT"});
    folder("Loose", {"page0001.jpg"});
    folder("Another", {"page_0001.jpg"});
    folder("broken", {"page1.jpg", "Algebra.cat"});
    const booklisting list = collectbooks("Loose", "Other books");
    EXPECT_EQ(rows(list), (std::vector<std::string>{"-Algebra", "Alpha", "Zeta", "-Geometry", "Circles", "-Other books",
                                                    "Another", "Loose"}));
    EXPECT_EQ(list.currentbook, "Loose");
    // A "lastbook" that is not listed, letter case counting, opens the first book.
    EXPECT_EQ(collectbooks("loose", "Other books").currentbook, "Alpha");
    // A last book that exists as a folder but is not a book is treated like an unknown name: the
    // first listed book opens.
    EXPECT_EQ(collectbooks("broken", "Other books").currentbook, "Alpha");
}

// The book list as one listing of each book folder for each question made it: the marker
// (listmatching), the pages (bookpages), the category (bookcategory).
booklisting listedbyquestions(const std::string& lastbook, const std::string& otherbooks) {
    // Serves as the sort key of one book. The flag is kept apart from the category text, so a
    // category that happens to be empty is not confused with having none.
    struct entry {
        bool named;
        std::string category, folder;
    };
    std::vector<entry> entries;
    for (const std::string& folder : listsubfolders(services::folders.ebookfolder)) {
        if (!validbookname(folder)) continue;
        const std::string path = services::folders.ebookfolder + "/" + folder;
        // The questions are asked in a fixed order, and the first one that fails drops the folder:
        // name, marker, pages. The category is read last, for books that will be listed.
        if (!listmatching(path, "noshow").empty()) continue;
        std::string prefix, category;
        if (bookpages(path, prefix).empty()) continue;
        const bool named = bookcategory(path, category);
        entries.push_back({named, named ? category : std::string(), folder});
    }
    // False sorts after true here, so books with a category come first. Folder names are unique
    // within one parent, which makes the order complete and the result independent of how the disk
    // returns its names.
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) {
        if (a.named != b.named) return a.named;
        if (a.category != b.category) return a.category < b.category;
        return a.folder < b.folder;
    });
    booklisting list;
    // Starts without a value, so the first group differs from it whatever its category is, and a
    // named first group gets its header.
    std::optional<std::pair<bool, std::string>> previous;
    bool anybook = false;
    for (const entry& e : entries) {
        const std::pair<bool, std::string> group{e.named, e.category};
        // A header is added where the group changes, except for books without a category at the
        // very top. Those can only be first when no book has a category, and then the list has no
        // headers at all.
        if (group != previous && (e.named || anybook)) list.rows.push_back({e.named ? e.category : otherbooks, true});
        previous = group;
        list.rows.push_back({e.folder, false});
        // The first book is taken as a fallback and replaced when the last book turns up later. If
        // that name is not listed, the fallback remains; with no books the name stays empty.
        if (!anybook || e.folder == lastbook) list.currentbook = e.folder;
        anybook = true;
    }
    return list;
}

// The book list read with one listing of each book folder holds the same rows, in the same order,
// and opens the same book as the list of one listing per question, over folders of every kind.
TEST_F(bookfolders, onelistingofeachbookgivesthesamelist) {
    // The folders differ in one trait at a time: letter case, blanks, mixed prefixes, markers,
    // several category files, pipes, links and hidden names. Most of these decide whether a folder
    // is listed or under which heading, so a shortcut in the single listing shows up as a
    // different row.
    folder("Alpha", {"page0001.jpg", "page0002.jpg", "Maths.cat"});
    folder("Mu", {"page0003.jpg", "Maths.cat", "chapters.txt", "memo.txt", "lastpage.txt"});
    folder("Gamma", {"PAGE0001.JPG", " Spaced .cat"});
    folder("Xi", {"page0001.jpg", " .cat"});
    folder("Beta", {"page_0001.jpg", "page0002.jpg"});   // two prefixes: no book
    folder("Kappa", {"page00a1.jpg"});                     // no four digits: no book
    folder("Delta", {"page0001.jpg", "noshow"});           // marked
    folder("Epsilon", {"page0001.jpg", "NoShow", "A.cat"}); // marked, letter case aside
    folder("Zeta", {"page0001.jpg", "y.cat", "z.cat"});
    fs::create_directories(ebook / "Zeta" / "a.cat");      // a folder of a category's name
    folder("Eta", {"page0002.jpg"});
    // A pipe has a page's name but is not a regular file. In "Eta" a real page stands beside it,
    // in "Theta" it is the sole candidate, so the two folders test skipping the pipe and rejecting
    // the folder.
    ASSERT_EQ(::mkfifo((ebook / "Eta" / "page0001.jpg").c_str(), 0644), 0);
    fs::create_directories(ebook / "Theta");
    ASSERT_EQ(::mkfifo((ebook / "Theta" / "page0001.jpg").c_str(), 0644), 0);
    folder("Iota", {"page_0007.jpg", "page_0003.jpg", ".hidden.cat"});
    folder("Lambda", {"page0001.jpg", ".cat"});
    folder("Nu", {});
    fs::create_symlink(ebook / "Alpha" / "page0001.jpg", ebook / "Nu" / "page0001.jpg");
    ASSERT_EQ(::mkfifo((ebook / "Nu" / "Pipe.cat").c_str(), 0644), 0);
    folder(" Blank", {"page0001.jpg"});
    folder(".hidden", {"page0001.jpg"});
    folder("Omicron", {});
    fs::create_symlink(ebook / "Alpha", ebook / "Pi");     // a link to a book folder
    writebytes(ebook / "loose.jpg", "x");
    // Covers a listed book, names that exist but are not listed, such as the marked "Delta" and
    // the pipe-only "Theta", a name that does not exist, and no name.
    for (const char* lastbook : {"", "Mu", "Iota", "Delta", "Theta", "Pi", "missing"}) {
        SCOPED_TRACE(lastbook);
        const booklisting list = collectbooks(lastbook, "Other books");
        const booklisting expected = listedbyquestions(lastbook, "Other books");
        EXPECT_EQ(rows(list), rows(expected));
        EXPECT_EQ(list.currentbook, expected.currentbook);
        // Two empty lists would also be equal. The lower bound makes sure that the comparison
        // above was made over a real number of books and headers.
        EXPECT_GE(list.rows.size(), 12u);
    }
}

// The books are made in reverse order, so the result shows sorting by name and not by creation.
// The heading for other books is passed in but must not appear, as there is nothing to set it
// apart from.
TEST_F(bookfolders, withoutcategoriesnoheaders) {
    folder("b", {"page0001.jpg"});
    folder("a", {"page0001.jpg"});
    const booklisting list = collectbooks("", "Other books");
    EXPECT_EQ(rows(list), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(list.currentbook, "a");
}

// Pages are shown in rows of ten, named by their first and last code. With 23 pages the last row
// is "0021 - 0023"; with 21 it holds one page and shows "0021" alone. No pages give no rows.
TEST_F(bookfolders, chaptersandpagerows) {
    std::vector<std::string> files;
    for (int i = 1; i <= 23; ++i) files.push_back("page" + std::to_string(10000 + i).substr(1) + ".jpg");
    folder("long", files);
    std::string prefix;
    const std::vector<bookpage> pages = bookpages((ebook / "long").string(), prefix);
    EXPECT_EQ(pagegroups(pages), (std::vector<std::string>{"0001 - 0010", "0011 - 0020", "0021 - 0023"}));
    EXPECT_EQ(pagegroups(std::vector<bookpage>(pages.begin(), pages.begin() + 21)),
              (std::vector<std::string>{"0001 - 0010", "0011 - 0020", "0021"}));
    EXPECT_TRUE(pagegroups({}).empty());

    // Lines end with LF alone or CR LF; blanks around a line do not count.
    writebytes(ebook / "long" / "chapters.txt",
               "0001 Start\r\n  -  \n0000 -\r\n0099 Missing page\n0005  Fractions \r\nnonsense\n0012\n0020 x");
    // Eight lines give five rows. "0099" is dropped because the book has no such page, "nonsense"
    // because it has no code, and "0012" because it has no title, although that page exists. A
    // dash makes a separator with or without a code before it. The last line counts without a line
    // end.
    const std::vector<chapterrow> chapters = readchapters((ebook / "long").string(), pages);
    ASSERT_EQ(chapters.size(), 5u);
    EXPECT_EQ(chapters[0].code, "0001");
    EXPECT_EQ(chapters[0].title, "Start");
    EXPECT_TRUE(chapters[1].separator);
    EXPECT_TRUE(chapters[2].separator);
    EXPECT_EQ(chapters[3].code, "0005");
    // One blank after the code is the divider and goes; a second one belongs to the title. Blanks
    // at the end of the line are trimmed, so "0005  Fractions " keeps just its leading blank.
    EXPECT_EQ(chapters[3].title, " Fractions");
    EXPECT_EQ(chapters[4].code, "0020");
    EXPECT_TRUE(readchapters((ebook / "missing").string(), pages).empty());
}

// The position is written as a number with CR LF and read back leniently: leading blanks are
// skipped and text after the number is ignored. A missing file, an empty one or one without a
// leading number gives 0. A negative number is returned as it stands, so a caller cannot rely on
// the result lying within the book.
TEST_F(bookfolders, lastpagefile) {
    folder("b", {"page0001.jpg"});
    const std::string path = (ebook / "b").string();
    EXPECT_EQ(readlastpage(path), 0);
    ASSERT_TRUE(writelastpage(path, 12));
    EXPECT_EQ(readbytes(ebook / "b" / "lastpage.txt"), "12\r\n");
    EXPECT_EQ(readlastpage(path), 12);
    struct {
        const char* text;
        int position;
    } cases[] = {{"7", 7}, {"  3 pages", 3}, {"", 0}, {"x9", 0}, {"-2\r\n", -2}};
    for (const auto& c : cases) {
        writebytes(ebook / "b" / "lastpage.txt", c.text);
        EXPECT_EQ(readlastpage(path), c.position) << c.text;
    }
}

// A valid name is a single path component of 1 to 255 bytes without slashes, backslashes or
// control characters. "." and ".." are refused as whole names, while "..x" is an ordinary one.
// Bytes above 127 are accepted, so a UTF-8 name such as "é.jpg" passes.
TEST(bookpackages, entrynames) {
    struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"page0001.jpg", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"a\\b", false},
        {"/tmp/x", false},
        {"a\nb", false},
        {"a\x7f", false},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"..x", true},
        {"é.jpg", true},
    };
    for (const auto& c : cases) EXPECT_EQ(validentryname(c.name), c.valid) << c.name;
}

// The package carries the chapters, then the category file, then the pages by code. The memo, the
// last page and the marker belong to the user's copy and stay out, so they are missing after
// unpacking. The first length is 12 for "chapters.txt", 1 for the bar and 100 for the data:
// "00000113".
TEST_F(bookfolders, packandunpackgivethesamefiles) {
    const std::string chapters(100, 'c');
    writebytes(ebook / "Book" / "chapters.txt", chapters);
    writebytes(ebook / "Book" / "Algebra.cat", "");
    makepage(ebook / "Book" / "page0002.jpg", 2);
    makepage(ebook / "Book" / "page0001.jpg", 1);
    writebytes(ebook / "Book" / "memo.txt", "0000000000001memo");
    writebytes(ebook / "Book" / "lastpage.txt", "1\r\n");
    writebytes(ebook / "Book" / "noshow", "");
    const std::vector<std::string> order = packentries((ebook / "Book").string());
    EXPECT_EQ(order, (std::vector<std::string>{"chapters.txt", "Algebra.cat", "page0001.jpg", "page0002.jpg"}));

    ASSERT_EQ(packbook("Book"), packresult::packed);
    const std::string package = readbytes(ebook / "Book.bok");
    EXPECT_EQ(package.substr(0, 8), "00000113");
    std::string expected;
    for (const std::string& name : order) expected += entry(name, readbytes(ebook / "Book" / name));
    EXPECT_EQ(package, expected);
    EXPECT_EQ(alltree(ebook), (std::vector<std::string>{"Book", "Book.bok", "Book/Algebra.cat", "Book/chapters.txt",
                                                        "Book/lastpage.txt", "Book/memo.txt", "Book/noshow",
                                                        "Book/page0001.jpg", "Book/page0002.jpg"}));

    // Next to its own book the package stays untouched.
    unpackbooks();
    EXPECT_EQ(readbytes(ebook / "Book.bok"), package);

    // Moved out of the e-book folder and not deleted, so that the name is free for the unpack and
    // the original bytes remain for the comparison below.
    fs::rename(ebook / "Book", data.path / "original");
    unpackbooks();
    EXPECT_FALSE(fs::exists(ebook / "Book.bok"));
    EXPECT_EQ(alltree(ebook), (std::vector<std::string>{"Book", "Book/Algebra.cat", "Book/chapters.txt",
                                                        "Book/page0001.jpg", "Book/page0002.jpg"}));
    for (const std::string& name : order)
        EXPECT_EQ(readbytes(ebook / "Book" / name), readbytes(data.path / "original" / name)) << name;
    EXPECT_TRUE(isbook("Book"));
}

// Nearly all of these packages begin with a correct page, so an unpack that wrote entries while
// reading would leave that page behind before it met the bad one. The whole package therefore has
// to be checked before the first file is made.
TEST_F(bookfolders, malformedpackageswritenothing) {
    const std::string page = entry("page0001.jpg", "jpeg bytes");
    const std::string escape = (data.path / "escaped").string();
    struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"parent", page + entry("../escaped", "x")},
        {"folder", page + entry("a/b", "x")},
        {"absolute", page + entry(escape, "x")},
        {"backslash", page + entry("..\\escaped", "x")},
        {"dot", page + entry(".", "x")},
        {"empty name", page + entry("", "x")},
        {"control", page + entry("a\rb", "x")},
        {"long name", page + entry(std::string(256, 'n'), "x")},
        {"no bar", page + "00000005abcde"},
        {"no bar in the first chunk", page + entry(std::string(70000, 'n'), "x").replace(8 + 70000, 1, "n")},
        {"length not digits", page + "0000001xpage0002.jpg|x"},
        {"blank length", page + "     12page0002.jpg|"},
        {"length past the end", page + "00000099page0002.jpg|short"},
        {"short length field", page + "0000"},
        {"zero length", page + "00000000"},
        {"a name twice", page + entry("a", "1") + entry("a", "2")},
        {"a name again after others", page + entry("chapters.txt", "") + entry("b", "") + entry("page0001.jpg", "x")},
        {"one entry more than a book holds", packageof(largestbook()) + entry("memo.txt", "")},
        {"a million entries of one name", [] {
             std::string bytes;
             for (int i = 0; i < 1000000; ++i) bytes += entry("a", "");
             return bytes;
         }()},
    };
    for (const auto& c : cases) {
        // Written before the watch begins; otherwise the creation of the package itself would
        // count as something made by the unpack.
        writebytes(ebook / "Bad.bok", c.bytes);
        // Refused before anything is made in the e-book folder, and the teacher is told.
        const createwatch watch(ebook);
        testing::internal::CaptureStderr();
        unpackbooks();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Vimrano: the book package \"Bad.bok\" is damaged and stays as it is.\n")
            << c.what;
        EXPECT_FALSE(watch.anycreated()) << c.what;
        EXPECT_EQ(alltree(ebook), (std::vector<std::string>{"Bad.bok"})) << c.what;
        EXPECT_TRUE(readbytes(ebook / "Bad.bok") == c.bytes) << c.what;
        // Looks one level higher than the check before it, because "../escaped" and the absolute
        // path aim at places outside the e-book folder.
        EXPECT_EQ(alltree(data.path), (std::vector<std::string>{"ebook", "ebook/Bad.bok"})) << c.what;
        EXPECT_EQ(unpackbook("Bad.bok"), unpackresult::malformed) << c.what;
    }
}

// Whatever holds the book's name stops the unpack, and the package is kept. A dangling link is the
// delicate case: a test that follows links reports that nothing is there, so the name itself has
// to be examined.
TEST_F(bookfolders, anythingofthebooksnameleavesthepackagealone) {
    const std::string bytes = entry("page0001.jpg", "jpeg");
    struct {
        const char* what;
        void (*make)(const fs::path& at);
    } cases[] = {
        {"folder", [](const fs::path& at) { writebytes(at / "notes.txt", "notes"); }},
        {"file", [](const fs::path& at) { writebytes(at, "file"); }},
        {"dangling link", [](const fs::path& at) { fs::create_symlink(at.parent_path() / "nowhere", at); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(ebook);
        fs::create_directories(ebook);
        writebytes(ebook / "Kept.bok", bytes);
        c.make(ebook / "Kept");
        EXPECT_EQ(unpackbook("Kept.bok"), unpackresult::leftalone) << c.what;
        EXPECT_EQ(readbytes(ebook / "Kept.bok"), bytes) << c.what;
        EXPECT_FALSE(fs::exists(ebook / "Kept" / "page0001.jpg")) << c.what;
        EXPECT_EQ(alltree(ebook).size(), c.what == std::string("folder") ? 3u : 2u) << c.what;
    }
}

TEST_F(bookfolders, anentrytoolargestopsthepackingandkeepstheoldpackage) {
    makepage(ebook / "Big" / "page0001.jpg", 1);
    ASSERT_EQ(packbook("Big"), packresult::packed);
    const std::string old = readbytes(ebook / "Big.bok");
    // A sparse page whose entry would need nine digits.
    { std::ofstream(ebook / "Big" / "page0002.jpg"); }
    // The entry would be 12 + 1 + 99999987 = 100000000 long, one more than eight digits can
    // express. Resizing leaves a hole in the file, so the size costs hardly any disk space.
    fs::resize_file(ebook / "Big" / "page0002.jpg", 100000000 - 13);
    EXPECT_EQ(packbook("Big"), packresult::toolarge);
    EXPECT_EQ(readbytes(ebook / "Big.bok"), old);
    EXPECT_EQ(alltree(ebook), (std::vector<std::string>{"Big", "Big.bok", "Big/page0001.jpg", "Big/page0002.jpg"}));
    // One byte less fits: the length field reads 99999999 (not written out here).
    fs::resize_file(ebook / "Big" / "page0002.jpg", 100000000 - 14);
    // Removed so that the large page becomes the first entry and its length field stands at the
    // very start of the package. The 21 bytes read below are 8 digits, 12 characters of name and
    // the bar.
    fs::remove(ebook / "Big" / "page0001.jpg");
    ASSERT_EQ(packbook("Big"), packresult::packed);
    std::ifstream in(ebook / "Big.bok", std::ios::binary);
    std::string head(21, '\0');
    in.read(head.data(), 21);
    EXPECT_EQ(head, "99999999page0002.jpg|");
}

TEST_F(bookfolders, packingagainreplacesthepackagewholeandleavesnothingelse) {
    makepage(ebook / "Book" / "page0001.jpg", 1);
    ASSERT_EQ(packbook("Book"), packresult::packed);
    makepage(ebook / "Book" / "page0002.jpg", 2);
    ASSERT_EQ(packbook("Book"), packresult::packed);
    EXPECT_EQ(readbytes(ebook / "Book.bok"), entry("page0001.jpg", readbytes(ebook / "Book" / "page0001.jpg")) +
                                                 entry("page0002.jpg", readbytes(ebook / "Book" / "page0002.jpg")));
    // Neither the old package nor a temporary file is left behind.
    EXPECT_EQ(alltree(ebook), (std::vector<std::string>{"Book", "Book.bok", "Book/page0001.jpg", "Book/page0002.jpg"}));

    // A folder of the package's name is not replaced.
    makepage(ebook / "Other" / "page0001.jpg", 3);
    // The folder has content, so it can be neither overwritten nor quietly removed. The eight
    // names counted below are the four of "Book", the folder "Other" with its page, and this
    // folder with the one inside it.
    fs::create_directories(ebook / "Other.bok" / "inside");
    EXPECT_EQ(packbook("Other"), packresult::failed);
    EXPECT_TRUE(fs::is_directory(ebook / "Other.bok" / "inside"));
    EXPECT_EQ(alltree(ebook).size(), 8u);
}

TEST_F(bookfolders, packingintoamissingfolderfails) {
    fs::remove_all(ebook);
    EXPECT_EQ(packbook("Gone"), packresult::failed);
    EXPECT_FALSE(fs::exists(ebook));
}

// The book is present on disk, so the refusals come from the missing setting alone. Listings are
// empty, packing reports a failure and unpacking reports that it left things alone.
TEST_F(bookfolders, withoutanebookfoldernothingisabook) {
    folder("Book", {"page0001.jpg"});
    services::folders.ebookfolder.clear();
    EXPECT_FALSE(anybooks(true));
    EXPECT_FALSE(isbook("Book"));
    EXPECT_TRUE(collectbooks("", "Other books").rows.empty());
    EXPECT_EQ(packbook("Book"), packresult::failed);
    EXPECT_EQ(unpackbook("Book.bok"), unpackresult::leftalone);
}

TEST_F(bookfolders, apackagegetsthemodeofanynewfile) {
    makepage(ebook / "Book" / "page0001.jpg", 1);
    // A new package gets 0666 without the bits of the mask: 022 gives 0644, 002 gives 0664 and 077
    // gives 0600. In the last row a package with 0640 exists already, and its bits win over the
    // mask.
    struct row {
        mode_t mask;
        int oldmode; // of a package already there, -1 none
        fs::perms expected;
    } rows[] = {
        {022, -1, fs::perms(0644)},
        {002, -1, fs::perms(0664)},
        {077, -1, fs::perms(0600)},
        {022, 0640, fs::perms(0640)}, // a package packed again keeps its bits
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.mask) + " " + std::to_string(r.oldmode));
        fs::remove(ebook / "Book.bok");
        if (r.oldmode >= 0) {
            writebytes(ebook / "Book.bok", "old");
            fs::permissions(ebook / "Book.bok", fs::perms(r.oldmode));
        }
        // The mask belongs to the whole process. It is put back before the result is asserted,
        // because a failed assertion leaves the test at once and would carry the mask into later
        // tests.
        const mode_t before = ::umask(r.mask);
        const packresult packed = packbook("Book");
        ::umask(before);
        ASSERT_EQ(packed, packresult::packed);
        EXPECT_EQ(fs::status(ebook / "Book.bok").permissions() & fs::perms::all, r.expected);
    }
    EXPECT_EQ(alltree(ebook), (std::vector<std::string>{"Book", "Book.bok", "Book/page0001.jpg"}));
}

TEST_F(bookfolders, workfoldersofbrokenunpacksgoatthenextlisting) {
    folder("Book", {"page0001.jpg"});
    const auto hourago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Left by unpacks that were killed: an old one, and one whose package was half copied.
    for (const char* name : {".unpack-aB3dE9", ".unpack-Zx81Qq"}) {
        // The time is set after the file is written, since adding a file to a folder renews the
        // folder's own time and would make it look recent.
        writebytes(ebook / name / "page0001.jpg", std::string(5000, 'j'));
        fs::last_write_time(ebook / name, hourago);
    }
    // Another copy of the program unpacking at this moment holds its folder locked; a folder
    // made a moment ago may not be locked yet; other hidden names are none of the listing's.
    writebytes(ebook / ".unpack-heldXX" / "page0001.jpg", "j");
    fs::last_write_time(ebook / ".unpack-heldXX", hourago);
    // A lock of this kind belongs to the opened descriptor and not to the process. The listing
    // opens the folder anew and so meets this lock as if another program held it.
    const int held = ::open((ebook / ".unpack-heldXX").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    fs::create_directories(ebook / ".unpack-newXXX");
    fs::create_directories(ebook / ".cache");
    fs::last_write_time(ebook / ".cache", hourago);
    writebytes(ebook / ".unpack-file", "not a folder");
    const std::vector<std::string> rowsbefore = rows(collectbooks("", "Other books"));
    ::close(held);
    EXPECT_EQ(rowsbefore, (std::vector<std::string>{"Book"}));
    EXPECT_EQ(alltree(ebook),
              (std::vector<std::string>{".cache", ".unpack-file", ".unpack-heldXX", ".unpack-heldXX/page0001.jpg",
                                        ".unpack-newXXX", "Book", "Book/page0001.jpg"}));
    // Once the other copy has let go, its folder counts as left behind too.
    collectbooks("", "Other books");
    EXPECT_FALSE(fs::exists(ebook / ".unpack-heldXX"));
    // Still there although nobody locks it, because it was made just now. Age and lock both have
    // to allow the removal.
    EXPECT_TRUE(fs::exists(ebook / ".unpack-newXXX"));
}

// A pack that was killed left its hidden temporary file: the next start (the panel asks whether
// any book exists) and the next listing remove it, unless a pack holds it locked. Only the
// program's own temporary names go: the prefix and exactly six letters or digits.
TEST_F(bookfolders, temporaryfilesofkilledpacksgoatthenextstart) {
    // The temporary file below is removed although it was written a moment ago: unlike a work
    // folder, it needs no minimum age, so the lock alone protects a pack in progress.
    folder("Book", {"page0001.jpg"});
    writebytes(ebook / ".pack-Ab12Cd", std::string(30000, 'p'));
    writebytes(ebook / ".pack-HeLd99", "held");
    const int held = ::open((ebook / ".pack-HeLd99").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    for (const char* name : {".pack-notes", ".pack-Ab12Cde", ".pack-Ab 2Cd", ".packAb12Cd", "pack-Ab12Cd"})
        writebytes(ebook / name, "kept");
    // The name fits the pattern, with six letters after the prefix, but it is a folder and stays.
    fs::create_directories(ebook / ".pack-Folder");
    EXPECT_TRUE(anybooks(false));
    EXPECT_FALSE(fs::exists(ebook / ".pack-Ab12Cd"));
    EXPECT_EQ(alltree(ebook), (std::vector<std::string>{".pack-Ab 2Cd", ".pack-Ab12Cde", ".pack-Folder", ".pack-HeLd99",
                                                        ".pack-notes", ".packAb12Cd", "Book", "Book/page0001.jpg",
                                                        "pack-Ab12Cd"}));
    ::close(held);
    // Once the pack has let go, its file counts as left behind too.
    EXPECT_EQ(rows(collectbooks("", "Other books")), (std::vector<std::string>{"Book"}));
    EXPECT_FALSE(fs::exists(ebook / ".pack-HeLd99"));
    // A pack leaves nothing but its package.
    ASSERT_EQ(packbook("Book"), packresult::packed);
    EXPECT_TRUE(fs::exists(ebook / "Book.bok"));
    // Eight names remain after the clean-up: five lookalike files, the lookalike folder, and the
    // book with its page. The package is the ninth, so the pack left no temporary file of its own.
    EXPECT_EQ(alltree(ebook).size(), 9u);
}

// The number of flushes must not grow with the number of pages, or a large book would take very
// long on a slow disk. One page and five hundred give the same two counts, and so do pages of
// 200000 bytes.
TEST_F(bookfolders, abookisflushedonceforallitsentries) {
    struct {
        const char* what;
        int entries;
        std::size_t pagebytes;
    } cases[] = {
        {"one page", 1, 0},
        {"three pages", 3, 0},
        {"five hundred pages", 500, 0},
        {"two large pages", 2, 200000},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> files;
        for (int code = 1; code <= c.entries; ++code)
            files.emplace_back(pagename(code), std::string(c.pagebytes, char('a' + code % 26)));
        writebytes(ebook / "Book.bok", packageof(files));
        // Made inside the loop so that the counts start at zero for each case and the real calls
        // return at its end.
        const flushcounter flushes;
        ASSERT_EQ(unpackbook("Book.bok"), unpackresult::unpacked) << c.what;
        // The book's file system once, the e-book folder once after the rename.
        EXPECT_EQ(flushes.syncfss, 1) << c.what;
        EXPECT_EQ(flushes.fsyncs, 1) << c.what;
        EXPECT_EQ(alltree(ebook).size(), std::size_t(c.entries) + 1) << c.what;
        for (const auto& [name, data] : files) EXPECT_TRUE(readbytes(ebook / "Book" / name) == data) << name;
        EXPECT_FALSE(fs::exists(ebook / "Book.bok")) << c.what;
        fs::remove_all(ebook / "Book");
    }
}

// The package may be deleted only after both flushes succeed. If the first fails, the half-made
// book is removed and the package is the one copy left. If the second fails, the book is already
// in place and the result is still "unpacked", but the package stays as well.
TEST_F(bookfolders, thepackagegoesonlyoncethebookisondisk) {
    const std::string bytes = entry("page0001.jpg", "jpeg");
    struct {
        const char* what;
        bool syncfsfails, fsyncfails;
        unpackresult result;
        std::vector<std::string> left;
    } cases[] = {
        {"the book's files fail to flush", true, false, unpackresult::failed, {"Book.bok"}},
        {"the renamed folder fails to flush", false, true, unpackresult::unpacked,
         {"Book", "Book.bok", "Book/page0001.jpg"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(ebook);
        fs::create_directories(ebook);
        writebytes(ebook / "Book.bok", bytes);
        bookdisk = {};
        // Sets the error and yields -1 in one expression, as the system call would on a failing
        // disk.
        if (c.syncfsfails) bookdisk.syncfs = [](int) { return errno = EIO, -1; };
        if (c.fsyncfails) bookdisk.fsync = [](int) { return errno = EIO, -1; };
        EXPECT_EQ(unpackbook("Book.bok"), c.result) << c.what;
        EXPECT_EQ(alltree(ebook), c.left) << c.what;
        EXPECT_EQ(readbytes(ebook / "Book.bok"), bytes) << c.what;
    }
}

TEST_F(bookfolders, thelargestbookpacksandunpackswhole) {
    const auto files = largestbook();
    for (const auto& [name, data] : files) writebytes(ebook / "Book" / name, data);
    ASSERT_EQ(packbook("Book"), packresult::packed);
    const std::string package = readbytes(ebook / "Book.bok");
    // The sizes are compared and not the bytes, because the packer puts the category file and
    // pages in its own order from what it finds on disk; the contents are checked after the
    // unpack.
    EXPECT_EQ(package.size(), packageof(files).size());

    // One page more, the same code in other letters, makes more entries than a package
    // carries: the old package stays.
    writebytes(ebook / "Book" / "PAGE0007.JPG", "another");
    EXPECT_EQ(packbook("Book"), packresult::toolarge);
    EXPECT_TRUE(readbytes(ebook / "Book.bok") == package);
    fs::remove(ebook / "Book" / "PAGE0007.JPG");

    fs::rename(ebook / "Book", data.path / "original");
    const flushcounter flushes;
    unpackbooks();
    EXPECT_EQ(flushes.syncfss, 1);
    EXPECT_EQ(flushes.fsyncs, 1);
    EXPECT_FALSE(fs::exists(ebook / "Book.bok"));
    EXPECT_EQ(alltree(ebook).size(), files.size() + 1);
    for (const auto& [name, data] : files) ASSERT_EQ(readbytes(ebook / "Book" / name), data) << name;
    EXPECT_TRUE(isbook("Book"));
}

namespace {

// Runs work on a thread of its own and says whether it ended within the bound. Work that is
// still held in the open of a named pipe after the bound is let go by a writer that opens the
// pipe and closes it again, so that the thread ends and the test with it either way.
bool endswithin(const std::function<void()>& work, const std::vector<fs::path>& pipes) {
    // The worker refers to locals of this function and of the caller, so it must be joined before
    // returning. The join also makes results that the work stored visible to the caller. The work
    // must not throw, since an exception leaving a thread ends the program.
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread worker([&] {
        work();
        done.set_value();
    });
    const bool intime = ended.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Not entered when the work ended in time. Otherwise it tries again every 50 ms, because the
    // work may open several pipes in turn and block on each of them.
    while (ended.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        for (const fs::path& pipe : pipes) {
            // Without a reader, a non-blocking open for writing fails at once and nothing happens.
            // With a blocked reader it succeeds and releases it, and closing the descriptor then
            // gives that reader an end of file.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
    worker.join();
    return intime;
}

void makepipe(const fs::path& at) {
    fs::create_directories(at.parent_path());
    ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0) << at;
}

} // namespace

TEST_F(bookfolders, apipeinplaceofapackageisrefusedwithoutwaiting) {
    makepipe(ebook / "Trap.bok");
    const std::string good = entry("page0001.jpg", "jpeg");
    writebytes(ebook / "Good.bok", good);
    // Starts at the value that the check below refuses, so the test fails if the call never stored
    // its result.
    unpackresult trap = unpackresult::unpacked;
    EXPECT_TRUE(endswithin(
        [&] {
            unpackbooks();
            trap = unpackbook("Trap.bok");
        },
        {ebook / "Trap.bok"}))
        << "the unpack waited on the pipe";
    EXPECT_NE(trap, unpackresult::unpacked);
    // The pipe stays as it is, no book is made of it, and the good package beside it is unpacked.
    EXPECT_EQ(fs::status(ebook / "Trap.bok").type(), fs::file_type::fifo);
    EXPECT_EQ(alltree(ebook), (std::vector<std::string>{"Good", "Good/page0001.jpg", "Trap.bok"}));
    EXPECT_EQ(rows(collectbooks("", "Other books")), (std::vector<std::string>{"Good"}));
}

TEST_F(bookfolders, apipeinabookisnopageandispackednever) {
    struct {
        const char* what;
        std::vector<std::string> pipes;
        std::vector<std::string> packed; // the entries of the package, in order
        std::vector<std::string> listed; // the rows of the book list
    } cases[] = {
        {"a page", {"page0002.jpg"}, {"chapters.txt", "Algebra.cat", "page0001.jpg", "page0003.jpg"},
         {"-Algebra", "Book"}},
        {"the chapters",
         {"chapters.txt"},
         {"Algebra.cat", "page0001.jpg", "page0002.jpg", "page0003.jpg"},
         {"-Algebra", "Book"}},
        {"the category file",
         {"Algebra.cat"},
         {"chapters.txt", "page0001.jpg", "page0002.jpg", "page0003.jpg"},
         {"Book"}},
    };
    // The chapters name pages 1 and 3 and leave out page 2, which is a pipe in the first case. Two
    // chapter rows are therefore expected there too, and the count below depends only on the
    // chapters file itself.
    const auto bytesof = [](const std::string& name) {
        return name == "chapters.txt" ? std::string("0001 Start\r\n0003 End\r\n") : "bytes of " + name;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(ebook);
        const fs::path book = ebook / "Book";
        for (const char* name : {"chapters.txt", "Algebra.cat", "page0001.jpg", "page0002.jpg", "page0003.jpg"})
            if (std::find(c.pipes.begin(), c.pipes.end(), name) == c.pipes.end())
                writebytes(book / name, bytesof(name));
        std::vector<fs::path> pipes;
        for (const std::string& name : c.pipes) {
            makepipe(book / name);
            pipes.push_back(book / name);
        }
        std::string prefix;
        std::vector<std::string> codes;
        for (const bookpage& page : bookpages(book.string(), prefix)) codes.push_back(page.code);
        const std::vector<std::string> allcodes{"0001", "0002", "0003"}, withoutpipe{"0001", "0003"};
        EXPECT_EQ(codes, c.pipes.front() == "page0002.jpg" ? withoutpipe : allcodes);
        EXPECT_EQ(packentries(book.string()), c.packed);
        packresult packed = packresult::failed;
        EXPECT_TRUE(endswithin([&] { packed = packbook("Book"); }, pipes)) << "the packing waited on a pipe";
        ASSERT_EQ(packed, packresult::packed);
        std::string expected;
        for (const std::string& name : c.packed) expected += entry(name, bytesof(name));
        EXPECT_EQ(readbytes(ebook / "Book.bok"), expected);
        for (const fs::path& pipe : pipes) EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
        EXPECT_EQ(rows(collectbooks("", "Other books")), c.listed);
        // A number that no case expects, so that a read which never finished cannot pass for an
        // empty chapter list.
        std::size_t chapters = 99;
        EXPECT_TRUE(
            endswithin([&] { chapters = readchapters(book.string(), bookpages(book.string(), prefix)).size(); }, pipes))
            << "the chapters waited on a pipe";
        EXPECT_EQ(chapters, c.pipes.front() == "chapters.txt" ? 0u : 2u);
    }
    // A folder whose only page is a pipe is no book.
    fs::remove_all(ebook);
    makepipe(ebook / "Pipes" / "page0001.jpg");
    EXPECT_FALSE(isbook("Pipes"));
    EXPECT_FALSE(anybooks(true));
    EXPECT_TRUE(collectbooks("", "Other books").rows.empty());
}

// These packages are well formed or simply empty, and yet would unpack to a folder without a valid
// page. They are refused like damaged ones, because such a folder would occupy the book's name and
// keep a good package from being unpacked later, as the second half of the loop does.
TEST_F(bookfolders, apackagethatmakesnobookisdamagedandstays) {
    struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"chapters only", entry("chapters.txt", "0001 Start\r\n")},
        {"a category file only", entry("Algebra.cat", "")},
        {"a page of no code", entry("page12.jpg", "jpeg")},
        {"pages of two prefixes", entry("page0001.jpg", "jpeg") + entry("page_0002.jpg", "jpeg")},
        {"a page that is no picture name", entry("page0001.png", "png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(ebook);
        writebytes(ebook / "Lesson.bok", c.bytes);
        testing::internal::CaptureStderr();
        unpackbooks();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Vimrano: the book package \"Lesson.bok\" is damaged and stays as it is.\n");
        EXPECT_EQ(alltree(ebook), (std::vector<std::string>{"Lesson.bok"}));
        EXPECT_TRUE(readbytes(ebook / "Lesson.bok") == c.bytes);
        EXPECT_EQ(unpackbook("Lesson.bok"), unpackresult::malformed);

        // The good package copied over it afterwards is unpacked and listed.
        const std::string good = entry("chapters.txt", "0001 Start\r\n") + entry("page0001.jpg", "jpeg");
        writebytes(ebook / "Lesson.bok", good);
        unpackbooks();
        EXPECT_EQ(alltree(ebook), (std::vector<std::string>{"Lesson", "Lesson/chapters.txt", "Lesson/page0001.jpg"}));
        EXPECT_EQ(rows(collectbooks("", "Other books")), (std::vector<std::string>{"Lesson"}));
    }
}

// An empty folder holds nothing to lose, so the book may take its place. A hidden file is enough
// to make a folder count as occupied, even though it would not show in an ordinary listing.
TEST_F(bookfolders, anemptyfolderofthebooksnamegivesway) {
    const std::string good = entry("page0001.jpg", "jpeg") + entry("page0002.jpg", "more");
    // An empty folder, as an unpack of an empty package used to leave, or made ready by hand.
    fs::create_directories(ebook / "Lesson");
    writebytes(ebook / "Lesson.bok", good);
    EXPECT_EQ(unpackbook("Lesson.bok"), unpackresult::unpacked);
    EXPECT_EQ(alltree(ebook), (std::vector<std::string>{"Lesson", "Lesson/page0001.jpg", "Lesson/page0002.jpg"}));
    EXPECT_EQ(rows(collectbooks("", "Other books")), (std::vector<std::string>{"Lesson"}));

    // A folder that holds anything, a book or not, is someone's: it and the package stay.
    struct {
        const char* what;
        const char* file;
    } kept[] = {{"a book", "page0001.jpg"}, {"a memo", "memo.txt"}, {"a hidden file", ".directory"}};
    for (const auto& c : kept) {
        SCOPED_TRACE(c.what);
        fs::remove_all(ebook);
        writebytes(ebook / "Lesson" / c.file, "theirs");
        writebytes(ebook / "Lesson.bok", good);
        EXPECT_EQ(unpackbook("Lesson.bok"), unpackresult::leftalone);
        EXPECT_EQ(alltree(ebook), (std::vector<std::string>{"Lesson", "Lesson.bok", std::string("Lesson/") + c.file}));
        EXPECT_EQ(readbytes(ebook / "Lesson" / c.file), "theirs");
    }
}

// Unpacking, listing, reading and packing must agree on which names are valid. If the unpack
// accepted " Physics" while the listing skipped it, the package would be gone and its book
// invisible. Blanks inside a name, as in "Grade 5 Algebra", are fine.
TEST_F(bookfolders, onerulefornamesofbooks) {
    const std::string good = entry("page0001.jpg", "jpeg");
    struct {
        std::string book;
        bool valid;
    } cases[] = {
        {" Physics", false},       {"Algebra ", false}, {"  Both  ", false},
        {"Grade 5 Algebra", true}, {"Physics", true},   {"a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.book + "\"");
        fs::remove_all(ebook);
        fs::create_directories(ebook);
        writebytes(ebook / (c.book + ".bok"), good);
        testing::internal::CaptureStderr();
        unpackbooks();
        const std::string told = testing::internal::GetCapturedStderr();
        if (c.valid) {
            // Unpacked, listed under its name, and read through its name.
            EXPECT_EQ(told, "");
            EXPECT_EQ(alltree(ebook), (std::vector<std::string>{c.book, c.book + "/page0001.jpg"}));
            EXPECT_EQ(rows(collectbooks("", "Other books")), (std::vector<std::string>{c.book}));
            EXPECT_TRUE(isbook(c.book));
            EXPECT_EQ(packbook(c.book), packresult::packed);
            // Packing the unpacked book gives the same bytes as the package it came from.
            EXPECT_EQ(readbytes(ebook / (c.book + ".bok")), good);
        } else {
            // The package stays, nothing is made, and the teacher is told why.
            EXPECT_EQ(told, "Vimrano: the book package \"" + c.book +
                                ".bok\" stays as it is: a book's name may not begin or end with a blank.\n");
            EXPECT_EQ(alltree(ebook), (std::vector<std::string>{c.book + ".bok"}));
            EXPECT_EQ(unpackbook(c.book + ".bok"), unpackresult::badname);
            // A folder of such a name made by hand is no book either, in every listing.
            writebytes(ebook / c.book / "page0001.jpg", "jpeg");
            EXPECT_FALSE(isbook(c.book));
            EXPECT_FALSE(anybooks(true));
            EXPECT_TRUE(collectbooks(c.book, "Other books").rows.empty());
            EXPECT_EQ(packbook(c.book), packresult::failed);
            EXPECT_EQ(readbytes(ebook / (c.book + ".bok")), good);
        }
    }
}

TEST_F(bookfolders, alockthatcannotbehadleavesthepackageforlater) {
    // Restores the retry settings when the test ends, also if it ends early, because the fixture
    // resets the folders and the disk calls but not these.
    struct cleanup {
        ~cleanup() { services::fileretry = {}; }
    } restore;
    services::fileretry.fileretries = 5;
    services::fileretry.fileretrypause = 1;
    const std::string good = entry("page0001.jpg", "jpeg");
    struct {
        const char* what;
        int busytries;  // tries answered "held by another", -1 all of them
        int othererror; // then this answer (0: the lock is had)
        unpackresult result;
        int tries;
    } cases[] = {
        {"held throughout", -1, 0, unpackresult::busy, 5},
        {"free at the third try", 2, 0, unpackresult::unpacked, 3},
        {"free at once", 0, 0, unpackresult::unpacked, 1},
        {"a file system without locks", 0, ENOLCK, unpackresult::unpacked, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(ebook);
        writebytes(ebook / "Book.bok", good);
        int tries = 0;
        bool everwaits = false;
        // Answers the first tries as a lock held elsewhere, then either gives the other error or
        // takes the real lock. With two busy tries, tries 1 and 2 fail and the third succeeds, so
        // three are counted. A lock that stays held uses up the five tries set above, and a disk
        // without locks is unpacked after one.
        bookdisk.flock = [&](int fd, int operation) {
            ++tries;
            // A request without this flag would wait inside the call for as long as the other
            // holder likes, and the limit on tries would have no effect.
            if (!(operation & LOCK_NB)) everwaits = true;
            if (c.busytries < 0 || tries <= c.busytries) return errno = EWOULDBLOCK, -1;
            if (c.othererror) return errno = c.othererror, -1;
            return ::flock(fd, operation);
        };
        EXPECT_EQ(unpackbook("Book.bok"), c.result);
        bookdisk = {};
        EXPECT_FALSE(everwaits);
        EXPECT_EQ(tries, c.tries);
        if (c.result == unpackresult::busy)
            EXPECT_EQ(alltree(ebook), (std::vector<std::string>{"Book.bok"})); // no work folder left
        else
            EXPECT_EQ(alltree(ebook), (std::vector<std::string>{"Book", "Book/page0001.jpg"}));
    }
}

// Books on a stick (FAT32, exFAT, NTFS as Debian mounts them): a book is packed, packed again
// over its package, and unpacked to the same files, though the disk has no nameless files, no
// exchange of two names and no permissions to keep. FAT's FUSE driver loses the files of a
// folder it renames: there the unpack fails and the package stays, never both lost.
TEST(booksonastick, packedandunpacked) {
    const struct {
        removabledisk::kind kind;
        bool unpacks;
    } rows[] = {{removabledisk::fat32, false}, {removabledisk::exfat, true}, {removabledisk::ntfs, true}};
    for (const auto [kind, unpacks] : rows) {
        SCOPED_TRACE(removabledisk::name(kind));
        removabledisk stick(kind);
        // The first kind that cannot be tried ends the whole test as skipped, including the kinds
        // after it. The global settings have not been touched yet at this point.
        if (!stick.missing.empty()) GTEST_SKIP() << "a removable drive cannot be tried here: " << stick.missing;
        const fs::path ebook = fs::path(stick.mountpoint) / "Vimrano" / "ebook";
        fs::create_directories(ebook);
        // Set by hand because this test has no fixture. The same settings are cleared at the end
        // of each round, before the drive they point to goes away.
        services::folders = {};
        services::folders.datafolder = (fs::path(stick.mountpoint) / "Vimrano").string();
        services::folders.ebookfolder = ebook.string();
        bookdisk = {};
        writebytes(ebook / "Book" / "chapters.txt", "0001 Start\r\n");
        makepage(ebook / "Book" / "page0001.jpg", 1);
        makepage(ebook / "Book" / "page0002.jpg", 2);
        ASSERT_EQ(packbook("Book"), packresult::packed);
        makepage(ebook / "Book" / "page0003.jpg", 3);
        ASSERT_EQ(packbook("Book"), packresult::packed);
        const std::string package = readbytes(ebook / "Book.bok");
        // The comparison copy lies off the stick, so it does not depend on the file system being
        // tried.
        tempfolder original;
        for (const char* name : {"chapters.txt", "page0001.jpg", "page0002.jpg", "page0003.jpg"})
            fs::copy_file(ebook / "Book" / name, original.path / name);
        fs::remove_all(ebook / "Book");
        EXPECT_EQ(alltree(ebook), std::vector<std::string>{"Book.bok"});
        unpackbooks();
        if (!unpacks) {
            // The failed unpack must leave the package as the only name: no partly filled book and
            // no work folder. As the book was deleted above, the package is the last copy on the
            // stick.
            EXPECT_EQ(alltree(ebook), std::vector<std::string>{"Book.bok"});
            EXPECT_TRUE(readbytes(ebook / "Book.bok") == package);
        } else {
            EXPECT_EQ(alltree(ebook), (std::vector<std::string>{"Book", "Book/chapters.txt", "Book/page0001.jpg",
                                                                "Book/page0002.jpg", "Book/page0003.jpg"}));
            for (const char* name : {"chapters.txt", "page0001.jpg", "page0002.jpg", "page0003.jpg"})
                EXPECT_TRUE(readbytes(ebook / "Book" / name) == readbytes(original.path / name)) << name;
            EXPECT_TRUE(isbook("Book"));
        }
        services::folders = {};
        bookdisk = {};
    }
}
