#include "symbolimage.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace symbolimage {

namespace {

std::uint32_t crc32(const unsigned char* data, std::size_t n, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    std::vector<unsigned char> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, crc32(typed.data(), typed.size()));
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
    // Raw scanlines: filter byte 0, then one grey byte per pixel.
    std::vector<unsigned char> raw;
    raw.reserve(static_cast<std::size_t>(width + 1) * width);
    for (int py = 0; py < width; ++py) {
        raw.push_back(0);
        int y = py / scale - quiet;
        for (int px = 0; px < width; ++px) {
            int x = px / scale - quiet;
            bool dark =
                x >= 0 && y >= 0 && x < side && y < side && modules[static_cast<std::size_t>(y) * side + x] != '0';
            raw.push_back(dark ? 0 : 255);
        }
    }
    // zlib stream of stored (uncompressed) deflate blocks.
    std::vector<unsigned char> z = {0x78, 0x01};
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
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<unsigned char> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(width));
    header.insert(header.end(), {8, 0, 0, 0, 0}); // 8-bit grey, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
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
