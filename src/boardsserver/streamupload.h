// A board sent whole in one request: POST /<script>/board with the picture as the body
// (Content-Type image/png), its Content-Length and its SHA-256 digest (Content-Digest:
// sha-256=:<base64>:). The walk of the picture's chunks follows the bytes as they come; they
// go to the store in pieces through the same calls as the board program's form pieces (so every
// limit and the store's accounting hold), and the digest is checked before the last piece makes
// the board whole. Answered like the last form piece: "<VIMRANO>" + the board's answer.
#pragma once
#include <memory>
#include <string>

#include <QCryptographicHash>

#include "boardsserver/boardstore.h"
#include "boardsserver/pngcheck.h"

namespace boardsserver {

// The path of the request after "/" + the server's script.
inline constexpr const char* streampath = "/board";
// Bytes that are handed to the store at a time.
inline constexpr std::size_t streampiece = 256 * 1024;

struct streamrefusal {
    int status = 0; // 0: no refusal
    std::string why;
};

struct streamedboard {
    long long declared = 0;  // the body's length, as its head said
    long long received = 0;
    std::string digest;      // the SHA-256 the head named (32 bytes)
    QCryptographicHash hash{QCryptographicHash::Sha256};
    pngwalk walk;            // the picture's chunks as far as they came
    bool whole = false;      // the walk reached the end chunk
    std::string pending;     // bytes not yet stored
    std::string token;       // the upload under way in the store ("id.secret"), once begun
    bool finished = false;   // the store holds the whole board, or the upload is gone
    streamrefusal refused;   // the first refusal; the rest of the body is read and dropped
    std::string answer;      // the answer once finished (its status in `status`)
    int status = 0;
};

// Checks the head of the request: its length (declared, at most `maxbytes`), that it is not
// sent in chunks, its type and its digest. A refusal, or a fresh state in `s`.
streamrefusal streamhead(const std::string& length, const std::string& encoding, const std::string& type,
                         const std::string& digest, long long maxbytes, streamedboard& s);

// Takes the next bytes of the body: a refusal when they go beyond the declared length or break
// the picture (recorded in s.refused as well).
streamrefusal streamtake(streamedboard& s, const char* data, std::size_t size, long long maxbytes);

// Whether bytes wait for the store: a full piece, or the last bytes of the body.
bool streamready(const streamedboard& s);

// On a worker: hands the waiting bytes to the store; once the whole body is there, checks its
// digest first and then makes the board whole. Sets s.status and s.answer when the request is
// answered (a refusal or the board's answer), leaves them 0 while more is to come.
void streamstore(boardstore& store, streamedboard& s, long long nowms);

// On a worker: removes an upload that was begun and never made whole (a sender who gave up).
void streamdrop(boardstore& store, const streamedboard& s);

// The answer that names a whole board: "id.png.until-<seconds since 1970, UTC>", the time the
// board is removed (only "id.png" when that is not known). The board program takes the id before
// the first "."; an older one ignores the rest.
std::string keptanswer(boardstore& store, const std::string& board, long long nowms);

} // namespace boardsserver
