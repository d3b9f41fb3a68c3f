#include "platform/pictures.h"

#include <algorithm>

#include <QFile>
#include <QImageReader>

#include <unistd.h>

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

} // namespace

std::int64_t picturebudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pagesize = ::sysconf(_SC_PAGESIZE);
    const std::int64_t memory = pages > 0 && pagesize > 0 ? std::int64_t(pages) * pagesize : 0;
    return std::clamp(memory / 8, leastbudget, mostbudget);
}

picturefile readpicture(const std::string& path, const std::function<QSize(QSize)>& shown) {
    picturefile result;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return result;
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
    QImage image = reader.read();
    if (image.isNull()) {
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
