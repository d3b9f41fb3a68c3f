// QR Code encoder (model 2, versions 1 to 40, one data segment) for the address of a shared
// board. Standard library only: the message window draws what it returns.
#pragma once
#include <array>
#include <string>
#include <vector>

namespace boardfiles {

// The text as one QR Code symbol at the error correction level 0 to 3 (M, L, H, Q): side x side
// characters, "1" for a dark module and "0" for a light one, row by row from the top, each row
// from the left, without quiet zone. Numeric, alphanumeric or byte mode, whichever is the first
// that holds every character; byte mode carries the UTF-8 bytes of the text. A text that does not
// fit version 40 at that level, or a level outside 0 to 3, gives "".
std::string qrencode(const std::string& text, int level);

// Writes the count low-order bits of value at bit position (0 = the most significant bit of the
// first byte), most significant first, by OR into the zeroed buffer, and advances position by
// count. Bytes beyond the buffer's end are skipped.
void qrappendbits(std::vector<unsigned char>& buffer, int& position, unsigned value, int count);

// A table text "a,b,c|d,e" as rows of numbers; short rows are filled with 0 up to the longest.
std::vector<std::vector<double>> qrparsetable(const std::string& table);

// Reader over one kept text: operation 0 keeps the text; 1 returns the code (0 to 255) of its
// first byte and removes it; 2 returns the same without removing it. An empty text gives 0.
int qrreadchar(int operation, const std::string& text = {});

// The first half of qrencode: mode, version and the codewords of the symbol.
struct qrcodewords {
    int mode = 0;                                     // 0 numeric, 1 alphanumeric, 2 byte
    int count = 0;                                    // characters (bytes in byte mode)
    int version = 0;                                  // 1 to 40
    int total = 0;                                    // codewords of the version
    int blocks = 0;                                   // error correction blocks
    int eccount = 0;                                  // error correction codewords per block
    std::vector<unsigned char> data;                  // the data codewords, padded
    std::vector<std::vector<unsigned char>> eccwords; // per block, first sent first
    std::vector<unsigned char> sequence;              // all codewords in interleaved order
};
// False when the text does not fit version 40 at the level (or the level is outside 0 to 3).
bool qrmakecodewords(const std::string& text, int level, qrcodewords& out);

// The second half of qrencode: the symbol of a version from its interleaved codewords, with the
// mask of the lowest penalty; mask (when given) receives the chosen mask number.
std::string qrmakesymbol(const std::vector<unsigned char>& sequence, int version, int level, int* mask = nullptr);

// The 15-bit format word of a level and mask, and the 18-bit version word (version 7 to 40).
int qrformatword(int level, int mask);
int qrversionword(int version);

// Mask penalties. A candidate matrix holds one byte per module, bit k being the module's colour
// (1 dark) under mask k. qrlinepenalty scores the runs of one line of such bytes;
// qrpenalties scores a whole side x side matrix (runs of rows and columns, 2 x 2 blocks, balance).
std::array<int, 8> qrlinepenalty(const std::vector<unsigned char>& line);
std::array<int, 8> qrpenalties(const std::vector<unsigned char>& candidates, int side);
// The mask of the lowest penalty; ties go to the lower mask number.
int qrbestmask(const std::array<int, 8>& penalties);

} // namespace boardfiles
