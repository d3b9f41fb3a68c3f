// The check that an upload is one whole PNG picture of bounded size. The walk follows the
// picture's chunk structure as its bytes arrive (in pieces, on any server of a shared
// database: its state is a short text kept with the upload), so a picture that claims too
// much, is not a PNG or goes on after its end is refused at the piece that shows it. Once the
// last chunk has arrived the whole is decoded under a fixed budget.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace boardsserver {

// The largest picture taken, in pixels each way.
inline constexpr int largestside = 8192;
// The bytes of a PNG's head: signature, then the header chunk (IHDR) with its size.
inline constexpr int pnghead = 33;

struct pngwalk {
    long long size = 0;  // bytes so far
    long long next = 8;  // where the next chunk begins (its length and type)
    long long end = -1;  // where the picture ends, once its end chunk (IEND) began
    std::string carry;   // the first bytes of a chunk's length and type, the rest to come
    int width = 0, height = 0;

    std::string save() const;
    static std::optional<pngwalk> load(const std::string& text);
};

enum class pngverdict {
    more,       // a good beginning: more bytes to come
    whole,      // ends exactly with the end chunk: ready to be decoded
    notpng,     // not a PNG, or its chunk structure is broken
    toolarge,   // more pixels than largestside each way
    toomany,    // more bytes than the limit (or a chunk that says so)
    trailing,   // bytes after the end chunk
};

// Takes the next bytes of the picture. The first piece must hold the head (pnghead bytes).
pngverdict feedpng(pngwalk& walk, std::string_view bytes, long long maxbytes);

// Decodes the whole picture; true when it decodes to the size its header names. At most one
// picture is decoded at a time per process (the decoder's memory is bounded by that and by
// largestside); a caller that waited `wait` milliseconds for its turn gets false with `busy`.
bool pngdecodes(const std::string& bytes, int width, int height, int waitms, bool* busy = nullptr);

} // namespace boardsserver
