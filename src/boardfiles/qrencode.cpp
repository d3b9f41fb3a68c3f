#include "boardfiles/qrencode.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace boardfiles {

namespace {

// Count-field widths: row = mode, column = class of the version (1-9, 10-26, 27-40).
const char* const countwidthtable = "10,12,14|9,11,13|8,16,16";

// Error correction blocks per version (entry 0 unused), rows M, L, H, Q.
const char* const blocktable =
    "0,1,1,1,2,2,4,4,4,5,5,5,8,9,9,10,10,11,13,14,16,17,17,18,20,21,23,25,26,28,29,31,33,35,37,"
    "38,40,43,45,47,49|"
    "0,1,1,1,1,1,2,2,2,2,4,4,4,4,4,6,6,6,6,7,8,8,9,9,10,12,12,12,13,14,15,16,17,18,19,19,20,21,"
    "22,24,25|"
    "0,1,1,2,4,4,4,5,6,8,8,11,11,16,16,18,16,19,21,25,25,25,34,30,32,35,37,40,42,45,48,51,54,57,"
    "60,63,66,70,74,77,81|"
    "0,1,1,2,2,4,4,6,6,8,8,8,10,12,16,12,17,16,18,21,20,23,23,25,27,29,34,34,35,38,40,43,45,48,"
    "51,53,56,59,62,65,68";

// Share of the codewords of a block spent on error correction, per level.
const char* const fractiontable = "0.1855,0.1,0.32,0.2699";
// Error correction codewords of the versions below the first version of the share rule.
const char* const smallversiontable = "0|0,7,10,15|0,17|0,13,22";
// Digit (level + 1): the first version from which the share rule applies.
const char* const firstruleversion = "1423";

const char* const alphanumericset = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// The reader's kept text and how much of it has been read.
std::string readertext;
std::size_t readerpos = 0;

// Half away from zero.
double roundto0(double x) { return std::round(x); }

int degreeof(std::uint32_t p) {
    int d = -1;
    while (p) {
        p >>= 1;
        ++d;
    }
    return d;
}

// Remainder of a divided by m, both polynomials over GF(2).
std::uint32_t polyremainder(std::uint32_t a, std::uint32_t m) {
    int dm = degreeof(m);
    for (int da = degreeof(a); da >= dm; da = degreeof(a)) a ^= m << (da - dm);
    return a;
}

int alphanumericvalue(int c) {
    for (int i = 0; alphanumericset[i]; ++i)
        if (static_cast<unsigned char>(alphanumericset[i]) == c) return i;
    return 0;
}

// Mask conditions of all eight masks for the module in row i, column j: bit k set when mask k
// inverts the module.
unsigned char maskconditions(int i, int j) {
    unsigned char m = 0;
    if ((i + j) % 2 == 0) m |= 1;
    if (i % 2 == 0) m |= 2;
    if (j % 3 == 0) m |= 4;
    if ((i + j) % 3 == 0) m |= 8;
    if ((i / 2 + j / 3) % 2 == 0) m |= 16;
    if ((i * j) % 2 + (i * j) % 3 == 0) m |= 32;
    if (((i * j) % 2 + (i * j) % 3) % 2 == 0) m |= 64;
    if (((i + j) % 2 + (i * j) % 3) % 2 == 0) m |= 128;
    return m;
}

// Run scoring of one line for all eight candidates at once. A candidate's run counter at
// position j is j - runstart + 1, so only the candidates whose run closes are touched.
struct runscan {
    int runstart[8];
    int history[8][4];

    void start() {
        for (int k = 0; k < 8; ++k) {
            runstart[k] = 0;
            for (int h = 0; h < 4; ++h) history[k][h] = 0;
        }
    }

    // The module at position j (j >= 1) after the module before it; last marks the line's end.
    void step(int j, unsigned char before, unsigned char here, bool last, std::array<int, 8>& penalty) {
        unsigned closing = last ? 0xFFu : static_cast<unsigned>(before ^ here);
        while (closing) {
            int k = std::countr_zero(closing);
            closing &= closing - 1;
            int c = j - runstart[k] + 1;
            if (c > 5) penalty[static_cast<std::size_t>(k)] += c - 2;
            int* h = history[k];
            if (((here >> k) & 1) && h[0] == c && h[2] == c && h[3] == c && h[1] == 3 * c)
                penalty[static_cast<std::size_t>(k)] += 40;
            h[3] = h[2];
            h[2] = h[1];
            h[1] = h[0];
            h[0] = c;
            runstart[k] = j;
        }
    }
};

} // namespace

void qrappendbits(std::vector<unsigned char>& buffer, int& position, unsigned value, int count) {
    int offset = position % 8;
    std::uint32_t window = static_cast<std::uint32_t>(value) << (32 - offset - count);
    int bytes = (offset + count + 7) / 8;
    std::size_t first = static_cast<std::size_t>(position / 8);
    for (int b = 0; b < bytes; ++b) {
        std::size_t at = first + static_cast<std::size_t>(b);
        if (at < buffer.size()) buffer[at] |= static_cast<unsigned char>(window >> (24 - 8 * b));
    }
    position += count;
}

std::vector<std::vector<double>> qrparsetable(const std::string& table) {
    std::vector<std::vector<double>> rows;
    std::size_t width = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t bar = table.find('|', start);
        std::string rowtext = table.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        std::vector<double> row;
        std::size_t cell = 0;
        while (true) {
            std::size_t comma = rowtext.find(',', cell);
            std::size_t end = comma == std::string::npos ? rowtext.size() : comma;
            double v = 0;
            const char* b = rowtext.data() + cell;
            while (b < rowtext.data() + end && *b == ' ') ++b;
            if (std::from_chars(b, rowtext.data() + end, v).ec != std::errc()) v = 0;
            row.push_back(v);
            if (comma == std::string::npos) break;
            cell = comma + 1;
        }
        width = std::max(width, row.size());
        rows.push_back(std::move(row));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    for (auto& row : rows) row.resize(width, 0);
    return rows;
}

int qrreadchar(int operation, const std::string& text) {
    if (operation == 0) {
        readertext = text;
        readerpos = 0;
        return 0;
    }
    if (readerpos >= readertext.size()) return 0;
    int c = static_cast<unsigned char>(readertext[readerpos]);
    if (operation == 1) ++readerpos;
    return c;
}

bool qrmakecodewords(const std::string& text, int level, qrcodewords& out) {
    out = qrcodewords();
    if (level < 0 || level > 3) return false;

    auto widths = qrparsetable(countwidthtable);
    auto blocktab = qrparsetable(blocktable);
    auto fractions = qrparsetable(fractiontable);
    auto smallversions = qrparsetable(smallversiontable);
    int rulefrom = firstruleversion[level] - '0';

    int exptab[256], logtab[256] = {};
    exptab[0] = 1;
    for (int i = 1; i < 256; ++i) {
        int x = exptab[i - 1] * 2;
        if (x > 255) x ^= 285;
        exptab[i] = x;
    }
    for (int i = 0; i < 256; ++i) logtab[exptab[i]] = i;

    // Mode: numeric until a non-digit, alphanumeric until a character outside its set.
    qrreadchar(0, text);
    int mode = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int c = qrreadchar(1);
        if (c < '0' || c > '9') {
            mode = std::max(mode, 1);
            bool inset = false;
            for (const char* s = " $%*+-./:"; *s; ++s)
                if (c == *s) inset = true;
            if ((c < 'A' || c > 'Z') && !inset) {
                mode = 2;
                break;
            }
        }
    }

    long long n = static_cast<long long>(text.size());
    long long databits = 4;
    if (mode == 0)
        databits += 10 * (n / 3) + (n % 3 == 1 ? 4 : n % 3 == 2 ? 7 : 0);
    else if (mode == 1)
        databits += 11 * (n / 2) + 6 * (n % 2);
    else
        databits += 8 * n;

    int version = 0, total = 0, blocks = 0, ec = 0;
    for (int v = 1; v <= 40; ++v) {
        int side = 17 + 4 * v;
        int p = v == 1 ? 0 : v / 7 + 2;
        int a = v == 1 ? 0 : p * p - 3;
        int modules = side * side - 191 - 2 * side - 25 * a;
        if (p > 2) modules += 10 * (p - 2);
        if (v > 6) modules -= 36;
        int t = modules / 8;
        int b = static_cast<int>(blocktab[level][v]);
        int e;
        if (v >= rulefrom)
            e = 2 * static_cast<int>(roundto0(static_cast<double>(t) / b * fractions[0][level]));
        else
            e = static_cast<int>(smallversions[level][v]);
        int cls = v >= 27 ? 2 : v >= 10 ? 1 : 0;
        long long needed = (static_cast<long long>(widths[mode][cls]) + databits + 7) / 8;
        if (needed + static_cast<long long>(b) * e <= t) {
            version = v;
            total = t;
            blocks = b;
            ec = e;
            out.count = static_cast<int>(n);
            out.mode = mode;
            break;
        }
    }
    if (!version) return false;

    int datacount = total - blocks * ec;
    int cls = version >= 27 ? 2 : version >= 10 ? 1 : 0;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(datacount), 0);
    int pos = 0;
    qrappendbits(buffer, pos, 1u << mode, 4);
    qrappendbits(buffer, pos, static_cast<unsigned>(n), static_cast<int>(widths[mode][cls]));
    qrreadchar(0, text);
    if (mode == 0) {
        for (long long i = 0; i < n; i += 3) {
            int digits = static_cast<int>(std::min<long long>(3, n - i));
            unsigned v = 0;
            for (int d = 0; d < digits; ++d) v = v * 10 + static_cast<unsigned>(qrreadchar(1) - '0');
            qrappendbits(buffer, pos, v, digits == 3 ? 10 : digits == 2 ? 7 : 4);
        }
    } else if (mode == 1) {
        for (long long i = 0; i < n; i += 2) {
            int first = alphanumericvalue(qrreadchar(1));
            if (i + 1 < n)
                qrappendbits(buffer, pos, static_cast<unsigned>(45 * first + alphanumericvalue(qrreadchar(1))), 11);
            else
                qrappendbits(buffer, pos, static_cast<unsigned>(first), 6);
        }
    } else {
        for (long long i = 0; i < n; ++i) qrappendbits(buffer, pos, static_cast<unsigned>(qrreadchar(1)), 8);
    }
    // Terminator (as much of it as fits), then zero bits to the codeword boundary: the buffer
    // already holds zeros, so only the position moves.
    pos = std::min(pos + 4, datacount * 8);
    pos = (pos + 7) / 8 * 8;
    for (int pad = 236; pos < datacount * 8; pad = pad == 236 ? 17 : 236)
        qrappendbits(buffer, pos, static_cast<unsigned>(pad), 8);

    // Generator polynomial of degree ec, g[k] the coefficient of x^k.
    std::vector<int> g(static_cast<std::size_t>(ec) + 1, 0);
    g[0] = 1;
    for (int i = 0; i < ec; ++i)
        for (int k = i; k >= 0; --k) {
            g[k + 1] ^= g[k];
            g[k] = exptab[(logtab[g[k]] + i) % 255];
        }

    int longblocks = total % blocks;
    int shortblocks = blocks - longblocks;
    int shortdata = total / blocks - ec;
    std::vector<std::vector<unsigned char>> datablocks(static_cast<std::size_t>(blocks));
    out.eccwords.assign(static_cast<std::size_t>(blocks), std::vector<unsigned char>(static_cast<std::size_t>(ec), 0));
    qrreadchar(0, std::string(buffer.begin(), buffer.end()));
    for (int b = 0; b < blocks; ++b) {
        int length = shortdata + (b < shortblocks ? 0 : 1);
        auto& r = out.eccwords[static_cast<std::size_t>(b)];
        for (int i = 0; i < length; ++i) {
            int d = qrreadchar(1);
            datablocks[static_cast<std::size_t>(b)].push_back(static_cast<unsigned char>(d));
            int f = d ^ r[0];
            if (f) {
                for (int k = 0; k < ec; ++k) {
                    int next = k + 1 < ec ? r[static_cast<std::size_t>(k) + 1] : 0;
                    r[static_cast<std::size_t>(k)] = static_cast<unsigned char>(
                        exptab[(logtab[f] + logtab[g[static_cast<std::size_t>(ec - 1 - k)]]) % 255] ^ next);
                }
            } else {
                for (int k = 0; k + 1 < ec; ++k) r[static_cast<std::size_t>(k)] = r[static_cast<std::size_t>(k) + 1];
                r[static_cast<std::size_t>(ec) - 1] = 0;
            }
        }
    }

    out.sequence.reserve(static_cast<std::size_t>(total));
    for (int j = 0; j < shortdata; ++j)
        for (auto& block : datablocks) out.sequence.push_back(block[static_cast<std::size_t>(j)]);
    for (int b = shortblocks; b < blocks; ++b) out.sequence.push_back(datablocks[static_cast<std::size_t>(b)].back());
    for (int j = 0; j < ec; ++j)
        for (auto& r : out.eccwords) out.sequence.push_back(r[static_cast<std::size_t>(j)]);

    out.version = version;
    out.total = total;
    out.blocks = blocks;
    out.eccount = ec;
    out.data = std::move(buffer);
    return true;
}

int qrformatword(int level, int mask) {
    std::uint32_t d = static_cast<std::uint32_t>(level * 8 + mask) << 10;
    return static_cast<int>((d | polyremainder(d, 1335)) ^ 21522);
}

int qrversionword(int version) {
    std::uint32_t d = static_cast<std::uint32_t>(version) << 12;
    return static_cast<int>(d | polyremainder(d, 7973));
}

std::array<int, 8> qrlinepenalty(const std::vector<unsigned char>& line) {
    std::array<int, 8> penalty{};
    runscan scan;
    scan.start();
    for (std::size_t j = 1; j < line.size(); ++j)
        scan.step(static_cast<int>(j), line[j - 1], line[j], j + 1 == line.size(), penalty);
    return penalty;
}

std::array<int, 8> qrpenalties(const std::vector<unsigned char>& cand, int side) {
    std::array<int, 8> penalty{};
    std::size_t s = static_cast<std::size_t>(side);
    // How often each candidate byte occurs, and each byte of "one colour in a 2 x 2 square":
    // the dark counts and the block scores of the eight candidates follow from them.
    std::array<long long, 256> values{}, squares{};
    runscan rows, columns;
    for (std::size_t i = 0; i < s; ++i) {
        rows.start();
        columns.start();
        ++values[cand[i * s]];
        for (std::size_t j = 1; j < s; ++j) {
            unsigned char m = cand[i * s + j];
            ++values[m];
            bool last = j + 1 == s;
            rows.step(static_cast<int>(j), cand[i * s + j - 1], m, last, penalty);
            columns.step(static_cast<int>(j), cand[(j - 1) * s + i], cand[j * s + i], last, penalty);
        }
    }
    for (std::size_t y = 0; y + 1 < s; ++y)
        for (std::size_t x = 0; x + 1 < s; ++x) {
            unsigned char a = cand[y * s + x], b = cand[y * s + x + 1], c = cand[(y + 1) * s + x],
                          d = cand[(y + 1) * s + x + 1];
            ++squares[static_cast<unsigned char>((a & b & c & d) | ~(a | b | c | d))];
        }
    double area = static_cast<double>(side) * side;
    for (int k = 0; k < 8; ++k) {
        long long dark = 0, blocks = 0;
        for (unsigned v = 0; v < 256; ++v)
            if ((v >> k) & 1) {
                dark += values[v];
                blocks += squares[v];
            }
        penalty[static_cast<std::size_t>(k)] += static_cast<int>(3 * blocks);
        double share = static_cast<double>(dark) / area;
        penalty[static_cast<std::size_t>(k)] += 10 * static_cast<int>(std::fabs(roundto0((0.5 - share) * 20)));
    }
    return penalty;
}

int qrbestmask(const std::array<int, 8>& penalties) {
    int best = 0;
    for (int k = 1; k < 8; ++k)
        if (penalties[static_cast<std::size_t>(k)] < penalties[static_cast<std::size_t>(best)]) best = k;
    return best;
}

std::string qrmakesymbol(const std::vector<unsigned char>& sequence, int version, int level, int* mask) {
    if (version < 1 || version > 40 || level < 0 || level > 3) return {};
    const int side = 17 + 4 * version;
    const std::size_t s = static_cast<std::size_t>(side);
    std::vector<unsigned char> function(s * s, 0), dark(s * s, 0);
    auto setfunction = [&](int x, int y, bool isdark) {
        std::size_t at = static_cast<std::size_t>(y) * s + static_cast<std::size_t>(x);
        function[at] = 1;
        dark[at] = isdark ? 1 : 0;
    };

    // Finder patterns with their separators in three corners.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            bool d = ((i == 0 || i == 6) && j <= 6) || ((j == 0 || j == 6) && i <= 6) ||
                     (i >= 2 && i <= 4 && j >= 2 && j <= 4);
            setfunction(i, j, d);
            setfunction(side - 1 - i, j, d);
            setfunction(j, side - 1 - i, d);
        }
    // Timing patterns.
    for (int c = 8; c <= side - 9; ++c) {
        setfunction(c, 6, c % 2 == 0);
        setfunction(6, c, c % 2 == 0);
    }
    // Alignment patterns.
    if (version >= 2) {
        int p = version / 7 + 2;
        int step =
            2 * static_cast<int>(std::ceil(roundto0(static_cast<double>(4 * version + 4) / (version / 7 + 1)) / 2));
        auto pattern = [&](int cx, int cy) {
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
                    setfunction(cx + dx, cy + dy, ax == 2 || ay == 2 || (ax == 0 && ay == 0));
                }
        };
        for (int i = 1; i <= p - 2; ++i) {
            int c = side - 7 - i * step;
            pattern(c, 6);
            pattern(6, c);
        }
        for (int i = 0; i <= p - 2; ++i)
            for (int j = 0; j <= p - 2; ++j) pattern(side - 7 - i * step, side - 7 - j * step);
    }
    // Format areas, then version areas, kept light until the words are written.
    for (int y = 0; y <= 8; ++y)
        if (y != 6) setfunction(8, y, false);
    for (int x = 0; x <= 7; ++x)
        if (x != 6) setfunction(x, 8, false);
    for (int i = 0; i <= 7; ++i) {
        setfunction(8, side - 1 - i, false);
        setfunction(side - 1 - i, 8, false);
    }
    if (version >= 7)
        for (int a = 0; a <= 5; ++a)
            for (int b = side - 11; b <= side - 9; ++b) {
                setfunction(a, b, false);
                setfunction(b, a, false);
            }

    // Data bits along the column pairs, right to left, upwards first, then alternating.
    std::size_t bit = 0, bits = sequence.size() * 8;
    bool upwards = true;
    for (int right = side - 1; right >= 1; right -= 2) {
        if (right == 6) right = 5;
        for (int r = 0; r < side; ++r) {
            int y = upwards ? side - 1 - r : r;
            for (int x = right; x >= right - 1; --x) {
                std::size_t at = static_cast<std::size_t>(y) * s + static_cast<std::size_t>(x);
                if (function[at]) continue;
                if (bit < bits) dark[at] = (sequence[bit / 8] >> (7 - bit % 8)) & 1;
                ++bit;
            }
        }
        upwards = !upwards;
    }

    // The eight masked candidates in one matrix.
    std::vector<unsigned char> cand(s * s);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::size_t at = static_cast<std::size_t>(y) * s + static_cast<std::size_t>(x);
            if (function[at])
                cand[at] = dark[at] ? 255 : 0;
            else
                cand[at] = static_cast<unsigned char>((dark[at] ? 255 : 0) ^ maskconditions(y, x));
        }
    auto setbit = [&](int x, int y, int k, bool on) {
        unsigned char& m = cand[static_cast<std::size_t>(y) * s + static_cast<std::size_t>(x)];
        if (on)
            m = static_cast<unsigned char>(m | (1u << k));
        else
            m = static_cast<unsigned char>(m & ~(1u << k));
    };
    for (int k = 0; k < 8; ++k) {
        int word = qrformatword(level, k);
        auto b = [&](int i) { return ((word >> i) & 1) != 0; };
        for (int i = 0; i <= 5; ++i) setbit(8, i, k, b(i));
        setbit(8, 7, k, b(6));
        setbit(8, 8, k, b(7));
        for (int i = 0; i <= 7; ++i) setbit(side - 1 - i, 8, k, b(i));
        for (int i = 0; i <= 6; ++i) setbit(8, side - 7 + i, k, b(8 + i));
        for (int i = 0; i <= 5; ++i) setbit(i, 8, k, b(14 - i));
        setbit(7, 8, k, b(8));
    }
    cand[static_cast<std::size_t>(side - 8) * s + 8] = 255;
    if (version >= 7) {
        int word = qrversionword(version);
        for (int i = 0; i < 18; ++i) {
            unsigned char m = ((word >> i) & 1) ? 255 : 0;
            int a = i / 3, b = side - 11 + i % 3;
            cand[static_cast<std::size_t>(b) * s + static_cast<std::size_t>(a)] = m;
            cand[static_cast<std::size_t>(a) * s + static_cast<std::size_t>(b)] = m;
        }
    }

    int chosen = qrbestmask(qrpenalties(cand, side));
    if (mask) *mask = chosen;
    std::string result(s * s, '0');
    for (std::size_t i = 0; i < s * s; ++i)
        if ((cand[i] >> chosen) & 1) result[i] = '1';
    return result;
}

std::string qrencode(const std::string& text, int level) {
    qrcodewords words;
    if (!qrmakecodewords(text, level, words)) return {};
    return qrmakesymbol(words.sequence, words.version, level);
}

} // namespace boardfiles
