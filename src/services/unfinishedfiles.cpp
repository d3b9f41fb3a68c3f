#include "services/unfinishedfiles.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace services {

namespace {

// The temporary names on the disk; `closed` once the end has removed them. The lock makes a
// name's making and the end's removal one after the other, never at once.
struct unfinishedlist {
    std::mutex lock;
    std::set<std::string> names;
    bool closed = false;
};

unfinishedlist& list() {
    // Never destroyed: the end may run while a static destructor would.
    static auto* l = new unfinishedlist;
    return *l;
}

constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string sixletters() {
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, int(sizeof letters) - 2);
    std::string ending;
    for (int i = 0; i < 6; ++i) ending += letters[pick(device)];
    return ending;
}

} // namespace

unfinishedfile::~unfinishedfile() {
    if (!temppath.empty()) {
        std::lock_guard<std::mutex> hold(list().lock);
        if (list().names.erase(temppath)) ::unlink(temppath.c_str());
    }
    if (file >= 0) ::close(file);
}

bool unfinishedfile::open(const std::string& where, const std::string& temporaryprefix) {
    folder = where;
    prefix = temporaryprefix;
    {
        std::lock_guard<std::mutex> hold(list().lock);
        if (list().closed) return false;
    }
    file = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (file >= 0) {
        // Locked before it has a name: a listing that looks for names left by a killed run
        // never takes this one for such.
        ::flock(file, LOCK_EX | LOCK_NB);
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    // A file system without nameless files: the file has its temporary name from the start.
    for (int attempt = 0; attempt < 100 && file < 0; ++attempt) {
        const std::string path = folder + "/" + prefix + sixletters();
        std::lock_guard<std::mutex> hold(list().lock);
        if (list().closed) return false;
        file = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file >= 0) {
            ::flock(file, LOCK_EX | LOCK_NB);
            temppath = path;
            list().names.insert(path);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return file >= 0;
}

std::string unfinishedfile::ownpath() const { return "/proc/self/fd/" + std::to_string(file); }

std::string unfinishedfile::name() {
    if (!temppath.empty() || file < 0) return temppath;
    const std::string own = ownpath();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + "/" + prefix + sixletters();
        std::lock_guard<std::mutex> hold(list().lock);
        if (list().closed) return "";
        if (::linkat(AT_FDCWD, own.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temppath = path;
            list().names.insert(path);
            return path;
        }
        if (errno != EEXIST) return "";
    }
    return "";
}

void unfinishedfile::settled() {
    if (temppath.empty()) return;
    std::lock_guard<std::mutex> hold(list().lock);
    list().names.erase(temppath);
    temppath.clear();
}

std::string makeunfinishedfolder(const std::string& folder, const std::string& prefix) {
    std::string path = folder + "/" + prefix + "XXXXXX";
    std::lock_guard<std::mutex> hold(list().lock);
    if (list().closed || !::mkdtemp(path.data())) return "";
    list().names.insert(path);
    return path;
}

void settledfolder(const std::string& path) {
    std::lock_guard<std::mutex> hold(list().lock);
    list().names.erase(path);
}

bool isunfinished(const std::string& path) {
    std::lock_guard<std::mutex> hold(list().lock);
    return list().names.count(path) != 0;
}

bool replacewith(const std::string& temppath, const std::string& target) {
    return !temppath.empty() && ::rename(temppath.c_str(), target.c_str()) == 0;
}

void removeunfinished(bool last) {
    std::lock_guard<std::mutex> hold(list().lock);
    for (const std::string& path : list().names) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    list().names.clear();
    if (last) list().closed = true;
}

bool istemporaryname(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (std::string_view(letters).find(name[i]) == std::string_view::npos) return false;
    return true;
}

} // namespace services
