#include "boardfiles/boardpair.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImageWriter>

#include "services/files.h"

namespace boardfiles {

namespace {

// What stands at a name, the name itself looked at (a link is not followed).
enum class entry { none, file, folder, other };

entry entryat(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return entry::none;
    return S_ISREG(st.st_mode) ? entry::file : S_ISDIR(st.st_mode) ? entry::folder : entry::other;
}

// A hidden name beside the file: "/dir/.name" + ending.
std::string hiddenpath(const std::string& path, const char* ending) {
    const std::string p = services::normpath(path);
    const std::size_t slash = p.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return p.substr(0, name) + "." + p.substr(name) + ending;
}

// Removes what stands at a hidden name of the pair: a file, a link (never what it points to),
// a pipe, an empty folder. A folder that holds anything is the user's and stays.
void removehidden(const std::string& path) {
    if (entryat(path) == entry::folder)
        rmdir(path.c_str());
    else
        unlink(path.c_str());
}

// Renames a file of ours, again while the cause of a failure may pass; the error number.
int movefile(const std::string& from, const std::string& to) {
    int cause = EIO;
    for (int t = 0; t < std::max(1, services::fileretry.fileretries); ++t) {
        if (t > 0 && services::fileretry.fileretrypause > 0)
            usleep(useconds_t(services::fileretry.fileretrypause) * 1000);
        if (services::filecalls.rename(from.c_str(), to.c_str()) == 0) return 0;
        cause = errno;
        if (cause == ENOENT || services::lastingfailure(cause)) break;
    }
    return services::fileerror(cause);
}

// The names of one pair and of its waiting files.
struct pairnames {
    std::string png, pst, thumbnail;
    std::string newpng, newpst; // the new versions waiting
    std::string oldpng;         // the old picture, kept until the side file has followed
    explicit pairnames(const std::string& stem)
        : png(services::normpath(stem + ".png")), pst(services::normpath(stem + ".pst")),
          thumbnail(services::normpath(stem + ".tmb.png")), newpng(hiddenpath(png, ".new")),
          newpst(hiddenpath(pst, ".new")), oldpng(hiddenpath(png, ".old")) {}

    // Undoes a write before its moment: a kept old picture comes back (where it is still the
    // picture in place, the rename changes nothing), then the waiting files go, the side file
    // first, so that a cut in between is undone the same way again.
    void undo() const {
        if (entryat(oldpng) == entry::file) movefile(oldpng, png);
        removehidden(newpst);
        removehidden(newpng);
        removehidden(oldpng);
    }
};

} // namespace

QByteArray pngbytes(const QImage& picture) {
    if (picture.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(picture)) return {};
    return bytes;
}

std::string pendingpath(const std::string& path) { return hiddenpath(path, ".new"); }

int writeboardpair(const std::string& stem, const QByteArray& picture, const std::string& side) {
    if (picture.isEmpty()) return services::errbadname;
    // A data folder that opened read-only keeps the pair it holds.
    if (services::keepsnothing(stem)) return 0;
    settleboardpair(stem);
    const pairnames n(stem);
    // A folder where a file of the write belongs (one the settling could not take away, as it
    // holds something) fails the write before anything changes.
    for (const std::string* place : {&n.png, &n.pst, &n.newpng, &n.newpst})
        if (entryat(*place) == entry::folder) return services::fileerror(EISDIR);
    // Both new files at once: in a home folder where every open waits (a loaded network home)
    // the pair costs the time of one file.
    int error = services::writefilesbeside(
        {{n.newpng, std::string(picture.constData(), std::size_t(picture.size()))}, {n.newpst, side}});
    if (error) {
        n.undo();
        return error;
    }
    // The old picture stays reachable under a hidden name (a second name of the same file)
    // until the side file has taken its place, so that it can come back if the side file cannot.
    const bool hadpicture = entryat(n.png) != entry::none;
    const bool kept = hadpicture && link(n.png.c_str(), n.oldpng.c_str()) == 0;
    // The old thumbnail goes before the change: at worst the old board loses its thumbnail,
    // which the gallery draws again from the picture.
    unlink(n.thumbnail.c_str());
    error = movefile(n.newpng, n.png);
    if (error) {
        n.undo();
        return error;
    }
    // The moment of change: the side file follows now or at the next settling.
    error = movefile(n.newpst, n.pst);
    if (!error) {
        unlink(n.oldpng.c_str());
        return 0;
    }
    // The side file cannot take its place: the new picture goes back under its hidden name,
    // which makes this a write cut short before its moment, and it is undone as one. Where the
    // old picture could not be kept, the new board stands with its side file waiting.
    if (kept ? link(n.png.c_str(), n.newpng.c_str()) == 0 : !hadpicture && movefile(n.png, n.newpng) == 0)
        n.undo();
    return error;
}

void settleboardpair(const std::string& stem) {
    if (services::keepsnothing(stem)) return;
    const pairnames n(stem);
    // Only a regular file is a waiting file of ours; anything else at a hidden name goes first.
    for (const std::string* hidden : {&n.newpng, &n.newpst, &n.oldpng})
        if (entryat(*hidden) != entry::file) removehidden(*hidden);
    if (entryat(n.newpng) == entry::file) {
        // Cut short before the picture changed: the old pair stays whole.
        n.undo();
        return;
    }
    if (entryat(n.newpst) == entry::file) {
        // Cut short after the picture changed: its side file completes the pair.
        unlink(n.thumbnail.c_str());
        movefile(n.newpst, n.pst);
    }
    // The old picture is kept only for the write under way: after its moment it is no longer
    // wanted, and a write that follows must not find it.
    unlink(n.oldpng.c_str());
}

std::string freestem(const std::string& base, const std::vector<std::string>& endings) {
    for (int n = 1; n <= 9999; ++n) {
        const std::string stem = services::normpath(base + (n == 1 ? "" : "." + std::to_string(n)));
        bool free = true;
        for (const std::string& ending : endings) {
            struct stat st;
            if (lstat((stem + ending).c_str(), &st) == 0) {
                free = false;
                break;
            }
            if (errno != ENOENT) return "";
        }
        if (free) return stem;
    }
    return "";
}

std::string setasidepair(const std::string& stem) {
    if (services::keepsnothing(stem)) return "";
    const pairnames n(stem);
    const std::string aside = freestem(stem + ".old", {".png", ".pst"});
    if (aside.empty()) return "";
    services::renamefile(n.png, aside + ".png");
    // The side file belongs to the picture (the pair was settled before it was read): it goes
    // with it, so that the new board's side file never stands beside the old picture's.
    if (entryat(n.pst) == entry::file) services::renamefile(n.pst, aside + ".pst");
    return aside + ".png";
}

} // namespace boardfiles
