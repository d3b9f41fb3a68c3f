/*
 * Takes a picture sent as one request body, checks it as it arrives and hands it to the board
 * store in pieces. streamhead judges the head and fills in a streamedboard; streamtake then
 * hashes, walks and gathers the bytes, and whenever streamready says yes, streamstore passes them
 * on and in the end sets the answer. The state of an upload sits in its streamedboard, which has
 * no lock, so calls on the same one must not overlap. The first refusal sticks, and streamready
 * then stays false.
 */
#include "boardsserver/streamupload.h"

#include <cctype>

#include <QByteArray>

namespace boardsserver {

namespace {

constexpr const char* streammarker = "<VIMRANO>";

std::string lowercased(std::string text) {
    // tolower is undefined for a negative char, which a byte above 127 may be, hence the cast.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string blankstrimmed(const std::string& text) {
    const std::size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return text.substr(a, text.find_last_not_of(" \t") - a + 1);
}

// The SHA-256 of a Content-Digest value ("sha-256=:<base64>:", among others separated by
// commas), or "".
std::string sha256of(const std::string& header) {
    // The first sha-256 item decides: if it is malformed the result is "", even when a later one
    // would do. Items of other algorithms are skipped.
    std::size_t start = 0;
    while (start <= header.size()) {
        std::size_t end = header.find(',', start);
        if (end == std::string::npos) end = header.size();
        const std::string item = blankstrimmed(header.substr(start, end - start));
        start = end + 1;
        // Split at the first "=", so the padding of the base64 stays in the value.
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos || lowercased(blankstrimmed(item.substr(0, eq))) != "sha-256") continue;
        const std::string value = blankstrimmed(item.substr(eq + 1));
        // A lone ":" is both front and back; without the size test the length below would wrap
        // around.
        if (value.size() < 2 || value.front() != ':' || value.back() != ':') return "";
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(value.substr(1, value.size() - 2)),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != 32) return "";
        return decoded.decoded.toStdString();
    }
    return "";
}

void refusestream(streamedboard& s, int status, const std::string& why) {
    if (!s.refused.status) s.refused = {status, why};
}

// The status and text of a piece the store did not take.
streamrefusal refusalof(const chunkresult& r, const boardstore& store) {
    switch (r.what) {
    case chunkresult::notpng: return {400, "Not one whole PNG picture"};
    case chunkresult::toolarge: return {413, "More than 8192 by 8192 pixels"};
    case chunkresult::toomany: return {413, "More than " + std::to_string(store.limits().maxboardbytes) + " bytes"};
    case chunkresult::nodecode: return {400, "The picture does not decode"};
    case chunkresult::full: return {507, "The store is full"};
    case chunkresult::unknown:
    case chunkresult::finished: return {409, "The upload is gone"};
    default: return {503, "Busy"};
    }
}

} // namespace

// `s` must come in unused: only declared and digest are set here, the hash and the counts are not
// reset.
streamrefusal streamhead(const std::string& length, const std::string& encoding, const std::string& type,
                         const std::string& digest, long long maxbytes, streamedboard& s) {
    if (!encoding.empty() || length.empty()) return {411, "The length is needed"};
    // Twelve digits at most and nothing else, so stoll can neither overflow nor throw.
    if (length.size() > 12 || length.find_first_not_of("0123456789") != std::string::npos) return {400, "Not a length"};
    s.declared = std::stoll(length);
    if (s.declared > maxbytes) return {413, "More than " + std::to_string(maxbytes) + " bytes"};
    if (s.declared < pnghead) return {400, "Not one whole PNG picture"};
    const std::string t = lowercased(blankstrimmed(type.substr(0, type.find(';'))));
    if (t != "image/png") return {415, "Not a PNG picture"};
    s.digest = sha256of(digest);
    if (s.digest.empty()) return {400, "No SHA-256 digest"};
    return {};
}

streamrefusal streamtake(streamedboard& s, const char* data, std::size_t size, long long maxbytes) {
    if (s.refused.status) return s.refused;
    // Tested before the bytes are counted, hashed or kept, so a surplus never reaches pending.
    if (s.received + static_cast<long long>(size) > s.declared) {
        refusestream(s, 400, "More than the declared length");
        return s.refused;
    }
    s.received += static_cast<long long>(size);
    s.hash.addData(QByteArrayView(data, qsizetype(size)));
    // The walk needs the picture's head whole: the first bytes wait until it is there.
    const std::string_view bytes(data, size);
    s.pending.append(bytes);
    if (s.walk.size == 0 && s.pending.size() < std::size_t(pnghead) && s.received < s.declared) return {};
    // The first feed is everything that waited; later ones are the new bytes alone, as the walk
    // has already had the earlier ones still in pending.
    const std::string_view next =
        s.walk.size == 0 ? std::string_view(s.pending) : bytes;
    // Once the end chunk was seen, further bytes are trailing and fall to the default refusal.
    const pngverdict v = s.whole ? pngverdict::trailing : feedpng(s.walk, next, maxbytes);
    switch (v) {
    case pngverdict::more: break;
    case pngverdict::whole: s.whole = true; break;
    case pngverdict::toolarge: refusestream(s, 413, "More than 8192 by 8192 pixels"); break;
    case pngverdict::toomany: refusestream(s, 413, "More than " + std::to_string(maxbytes) + " bytes"); break;
    default: refusestream(s, 400, "Not one whole PNG picture"); break;
    }
    if (!s.refused.status && s.received == s.declared && !s.whole) refusestream(s, 400, "Not one whole PNG picture");
    return s.refused;
}

bool streamready(const streamedboard& s) {
    if (s.refused.status || s.finished) return false;
    // With 300000 bytes declared, a piece is ready once 262144 or more wait, and the rest when
    // received reaches 300000, however small it is.
    return s.pending.size() >= streampiece || (s.received == s.declared && !s.pending.empty());
}

void streamstore(boardstore& store, streamedboard& s, long long nowms) {
    const bool last = s.received == s.declared;
    // Compared before the last piece goes in: afterwards the store could already hold a whole
    // board with the wrong content.
    if (last && s.hash.result().toStdString() != s.digest) {
        s.refused = {400, "The digest does not match"};
        streamdrop(store, s);
        s.finished = true;
        s.status = s.refused.status;
        s.answer = s.refused.why;
        return;
    }
    chunkresult r;
    try {
        // An empty token means nothing was begun yet; the answer to each taken piece becomes the
        // token for the next.
        r = s.token.empty() ? store.startupload(s.pending, nowms) : store.addchunk(s.token, s.pending, nowms);
    } catch (const std::exception&) {
        r.what = chunkresult::busy;
    }
    // Cleared whatever came back: a piece is not offered twice, since any result but taken ends
    // the upload below.
    s.pending.clear();
    if (r.what == chunkresult::taken) {
        s.token = r.answer;
        if (!last) return;
        r.what = chunkresult::notpng; // all came, yet the store did not find the picture whole
    }
    s.finished = true;
    if (r.what == chunkresult::whole) {
        s.status = 200;
        s.answer = streammarker + keptanswer(store, r.board, nowms);
        return;
    }
    // A refused piece: the store dropped the upload (or never began it).
    s.refused = refusalof(r, store);
    // Busy also stands for an exception, after which a begun upload may still be in the store.
    if (r.what == chunkresult::busy) streamdrop(store, s);
    s.status = s.refused.status;
    s.answer = s.refused.why;
}

// The token stays set after a board became whole, so callers must not come here then. Without a
// dot in it no upload was begun, and nothing is done.
void streamdrop(boardstore& store, const streamedboard& s) {
    const std::size_t dot = s.token.find('.');
    if (dot == std::string::npos) return;
    try {
        store.remove(s.token.substr(0, dot));
    } catch (const std::exception&) {
        // The sweep removes it once its time is past.
    }
}

std::string keptanswer(boardstore& store, const std::string& board, long long nowms) {
    std::optional<long long> removes;
    try {
        removes = store.removes(board, nowms);
    } catch (const std::exception&) {
    }
    // A removal time of 90500 milliseconds gives "id.png.until-90"; a store that throws or knows
    // no time leaves "id.png".
    std::string answer = board + ".png";
    if (removes) answer += ".until-" + std::to_string(*removes / 1000);
    return answer;
}

} // namespace boardsserver
