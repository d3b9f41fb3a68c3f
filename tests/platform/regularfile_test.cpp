// Opening a name that may hold something other than a file: only a regular file opens, and
// nothing else makes the caller wait.
#include <cerrno>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/regularfile.h"
#include "support/tempfolder.h"

namespace {

TEST(regularfile, onlyaregularfileopensandnothingwaits) {
    tempfolder folder;
    const std::string file = folder.str() + "/page0001.jpg";
    std::ofstream(file) << "bytes";
    const std::string fifo = folder.str() + "/Trap.bok";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketname = folder.str() + "/s";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketname.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string link = folder.str() + "/link.jpg";
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);

    struct {
        std::string path;
        int flags;
        int error; // 0: opens
    } cases[] = {
        {file, O_RDONLY, 0},
        {file, O_RDWR, 0},
        {fifo, O_RDONLY, ENXIO},
        {fifo, O_RDWR, ENXIO},
        {link, O_RDONLY, ENXIO},
        {"/dev/null", O_RDONLY, ENXIO},
        {socketname, O_RDONLY, ENXIO},
        {folder.str(), O_RDONLY, EISDIR},
        {folder.str() + "/missing", O_RDONLY, ENOENT},
    };
    for (const auto& c : cases) {
        errno = 0;
        const int fd = platform::openregular(c.path.c_str(), c.flags);
        if (c.error == 0) {
            ASSERT_GE(fd, 0) << c.path;
            // Handed back in blocking mode, closed on exec.
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.path;
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.path;
            char buffer[8];
            EXPECT_EQ(read(fd, buffer, sizeof buffer), 5) << c.path;
            close(fd);
        } else {
            EXPECT_EQ(fd, -1) << c.path;
            EXPECT_EQ(errno, c.error) << c.path;
            EXPECT_EQ(platform::notregular(errno), c.error != ENOENT) << c.path;
        }
    }
    close(listener);

    // A file that is made by the open, and a name that holds a pipe where a file is to be written:
    // the write open neither waits for a reader nor writes into the pipe.
    const std::string made = folder.str() + "/made.txt";
    const int fd = platform::openregular(made.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u); // made with the permission asked for
    close(fd);
    for (const int flags : {O_WRONLY | O_CREAT | O_TRUNC, O_RDWR | O_CREAT}) {
        errno = 0;
        EXPECT_EQ(platform::openregular(fifo.c_str(), flags), -1);
        EXPECT_EQ(errno, ENXIO);
    }
}

} // namespace
