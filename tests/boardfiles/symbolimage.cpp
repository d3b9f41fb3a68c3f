#include "symbolimage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace symbolimage {

namespace {

std::uint32_t crc32(const unsigned char* data, std::size_t n, std::uint32_t crc = 0) {
    // A byte at a time from a table: a symbol's picture is hundreds of kilobytes.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int b = 0; b < 8; ++b) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFFu];
    return ~crc;
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

// A chunk written straight to the file: length, type, body and the CRC of type and body.
void chunk(std::ofstream& out, const char* type, const std::vector<unsigned char>& body) {
    std::vector<unsigned char> head;
    put32(head, static_cast<std::uint32_t>(body.size()));
    head.insert(head.end(), type, type + 4);
    std::vector<unsigned char> tail;
    put32(tail, crc32(body.data(), body.size(), crc32(head.data() + 4, 4)));
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
}

// What a program writes to its standard output, run from folder with argv (no shell).
std::optional<std::string> runfor(const std::string& folder, const std::vector<std::string>& argv) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return std::nullopt;
    }
    if (child == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        close(pipefd[1]);
        std::freopen("/dev/null", "w", stderr);
        if (chdir(folder.c_str()) != 0) _exit(127);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipefd[1]);
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) != 0) {
        if (n > 0)
            out.append(buf, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(pipefd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return out;
}

} // namespace

bool writesymbolpng(const std::string& path, const std::string& modules, int quiet, int scale) {
    int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(modules.size()))));
    int width = (side + 2 * quiet) * scale;
    // Raw scanlines: filter byte 0, then one grey byte per pixel. The scale rows of one row of
    // modules are alike: each is made once and copied.
    std::vector<unsigned char> raw(static_cast<std::size_t>(width + 1) * width);
    std::vector<unsigned char> row(static_cast<std::size_t>(width + 1));
    for (int py = 0; py < width; ++py) {
        unsigned char* out = raw.data() + static_cast<std::size_t>(py) * (width + 1);
        if (py % scale == 0) {
            row[0] = 0;
            int y = py / scale - quiet;
            for (int px = 0; px < width; ++px) {
                int x = px / scale - quiet;
                bool dark =
                    x >= 0 && y >= 0 && x < side && y < side && modules[static_cast<std::size_t>(y) * side + x] != '0';
                row[static_cast<std::size_t>(px) + 1] = dark ? 0 : 255;
            }
        }
        std::memcpy(out, row.data(), row.size());
    }
    // zlib stream of stored (uncompressed) deflate blocks.
    std::vector<unsigned char> z = {0x78, 0x01};
    z.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
    std::size_t at = 0;
    do {
        std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<unsigned char>(n));
        z.push_back(static_cast<unsigned char>(n >> 8));
        z.push_back(static_cast<unsigned char>(~n));
        z.push_back(static_cast<unsigned char>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
        at += n;
    } while (at < raw.size());
    // Adler-32, reduced once every 5552 bytes (the most that cannot overflow 32 bits).
    std::uint32_t a = 1, b = 0;
    for (std::size_t from = 0; from < raw.size(); from += 5552) {
        const std::size_t to = std::min<std::size_t>(raw.size(), from + 5552);
        for (std::size_t i = from; i < to; ++i) {
            a += raw[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    put32(z, (b << 16) | a);

    std::ofstream f(path, std::ios::binary);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    f.write(reinterpret_cast<const char*>(signature), sizeof signature);
    std::vector<unsigned char> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(width));
    header.insert(header.end(), {8, 0, 0, 0, 0}); // 8-bit grey, no interlace
    chunk(f, "IHDR", header);
    chunk(f, "IDAT", z);
    chunk(f, "IEND", {});
    f.close();
    return static_cast<bool>(f);
}

std::optional<std::string> zbardecode(const std::string& path, bool binary) {
    // The path is made by the tests themselves (build folder and a plain file name).
    // Only QR symbols are looked for: a linear code reader can find false hits in large symbols.
    std::string command = std::string("zbarimg --nodbus --raw -q -Sdisable -Sqrcode.enable ") +
                          (binary ? "-Sqrcode.binary " : "") + "'" + path + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    if (status != 0 && out.empty()) return std::nullopt;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::vector<std::optional<std::string>> zbardecodemany(const std::string& folder, const std::vector<std::string>& names,
                                                       const std::string& separator, const std::string& separatortext,
                                                       bool binary) {
    // Only QR symbols are looked for, as in zbardecode. The raw output names no file, so the
    // separator symbol is read after every image: what lies between two of its texts is the
    // data of one image, nothing when no symbol was found there.
    std::vector<std::string> argv = {"zbarimg", "--nodbus", "--raw", "-q", "-Sdisable", "-Sqrcode.enable"};
    if (binary) argv.push_back("-Sqrcode.binary");
    for (const auto& name : names) {
        argv.push_back(name);
        argv.push_back(separator);
    }
    std::vector<std::optional<std::string>> decoded(names.size());
    const auto out = runfor(folder, argv);
    if (!out) return decoded;
    const std::string mark = separatortext + "\n";
    std::size_t at = 0;
    for (auto& d : decoded) {
        const std::size_t end = out->find(mark, at);
        if (end == std::string::npos) break;
        if (end > at) {
            std::string data = out->substr(at, end - at);
            if (data.back() == '\n') data.pop_back();
            d = data;
        }
        at = end + mark.size();
    }
    return decoded;
}

bool zbaravailable() { return std::system("zbarimg --version >/dev/null 2>&1") == 0; }

} // namespace symbolimage
