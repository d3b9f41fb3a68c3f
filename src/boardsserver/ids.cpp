#include "boardsserver/ids.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/random.h>

namespace boardsserver {

namespace {

// Random bytes from the kernel; it blocks only until the system's random source was first
// seeded, which a running server has long passed.
void randombytes(unsigned char* out, std::size_t n) {
    while (n > 0) {
        const ssize_t got = getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("no random bytes: ") + std::strerror(errno));
        }
        out += got;
        n -= std::size_t(got);
    }
}

// `length` letters of `letters` (count of them at most 256), each equally likely.
std::string randomtext(const char* letters, unsigned count, int length) {
    std::string out;
    const unsigned below = 256 - 256 % count; // bytes at or above this would favour some letters
    unsigned char pool[64];
    while (int(out.size()) < length) {
        randombytes(pool, sizeof pool);
        for (unsigned char b : pool) {
            if (b >= below) continue;
            out += letters[b % count];
            if (int(out.size()) == length) break;
        }
    }
    return out;
}

} // namespace

std::string newboardid() { return randomtext(idletters, sizeof idletters - 1, idlength); }

std::string newsecret() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    return randomtext(letters, sizeof letters - 1, 22);
}

std::string typedboardid(const std::string& text) {
    if (text.size() != std::size_t(idlength)) return "";
    std::string id;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (!std::strchr(idletters, c) || c == '\0') return "";
        id += c;
    }
    return id;
}

bool sametext(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

} // namespace boardsserver
