/*
 * Checks an uploaded PNG in two stages. feedpng() takes the pieces in order and hops from chunk to
 * chunk by the stated lengths, looking at neither the chunk data nor the checksums; its whole
 * state is a pngwalk, which save() and load() turn into text and back between pieces. Once it
 * answers whole, pngdecodes() can decode the collected bytes against the width and height the walk
 * found. Decoding takes turns through one process-wide flag.
 */
#include "boardsserver/pngcheck.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

namespace boardsserver {

namespace {

constexpr unsigned char pngsignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// The longest chunk a PNG may have (2^31 - 1 bytes).
constexpr long long longestchunk = 0x7FFFFFFFLL;

// Reads a big-endian number: 00 00 01 00 gives 256. The casts through unsigned char keep bytes
// from 128 up from being sign-extended where char is signed.
unsigned long long be32(const char* p) {
    return (static_cast<unsigned long long>(static_cast<unsigned char>(p[0])) << 24) |
           (static_cast<unsigned long long>(static_cast<unsigned char>(p[1])) << 16) |
           (static_cast<unsigned long long>(static_cast<unsigned char>(p[2])) << 8) |
           static_cast<unsigned long long>(static_cast<unsigned char>(p[3]));
}

bool chunktype(const char* p) {
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

std::string tohex(const std::string& b) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Accepts just what tohex() writes: an even number of digits, with letters in lower case.
std::optional<std::string> fromhex(const std::string& h) {
    if (h.size() % 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < h.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = h[i + std::size_t(k)];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else return std::nullopt;
        }
        out += char(v);
    }
    return out;
}

} // namespace

// The dash stands for an empty carry, because load() needs a sixth word to read. After just the
// 33-byte head of a 640 by 480 picture the text is "33 33 -1 640 480 -".
std::string pngwalk::save() const {
    return std::to_string(size) + " " + std::to_string(next) + " " + std::to_string(end) + " " +
           std::to_string(width) + " " + std::to_string(height) + " " + (carry.empty() ? "-" : tohex(carry));
}

std::optional<pngwalk> pngwalk::load(const std::string& text) {
    std::istringstream in(text);
    pngwalk w;
    std::string carry;
    if (!(in >> w.size >> w.next >> w.end >> w.width >> w.height >> carry)) return std::nullopt;
    if (carry != "-") {
        auto bytes = fromhex(carry);
        // A carry has at most 7 bytes: with 8, the chunk's length and type would have been
        // complete and already used.
        if (!bytes || bytes->size() >= 8) return std::nullopt;
        w.carry = *bytes;
    }
    if (w.size < 0 || w.next < 8) return std::nullopt;
    return w;
}

// A refusal can leave the walk partly updated, so it must not be fed again after one.
pngverdict feedpng(pngwalk& w, std::string_view bytes, long long maxbytes) {
    const long long before = w.size;
    const long long after = before + static_cast<long long>(bytes.size());
    if (after > maxbytes) return pngverdict::toomany;
    if (before == 0) {
        // The head: the signature and a header chunk that names the picture's size.
        if (bytes.size() < std::size_t(pnghead)) return pngverdict::notpng;
        if (std::memcmp(bytes.data(), pngsignature, 8) != 0) return pngverdict::notpng;
        if (be32(bytes.data() + 8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return pngverdict::notpng;
        const unsigned long long width = be32(bytes.data() + 16), height = be32(bytes.data() + 20);
        if (width == 0 || height == 0) return pngverdict::notpng;
        if (width > largestside || height > largestside) return pngverdict::toolarge;
        w.width = int(width);
        w.height = int(height);
    }
    if (w.end >= 0 && after > w.end) return pngverdict::trailing;
    // What is at hand: the carried start of a chunk and the new bytes, from offset `base`.
    const long long base = before - static_cast<long long>(w.carry.size());
    // The carry, when there is one, begins exactly at w.next; without one, w.next is at or past
    // the new bytes' start. So w.next - base is never negative. With 40 bytes in and a chunk at
    // 33, 7 bytes are carried and the next piece gives base 33.
    std::string held = w.carry;
    held.append(bytes.data(), bytes.size());
    while (w.end < 0 && w.next + 8 <= after) {
        const char* head = held.data() + (w.next - base);
        const unsigned long long length = be32(head);
        if (static_cast<long long>(length) > longestchunk || !chunktype(head + 4)) return pngverdict::notpng;
        const bool last = std::memcmp(head + 4, "IEND", 4) == 0;
        if (last && length != 0) return pngverdict::notpng;
        // The 12 are the length, type and checksum fields of 4 bytes each, which the stated length
        // leaves out. The next chunk may begin far beyond the bytes at hand; later pieces then
        // pass without being looked at until it is reached.
        w.next += 12 + static_cast<long long>(length);
        // A chunk that says it goes beyond the limit is refused before its bytes are taken.
        if (w.next > maxbytes) return pngverdict::toomany;
        if (last) w.end = w.next;
    }
    w.carry = (w.end < 0 && w.next < after) ? held.substr(std::size_t(w.next - base)) : std::string();
    w.size = after;
    if (w.end >= 0 && after > w.end) return pngverdict::trailing;
    // When the end chunk's type is in but its checksum is not, w.end lies 4 bytes beyond after and
    // the answer is still more.
    return w.end == after ? pngverdict::whole : pngverdict::more;
}

namespace {

// The mutex guards only the flag and is not held while decoding, so that waiting callers can time
// out during a long decode.
struct decodeturn {
    std::mutex m;
    std::condition_variable freed;
    bool busy = false;
};
decodeturn decoding;

} // namespace

bool pngdecodes(const std::string& bytes, int width, int height, int waitms, bool* busy) {
    if (busy) *busy = false;
    {
        std::unique_lock<std::mutex> hold(decoding.m);
        if (!decoding.freed.wait_for(hold, std::chrono::milliseconds(waitms), [] { return !decoding.busy; })) {
            if (busy) *busy = true;
            return false;
        }
        decoding.busy = true;
    }
    bool ok = false;
    {
        // The largest picture taken, at four bytes a pixel, with room to spare; nothing more.
        QImageReader::setAllocationLimit(300);
        // The array points into the caller's bytes without copying them, so they must stay
        // unchanged until the reader is done.
        QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        reader.setDecideFormatFromContent(false);
        QImage picture;
        // The size comes from the header, so a mismatch is refused before any pixels are decoded.
        if (reader.size() == QSize(width, height) && reader.read(&picture))
            ok = !picture.isNull() && picture.width() == width && picture.height() == height;
    }
    {
        std::lock_guard<std::mutex> hold(decoding.m);
        decoding.busy = false;
    }
    // Waking one waiter is enough, since only one can take the turn.
    decoding.freed.notify_one();
    return ok;
}

} // namespace boardsserver
