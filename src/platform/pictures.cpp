#include "platform/pictures.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/regularfile.h"

namespace platform {

namespace {

constexpr std::int64_t mebibyte = 1024 * 1024;
constexpr std::int64_t leastbudget = 256 * mebibyte;
constexpr std::int64_t mostbudget = 1024 * mebibyte;

// The bytes a picture of that size takes as the decoder delivers it (at least 32 bits a pixel,
// since every picture ends as one).
std::int64_t decodedbytes(QSize size, QImage::Format format) {
    std::int64_t bytes = picturebytes(size);
    if (format != QImage::Format_Invalid) {
        const int bits = QImage::toPixelFormat(format).bitsPerPixel();
        if (bits > 32) bytes = bytes / 4 * ((bits + 7) / 8);
    }
    return bytes;
}

constexpr std::size_t largepage = 2 * 1024 * 1024;

// The mapping behind a large image, given back with the image's last copy.
struct mapping {
    void* base;
    std::size_t length;
};

void unmap(void* info) {
    auto* m = static_cast<mapping*>(info);
    ::munmap(m->base, m->length);
    delete m;
}

} // namespace

QImage largeimage(int width, int height, QImage::Format format) {
    if (width <= 0 || height <= 0 || format == QImage::Format_Invalid) return QImage();
    const int bits = QImage::toPixelFormat(format).bitsPerPixel();
    const std::size_t rowbytes = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
    const std::size_t bytes = rowbytes * std::size_t(height);
    if (bytes < 4 * largepage) return QImage(width, height, format);
    // One large page more than needed, so the pixels can start on a large-page boundary.
    const std::size_t length = bytes + largepage;
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return QImage();
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(base) + largepage - 1) & ~(largepage - 1);
#ifdef MADV_HUGEPAGE
    // Only advice: without large pages the image is made of ordinary pages.
    ::madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
#endif
    auto* m = new mapping{base, length};
    QImage image(reinterpret_cast<uchar*>(start), width, height, qsizetype(rowbytes), format, unmap, m);
    if (image.isNull()) unmap(m);
    return image;
}

std::int64_t picturebudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pagesize = ::sysconf(_SC_PAGESIZE);
    const std::int64_t memory = pages > 0 && pagesize > 0 ? std::int64_t(pages) * pagesize : 0;
    return std::clamp(memory / 8, leastbudget, mostbudget);
}

picturefile readpicture(const std::string& path, const std::function<QSize(QSize)>& shown) {
    picturefile result;
    // Only a regular file is read: a pipe, a device or a socket at the name is refused at once
    // (an open of a pipe would wait for a writer for ever), and so is a folder.
    const int fd = openregular(path.c_str(), O_RDONLY);
    if (fd < 0) {
        if (notregular(errno)) result.status = picturestatus::notafile;
        return result;
    }
    // The file keeps its name, so that the decoders may still take a hint from its extension.
    QFile file(QString::fromStdString(path));
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return result;
    }
    const std::int64_t budget = picturebudget();
    // Qt's own guard, for formats whose header does not tell the size.
    QImageReader::setAllocationLimit(int(budget / mebibyte));
    QImageReader reader(&file);
    result.ownsize = reader.size();
    if (result.ownsize.isValid()) {
        if (result.ownsize.isEmpty()) {
            result.status = picturestatus::undecodable;
            return result;
        }
        if (decodedbytes(result.ownsize, reader.imageFormat()) > budget) {
            result.status = picturestatus::toolarge;
            return result;
        }
        if (shown) {
            const QSize wanted = shown(result.ownsize).expandedTo(QSize(1, 1));
            if (picturebytes(wanted) > budget) {
                result.status = picturestatus::toolarge;
                return result;
            }
            if (wanted != result.ownsize) reader.setScaledSize(wanted);
        }
    }
    // A picture read at its own size is decoded straight into a large image.
    QImage image;
    if (result.ownsize.isValid() && !reader.scaledSize().isValid())
        image = largeimage(result.ownsize.width(), result.ownsize.height(), reader.imageFormat());
    if (!reader.read(&image) || image.isNull()) {
        const QImageReader::ImageReaderError e = reader.error();
        result.status = e == QImageReader::DeviceError || e == QImageReader::FileNotFoundError
                            ? picturestatus::unreadable
                            : picturestatus::undecodable;
        return result;
    }
    if (!result.ownsize.isValid()) {
        // The size came only with the pixels: the wanted size is made from the whole picture.
        result.ownsize = image.size();
        if (shown) {
            const QSize wanted = shown(result.ownsize).expandedTo(QSize(1, 1));
            if (picturebytes(wanted) > budget) {
                result.status = picturestatus::toolarge;
                return result;
            }
            if (wanted != image.size()) image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (image.isNull()) {
                result.status = picturestatus::toolarge;
                return result;
            }
        }
    }
    result.image = std::move(image);
    result.status = picturestatus::read;
    return result;
}

} // namespace platform
