// Picture files of large sizes made by a test: a real JPEG of one colour (it compresses to a
// few hundred kilobytes even at 40 megapixels), and a small JPEG whose header declares a size
// it does not hold, as a hostile file does. Also the process's peak memory, to show that a
// refused picture was never decoded, and the peak of one step alone, to show what it held at once.
#pragma once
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
