// The file system of a removable drive, made by the test: an image file
// formatted (FAT32, exFAT or NTFS) and mounted as Debian mounts such a stick, through FUSE
// (fusefat; exfat-fuse and ntfs-3g on a loop device) at a folder of the test's. It is unmounted,
// and its loop device let go, in every case, also when the test fails. A machine that cannot
// mount it (no /dev/fuse, not root, a driver missing) gives `missing`, the reason, and the test
// says so and skips.
#pragma once
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/tempfolder.h"

struct removabledisk {
    enum kind { fat32, exfat, ntfs };

    // Runs a tool with its output kept; its exit status (-1 when it could not run).
    static int runtool(const std::vector<std::string>& argv, std::string* output = nullptr) {
        // Everything the child needs is made before the fork: the test's other threads may hold
        // the allocator's lock at that moment.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int pipefd[2];
        if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(pipefd[0]);
            ::close(pipefd[1]);
            return -1;
        }
        if (pid == 0) {
            ::dup2(pipefd[1], 1);
            ::dup2(pipefd[1], 2);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(pipefd[1]);
        std::string text;
        char block[4096];
        for (ssize_t n; (n = ::read(pipefd[0], block, sizeof block)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            text.append(block, std::size_t(n));
        }
        ::close(pipefd[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (output) *output = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static const char* name(kind k) { return k == fat32 ? "FAT32" : k == exfat ? "exFAT" : "NTFS"; }

    // A process's file under /proc, as far as it could be read: a process that ends while it is
    // read makes the read fail (ESRCH), and that process is simply gone from the walk.
    static std::string procfile(const std::string& path) {
        std::string text;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return text;
        char block[4096];
        for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            text.append(block, std::size_t(n));
        }
        ::close(fd);
        return text;
    }

    tempfolder place;
    std::string image, mountpoint, loopdevice, missing;
    std::vector<std::string> oldloops; // the block devices of the drive before it was pulled
    bool mounted = false, pulled = false;

    kind what = fat32;

    explicit removabledisk(kind k, int megabytes = 64) : what(k) {
        image = place.str() + "/stick.img";
        mountpoint = place.str() + "/stick";
        ::mkdir(mountpoint.c_str(), 0755);
        // The FUSE drivers open the device themselves before they ask fusermount: where it is
        // not open to users (Debian opens it to all), only root mounts.
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            struct stat device {};
            char mode[8] = "?";
            if (::stat("/dev/fuse", &device) == 0) std::snprintf(mode, sizeof mode, "%03o", unsigned(device.st_mode & 0777));
            missing = std::string("/dev/fuse cannot be opened by this user (mode ") + mode + ", uid " +
                      std::to_string(::getuid()) + "): only root mounts a stick here";
            return;
        }
        if (::truncate(image.c_str(), 0) != 0) std::ofstream(image).close();
        if (::truncate(image.c_str(), off_t(megabytes) * 1024 * 1024) != 0) {
            missing = "no room for the image";
            return;
        }
        std::string out;
        const std::vector<std::string> make =
            k == fat32   ? std::vector<std::string>{"mkfs.vfat", "-F", "32", image}
            : k == exfat ? std::vector<std::string>{"mkfs.exfat", "-L", "STICK", image}
                         : std::vector<std::string>{"mkfs.ntfs", "-F", "-Q", "-L", "STICK", image};
        if (runtool(make, &out) != 0) {
            missing = make[0] + " failed (scripts/setup tests installs it): " + out;
            return;
        }
        std::vector<std::string> mount;
        if (k == fat32) {
            mount = {"fusefat", "-o", "rw+", image, mountpoint};
        } else {
            // A stick is a block device: the image goes through a loop device, which the exFAT
            // driver needs and with which the NTFS driver mounts as it mounts a stick.
            if (runtool({"losetup", "-f", "--show", image}, &out) != 0) {
                missing = "no loop device: " + out;
                return;
            }
            loopdevice = out.substr(0, out.find('\n'));
            mount = {k == exfat ? "mount.exfat-fuse" : "ntfs-3g", loopdevice, mountpoint};
        }
        if (runtool(mount, &out) != 0) {
            missing = mount[0] + " could not mount the image: " + out;
            return;
        }
        // The driver answers once its mount is in the table.
        for (int i = 0; i < 200 && !(mounted = inmounttable()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!mounted) missing = mount[0] + " did not mount the image";
    }
    // Mounts the formatted drive again at its folder, read-only or to be written; false when
    // the driver would not.
    bool mount(bool readonly = false) {
        // A drive put back after a pull is a block device of its own: the kernel would join a
        // mount of the old one to the superblock of the pulled drive, which nothing serves.
        if (what != fat32 && pulled) {
            std::string out;
            if (runtool({"losetup", "-f", "--show", image}, &out) != 0) return false;
            oldloops.push_back(loopdevice);
            loopdevice = out.substr(0, out.find('\n'));
            pulled = false;
        }
        std::vector<std::string> argv;
        if (what == fat32)
            argv = {"fusefat", "-o", readonly ? "ro" : "rw+", image, mountpoint};
        else
            argv = {what == exfat ? "mount.exfat-fuse" : "ntfs-3g", "-o", readonly ? "ro" : "rw", loopdevice, mountpoint};
        if (runtool(argv) != 0) return false;
        for (int i = 0; i < 200 && !(mounted = inmounttable()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return mounted;
    }
    // Unmounts it in order, every write on it done. Why it could not, in `refused`.
    std::string refused;
    bool unmount() {
        const pid_t driver = driverprocess();
        std::string out;
        if (::umount2(mountpoint.c_str(), 0) != 0 && runtool({"fusermount", "-u", mountpoint}, &out) != 0) {
            refused = "fusermount -u: " + out + "; held by:" + holders();
            return false;
        }
        mounted = false;
        if (waitgone(driver)) return true;
        refused = "the driver " + std::to_string(driver) + " is still there after the unmount";
        return false;
    }
    // The processes that have a file, a folder or a mapping open on the drive, each with its
    // command.
    std::string holders() const {
        std::string found;
        if (DIR* proc = ::opendir("/proc")) {
            while (const dirent* e = ::readdir(proc)) {
                const std::string pid = e->d_name;
                if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
                bool holds = false;
                const std::string base = "/proc/" + pid;
                const auto on = [&](const std::string& link) {
                    char target[4096];
                    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
                    const std::string t(target, n > 0 ? std::size_t(n) : 0);
                    return t == mountpoint || t.rfind(mountpoint + "/", 0) == 0;
                };
                holds = on(base + "/cwd") || on(base + "/root");
                if (DIR* fds = ::opendir((base + "/fd").c_str())) {
                    while (const dirent* f = ::readdir(fds))
                        if (f->d_name[0] != '.') holds = holds || on(base + "/fd/" + f->d_name);
                    ::closedir(fds);
                }
                std::istringstream maps(holds ? std::string() : procfile(base + "/maps"));
                for (std::string line; !holds && std::getline(maps, line);) holds = line.find(" " + mountpoint + "/") != std::string::npos;
                if (!holds) continue;
                std::string command = procfile(base + "/cmdline");
                for (char& c : command)
                    if (c == '\0') c = ' ';
                found += " " + pid + " " + command + ";";
            }
            ::closedir(proc);
        }
        return found.empty() ? " nobody" : found;
    }
    // The stick pulled while a program works on it, as the desktop answers it: the mount taken
    // away lazily (what is open on it stays open), and the driver gone with the device, so that
    // nothing more reaches the image through the old mount. The driver is ended, not killed: what
    // it had taken before is in the image, as a stick's own controller would have written it.
    // The folder stays, empty.
    bool pull() {
        const pid_t driver = driverprocess();
        if (runtool({"fusermount", "-u", "-z", mountpoint}) != 0 && ::umount2(mountpoint.c_str(), MNT_DETACH) != 0)
            return false;
        mounted = false;
        pulled = true;
        if (driver > 0) ::kill(driver, SIGTERM);
        if (waitgone(driver, 200)) return true;
        ::kill(driver, SIGKILL);
        return waitgone(driver);
    }
    // The process of the driver that serves this drive's mount (it puts itself in the background).
    pid_t driverprocess() const {
        const std::string device = what == fat32 ? image : loopdevice;
        pid_t found = -1;
        if (DIR* proc = ::opendir("/proc")) {
            while (const dirent* e = ::readdir(proc)) {
                const pid_t pid = pid_t(std::atoi(e->d_name));
                if (pid <= 0) continue;
                const std::string all = procfile("/proc/" + std::string(e->d_name) + "/cmdline");
                std::vector<std::string> args;
                for (std::size_t at = 0; at < all.size();) {
                    const std::size_t end = all.find('\0', at);
                    args.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
                    at = end == std::string::npos ? all.size() : end + 1;
                }
                bool dev = false, point = false;
                for (const std::string& a : args) {
                    dev = dev || a == device;
                    point = point || a == mountpoint;
                }
                if (dev && point) found = pid;
            }
            ::closedir(proc);
        }
        return found;
    }
    static bool waitgone(pid_t pid, int looks = 600) {
        for (int i = 0; pid > 0 && i < looks; ++i) {
            if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return pid <= 0;
    }

    ~removabledisk() {
        if (inmounttable()) {
            // A file still open on it (a failed test's) must not keep the image mounted. A user
            // who is not root unmounts a mount of FUSE's through fusermount, which ends the driver.
            if (::umount2(mountpoint.c_str(), 0) != 0 && ::umount2(mountpoint.c_str(), MNT_DETACH) != 0)
                runtool({"fusermount", "-u", "-z", mountpoint});
        }
        if (!loopdevice.empty()) runtool({"losetup", "-d", loopdevice});
        // One a program still holds goes once the program lets it go.
        for (const std::string& old : oldloops) runtool({"losetup", "-d", old});
    }
    removabledisk(const removabledisk&) = delete;
    removabledisk& operator=(const removabledisk&) = delete;

    bool inmounttable() const {
        std::ifstream table("/proc/self/mountinfo");
        std::string line;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string id, parent, device, root, point;
            fields >> id >> parent >> device >> root >> point;
            if (point == mountpoint) return true;
        }
        return false;
    }
};

// A disk of little room, made by the test: a tmpfs of that many KiB mounted at a folder of the
// test's, unmounted in every case. A machine that does not let the test mount (not root) gives
// `missing`, the reason, and the test says so and skips.
struct smalldisk {
    tempfolder place;
    std::string missing;
    bool mounted = false;
    explicit smalldisk(int kib) {
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
        mounted = ::mount("tmpfs", place.str().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted) missing = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
    }
    ~smalldisk() {
        if (mounted && ::umount2(place.str().c_str(), 0) != 0) ::umount2(place.str().c_str(), MNT_DETACH);
    }
    std::string str() const { return place.str(); }
    smalldisk(const smalldisk&) = delete;
    smalldisk& operator=(const smalldisk&) = delete;
};
