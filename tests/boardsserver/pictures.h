// PNG pictures for the boards server's tests: real ones from Qt's writer, ones of an exact
// size, and ones taken apart chunk by chunk to be broken on purpose.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

inline std::uint32_t pngcrc(const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

inline std::string be32bytes(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// One chunk: length, type, data and its CRC.
inline std::string pngchunk(const std::string& type, const std::string& data) {
    return be32bytes(std::uint32_t(data.size())) + type + data + be32bytes(pngcrc(type + data));
}

inline std::string pngof(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes.toStdString();
}

// A picture of noise, which barely compresses: about three bytes a pixel.
inline std::string noisepng(int width, int height, unsigned seed = 7) {
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = 0xFF000000u | (random() & 0xFFFFFFu);
    }
    return pngof(image);
}

inline std::string plainpng(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return pngof(image);
}

// The chunks of a PNG (each whole, with its length and CRC), after the signature.
inline std::vector<std::string> pngchunks(const std::string& png) {
    std::vector<std::string> out;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = (std::uint32_t(static_cast<unsigned char>(png[at])) << 24) |
                                     (std::uint32_t(static_cast<unsigned char>(png[at + 1])) << 16) |
                                     (std::uint32_t(static_cast<unsigned char>(png[at + 2])) << 8) |
                                     std::uint32_t(static_cast<unsigned char>(png[at + 3]));
        out.push_back(png.substr(at, 12 + length));
        at += 12 + length;
    }
    return out;
}

// A real picture of exactly `size` bytes: a small one with a comment that fills it up.
inline std::string pngofsize(std::size_t size, QRgb colour = 0xFF3366CC) {
    const std::string base = plainpng(24, 16, colour);
    const std::vector<std::string> chunks = pngchunks(base);
    const std::size_t fill = size - base.size() - 12 - 8; // the comment chunk's frame and keyword
    std::string png = base.substr(0, 8) + chunks[0] + pngchunk("tEXt", std::string("Comment") + '\0' + std::string(fill, 'x'));
    for (std::size_t i = 1; i < chunks.size(); ++i) png += chunks[i];
    return png;
}

inline std::string hexof(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toHex().toUpper().toStdString();
}
