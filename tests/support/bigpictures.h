// Picture files of large sizes made by a test: a real JPEG of one colour (it compresses to a
// few hundred kilobytes even at 40 megapixels), and a small JPEG whose header declares a size
// it does not hold, as a hostile file does. Also the process's peak memory, to show that a
// refused picture was never decoded.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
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

// The most memory this process has held at once, in bytes.
inline std::int64_t peakmemory() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::int64_t(usage.ru_maxrss) * 1024;
}
