// The program's exchange with the boards server: sharing the board (its PNG sent in
// hexadecimal chunks, answered with the id under which pupils open it) and asking for the
// newest version. Every exchange is one form-encoded HTTP POST to "/" + the server's script on
// services::config.serverhost; every valid reply begins with "<VIMRANO>". The waits run a
// local event loop, so the window keeps painting and its timers keep firing meanwhile.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include <QByteArray>
#include <QObject>
#include <QNetworkRequest>

#include "platform/surface.h"

namespace boardfiles {

// The open exchange: the client (which holds the exchange's connection while it runs), the
// address of the server and the request, made together by httpsession(true) and given up
// together by httpsession(false).
struct nethandlestate {
    std::unique_ptr<QObject> client;
    std::unique_ptr<QNetworkRequest> connection;
    std::unique_ptr<QNetworkRequest> request;
};
inline nethandlestate nethandles;

struct serverstate {
    int serverport = 80;   // tests reach a local server through this
    int timeoutms = 20000; // an exchange ends once the server took no byte, or did not answer, for this long
    int uploadms = 0;      // above 0: an upload in pieces, all of them, ends within this long
    int maxreply = 100;    // bytes of a reply that are read
    bool busy = false;     // an exchange is under way (a second one is refused)
};
inline serverstate server;

// Opens the client, the connection and the request when none is open; false closes all three.
// Returns the request (nullptr when there is none: no valid address, or closed).
QNetworkRequest* httpsession(bool open);
template <class T> void closeinternethandle(std::unique_ptr<T>& handle) { handle.reset(); }

// Sends the body on the open request; the first bytes of the reply (at most maxreply), or
// false when nothing came back, the server answered with a status other than 2xx or said its
// answer is longer than any boards server's, or the answer was not there within timeoutms.
bool sendrequest(const QByteArray& body, QByteArray& reply);

// The file's bytes as upper-case hexadecimal text, two characters per byte.
std::string hextext(const QByteArray& bytes);

// Uploads the file in chunks of 16384 hexadecimal characters; the id of the last reply, or ""
// when a chunk was not answered with a valid id, the whole upload did not end within
// server.uploadms (or the file is missing or empty).
std::string uploadfile(const std::string& filename);

// Why a share did not give a board id.
enum class sharefailure {
    none,
    nosuchhost,      // the server's name is not known
    noconnection,    // no connection, or the server stopped taking the board
    toobig,          // the server refused the board as too big
    storefull,       // the server's store is full
    notboardsserver, // the server answered, but not as a boards server does
    badsite,         // the server's address is not host[:port]
    stopped,         // the teacher stopped it (or a share was already under way)
    nopicture,       // the board's picture could not be made
};
struct shareresult {
    std::string id;
    long long until = 0; // when the server removes the board (seconds since 1970, UTC); 0: not said
    sharefailure failure = sharefailure::none;
};
// Sends the visible board, as the smallest faithful PNG, in one request where the server takes
// that (an older one gets the pieces) and gives its id, or why there is none. The progress
// window shows meanwhile; stopupload() ends the share at once.
shareresult sharevisibleboard();
// The board id of sharevisibleboard, or "".
std::string shareboard();
// Ends the upload under way at once (nothing when none is).
void stopupload();
// The picture as the smallest PNG that holds it exactly: a palette when it has at most 256
// colours, and the tightest compression that is likely to be made within `budgetms`.
QByteArray smallestpng(const platform::Surface& picture, int budgetms);
// The newest version the server names (digits and dots), or "".
std::string latestversion();
// The same question without waiting: `answered` gets the version, or "" when the server does
// not answer in time, answers otherwise or cannot be asked (also when another exchange is under
// way). It is never called after `context` is gone. The exchange has its own client, so an
// upload started meanwhile is not refused.
void latestversion(QObject* context, std::function<void(const std::string&)> answered);

// The host and port a "site" names: "host", "host:port", "[IPv6 address]" or "[IPv6 address]:port"
// (blanks at the ends ignored); the port is `defaultport` when the site gives none. An empty host
// when the text names no server: a port that is not 1 to 65535, an IPv6 address without its
// brackets, anything after the brackets but a port.
struct siteendpoint {
    std::string host;
    int port = 0;
};
siteendpoint endpointofsite(const std::string& site, int defaultport);

// The answer of a reply: the text after the marker, blanks and line ends trimmed; "" for a
// reply without the marker.
std::string replyanswer(const QByteArray& reply);
// An id that may be sent back in the next chunk: 1 to 91 of A-Z a-z 0-9 "." "_" "-".
bool validchunkid(const std::string& id);
// The board id of an upload's answer: the text before the first "." when it is 1 to 64 of
// A-Z a-z 0-9 "_" "-", else "".
std::string boardidof(const std::string& answer);
// When the board is removed, as the server's answer says it ("id.png.until-<seconds>"); 0 when
// it does not say.
long long removaltimeof(const std::string& answer);

} // namespace boardfiles
