// QR Code encoder: codewords, error correction, layout and masks, with zbarimg as the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "boardfiles/qrencode.h"
#include "symbolimage.h"

using namespace boardfiles;

namespace {

// Level indices of the encoder: 0 M, 1 L, 2 H, 3 Q.
enum { M = 0, L = 1, H = 2, Q = 3 };
const char* const levelname = "MLHQ";

// ---- Reference tables of ISO/IEC 18004 (entry 0 unused) ----

const int totalcodewords[41] = {0,    26,   44,   70,   100,  134,  172,  196,  242,  292,  346,  404,  466,  532,
                                581,  655,  733,  815,  901,  991,  1085, 1156, 1258, 1364, 1474, 1588, 1706, 1828,
                                1921, 2051, 2185, 2323, 2465, 2611, 2761, 2876, 3034, 3196, 3362, 3532, 3706};

// Error correction codewords per block, rows by level index (M, L, H, Q).
const int eccperblock[4][41] = {{0,  10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
                                 26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
                                {0,  7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
                                 28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
                                {0,  17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
                                 30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
                                {0,  13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
                                 28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30}};

// Error correction blocks, rows by level index (M, L, H, Q).
const int blockcount[4][41] = {{0,  1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
                                17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
                               {0, 1, 1, 1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7, 8,
                                8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
                               {0,  1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
                                25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
                               {0,  1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
                                23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68}};

// Format information bit sequences (bit 14 first), rows by level index, columns by mask.
const char* const formatbits[4][8] = {{"101010000010010", "101000100100101", "101111001111100", "101101101001011",
                                       "100010111111001", "100000011001110", "100111110010111", "100101010100000"},
                                      {"111011111000100", "111001011110011", "111110110101010", "111100010011101",
                                       "110011000101111", "110001100011000", "110110001000001", "110100101110110"},
                                      {"001011010001001", "001001110111110", "001110011100111", "001100111010000",
                                       "000011101100010", "000001001010101", "000110100001100", "000100000111011"},
                                      {"011010101011111", "011000001101000", "011111100110001", "011101000000110",
                                       "010010010110100", "010000110000011", "010111011011010", "010101111101101"}};

// Version information bit sequences, versions 7 to 40.
const int versionbits[41] = {0,       0,       0,       0,       0,       0,       0,       0x07C94, 0x085BC,
                             0x09A99, 0x0A4D3, 0x0BBF6, 0x0C762, 0x0D847, 0x0E60D, 0x0F928, 0x10B78, 0x1145D,
                             0x12A17, 0x13532, 0x149A6, 0x15683, 0x168C9, 0x177EC, 0x18EC4, 0x191E1, 0x1AFAB,
                             0x1B08E, 0x1CC1A, 0x1D33F, 0x1ED75, 0x1F250, 0x209D5, 0x216F0, 0x228BA, 0x2379F,
                             0x24B0B, 0x2542E, 0x26A64, 0x27541, 0x28C69};

// Row/column coordinates of the alignment pattern centres.
const std::vector<int> alignmentcentres[41] = {{},
                                               {},
                                               {6, 18},
                                               {6, 22},
                                               {6, 26},
                                               {6, 30},
                                               {6, 34},
                                               {6, 22, 38},
                                               {6, 24, 42},
                                               {6, 26, 46},
                                               {6, 28, 50},
                                               {6, 30, 54},
                                               {6, 32, 58},
                                               {6, 34, 62},
                                               {6, 26, 46, 66},
                                               {6, 26, 48, 70},
                                               {6, 26, 50, 74},
                                               {6, 30, 54, 78},
                                               {6, 30, 56, 82},
                                               {6, 30, 58, 86},
                                               {6, 34, 62, 90},
                                               {6, 28, 50, 72, 94},
                                               {6, 26, 50, 74, 98},
                                               {6, 30, 54, 78, 102},
                                               {6, 28, 54, 80, 106},
                                               {6, 32, 58, 84, 110},
                                               {6, 30, 58, 86, 114},
                                               {6, 34, 62, 90, 118},
                                               {6, 26, 50, 74, 98, 122},
                                               {6, 30, 54, 78, 102, 126},
                                               {6, 26, 52, 78, 104, 130},
                                               {6, 30, 56, 82, 108, 134},
                                               {6, 34, 60, 86, 112, 138},
                                               {6, 30, 58, 86, 114, 142},
                                               {6, 34, 62, 90, 118, 146},
                                               {6, 30, 54, 78, 102, 126, 150},
                                               {6, 24, 50, 76, 102, 128, 154},
                                               {6, 28, 54, 80, 106, 132, 158},
                                               {6, 32, 58, 84, 110, 136, 162},
                                               {6, 26, 54, 82, 110, 138, 166},
                                               {6, 30, 58, 86, 114, 142, 170}};

const char* const alphanumerics = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

int countwidth(int mode, int version) {
    static const int w[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};
    return w[mode][version < 10 ? 0 : version < 27 ? 1 : 2];
}

long long payloadbits(int mode, long long n) {
    if (mode == 0) return 10 * (n / 3) + (n % 3 == 0 ? 0 : n % 3 == 1 ? 4 : 7);
    if (mode == 1) return 11 * (n / 2) + 6 * (n % 2);
    return 8 * n;
}

// Most characters of a mode that the version holds at the level, from the reference tables.
int capacity(int mode, int version, int level) {
    long long bits = 8LL * (totalcodewords[version] - blockcount[level][version] * eccperblock[level][version]);
    int n = 0;
    while (4 + countwidth(mode, version) + payloadbits(mode, n + 1) <= bits) ++n;
    return n;
}

// A text of exactly n characters (bytes in byte mode) that needs the mode.
std::string sampletext(int mode, int n, int seed) {
    std::string s;
    if (mode == 0) {
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + (i * 7 + seed) % 10);
    } else if (mode == 1) {
        for (int i = 0; i < n; ++i) s += alphanumerics[(i * 11 + seed) % 45];
        if (n > 0 && s.find_first_not_of("0123456789") == std::string::npos) s[0] = 'Q';
    } else {
        // Lower case and multi-byte UTF-8 characters, topped up with ASCII to n bytes.
        const char* pieces[] = {"a", "é", "€", "ß", "π", "-", "z", "Ω", "𝄞", "/", "k", "½"};
        for (int i = 0;; ++i) {
            std::string p = pieces[(i + seed) % 12];
            if (static_cast<int>(s.size() + p.size()) > n) break;
            s += p;
        }
        while (static_cast<int>(s.size()) < n) s += static_cast<char>('b' + s.size() % 20);
        if (n > 0 && s.find_first_not_of(alphanumerics) == std::string::npos) s[0] = 'x';
    }
    return s;
}

// Multiplication in GF(256) with the field polynomial 285, bit by bit.
int gfmul(int a, int b) {
    int r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a <<= 1;
        if (a & 256) a ^= 285;
        b >>= 1;
    }
    return r;
}

// True when the codeword (highest degree first) is a multiple of the generator of degree ec,
// that is when it vanishes at 2^0 ... 2^(ec - 1).
bool rscodeword(const std::vector<unsigned char>& word, int ec) {
    // Every product of two field elements, made once by gfmul: thousands of codewords are read.
    static const std::vector<unsigned char> products = [] {
        std::vector<unsigned char> t(256 * 256);
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) t[std::size_t(a * 256 + b)] = static_cast<unsigned char>(gfmul(a, b));
        return t;
    }();
    int x = 1;
    for (int i = 0; i < ec; ++i) {
        const unsigned char* byx = products.data() + x * 256;
        int s = 0;
        for (unsigned char c : word) s = byx[s] ^ c;
        if (s) return false;
        x = gfmul(x, 2);
    }
    return true;
}

// Reads the data codewords back as a decoder does and checks the filler after the payload.
// Returns the text, or "<error: ...>".
std::string readdata(const std::vector<unsigned char>& data, int version) {
    std::size_t pos = 0, end = data.size() * 8;
    auto take = [&](int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i, ++pos) v = v * 2 + (pos < end ? (data[pos / 8] >> (7 - pos % 8)) & 1 : 0);
        return v;
    };
    int indicator = static_cast<int>(take(4));
    int mode = indicator == 1 ? 0 : indicator == 2 ? 1 : indicator == 4 ? 2 : -1;
    if (mode < 0) return "<error: mode indicator>";
    long long n = take(countwidth(mode, version));
    std::string text;
    if (mode == 0) {
        for (long long i = 0; i < n; i += 3) {
            int d = static_cast<int>(std::min<long long>(3, n - i));
            std::string g = std::to_string(take(d == 3 ? 10 : d == 2 ? 7 : 4));
            text += std::string(static_cast<std::size_t>(d) - g.size(), '0') + g;
        }
    } else if (mode == 1) {
        for (long long i = 0; i < n; i += 2) {
            if (i + 1 < n) {
                unsigned v = take(11);
                text += alphanumerics[v / 45];
                text += alphanumerics[v % 45];
            } else {
                text += alphanumerics[take(6)];
            }
        }
    } else {
        for (long long i = 0; i < n; ++i) text += static_cast<char>(take(8));
    }
    if (pos > end) return "<error: payload overruns the data codewords>";
    std::size_t terminator = std::min<std::size_t>(4, end - pos);
    if (take(static_cast<int>(terminator)) != 0) return "<error: terminator>";
    if (pos % 8 && take(static_cast<int>(8 - pos % 8)) != 0) return "<error: bit padding>";
    for (int pad = 236; pos < end; pad = pad == 236 ? 17 : 236)
        if (take(8) != static_cast<unsigned>(pad)) return "<error: pad codeword>";
    return text;
}

char moduleat(const std::string& symbol, int side, int x, int y) {
    return symbol[static_cast<std::size_t>(y) * side + x];
}

// Checks the function patterns of a symbol against the reference layout; "" when all hold.
std::string checklayout(const std::string& symbol, int version, int level) {
    int side = 17 + 4 * version;
    if (static_cast<int>(symbol.size()) != side * side) return "size";
    if (symbol.find_first_not_of("01") != std::string::npos) return "characters";
    auto finder = [&](int ox, int oy) {
        for (int dy = -1; dy <= 7; ++dy)
            for (int dx = -1; dx <= 7; ++dx) {
                int x = ox + dx, y = oy + dy;
                if (x < 0 || y < 0 || x >= side || y >= side) continue;
                int ring = std::max(std::abs(dx - 3), std::abs(dy - 3));
                char want = ring == 4 || ring == 2 ? '0' : '1';
                if (moduleat(symbol, side, x, y) != want) return false;
            }
        return true;
    };
    if (!finder(0, 0) || !finder(side - 7, 0) || !finder(0, side - 7)) return "finder";
    for (int c = 8; c < side - 8; ++c)
        if (moduleat(symbol, side, c, 6) != (c % 2 ? '0' : '1') || moduleat(symbol, side, 6, c) != (c % 2 ? '0' : '1'))
            return "timing";
    const auto& centres = alignmentcentres[version];
    for (int cy : centres)
        for (int cx : centres) {
            if ((cx < 10 && cy < 10) || (cx < 10 && cy > side - 10) || (cx > side - 10 && cy < 10)) continue;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    int ring = std::max(std::abs(dx), std::abs(dy));
                    if (moduleat(symbol, side, cx + dx, cy + dy) != (ring == 1 ? '0' : '1'))
                        return "alignment at " + std::to_string(cx) + "," + std::to_string(cy);
                }
        }
    if (moduleat(symbol, side, 8, side - 8) != '1') return "dark module";
    // Format information, both copies, bit 14 first as the reference table writes it.
    std::string first, second;
    for (int i = 0; i <= 5; ++i) first += moduleat(symbol, side, i, 8);
    first += moduleat(symbol, side, 7, 8);
    first += moduleat(symbol, side, 8, 8);
    first += moduleat(symbol, side, 8, 7);
    for (int i = 5; i >= 0; --i) first += moduleat(symbol, side, 8, i);
    for (int i = 0; i <= 6; ++i) second += moduleat(symbol, side, 8, side - 1 - i);
    for (int i = 7; i >= 0; --i) second += moduleat(symbol, side, side - 1 - i, 8);
    if (first != second) return "format copies differ";
    bool known = false;
    for (int k = 0; k < 8; ++k) known = known || first == formatbits[level][k];
    if (!known) return "format " + first;
    // Version information, both copies, or light/any data where there is none.
    if (version >= 7) {
        for (int i = 0; i < 18; ++i) {
            char want = (versionbits[version] >> i) & 1 ? '1' : '0';
            if (moduleat(symbol, side, i / 3, side - 11 + i % 3) != want ||
                moduleat(symbol, side, side - 11 + i % 3, i / 3) != want)
                return "version bit " + std::to_string(i);
        }
    }
    return "";
}

std::string screensfolder() {
    const char* s = std::getenv("VIMRANO_SCREENS");
    std::string folder = s && *s ? s : (std::filesystem::temp_directory_path() / "vimrano-screens").string();
    std::filesystem::create_directories(folder);
    return folder;
}

std::string scratchfolder() {
    auto p = std::filesystem::temp_directory_path() / ("vimrano-qr-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p.string();
}

} // namespace

// ---- Codewords ----

TEST(qrencode, codewordsofthedigitexample) {
    qrcodewords w;
    ASSERT_TRUE(qrmakecodewords("01234567", M, w));
    EXPECT_EQ(w.mode, 0);
    EXPECT_EQ(w.version, 1);
    EXPECT_EQ(w.count, 8);
    EXPECT_EQ(w.data,
              (std::vector<unsigned char>{16, 32, 12, 86, 97, 128, 236, 17, 236, 17, 236, 17, 236, 17, 236, 17}));
    ASSERT_EQ(w.eccwords.size(), 1u);
    EXPECT_EQ(w.eccwords[0], (std::vector<unsigned char>{165, 36, 212, 193, 237, 54, 199, 135, 44, 85}));
}

TEST(qrencode, modeandversionchoice) {
    struct {
        std::string text;
        int level, mode, version, count;
    } cases[] = {
        {"", M, 0, 1, 0},
        {"0123456789", Q, 0, 1, 10},
        {"HELLO WORLD", Q, 1, 1, 11}, // capitals and space stay alphanumeric
        {"12AB", M, 1, 1, 4},         // digits then letters
        {"AB12", M, 1, 1, 4},         // a digit after a letter leaves it alphanumeric
        {"HTTP://X.ORG/$%*+-", M, 1, 1, 18},
        {"HELLo", M, 2, 1, 5}, // one small letter makes it byte mode
        {"A_B", M, 2, 1, 3},
        {"abcdefghijk", Q, 2, 1, 11},         // 11 bytes still fit version 1 at Q
        {"abcdefghijkl", Q, 2, 2, 12},        // 12 need version 2
        {"é", Q, 2, 1, 2},                    // UTF-8 bytes are counted
        {std::string("A\0B", 3), M, 2, 1, 3}, // a zero byte is a byte like any other
    };
    for (const auto& c : cases) {
        qrcodewords w;
        ASSERT_TRUE(qrmakecodewords(c.text, c.level, w)) << c.text;
        EXPECT_EQ(w.mode, c.mode) << c.text;
        EXPECT_EQ(w.version, c.version) << c.text;
        EXPECT_EQ(w.count, c.count) << c.text;
        EXPECT_EQ(readdata(w.data, w.version), c.text);
    }
}

TEST(qrencode, limitsofversion40) {
    // Characters at version 40 per level (M, L, H, Q) and mode.
    const int limits[4][3] = {{5596, 3391, 2331}, {7089, 4296, 2953}, {3057, 1852, 1273}, {3993, 2420, 1663}};
    for (int level = 0; level < 4; ++level)
        for (int mode = 0; mode < 3; ++mode) {
            int n = limits[level][mode];
            std::string fits = sampletext(mode, n, 3);
            std::string toolong = sampletext(mode, n + 1, 3);
            qrcodewords w;
            ASSERT_TRUE(qrmakecodewords(fits, level, w)) << levelname[level] << mode;
            EXPECT_EQ(w.version, 40);
            EXPECT_EQ(w.mode, mode);
            EXPECT_FALSE(qrmakecodewords(toolong, level, w)) << levelname[level] << mode;
            EXPECT_EQ(qrencode(toolong, level), "");
        }
}

TEST(qrencode, levelsoutsidetherangegivenothing) {
    for (int level : {-1, 4, 100}) EXPECT_EQ(qrencode("HELLO", level), "") << level;
}

// Every version at every level and in every mode, at the most the version holds and one more:
// the version steps up exactly there, the tables agree with the reference, every block is a
// Reed-Solomon codeword, and the data read back gives the text with its terminator and pads.
TEST(qrencode, versionboundariesandcodewords) {
    for (int level = 0; level < 4; ++level)
        for (int version = 1; version <= 40; ++version)
            for (int mode = 0; mode < 3; ++mode) {
                int n = capacity(mode, version, level);
                for (int extra = 0; extra <= (version < 40 ? 1 : 0); ++extra) {
                    std::string text = sampletext(mode, n + extra, version);
                    std::string where = std::string(1, levelname[level]) + " v" + std::to_string(version) + " mode " +
                                        std::to_string(mode) + " n " + std::to_string(n + extra);
                    qrcodewords w;
                    ASSERT_TRUE(qrmakecodewords(text, level, w)) << where;
                    int v = version + extra;
                    ASSERT_EQ(w.version, v) << where;
                    EXPECT_EQ(w.total, totalcodewords[v]) << where;
                    EXPECT_EQ(w.blocks, blockcount[level][v]) << where;
                    EXPECT_EQ(w.eccount, eccperblock[level][v]) << where;
                    ASSERT_EQ(static_cast<int>(w.sequence.size()), totalcodewords[v]) << where;
                    EXPECT_EQ(readdata(w.data, v), text) << where;
                    // Undo the interleaving as a reader does: short blocks come first.
                    int blocks = w.blocks, ec = w.eccount, total = w.total;
                    int shortdata = total / blocks - ec, longblocks = total % blocks;
                    std::vector<std::vector<unsigned char>> words(static_cast<std::size_t>(blocks));
                    std::size_t at = 0;
                    for (int j = 0; j <= shortdata; ++j)
                        for (int b = 0; b < blocks; ++b)
                            if (j < shortdata || b >= blocks - longblocks)
                                words[static_cast<std::size_t>(b)].push_back(w.sequence[at++]);
                    std::vector<unsigned char> data;
                    for (auto& word : words) data.insert(data.end(), word.begin(), word.end());
                    EXPECT_EQ(data, w.data) << where;
                    for (int j = 0; j < ec; ++j)
                        for (auto& word : words) word.push_back(w.sequence[at++]);
                    for (int b = 0; b < blocks; ++b)
                        ASSERT_TRUE(rscodeword(words[static_cast<std::size_t>(b)], ec)) << where << " block " << b;
                }
            }
}

TEST(qrencode, exactfillandshortenedterminator) {
    // 34 digits fill the 16 data codewords of 1-M to the bit; 41 digits leave one bit of 1-L.
    struct {
        int level, n;
        long long freebits;
    } cases[] = {{M, 34, 0}, {L, 41, 1}, {M, 33, 4}, {M, 32, 7}};
    for (const auto& c : cases) {
        std::string text = sampletext(0, c.n, 1);
        qrcodewords w;
        ASSERT_TRUE(qrmakecodewords(text, c.level, w));
        ASSERT_EQ(w.version, 1);
        EXPECT_EQ(8LL * static_cast<long long>(w.data.size()) - 14 - payloadbits(0, c.n), c.freebits);
        EXPECT_EQ(readdata(w.data, 1), text) << c.n;
        if (c.freebits == 0) {
            EXPECT_NE(w.data.back(), 17);
        }
    }
}

TEST(qrencode, twoblocklengthsinterleavelongblockslast) {
    // 5-Q: two blocks of 15 data codewords, then two of 16.
    qrcodewords w;
    std::string text = sampletext(2, capacity(2, 5, Q), 0);
    ASSERT_TRUE(qrmakecodewords(text, Q, w));
    ASSERT_EQ(w.version, 5);
    ASSERT_EQ(w.blocks, 4);
    ASSERT_EQ(w.data.size(), 62u);
    // Position 60 and 61 of the sequence carry the 16th codewords of blocks 3 and 4.
    EXPECT_EQ(w.sequence[56], w.data[14]);
    EXPECT_EQ(w.sequence[57], w.data[29]);
    EXPECT_EQ(w.sequence[58], w.data[44]);
    EXPECT_EQ(w.sequence[59], w.data[60]);
    EXPECT_EQ(w.sequence[60], w.data[45]);
    EXPECT_EQ(w.sequence[61], w.data[61]);
    EXPECT_EQ(w.sequence[62], w.eccwords[0][0]);
}

// ---- Auxiliary operations ----

TEST(qrencode, appendbits) {
    struct {
        std::vector<std::pair<unsigned, int>> writes;
        std::size_t bytes;
        std::vector<unsigned char> expected;
        int position;
    } cases[] = {
        {{{1, 4}, {8, 10}}, 2, {0x10, 0x20}, 14},
        {{{0x5, 3}, {0xFFFF, 16}}, 3, {0xBF, 0xFF, 0xE0}, 19},
        {{{0xAB, 8}, {0x3, 2}}, 2, {0xAB, 0xC0}, 10},
        // Bits beyond the buffer are dropped; the position still moves.
        {{{0x7, 3}, {0x1FF, 9}, {0xF, 4}}, 1, {0xFF}, 16},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> buffer(c.bytes, 0);
        int position = 0;
        for (auto [value, count] : c.writes) qrappendbits(buffer, position, value, count);
        EXPECT_EQ(buffer, c.expected);
        EXPECT_EQ(position, c.position);
    }
}

TEST(qrencode, parsetable) {
    struct {
        std::string text;
        std::vector<std::vector<double>> expected;
    } cases[] = {
        {"10,12,14|9,11,13", {{10, 12, 14}, {9, 11, 13}}},
        {"0|0,7,10,15|0,17", {{0, 0, 0, 0}, {0, 7, 10, 15}, {0, 17, 0, 0}}},
        {"0.1855,0.1", {{0.1855, 0.1}}},
        {"", {{0}}},
        {"5,,x|", {{5, 0, 0}, {0, 0, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(qrparsetable(c.text), c.expected) << c.text;
}

TEST(qrencode, readchar) {
    qrreadchar(0, "A\xE9");
    EXPECT_EQ(qrreadchar(2), 'A');
    EXPECT_EQ(qrreadchar(1), 'A');
    EXPECT_EQ(qrreadchar(1), 0xE9);
    EXPECT_EQ(qrreadchar(1), 0);
    EXPECT_EQ(qrreadchar(2), 0);
}

// ---- Format, version, masks ----

TEST(qrencode, formatwords) {
    for (int level = 0; level < 4; ++level)
        for (int mask = 0; mask < 8; ++mask)
            EXPECT_EQ(qrformatword(level, mask), std::stoi(formatbits[level][mask], nullptr, 2))
                << levelname[level] << mask;
    EXPECT_EQ(qrformatword(M, 0), 21522);
}

TEST(qrencode, versionwords) {
    for (int v = 7; v <= 40; ++v) EXPECT_EQ(qrversionword(v), versionbits[v]) << v;
}

TEST(qrencode, runpenaltyofaline) {
    auto line = [](const std::string& bits) {
        std::vector<unsigned char> l;
        for (char b : bits) l.push_back(b == '1' ? 255 : 0);
        return l;
    };
    auto all = [](int p) { return std::array<int, 8>{p, p, p, p, p, p, p, p}; };
    struct {
        std::string bits;
        int penalty;
    } cases[] = {
        {"111110", 4},                      // five closed by a change of colour count as six
        {"11111", 0},                       // five reaching the end count as five
        {"111111", 4},                      // six reaching the end
        {"0000000", 5},                     // seven reaching the end
        {"11110", 0},   {"0100000101", 44}, // runs of 1, 1, 5, 1, 1 closed by a dark module: 40, and 4 for the five
        {"1011101", 0},                     // the pattern with its runs as they are does not match
    };
    for (const auto& c : cases) EXPECT_EQ(qrlinepenalty(line(c.bits)), all(c.penalty)) << c.bits;
    // Each mask is scored on its own bit: bit 0 "111100", bit 1 "111110", the others light.
    std::vector<unsigned char> mixed = {3, 3, 3, 3, 2, 0};
    EXPECT_EQ(qrlinepenalty(mixed), (std::array<int, 8>{0, 4, 4, 4, 4, 4, 4, 4}));
}

TEST(qrencode, penaltyofamatrix) {
    struct {
        int side;
        std::string modules;
        int penalty;
    } cases[] = {
        {2, "0000", 103}, // one block of one colour, and no dark at all
        {2, "1111", 103},
        {2, "0110", 0},
        // 6 of 16 dark: (0.5 - 0.375) x 20 = 2.5 rounds away from zero to 3.
        {4, "1010010110100000", 30},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> m;
        for (char b : c.modules) m.push_back(b == '1' ? 255 : 0);
        auto p = qrpenalties(m, c.side);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(p[static_cast<std::size_t>(k)], c.penalty) << c.modules;
    }
}

TEST(qrencode, bestmask) {
    struct {
        std::array<int, 8> penalties;
        int mask;
    } cases[] = {
        {{5, 3, 3, 7, 9, 9, 9, 9}, 1},
        {{2, 2, 2, 2, 2, 2, 2, 2}, 0},
        {{9, 8, 7, 6, 5, 4, 3, 2}, 7},
        {{4, 9, 9, 9, 9, 9, 9, 4}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(qrbestmask(c.penalties), c.mask);
}

// ---- Symbols ----

TEST(qrencode, layoutofeveryversion) {
    for (int level = 0; level < 4; ++level)
        for (int version = 1; version <= 40; ++version) {
            std::string text = sampletext(2, capacity(2, version, level), version);
            std::string symbol = qrencode(text, level);
            EXPECT_EQ(checklayout(symbol, version, level), "") << levelname[level] << " v" << version;
        }
}

TEST(qrencode, chosenmaskisinthesymbol) {
    qrcodewords w;
    ASSERT_TRUE(qrmakecodewords("HTTPS://EXAMPLE.ORG/B/42", Q, w));
    int mask = -1;
    std::string symbol = qrmakesymbol(w.sequence, w.version, Q, &mask);
    ASSERT_GE(mask, 0);
    ASSERT_LE(mask, 7);
    std::string bits;
    std::size_t side = 17 + 4 * static_cast<std::size_t>(w.version);
    for (std::size_t i = 0; i <= 5; ++i) bits += symbol[8 * side + i];
    EXPECT_EQ(bits, std::string(formatbits[Q][mask]).substr(0, 6));
    EXPECT_EQ(symbol, qrencode("HTTPS://EXAMPLE.ORG/B/42", Q));
}

namespace {

// Symbols drawn with a quiet zone of 4 modules at 4 pixels a module into one folder, then all
// read back by one zbarimg run (its start-up costs more than reading a symbol).
struct symbolbatch {
    std::string folder;
    std::vector<std::string> names, texts;

    void add(const std::string& name, const std::string& text, int level, int expectversion) {
        std::string symbol = qrencode(text, level);
        ASSERT_FALSE(symbol.empty()) << name;
        int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(symbol.size()))));
        ASSERT_EQ(side, 17 + 4 * expectversion) << name;
        ASSERT_TRUE(symbolimage::writesymbolpng(folder + "/" + name + ".png", symbol, 4, 4));
        names.push_back(name + ".png");
        texts.push_back(text);
    }
    // Read between the symbols; no sample text holds a tilde.
    void readback() const {
        const std::string separator = "~~~";
        ASSERT_TRUE(symbolimage::writesymbolpng(folder + "/separator.png", qrencode(separator, L), 4, 4));
        const auto decoded = symbolimage::zbardecodemany(folder, names, "separator.png", separator, true);
        ASSERT_EQ(decoded.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!decoded[i]) {
                ADD_FAILURE() << names[i] << " not read";
                continue;
            }
            EXPECT_EQ(*decoded[i], texts[i]) << names[i];
        }
    }
};

// Symbols at and just past the capacity of every version and level in one mode.
void roundtripmode(int mode) {
    if (!symbolimage::zbaravailable()) GTEST_SKIP() << "zbarimg is not installed";
    symbolbatch batch{scratchfolder(), {}, {}};
    for (int level = 0; level < 4; ++level)
        for (int version = 1; version <= 40; ++version) {
            int n = capacity(mode, version, level);
            std::string tag =
                std::string(1, levelname[level]) + "-v" + std::to_string(version) + "-m" + std::to_string(mode);
            batch.add(tag + "-full", sampletext(mode, n, version + level), level, version);
            if (version < 40) batch.add(tag + "-over", sampletext(mode, n + 1, version), level, version + 1);
        }
    batch.readback();
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(batch.folder);
}

} // namespace

TEST(qrencodezbar, numericatthelimitsofeveryversion) { roundtripmode(0); }
TEST(qrencodezbar, alphanumericatthelimitsofeveryversion) { roundtripmode(1); }
TEST(qrencodezbar, byteatthelimitsofeveryversion) { roundtripmode(2); }

TEST(qrencodezbar, shorttexts) {
    if (!symbolimage::zbaravailable()) GTEST_SKIP() << "zbarimg is not installed";
    std::string folder = scratchfolder();
    const std::string texts[] = {
        "",
        "0",
        "A",
        "a",
        "01234567",
        "HELLO WORLD",
        "http://boards.example.org/vimrano/board.asp?id=0123456789abcdef0123456789abcdef",
        "Grüße aus der Klasse 4b – ½ + ¼ = ¾",
        "日本語のテキスト",
        "𝄞 music",
    };
    symbolbatch batch{folder, {}, {}};
    int i = 0;
    for (const auto& text : texts)
        for (int level = 0; level < 4; ++level) {
            qrcodewords w;
            ASSERT_TRUE(qrmakecodewords(text, level, w));
            batch.add("short" + std::to_string(i++), text, level, w.version);
        }
    batch.readback();
    // An ASCII address reads back the same whether the reader converts charsets or not.
    std::string address = "http://boards.example.org/vimrano/b.asp?id=42";
    std::string path = folder + "/address.png";
    ASSERT_TRUE(symbolimage::writesymbolpng(path, qrencode(address, Q), 4, 4));
    EXPECT_EQ(symbolimage::zbardecode(path, false), address);
    std::filesystem::remove_all(folder);
}

TEST(qrencodezbar, samplepictures) {
    std::string folder = screensfolder();
    struct {
        std::string name, text;
        int level;
    } samples[] = {
        {"qr-board-address-Q", "http://boards.example.org/vimrano/board.asp?id=7f3a9c21e4b05d68a1c2e3f4", Q},
        {"qr-digits-M", "01234567", M},
        {"qr-utf8-H", "Grüße aus der Klasse 4b – ½ + ¼ = ¾", H},
        {"qr-version40-L", sampletext(2, capacity(2, 40, L), 0), L},
    };
    for (const auto& s : samples) {
        std::string path = folder + "/" + s.name + ".png";
        ASSERT_TRUE(symbolimage::writesymbolpng(path, qrencode(s.text, s.level), 4, 4));
        if (symbolimage::zbaravailable()) {
            EXPECT_EQ(symbolimage::zbardecode(path, true), s.text);
        }
    }
}
