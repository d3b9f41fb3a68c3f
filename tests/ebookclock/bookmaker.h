// Books made by a test in its own data folder: JPEG pages in distinct colours with their code
// drawn on them, and small helpers for the files beside them.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

// The colour of the page with that code: distinct for nearby codes.
inline QColor pagecolour(int code) { return QColor::fromHsv((code * 47) % 360, 200, 230); }

// Writes a JPEG page of w x h in its code's colour with the code in large black digits.
inline void makepage(const std::filesystem::path& file, int code, int w = 400, int h = 600) {
    std::filesystem::create_directories(file.parent_path());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(pagecolour(code));
    QPainter p(&image);
    QFont font("Liberation Sans");
    font.setPixelSize(std::max(12, h / 8));
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, w, h / 3), Qt::AlignCenter, QString::number(code));
    p.end();
    image.save(QString::fromStdString(file.string()), "JPG", 95);
}

inline void writebytes(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string readbytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every path below a folder (hidden ones too), relative, sorted.
inline std::vector<std::string> alltree(const std::filesystem::path& root) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        names.push_back(std::filesystem::relative(it->path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}
