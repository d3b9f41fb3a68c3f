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

bool present(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int movefile(const std::string& from, const std::string& to) {
    for (int t = 0; t < std::max(1, services::fileretry.fileretries); ++t) {
        if (services::filecalls.rename(from.c_str(), to.c_str()) == 0) return 0;
        if (errno == ENOENT) return services::errnofile;
        if (services::fileretry.fileretrypause > 0) usleep(useconds_t(services::fileretry.fileretrypause) * 1000);
    }
    return errno ? errno : EIO;
}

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

std::string pendingpath(const std::string& path) {
    const std::string p = services::normpath(path);
    const std::size_t slash = p.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    return p.substr(0, name) + "." + p.substr(name) + ".new";
}

int writeboardpair(const std::string& stem, const QByteArray& picture, const std::string& side) {
    if (picture.isEmpty()) return services::errbadname;
    settleboardpair(stem);
    const std::string png = services::normpath(stem + ".png"), pst = services::normpath(stem + ".pst");
    const std::string newpng = pendingpath(png), newpst = pendingpath(pst);
    int error = 0;
    services::writefile(newpng, std::string(picture.constData(), std::size_t(picture.size())), true, &error);
    if (!error) services::writefile(newpst, side, true, &error);
    if (error) {
        unlink(newpng.c_str());
        unlink(newpst.c_str());
        return error;
    }
    // The old thumbnail goes before the change: at worst the old board loses its thumbnail,
    // which the gallery draws again from the picture.
    unlink(services::normpath(stem + ".tmb.png").c_str());
    error = movefile(newpng, png);
    if (error) {
        unlink(newpng.c_str());
        unlink(newpst.c_str());
        return error;
    }
    // From here on the new board stands: the side file follows now or at the next settling.
    movefile(newpst, pst);
    return 0;
}

void settleboardpair(const std::string& stem) {
    const std::string png = services::normpath(stem + ".png"), pst = services::normpath(stem + ".pst");
    const std::string newpng = pendingpath(png), newpst = pendingpath(pst);
    if (present(newpng)) {
        // Cut short before the picture changed: the old pair stays whole.
        unlink(newpng.c_str());
        unlink(newpst.c_str());
    } else if (present(newpst)) {
        // Cut short after the picture changed: its side file completes the pair.
        unlink(services::normpath(stem + ".tmb.png").c_str());
        movefile(newpst, pst);
    }
}

} // namespace boardfiles
