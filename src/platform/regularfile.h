// Opening a file the program did not make itself. A name in a user's folder may stand for
// something that is no file at all: a named pipe (an open for reading waits for a writer that
// never comes), a device, or a socket. Such a name is refused at once, and nothing is ever
// waited for: the name is opened without blocking, what was opened is checked, and only a
// regular file is handed back (in blocking mode, as an ordinary open gives it).
#pragma once
#include <cstdint>

struct stat;

namespace platform {

// Opens a regular file with `flags` (O_RDONLY, O_RDWR, O_WRONLY, with O_CREAT and O_TRUNC where
// wanted; O_CLOEXEC always added); `permission` is that of a file O_CREAT makes. Returns the
// descriptor, or -1 with errno set: the open's own failure, EISDIR for a folder, ENXIO for a
// pipe, device or socket. The check is made on what was opened, so a name swapped between a
// look and the open cannot slip a pipe through.
int openregular(const char* path, int flags, unsigned permission = 0666);

// Whether errno after a failed openregular says that the name holds no regular file.
bool notregular(int error);

// Which file a name stood for and how it was at a look: its device and inode, its size and its
// modification time. Two looks that agree on all of them saw the same file unchanged (as far as
// the file system's clock tells a change apart).
struct fileversion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1; // -1: no regular file was there
    std::int64_t modified = 0; // nanoseconds since the epoch
    bool operator==(const fileversion&) const = default;
};
fileversion versionof(const struct stat& st);
// The version of the regular file the name leads to now (size -1 when there is none).
fileversion versionat(const char* path);

} // namespace platform
