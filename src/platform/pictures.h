// Reading picture files: the one reader behind every picture the program decodes (the board's
// picture files and gallery slots, paper pictures, e-book pages). The file is read once, whole,
// into memory; the picture is decoded from those bytes and judged on them, so a file that
// changes while it is read can never pass a picture that lacks a part for a whole one. A picture
// is decoded only when the machine can hold it: its size is read from the header first, and a
// picture beyond the budget is refused before a single pixel is decoded; so is one whose decoding
// would hold its decoder's image and the 32-bit copy it becomes beyond the budget. What a field
// of the file claims is checked against the bytes the file holds before the decoder sees it: a
// PNG is given to the decoder without its text chunks and only up to the first chunk that claims
// more bytes than the file holds, and a BMP whose header promises far more pixels than its bytes
// hold (more than a whole board's worth missing) is refused as damaged. A picture shown smaller
// than its own size is decoded at a reduced size where the format allows (JPEG) and scaled once.
// A picture only ever shows its own pixels: what a cut or damaged file lacks is white (a BMP's
// missing rows or runs, a GIF's missing pixels; a GIF with transparency leaves them transparent)
// or the JPEG decoder's own even grey, never memory left from an earlier picture; a PNG that
// breaks off brings the rows it holds, the rest white (an interlaced one is refused). Whether the bytes held all that the header promises is told, so that a
// caller can keep the file of a picture read only in part.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include <QImage>
#include <QSize>

#include "platform/regularfile.h"

namespace platform {

enum class picturestatus {
    read,        // the picture was decoded
    unreadable,  // the file could not be opened or its header not read
    undecodable, // the file was read but holds no picture the decoders know
    toolarge,    // the picture needs more memory than the budget allows; nothing was decoded
    notafile     // the name holds no regular file (a folder, a pipe, a device): refused unopened
};

struct picturefile {
    QImage image;  // null unless status is read
    QSize ownsize; // the picture's own size as its file declares it (invalid when unknown)
    picturestatus status = picturestatus::unreadable;
    // The bytes read held the whole picture their header declares, up to its end mark (a BMP's
    // last row or run-length end mark, a PNG's end chunk, a JPEG's end marker, a GIF's trailer;
    // bytes after the mark change nothing), and the file kept its size and time from the read's
    // start to its end. False for a picture read from a file cut short, changed while it was
    // read or whose header claims more than it holds (the missing part then shows as said above),
    // and whenever status is not read.
    bool whole = false;
    // The file as the read found it at its start: a caller that removes the file after a whole
    // read first checks that the name still leads to this version.
    fileversion version;
    bool ok() const { return status == picturestatus::read; }
};

// The most bytes one decoded picture may take: an eighth of the memory the process may still
// take (platform::usablememory: its cgroup's limit, its address-space limit, the memory
// available), at least 256 MiB and at most 1 GiB (a 40-megapixel photograph takes 160 MiB), but
// never more than half of that memory, nor less than 64 MiB.
std::int64_t picturebudget();

// The one account of the memory that pictures being decoded hold: each decode takes from it what
// it will hold at once (the file's bytes, the decoded picture, its 32-bit copy, a scaled copy,
// and what a keeper counts beside) before it decodes a pixel, and gives it back when done. It
// holds one and a half budgets, and never more than half of the usable memory (but always one
// budget). A decode that does not fit waits off the window's thread, in turn, while the others
// give memory back, and is refused as toolarge when nothing was given back for the patience; on
// the window's thread it never waits. One beyond the whole account is refused at once. The budget
// and the account's size are read anew from the system whenever no decode holds anything.
std::int64_t pictureaccountsize();
// What the decodes hold now (tests).
std::int64_t pictureaccountheld();

// Threads that may decode pictures side by side (a gallery page): one for each processor the
// process may run on but one, which stays the window's, and no more than the usable memory
// holds of two budgets each.
int decodingthreads();

// While a keeper lives on a thread, what the pictures decoded there hold stays in the account
// until it goes (or until release): the caller holds the picture meanwhile, its 32-bit copy, and
// makes from it what `beside` counts (a thumbnail's scaling), which the next decode takes with
// its own. Without a keeper a decode's hold ends as readpicture returns. Keepers on one thread
// nest: the outermost one gives back.
class picturekeeper {
public:
    explicit picturekeeper(std::int64_t beside = 0);
    ~picturekeeper();
    picturekeeper(const picturekeeper&) = delete;
    picturekeeper& operator=(const picturekeeper&) = delete;
    // Gives back what the pictures decoded so far hold: the caller let them go.
    void release();
};

// What the account reads and how long a decode waits for room (tests replace them; `= {}` brings
// the system's back).
struct picturememorysettings {
    std::function<std::int64_t()> usable;  // the usable memory; null: platform::usablememory of the system
    // ms without any memory given back before a waiting decode is refused: longer than the
    // longest decode takes beside other work (a picture of a whole budget, at the lowest priority
    // on a busy machine, takes minutes).
    int patience = 600000;
};
inline picturememorysettings picturememory;

// The bytes a picture of that size takes at 32 bits a pixel.
inline std::int64_t picturebytes(QSize size) {
    return size.isValid() ? std::int64_t(size.width()) * size.height() * 4 : 0;
}

// A new image of that size and format whose pixels are not set yet. A large one (a board's
// picture and more) takes its memory in the system's large pages where the system offers them
// (largememory), so that writing it the first time costs one page fault per 2 MiB instead of
// one per 4 KiB; a small one is an ordinary image. Null when the memory cannot be had.
QImage largeimage(int width, int height, QImage::Format format);

// The memory of a large picture of `bytes` bytes: a private anonymous mapping that starts on a
// large-page (2 MiB) boundary and is advised for large pages, nothing else mapped beside it.
// The advice covers the picture's last large page too when the picture fills most of it (at
// most a sixteenth of the picture left over: a board's picture, 1920 x 1080 at 32 bits, fills
// 99 % of its fourth); otherwise that last part is made of ordinary pages. Given back with
// munmap(memory, length). Null memory for less than one large page or when it cannot be had.
struct largememory {
    unsigned char* memory = nullptr;
    std::size_t length = 0;
};
largememory maplargememory(std::size_t bytes);

// For the program's end, right before the process goes: gives the pages of every large image
// back to the system from the calling thread, whatever they hold from then on (zeros). The last
// thread of a process to end frees all the process's memory, and at the end of a gallery page
// that is a decoding thread, which beside other work on its core takes its time over it. Waits
// for no other thread.
void droplargeimages();

// The picture at 32 bits a pixel without alpha, as QImage::convertToFormat makes it, converted on
// the calling thread alone (the toolkit spreads a large picture's conversion over a thread per
// core, beside which the window's thread then waits its turn). Null when the memory cannot be had.
QImage rgb32(QImage image);

// Reads a picture file. Without `shown` the picture comes back at its own size. With it, `shown`
// is given the picture's own size and answers the size wanted; the picture then comes back at
// exactly that size, smoothly scaled (a JPEG is decoded straight at a reduced size when that
// is still at least the wanted size). A picture, or a wanted size, beyond picturebudget() is
// refused as toolarge without decoding, and so is one the account cannot give room to.
// A file larger than picturebudget() is refused as toolarge unread.
picturefile readpicture(const std::string& path, const std::function<QSize(QSize)>& shown = nullptr);

// Called after each read of a picture file's bytes with the number of reads so far (tests: the
// file is changed between two reads).
inline std::function<void(int reads)> picturereadhook;

} // namespace platform
