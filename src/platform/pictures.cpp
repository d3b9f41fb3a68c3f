#include "platform/pictures.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QThread>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/memorylimits.h"
#include "platform/regularfile.h"

namespace platform {

namespace {

constexpr std::int64_t mebibyte = 1024 * 1024;
constexpr std::int64_t leastbudget = 256 * mebibyte;
constexpr std::int64_t mostbudget = 1024 * mebibyte;

// What a cut picture may lack, decoded: a part the file does not hold shows white, but memory
// is taken for it all the same, so a header may not promise more than this beyond what the file
// holds (16 megapixels at 32 bits, a whole board of any screen).
constexpr std::int64_t mostmissing = 64 * mebibyte;

// The bytes a picture of that size takes at once as it is decoded and made the 32-bit picture
// every picture ends as: the decoder's own image, and beside it the 32-bit copy that a picture of
// another format is converted into (or the white-filled copy of a cut picture).
std::int64_t decodedbytes(QSize size, QImage::Format format) {
    const std::int64_t bytes = picturebytes(size);
    if (format == QImage::Format_Invalid) return bytes;
    const int bits = QImage::toPixelFormat(format).bitsPerPixel();
    if (bits == 32) return bytes;
    const std::int64_t own = (std::int64_t(size.width()) * bits + 31) / 32 * 4 * size.height();
    return own + bytes;
}

constexpr std::size_t largepage = 2 * 1024 * 1024;

// The mapping behind a large image, given back with the image's last copy. The mappings alive
// are listed, so that the program's end can give their pages back first (droplargeimages).
struct mapping {
    void* base;
    std::size_t length;
    mapping* prev = nullptr;
    mapping* next = nullptr;
};

struct mappinglist {
    std::mutex guard;
    mapping* first = nullptr;
};

mappinglist& mappings() {
    static mappinglist* list = new mappinglist; // never destroyed: images may go at the process's end
    return *list;
}

void listmapping(mapping* m) {
    mappinglist& l = mappings();
    std::lock_guard<std::mutex> hold(l.guard);
    m->next = l.first;
    if (l.first) l.first->prev = m;
    l.first = m;
}

void unmap(void* info) {
    auto* m = static_cast<mapping*>(info);
    {
        mappinglist& l = mappings();
        std::lock_guard<std::mutex> hold(l.guard);
        if (m->prev) m->prev->next = m->next;
        if (m->next) m->next->prev = m->prev;
        if (l.first == m) l.first = m->next;
    }
    ::munmap(m->base, m->length);
    delete m;
}

// A file's bytes as one read took them.
struct filebytes {
    QByteArray bytes;
    fileversion version;  // the file as the read found it at its start
    bool steady = false;  // the file had that size and time still when the read ended
    bool toolarge = false; // the file holds more bytes than a picture may take
    bool failed = false;   // a read failed
};

// Reads the open file from its start to its end, at most `limit` bytes. The size at the start
// sizes the buffer (one byte more, so that a file that grew shows it at once); a file that
// changes meanwhile is read to its end as it is then, and is not steady.
filebytes readall(int fd, std::int64_t limit) {
    filebytes f;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        f.failed = true;
        return f;
    }
    f.version = versionof(st);
    if (f.version.size > limit) {
        f.toolarge = true;
        return f;
    }
    std::int64_t capacity = std::max<std::int64_t>(f.version.size, 0) + 1;
    f.bytes.resize(qsizetype(capacity));
    std::int64_t got = 0;
    for (int reads = 0;;) {
        if (got == capacity) {
            if (capacity > limit) {
                f.toolarge = true;
                return f;
            }
            capacity = std::min(std::max<std::int64_t>(capacity * 2, 65536), limit + 1);
            f.bytes.resize(qsizetype(capacity));
        }
        const ssize_t n = ::read(fd, f.bytes.data() + got, std::size_t(capacity - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            f.failed = true;
            return f;
        }
        if (picturereadhook) picturereadhook(++reads);
        if (n == 0) break;
        got += n;
    }
    f.bytes.resize(qsizetype(got));
    struct stat end;
    f.steady = ::fstat(fd, &end) == 0 && versionof(end) == f.version && got == f.version.size;
    return f;
}

// The bytes a picture is judged on.
struct byteview {
    const unsigned char* data;
    std::int64_t size;
};

std::uint32_t little32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t little16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t big32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
std::uint16_t big16(const unsigned char* p) { return std::uint16_t(p[0] << 8 | p[1]); }

bool startswith(const byteview& v, const char* mark, std::size_t length) {
    return v.size >= std::int64_t(length) && std::memcmp(v.data, mark, length) == 0;
}

enum class kindof { bmp, png, jpeg, gif, other };

// The kind of picture the bytes hold, told by their first bytes.
kindof kindofbytes(const byteview& v) {
    if (startswith(v, "BM", 2)) return kindof::bmp;
    if (startswith(v, "\x89PNG\r\n\x1a\n", 8)) return kindof::png;
    if (startswith(v, "\xFF\xD8", 2)) return kindof::jpeg;
    if (startswith(v, "GIF8", 4)) return kindof::gif;
    return kindof::other;
}

// A PNG is whole when its chunks lead, each there in full, to its end chunk.
bool pngwhole(const byteview& v) {
    std::int64_t at = 8;
    while (at + 12 <= v.size) {
        const std::int64_t length = big32(v.data + at);
        if (length > 0x7FFFFFFF) return false;
        if (std::memcmp(v.data + at + 4, "IEND", 4) == 0) return at + 12 + length <= v.size;
        at += 12 + length;
    }
    return false;
}

bool istextchunk(const unsigned char* type) {
    return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0;
}

// The bytes the PNG decoder is given, when they differ from the file's: its chunks as they are,
// without the text chunks (the board never shows a picture's text, and a text chunk may claim,
// or inflate to, any size), and ending before the first chunk whose data claims more bytes than
// the file holds, since the decoder takes memory for a chunk's claim before it reads it. An end
// chunk then follows, so that a picture whose pixels came before still decodes. Empty when the
// file's bytes go to the decoder unchanged.
QByteArray pngfordecoder(const byteview& v) {
    static const char endchunk[] = "\0\0\0\0IEND\xAE\x42\x60\x82";
    // First only looks, so that a common file is not copied.
    const auto walk = [&](QByteArray* out) {
        bool changed = false;
        std::int64_t at = 8;
        while (at + 8 <= v.size) {
            const std::int64_t length = big32(v.data + at);
            const unsigned char* type = v.data + at + 4;
            if (length > 0x7FFFFFFF || at + 8 + length > v.size) {
                if (out) out->append(endchunk, sizeof endchunk - 1);
                return true;
            }
            const std::int64_t next = std::min(at + 12 + length, v.size);
            if (std::memcmp(type, "IEND", 4) == 0) break;
            if (istextchunk(type))
                changed = true;
            else if (out)
                out->append(reinterpret_cast<const char*>(v.data + at), qsizetype(next - at));
            at = next;
        }
        // The end chunk, bytes after it, or a chunk header cut short go on as they are.
        if (out && at < v.size) out->append(reinterpret_cast<const char*>(v.data + at), qsizetype(v.size - at));
        return changed;
    };
    if (v.size < 8 || !walk(nullptr)) return {};
    QByteArray out;
    out.reserve(qsizetype(v.size) + 12);
    out.append(reinterpret_cast<const char*>(v.data), 8);
    walk(&out);
    return out;
}

// A PNG cut short, mended for the decoder: its pixel rows as far as the bytes held carry them,
// every row after them white, in a whole file of the same header and chunks (text chunks left
// out), so that the part the file holds shows. The rows' room is checked against the budget
// before anything is made for them. Empty when the file is no PNG this can mend (interlaced, a
// header that does not hold, more rows than the budget takes): its bytes then go on as they are.
QByteArray pngmended(const byteview& v, std::int64_t budget) {
    if (v.size < 33 || std::memcmp(v.data + 12, "IHDR", 4) != 0 || big32(v.data + 8) != 13) return {};
    const unsigned char* header = v.data + 16;
    const std::int64_t width = big32(header), height = big32(header + 4);
    const int depth = header[8], colour = header[9], interlace = header[12];
    const int channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 1 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
    if (channels == 0 || interlace != 0 || width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16))
        return {};
    const std::int64_t rowbytes = 1 + (width * channels * depth + 7) / 8;
    if (rowbytes > budget / height) return {};
    // The chunks before the pixels, and the pixels' compressed bytes as far as the file holds them.
    QByteArray before, packed;
    std::int64_t at = 33;
    bool pixels = false;
    while (at + 8 <= v.size) {
        const std::int64_t length = big32(v.data + at);
        const unsigned char* type = v.data + at + 4;
        const std::int64_t held = std::clamp<std::int64_t>(v.size - at - 8, 0, length);
        if (std::memcmp(type, "IDAT", 4) == 0) {
            pixels = true;
            packed.append(reinterpret_cast<const char*>(v.data + at + 8), qsizetype(held));
        } else if (pixels || std::memcmp(type, "IEND", 4) == 0) {
            break;
        } else if (!istextchunk(type) && held == length && at + 12 + length <= v.size) {
            before.append(reinterpret_cast<const char*>(v.data + at), qsizetype(12 + length));
        }
        if (length > 0x7FFFFFFF || held < length) break;
        at += 12 + length;
    }
    if (!pixels) return {};
    // The rows the bytes carry, as far as they inflate; each missing row is white (palette
    // pictures take their first colour), unfiltered.
    QByteArray rows(qsizetype(rowbytes * height), colour == 3 ? '\0' : '\xFF');
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    z.next_in = reinterpret_cast<Bytef*>(packed.data());
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(rows.data());
    z.avail_out = uInt(rows.size());
    while (z.avail_in > 0 && z.avail_out > 0 && inflate(&z, Z_SYNC_FLUSH) == Z_OK) {
    }
    const std::int64_t whole = std::int64_t(z.total_out) / rowbytes;
    inflateEnd(&z);
    char* data = rows.data();
    for (std::int64_t r = whole; r < height; ++r) {
        data[r * rowbytes] = 0;
        std::memset(data + r * rowbytes + 1, colour == 3 ? 0 : 0xFF, std::size_t(rowbytes - 1));
    }
    uLongf size = compressBound(uLong(rows.size()));
    QByteArray deflated(qsizetype(size), '\0');
    if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(rows.constData()),
                  uLong(rows.size()), 1) != Z_OK || size > 0x7FFFFFFF)
        return {};
    deflated.resize(qsizetype(size));
    rows = QByteArray();
    const auto chunk = [](QByteArray& out, const char* type, const QByteArray& data) {
        const std::uint32_t length = std::uint32_t(data.size());
        const char lengthbytes[4] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
        out.append(lengthbytes, 4);
        const qsizetype start = out.size();
        out.append(type, 4);
        out.append(data);
        const std::uint32_t crc = std::uint32_t(
            crc32(0, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(out.size() - start)));
        const char crcbytes[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
        out.append(crcbytes, 4);
    };
    QByteArray out;
    out.append(reinterpret_cast<const char*>(v.data), 33);
    out.append(before);
    chunk(out, "IDAT", deflated);
    chunk(out, "IEND", QByteArray());
    return out;
}

// A JPEG is whole when its segments and scans lead to its end marker. A marker's segment is
// stepped over by its length (a thumbnail inside one holds end markers of its own); in a scan's
// coded data a 0xFF byte is followed by 0 or a restart marker, anything else is the next marker.
bool jpegwhole(const byteview& v) {
    const unsigned char* p = v.data;
    const std::int64_t n = v.size;
    std::int64_t at = 2;
    bool coded = false; // inside coded data or bytes between segments: look for the next marker
    for (;;) {
        if (coded) {
            for (;;) {
                const void* mark = at < n ? std::memchr(p + at, 0xFF, std::size_t(n - at)) : nullptr;
                if (!mark) return false;
                at = static_cast<const unsigned char*>(mark) - p;
                if (at + 1 >= n) return false;
                const unsigned char m = p[at + 1];
                if (m == 0x00 || (m >= 0xD0 && m <= 0xD7)) {
                    at += 2;
                    continue;
                }
                break;
            }
            coded = false;
        }
        if (at + 2 > n) return false;
        if (p[at] != 0xFF) {
            coded = true;
            continue;
        }
        const unsigned char m = p[at + 1];
        if (m == 0xFF) { // a fill byte before a marker
            ++at;
            continue;
        }
        if (m == 0xD9) return true;
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) { // markers without a segment
            at += 2;
            continue;
        }
        if (at + 4 > n) return false;
        const std::int64_t length = big16(p + at + 2);
        if (length < 2) return false;
        at += 2 + length;
        if (at > n) return false;
        if (m == 0xDA) coded = true;
    }
}

// A GIF is whole when its blocks, each there in full, lead to its trailer.
bool gifwhole(const byteview& v) {
    const unsigned char* p = v.data;
    const std::int64_t n = v.size;
    if (n < 13) return false;
    std::int64_t at = 13;
    if (p[10] & 0x80) at += 3 * (std::int64_t(2) << (p[10] & 7));
    while (at < n) {
        if (p[at] == 0x3B) return true;
        if (p[at] == 0x21) {
            at += 2; // the introducer and the extension's label
        } else if (p[at] == 0x2C) {
            if (at + 10 > n) return false;
            const unsigned char flags = p[at + 9];
            at += 10;
            if (flags & 0x80) at += 3 * (std::int64_t(2) << (flags & 7));
            ++at; // the code size
        } else {
            return false;
        }
        for (;;) { // the data sub-blocks, up to the empty one
            if (at >= n) return false;
            const int length = p[at];
            at += 1 + length;
            if (length == 0) break;
        }
    }
    return false;
}

// What a BMP file's header promises and how much of it the bytes hold. The pixel data starts at
// the header's offset, or right after the colour table when the offset points into the headers
// (as the image library reads them); rows are stored from the bottom up unless the height is
// negative. Of an uncompressed picture, rows that are not there in full are the missing ones; a
// run-length coded one is whole when its runs lead to its end-of-picture mark, and what the
// bytes lack is the rest from the place the last run ended.
struct bmprows {
    bool counted = false; // an uncompressed picture whose rows could be counted
    bool runs = false;    // a run-length coded picture whose runs were followed
    bool whole = false;
    int rows = 0;         // the rows the header declares
    int width = 0;
    int present = 0;      // uncompressed: the rows the bytes hold in full
    int endx = 0, endy = 0; // run-length: where the runs the bytes hold end (rows counted from the first stored)
    bool topdown = false;
};

// Follows the runs of a run-length coded picture (8 or 4 bits a pixel) from `start`.
void followruns(const byteview& v, std::int64_t start, int bits, bmprows& b) {
    const unsigned char* p = v.data;
    const std::int64_t n = v.size;
    std::int64_t at = start;
    std::int64_t x = 0, y = 0;
    b.runs = true;
    for (;;) {
        b.endx = int(std::min<std::int64_t>(x, b.width));
        b.endy = int(std::min<std::int64_t>(y, b.rows));
        if (at + 2 > n) return;
        const int count = p[at], code = p[at + 1];
        at += 2;
        if (count > 0) {
            x += count;
        } else if (code == 0) {
            x = 0;
            ++y;
        } else if (code == 1) {
            b.whole = true;
            return;
        } else if (code == 2) {
            if (at + 2 > n) return;
            x += p[at];
            y += p[at + 1];
            at += 2;
        } else {
            const std::int64_t bytes = bits == 8 ? code : (code + 1) / 2;
            if (at + bytes > n) return;
            at += (bytes + 1) / 2 * 2;
            x += code;
        }
    }
}

bmprows countbmprows(const byteview& f) {
    bmprows b;
    const unsigned char* head = f.data;
    if (f.size < 30) return b;
    const std::int64_t offset = std::int32_t(little32(head + 10));
    const std::uint32_t infosize = little32(head + 14);
    std::int64_t width = 0, height = 0, colours = 0;
    std::uint32_t compression = 0;
    int bits = 0;
    if (infosize == 12) {
        width = little16(head + 18);
        height = little16(head + 20);
        bits = little16(head + 24);
    } else {
        if (f.size < 50) return b;
        width = std::int32_t(little32(head + 18));
        height = std::int32_t(little32(head + 22));
        bits = little16(head + 28);
        compression = little32(head + 30);
        colours = little32(head + 46);
    }
    const std::int64_t rows = height < 0 ? -height : height;
    if (width <= 0 || width > 0x7FFFFFFF || rows == 0 || rows > 0x7FFFFFFF || bits <= 0 || bits > 32) return b;
    const std::int64_t table = bits <= 8 ? (colours ? colours : std::int64_t(1) << bits) * (infosize == 12 ? 3 : 4) : 0;
    const std::int64_t tableend = 14 + (infosize >= 108 ? 40 : std::int64_t(infosize)) + table;
    const std::int64_t start = offset > tableend ? offset : tableend;
    b.rows = int(rows);
    b.width = int(width);
    b.topdown = height < 0;
    if (compression == 1 || compression == 2) {
        followruns(f, start, compression == 1 ? 8 : 4, b);
        return b;
    }
    const std::int64_t rowbytes = (width * bits + 31) / 32 * 4;
    b.counted = true;
    b.present = f.size > start ? int(std::min(rows, (f.size - start) / rowbytes)) : 0;
    b.whole = b.present == b.rows;
    return b;
}

// The pixels a BMP's header promises that its bytes do not hold: the missing rows of an
// uncompressed picture, the rest after the last run of a run-length coded one that is cut short.
std::int64_t bmpmissing(const bmprows& b) {
    if (b.whole) return 0;
    if (b.counted) return std::int64_t(b.rows - b.present) * b.width;
    if (b.runs) return std::int64_t(b.rows - b.endy) * b.width - b.endx;
    return 0;
}

// Whether the bytes hold the whole picture of their kind.
bool heldwhole(kindof kind, const byteview& v, const bmprows& bmp) {
    switch (kind) {
    case kindof::bmp: return bmp.whole;
    case kindof::png: return pngwhole(v);
    case kindof::jpeg: return jpegwhole(v);
    case kindof::gif: return gifwhole(v);
    case kindof::other: break;
    }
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

void whiten(QImage& image, int y, int fromx, int tox) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::fill(row + fromx, row + tox, qRgb(255, 255, 255));
}

// Makes what a BMP file lacks white, whatever the decoder left there: the missing rows of an
// uncompressed picture, the rest after the last run of a run-length coded one.
void whitenmissingbmp(QImage& image, const bmprows& bmp) {
    if (bmp.whole || (!bmp.counted && !bmp.runs) || image.height() != bmp.rows || image.width() != bmp.width) return;
    if (bmp.counted && bmp.present == bmp.rows) return;
    if (bmp.runs && bmp.endy >= bmp.rows) return;
    if (image.depth() < 32) image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return;
    // The rows from the first stored one that the bytes hold (in full, or up to endx).
    const int held = bmp.counted ? bmp.present : bmp.endy;
    const int partial = bmp.runs ? bmp.endx : image.width();
    for (int k = held; k < bmp.rows; ++k) {
        const int y = bmp.topdown ? k : bmp.rows - 1 - k;
        whiten(image, y, k == held && bmp.runs ? partial : 0, image.width());
    }
}

// Makes the pixels a cut GIF lacks white. The image library's GIF decoder starts from an image
// of zeros and writes every pixel it decodes with its colour's full opacity; in a picture
// without transparency a pixel still without opacity is one the file did not reach. A picture
// with transparency keeps its transparent pixels, the missing ones among them.
void whitenmissinggif(QImage& image) {
    if (image.format() != QImage::Format_RGB32) return;
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) == 0) row[x] = qRgb(255, 255, 255);
    }
}

// The name's extension, when it names a format the decoders know.
QByteArray namehint(const std::string& path) {
    static const QList<QByteArray> known = QImageReader::supportedImageFormats();
    const QByteArray suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower().toLatin1();
    return known.contains(suffix) ? suffix : QByteArray();
}

} // namespace

largememory maplargememory(std::size_t bytes) {
    if (bytes < largepage) return {};
    const std::size_t small = std::size_t(std::max(4096L, ::sysconf(_SC_PAGESIZE)));
    const std::size_t whole = (bytes + largepage - 1) / largepage * largepage;
    const bool lastwhole = whole - bytes <= bytes / 16;
    const std::size_t length = lastwhole ? whole : (bytes + small - 1) / small * small;
    // Room reserved for one large page more than needed, so that the memory can start on a
    // large-page boundary; the memory itself is mapped there, and the rest of the room goes back
    // at once.
    const std::size_t mapped = whole + largepage;
    void* base = ::mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return {};
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t start = (from + largepage - 1) & ~std::uintptr_t(largepage - 1);
    if (::mmap(reinterpret_cast<void*>(start), length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
               -1, 0) == MAP_FAILED) {
        ::munmap(base, mapped);
        return {};
    }
    if (start > from) ::munmap(base, start - from);
    if (from + mapped > start + length) ::munmap(reinterpret_cast<void*>(start + length), from + mapped - start - length);
#ifdef MADV_HUGEPAGE
    // Only advice: without large pages the memory is made of ordinary pages.
    ::madvise(reinterpret_cast<void*>(start), lastwhole ? whole : bytes / largepage * largepage, MADV_HUGEPAGE);
#endif
    return {reinterpret_cast<unsigned char*>(start), length};
}

QImage largeimage(int width, int height, QImage::Format format) {
    if (width <= 0 || height <= 0 || format == QImage::Format_Invalid) return QImage();
    const int bits = QImage::toPixelFormat(format).bitsPerPixel();
    const std::size_t rowbytes = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
    const std::size_t bytes = rowbytes * std::size_t(height);
    const largememory large = maplargememory(bytes);
    if (!large.memory) return QImage(width, height, format);
    auto* m = new mapping{large.memory, large.length};
    listmapping(m);
    QImage image(large.memory, width, height, qsizetype(rowbytes), format, unmap, m);
    if (image.isNull()) unmap(m);
    return image;
}

void droplargeimages() {
    mappinglist& l = mappings();
    // Never waits: a thread that holds the list (one giving its image back) keeps it.
    std::unique_lock<std::mutex> hold(l.guard, std::try_to_lock);
    if (!hold.owns_lock()) return;
    for (mapping* m = l.first; m; m = m->next) ::madvise(m->base, m->length, MADV_DONTNEED);
}

QImage rgb32(QImage image) {
    if (image.isNull() || image.format() == QImage::Format_RGB32) return image;
    const int width = image.width(), height = image.height();
    QImage converted = largeimage(width, height, QImage::Format_RGB32);
    if (converted.isNull()) return QImage();
    const QList<QRgb> colours = image.colorTable();
    // A grey picture (most scanned pages) goes a row at a time through a table of its greys.
    if (image.format() == QImage::Format_Grayscale8) {
        QRgb grey[256];
        for (int i = 0; i < 256; ++i) grey[i] = qRgb(i, i, i);
        for (int y = 0; y < height; ++y) {
            const uchar* from = image.constScanLine(y);
            QRgb* to = reinterpret_cast<QRgb*>(converted.scanLine(y));
            for (int x = 0; x < width; ++x) to[x] = grey[from[x]];
        }
    } else {
        // The toolkit converts a part of fewer than 65,536 pixels on the calling thread.
        const int band = std::max(1, 65535 / width);
        for (int y = 0; y < height; y += band) {
            const int rows = std::min(band, height - y);
            QImage part(image.constScanLine(y), width, rows, image.bytesPerLine(), image.format());
            if (!colours.isEmpty()) part.setColorTable(colours);
            const QImage done = part.convertToFormat(QImage::Format_RGB32);
            if (done.isNull()) return QImage();
            for (int row = 0; row < rows; ++row)
                std::memcpy(converted.scanLine(y + row), done.constScanLine(row), std::size_t(width) * 4);
        }
    }
    converted.setDotsPerMeterX(image.dotsPerMeterX());
    converted.setDotsPerMeterY(image.dotsPerMeterY());
    return converted;
}

namespace {

constexpr std::int64_t floorbudget = 64 * mebibyte;

// The account of the memory that decodes hold (see pictureaccountsize).
struct decodeaccount {
    std::mutex guard;
    std::condition_variable changed;
    std::int64_t held = 0;
    std::int64_t usable = 0;
    std::int64_t budget = 0;
    std::int64_t size = 0;
    bool known = false;
    bool readfromtest = false;
    std::chrono::steady_clock::time_point readat;
    std::uint64_t givenback = 0; // how often memory was given back, to tell a wait that moves on
    std::uint64_t nextticket = 0;
    struct waiter {
        std::uint64_t ticket;
        std::int64_t need;
    };
    std::deque<waiter> queue; // the decodes waiting for room, in their order

    // Reads the system's limits again while no decode holds anything (what the process holds
    // then is its own, not a picture's), at most once a second.
    void refresh(std::unique_lock<std::mutex>&) {
        const auto now = std::chrono::steady_clock::now();
        // A test's memory is read at every idle moment, and the system's again right after it.
        const bool told = bool(picturememory.usable);
        if (known && (held > 0 || (!told && !readfromtest && now - readat < std::chrono::seconds(1)))) return;
        readfromtest = told;
        usable = told ? picturememory.usable() : usablememory(readmemorylimits());
        usable = std::max<std::int64_t>(usable, 0);
        budget = std::max(std::min(std::clamp(usable / 8, leastbudget, mostbudget), usable / 2), floorbudget);
        size = std::max(budget, std::min(usable / 2, budget + budget / 2));
        readat = now;
        known = true;
    }

    // Takes `need` bytes; false when the account cannot give them (see pictureaccountsize).
    bool take(std::int64_t need, bool maywait) {
        std::unique_lock<std::mutex> hold(guard);
        refresh(hold);
        if (need > size) return false;
        const auto fits = [&](std::uint64_t ticket) {
            if (held + need > size) return false;
            // Room that the first waiting decode still waits for is not taken from it.
            return queue.empty() || queue.front().ticket == ticket || held + need + queue.front().need <= size;
        };
        if (queue.empty() && fits(0)) {
            held += need;
            return true;
        }
        if (!maywait) return false;
        const std::uint64_t ticket = ++nextticket;
        queue.push_back({ticket, need});
        std::uint64_t seen = givenback;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(picturememory.patience);
        bool ok = false;
        for (;;) {
            if (fits(ticket)) {
                ok = true;
                break;
            }
            if (changed.wait_until(hold, deadline) == std::cv_status::timeout && !fits(ticket)) {
                if (givenback == seen) break;
                // Memory came back meanwhile: the decodes ahead move on, so this one waits on.
                seen = givenback;
                deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(picturememory.patience);
            }
        }
        queue.erase(std::find_if(queue.begin(), queue.end(), [ticket](const waiter& w) { return w.ticket == ticket; }));
        if (ok) held += need;
        // The next in turn may go now.
        changed.notify_all();
        return ok;
    }

    void giveback(std::int64_t bytes) {
        if (bytes <= 0) return;
        {
            std::lock_guard<std::mutex> hold(guard);
            held = std::max<std::int64_t>(0, held - bytes);
            ++givenback;
        }
        changed.notify_all();
    }

    template <class F>
    auto read(F f) {
        std::unique_lock<std::mutex> hold(guard);
        refresh(hold);
        return f();
    }
};

decodeaccount& account() {
    static decodeaccount* a = new decodeaccount; // never destroyed: decodes may run to the process's end
    return *a;
}

// What a thread's keepers hold (see picturekeeper).
struct keeping {
    int depth = 0;
    std::int64_t held = 0;
    std::int64_t beside = 0; // counted with the next decode
};
thread_local keeping kept;

bool onthewindowsthread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// One decode's room in the account: taken before it decodes, given back when it ends unless a
// keeper on its thread takes it over.
class decodehold {
public:
    decodehold() = default;
    decodehold(const decodehold&) = delete;
    decodehold& operator=(const decodehold&) = delete;
    ~decodehold() { account().giveback(bytes); }
    bool take(std::int64_t need) {
        if (kept.depth > 0) need += kept.beside;
        if (!account().take(need, !onthewindowsthread())) return false;
        bytes = need;
        return true;
    }
    // The decode succeeded: a keeper keeps its room, what it counted beside included.
    void keep() {
        if (kept.depth == 0) return;
        kept.held += bytes;
        kept.beside = 0;
        bytes = 0;
    }

private:
    std::int64_t bytes = 0;
};

} // namespace

std::int64_t picturebudget() {
    decodeaccount& a = account();
    return a.read([&a] { return a.budget; });
}

std::int64_t pictureaccountsize() {
    decodeaccount& a = account();
    return a.read([&a] { return a.size; });
}

std::int64_t pictureaccountheld() {
    decodeaccount& a = account();
    std::lock_guard<std::mutex> hold(a.guard);
    return a.held;
}

int decodingthreads() {
    decodeaccount& a = account();
    const auto [usable, budget] = a.read([&a] { return std::pair(a.usable, a.budget); });
    // The processors this process may run on, one of them left to the window's thread.
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (cores <= 0) cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return int(std::clamp<std::int64_t>(usable / (2 * std::max<std::int64_t>(1, budget)), 1, std::max(1, cores - 1)));
}

picturekeeper::picturekeeper(std::int64_t beside) {
    if (kept.depth++ == 0) kept.beside = 0;
    kept.beside += std::max<std::int64_t>(0, beside);
}

picturekeeper::~picturekeeper() {
    if (--kept.depth > 0) return;
    release();
    kept.beside = 0;
}

void picturekeeper::release() {
    account().giveback(kept.held);
    kept.held = 0;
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
    const std::int64_t budget = picturebudget();
    filebytes file = readall(fd, budget);
    ::close(fd);
    if (file.toolarge) {
        result.status = picturestatus::toolarge;
        return result;
    }
    if (file.failed) return result;
    result.version = file.version;
    // The file is judged on its own bytes before anything is decoded from them.
    kindof kind = kindof::other;
    bmprows bmp;
    bool held = false;
    {
        const byteview view{reinterpret_cast<const unsigned char*>(file.bytes.constData()),
                            std::int64_t(file.bytes.size())};
        kind = kindofbytes(view);
        if (kind == kindof::bmp) bmp = countbmprows(view);
        held = heldwhole(kind, view, bmp);
        // A BMP whose header promises far more pixels than its bytes hold is damaged, not a
        // picture: its missing part would take memory the file never paid for.
        if (kind == kindof::bmp && bmpmissing(bmp) > mostmissing / 4) {
            result.status = picturestatus::undecodable;
            return result;
        }
        if (kind == kindof::png) {
            // A PNG cut short brings the rows it holds; a whole one goes without its text.
            QByteArray given = held ? QByteArray() : pngmended(view, budget);
            if (given.isEmpty()) given = pngfordecoder(view);
            if (!given.isEmpty()) file.bytes = std::move(given);
        }
    }
    QBuffer buffer(&file.bytes);
    buffer.open(QIODevice::ReadOnly);
    // Qt's own guard, for formats whose header does not tell the size.
    QImageReader::setAllocationLimit(int(budget / mebibyte));
    // The decoders take the name's extension as a hint, as they do for a file they open.
    QImageReader reader(&buffer, namehint(path));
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
            if (wanted == result.ownsize) {
                wanted = QSize();
            } else if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
                reader.setScaledSize(wanted);
            } else if (decodedbytes(result.ownsize, reader.imageFormat()) + picturebytes(wanted) > budget) {
                // Scaled here, the picture and its scaled copy are held at once.
                result.status = picturestatus::toolarge;
                return result;
            }
        }
    }
    // Its room in the account before a pixel is decoded: the file's bytes, the picture and what
    // is made of it here. A picture whose header tells no size may take the whole budget.
    decodehold hold;
    {
        std::int64_t need = std::int64_t(file.bytes.size());
        if (result.ownsize.isValid()) {
            need += decodedbytes(result.ownsize, reader.imageFormat());
            if (wanted.isValid()) need += picturebytes(wanted);
        } else {
            need += budget;
        }
        if (!hold.take(need)) {
            result.status = picturestatus::toolarge;
            return result;
        }
    }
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
    result.whole = held && file.steady;
    if (!held && kind == kindof::bmp) whitenmissingbmp(image, bmp);
    if (!held && kind == kindof::gif && !reader.scaledSize().isValid()) whitenmissinggif(image);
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
            if (fitted != image.size() && picturebytes(image.size()) + picturebytes(fitted) > budget) {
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
    hold.keep();
    return result;
}

} // namespace platform
