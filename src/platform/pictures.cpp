#include "platform/pictures.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

// The first and the last bytes of a file, and its size: enough to tell from its header what it
// promises and from its end whether it ends as a whole file of its kind does.
struct fileends {
    std::int64_t size = 0;
    unsigned char head[64] = {};
    std::int64_t headbytes = 0;
    unsigned char tail[12] = {};
    std::int64_t tailbytes = 0;
};

std::int64_t readat(int fd, unsigned char* into, std::int64_t count, std::int64_t at) {
    std::int64_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, into + got, std::size_t(count - got), off_t(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    return got;
}

fileends readends(int fd) {
    fileends ends;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return ends;
    ends.size = st.st_size;
    ends.headbytes = readat(fd, ends.head, std::min<std::int64_t>(ends.size, sizeof ends.head), 0);
    const std::int64_t tail = std::min<std::int64_t>(ends.size, sizeof ends.tail);
    ends.tailbytes = readat(fd, ends.tail + sizeof ends.tail - tail, tail, ends.size - tail);
    if (ends.tailbytes != tail) ends.tailbytes = 0;
    return ends;
}

bool tailis(const fileends& ends, std::initializer_list<unsigned char> mark) {
    if (ends.tailbytes < std::int64_t(mark.size())) return false;
    return std::equal(mark.begin(), mark.end(), ends.tail + sizeof ends.tail - mark.size());
}

std::uint32_t little32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t little16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

// What a BMP file's header promises and how much of it the file holds. The pixel rows start at
// the header's offset, or right after the colour table when the offset points into the headers
// (as the image library reads them); rows are stored from the bottom up unless the height is
// negative. Rows that are not there in full are the missing ones.
struct bmprows {
    bool counted = false; // an uncompressed picture whose rows could be counted
    bool whole = false;
    int rows = 0;         // the rows the header declares
    int present = 0;      // the rows the file holds in full
    bool topdown = false;
};

bmprows countbmprows(const fileends& f) {
    bmprows b;
    if (f.headbytes < 30 || f.head[0] != 'B' || f.head[1] != 'M') return b;
    const std::int64_t offset = std::int32_t(little32(f.head + 10));
    const std::uint32_t infosize = little32(f.head + 14);
    std::int64_t width = 0, height = 0, imagesize = 0, colours = 0;
    std::uint32_t compression = 0;
    int bits = 0;
    if (infosize == 12) {
        width = little16(f.head + 18);
        height = little16(f.head + 20);
        bits = little16(f.head + 24);
    } else {
        if (f.headbytes < 50) return b;
        width = std::int32_t(little32(f.head + 18));
        height = std::int32_t(little32(f.head + 22));
        bits = little16(f.head + 28);
        compression = little32(f.head + 30);
        imagesize = little32(f.head + 34);
        colours = little32(f.head + 46);
    }
    const std::int64_t rows = height < 0 ? -height : height;
    if (width <= 0 || rows == 0 || rows > 0x7FFFFFFF || bits <= 0 || bits > 32) return b;
    const std::int64_t table = bits <= 8 ? (colours ? colours : std::int64_t(1) << bits) * (infosize == 12 ? 3 : 4) : 0;
    const std::int64_t tableend = 14 + (infosize >= 108 ? 40 : std::int64_t(infosize)) + table;
    const std::int64_t start = offset > tableend ? offset : tableend;
    b.rows = int(rows);
    b.topdown = height < 0;
    if (compression == 1 || compression == 2) {
        // Run-length coded: whole when the coded bytes the header counts are all there.
        b.whole = imagesize > 0 && start + imagesize <= f.size;
        return b;
    }
    const std::int64_t rowbytes = (width * bits + 31) / 32 * 4;
    b.counted = true;
    b.present = f.size > start ? int(std::min(rows, (f.size - start) / rowbytes)) : 0;
    b.whole = b.present == b.rows;
    return b;
}

// Whether the file holds the whole picture of its kind.
bool heldwhole(const QByteArray& kind, const fileends& ends, const bmprows& bmp) {
    if (kind == "bmp") return bmp.whole;
    if (kind == "png") return tailis(ends, {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    if (kind == "jpeg" || kind == "jpg") return tailis(ends, {0xFF, 0xD9});
    if (kind == "gif") return tailis(ends, {0x3B});
    return true; // a kind without an end mark: what decoded is all there is
}

// Sets every pixel of a new image to white (to the first colour of a picture with a colour
// table), so that a part the decoder leaves unwritten never shows memory.
void blank(QImage& image) {
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
        image.format() == QImage::Format_MonoLSB)
        image.fill(0u);
    else
        image.fill(Qt::white);
}

// Makes the rows a BMP file lacks white, whatever the decoder left there.
void whitenmissingrows(QImage& image, const bmprows& bmp) {
    if (!bmp.counted || bmp.whole || image.height() != bmp.rows) return;
    if (image.depth() < 32) image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return;
    const int missing = bmp.rows - bmp.present;
    const int first = bmp.topdown ? bmp.present : 0;
    for (int y = first; y < first + missing; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(row, row + image.width(), qRgb(255, 255, 255));
    }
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
    const fileends ends = readends(fd);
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
    // Only a decoder that scales while it decodes (JPEG) is given the wanted size; any other
    // picture is decoded whole into an image of its own size and scaled here afterwards.
    QSize wanted;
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
            wanted = shown(result.ownsize).expandedTo(QSize(1, 1));
            if (picturebytes(wanted) > budget) {
                result.status = picturestatus::toolarge;
                return result;
            }
            if (wanted == result.ownsize)
                wanted = QSize();
            else if (reader.supportsOption(QImageIOHandler::ScaledSize))
                reader.setScaledSize(wanted);
        }
    }
    const QByteArray kind = reader.format();
    // A picture read at its own size is decoded straight into a large image, white until the
    // decoder writes its pixels.
    QImage image;
    if (result.ownsize.isValid() && !reader.scaledSize().isValid()) {
        image = largeimage(result.ownsize.width(), result.ownsize.height(), reader.imageFormat());
        if (!image.isNull()) blank(image);
    }
    if (!reader.read(&image) || image.isNull()) {
        const QImageReader::ImageReaderError e = reader.error();
        result.status = e == QImageReader::DeviceError || e == QImageReader::FileNotFoundError
                            ? picturestatus::unreadable
                            : picturestatus::undecodable;
        return result;
    }
    const bmprows bmp = kind == "bmp" ? countbmprows(ends) : bmprows{};
    result.whole = heldwhole(kind, ends, bmp);
    if (!result.whole && kind == "bmp") whitenmissingrows(image, bmp);
    if (wanted.isValid() && !reader.scaledSize().isValid()) {
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull()) {
            result.status = picturestatus::toolarge;
            return result;
        }
    }
    if (!result.ownsize.isValid()) {
        // The size came only with the pixels: the wanted size is made from the whole picture.
        result.ownsize = image.size();
        if (shown) {
            const QSize fitted = shown(result.ownsize).expandedTo(QSize(1, 1));
            if (picturebytes(fitted) > budget) {
                result.status = picturestatus::toolarge;
                return result;
            }
            if (fitted != image.size()) image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
