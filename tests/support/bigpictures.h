// Picture files of large sizes made by a test: a real JPEG of one colour (it compresses to a
// few hundred kilobytes even at 40 megapixels), and a small JPEG whose header declares a size
// it does not hold, as a hostile file does. Also the process's peak memory, to show that a
// refused picture was never decoded, and the peak of one step alone, to show what it held at once.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <QColor>
#include <QImage>

#include <sys/resource.h>

// Writes a w x h JPEG of one colour.
inline bool writeuniformjpeg(const std::filesystem::path& file, int w, int h, QColor colour) {
    std::filesystem::create_directories(file.parent_path());
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull()) return false;
    image.fill(colour);
    return image.save(QString::fromStdString(file.string()), "JPG", 90);
}

// Writes a 16 x 16 JPEG whose frame header declares w x h pixels.
inline bool writejpegdeclaring(const std::filesystem::path& file, int w, int h) {
    std::filesystem::create_directories(file.parent_path());
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const std::string small = file.string() + ".small.jpg";
    if (!image.save(QString::fromStdString(small), "JPG", 90)) return false;
    std::string bytes;
    {
        std::ifstream in(small, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove(small);
    // The baseline frame header: FF C0, length (2), precision (1), height (2), width (2).
    const std::size_t sof = bytes.find("\xFF\xC0");
    if (sof == std::string::npos || sof + 9 > bytes.size()) return false;
    bytes[sof + 5] = char(h >> 8);
    bytes[sof + 6] = char(h & 0xFF);
    bytes[sof + 7] = char(w >> 8);
    bytes[sof + 8] = char(w & 0xFF);
    std::ofstream(file, std::ios::binary) << bytes;
    return true;
}

namespace bigpicturesdetail {
inline void big32(std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += char(v >> shift & 0xFF);
}
inline void little32(std::string& s, std::uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8) s += char(v >> shift & 0xFF);
}
inline void little16(std::string& s, std::uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
inline std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char b : bytes) {
        c ^= std::uint8_t(b);
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}
// A PNG chunk whose length field says `claimed`; its check sum is right for the bytes it holds.
inline std::string pngchunk(const char* type, const std::string& data, std::uint32_t claimed) {
    std::string s;
    big32(s, claimed);
    const std::string typed = std::string(type, 4) + data;
    s += typed;
    big32(s, crc32(typed));
    return s;
}
} // namespace bigpicturesdetail

// A small PNG whose header declares w x h pixels of 24 bits, with a little of their data and its
// end chunk: a picture far larger than its file, as a hostile or damaged file is.
inline std::string pngdeclaring(std::uint32_t w, std::uint32_t h) {
    using namespace bigpicturesdetail;
    std::string header;
    big32(header, w);
    big32(header, h);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string z = "\x78\x01\x01";
    const std::string raw(1000, '\0');
    little16(z, std::uint16_t(raw.size()));
    little16(z, std::uint16_t(~raw.size()));
    z += raw;
    big32(z, std::uint32_t(raw.size() % 65521) << 16 | 1);
    return "\x89PNG\r\n\x1a\n" + pngchunk("IHDR", header, 13) + pngchunk("IDAT", z, std::uint32_t(z.size())) +
           pngchunk("IEND", "", 0);
}

// The colour of every pixel of claimingpng's picture.
inline QColor claimingpngcolour() { return QColor(200, 30, 30); }

// A PNG of `size` bytes (at least 264) holding an 8 x 8 picture of one colour, and a text chunk
// whose length field claims 2^31 - 1 bytes: before the picture's data (the picture's data then
// lies inside what the text claims) or after it (the file ends inside the claim, without its
// end chunk).
inline std::string claimingpng(bool textfirst, std::size_t size = 435) {
    using namespace bigpicturesdetail;
    std::string header;
    big32(header, 8);
    big32(header, 8);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, no interlace
    std::string raw;
    const QColor c = claimingpngcolour();
    for (int y = 0; y < 8; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < 8; ++x) raw += {char(c.red()), char(c.green()), char(c.blue())};
    }
    // A zlib stream of one stored block, and its Adler-32 sum.
    std::string z = "\x78\x01";
    z += '\x01';
    little16(z, std::uint16_t(raw.size()));
    little16(z, std::uint16_t(~raw.size()));
    z += raw;
    std::uint32_t a = 1, b = 0;
    for (const char ch : raw) {
        a = (a + std::uint8_t(ch)) % 65521;
        b = (b + a) % 65521;
    }
    big32(z, b << 16 | a);
    const std::string signature = "\x89PNG\r\n\x1a\n";
    const std::string ihdr = pngchunk("IHDR", header, 13), idat = pngchunk("IDAT", z, std::uint32_t(z.size()));
    const std::size_t textsize = size - signature.size() - ihdr.size() - idat.size() - 8;
    std::string text = "Comment";
    text += '\0';
    text.resize(textsize, 'x');
    std::string textchunk;
    big32(textchunk, 0x7FFFFFFF);
    textchunk += "tEXt" + text;
    const std::string png = textfirst ? signature + ihdr + textchunk + idat : signature + ihdr + idat + textchunk;
    return png.substr(0, size);
}

// A BMP of `size` bytes whose header (of `infosize` bytes: 40, or 124 for the newest kind)
// claims 8388608 x 19 pixels at 1 bit a pixel, uncompressed, with a table of two colours; the
// bytes after the table are pixel bytes of a pattern, far fewer than the picture's first row.
inline std::string claimingbmp(std::uint32_t infosize, std::size_t size) {
    using namespace bigpicturesdetail;
    std::string info;
    little32(info, infosize);
    little32(info, 8388608); // width
    little32(info, 19);      // height
    little16(info, 1);       // planes
    little16(info, 1);       // bits a pixel
    little32(info, 0);       // uncompressed
    little32(info, 19 * (8388608 / 8));
    little32(info, 2835);
    little32(info, 2835);
    little32(info, 2); // colours
    little32(info, 0);
    info.resize(infosize, '\0');
    std::string table;
    little32(table, 0x000000);
    little32(table, 0xFFFFFF);
    std::string bmp = "BM";
    little32(bmp, std::uint32_t(size));
    little32(bmp, 0);
    little32(bmp, std::uint32_t(14 + info.size() + table.size()));
    bmp += info + table;
    if (bmp.size() < size) bmp.resize(size, '\x55');
    return bmp.substr(0, size);
}

// A whole run-length BMP (8 bits a pixel) of width x height pixels, every row one run of colour 1
// and its end-of-row mark: a few bytes a row, however large the picture.
inline std::string runlengthbmp(int width, int height) {
    using namespace bigpicturesdetail;
    std::string rows;
    for (int y = 0; y < height; ++y) {
        for (int left = width; left > 0; left -= 255) rows += {char(std::min(left, 255)), '\x01'};
        rows += {'\0', '\0'};
    }
    rows += {'\0', '\x01'};
    std::string info;
    little32(info, 40);
    little32(info, std::uint32_t(width));
    little32(info, std::uint32_t(height));
    little16(info, 1);
    little16(info, 8);
    little32(info, 1); // run-length coded, 8 bits
    little32(info, std::uint32_t(rows.size()));
    little32(info, 2835);
    little32(info, 2835);
    little32(info, 2);
    little32(info, 0);
    std::string table;
    little32(table, 0xFFFFFF);
    little32(table, 0x1E50C8);
    std::string bmp = "BM";
    little32(bmp, std::uint32_t(14 + info.size() + table.size() + rows.size()));
    little32(bmp, 0);
    little32(bmp, std::uint32_t(14 + info.size() + table.size()));
    return bmp + info + table + rows;
}

// The most memory this process has held at once, in bytes.
inline std::int64_t peakmemory() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::int64_t(usage.ru_maxrss) * 1024;
}

namespace bigpicturesdetail {
// A line "<name>:   <n> kB" of /proc/self/status, in bytes; -1 when it is not there.
inline std::int64_t statusbytes(const std::string& name) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) {
            std::istringstream fields(line.substr(name.size() + 1));
            std::int64_t kb = -1;
            fields >> kb;
            return kb < 0 ? -1 : kb * 1024;
        }
    return -1;
}
} // namespace bigpicturesdetail

// Starts measuring the peak of one step: the process's peak is set back to the memory it holds
// now, which comes back in bytes; -1 where the system does not allow it.
inline std::int64_t startpeakmeasure() {
    {
        std::ofstream reset("/proc/self/clear_refs");
        if (!(reset << "5" << std::flush)) return -1;
    }
    return bigpicturesdetail::statusbytes("VmRSS");
}

// The most memory the process has held at once since startpeakmeasure, in bytes.
inline std::int64_t peaksincestart() { return bigpicturesdetail::statusbytes("VmHWM"); }
