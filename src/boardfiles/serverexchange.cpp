#include "boardfiles/serverexchange.h"

#include <algorithm>
#include <optional>

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QImageWriter>
#include <QSet>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include "board/bitmaps.h"
#include "boardfiles/imagefiles.h"
#include "controls/progress.h"
#include "services/files.h"
#include "services/globals.h"
#include "services/longwork.h"

namespace boardfiles {

namespace {

constexpr int chunkchars = 16384;
const QByteArray marker = "<VIMRANO>";

bool allowed(char c, bool dot) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           (dot && c == '.');
}

// The server's address from its parts; empty when the host or the script is not usable.
QUrl serveraddress() {
    const std::string& app = services::config.serverapp;
    // The script is a path: no query, fragment, blanks or control characters in it.
    for (unsigned char c : app)
        if (c <= ' ' || c == '?' || c == '#' || c == '\\' || c >= 127) return {};
    const siteendpoint site = endpointofsite(services::config.serverhost, server.serverport);
    if (site.host.empty()) return {};
    QUrl url;
    url.setScheme("http");
    url.setHost(QString::fromStdString(site.host), QUrl::StrictMode);
    url.setPort(site.port);
    url.setPath("/" + QString::fromStdString(app), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    return url;
}

// Tests every unfinished exchange against the end of the program: the client is given up
// with the application.
void closeatexit() {
    static bool hooked = false;
    if (hooked || !QCoreApplication::instance()) return;
    hooked = true;
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] {
        nethandles = {};
        hooked = false;
    });
}

void setprogress(double percent) {
    if (qobject_cast<QCoreApplication*>(QCoreApplication::instance())) controls::showprogress(percent);
}

} // namespace

siteendpoint endpointofsite(const std::string& site, int defaultport) {
    std::size_t first = site.find_first_not_of(' '), last = site.find_last_not_of(' ');
    if (first == std::string::npos) return {};
    const std::string text = site.substr(first, last - first + 1);
    siteendpoint e;
    std::string port;
    if (text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close == 1) return {};
        e.host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty() && (rest[0] != ':' || rest.size() == 1)) return {};
        if (!rest.empty()) port = rest.substr(1);
        if (e.host.find(':') == std::string::npos) return {}; // brackets hold an IPv6 address only
    } else {
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) return {};
        e.host = text.substr(0, colon);
        if (colon != std::string::npos) {
            port = text.substr(colon + 1);
            if (port.empty()) return {};
        }
        if (e.host.empty()) return {};
    }
    e.port = defaultport;
    if (!port.empty()) {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return {};
        e.port = std::stoi(port);
        if (e.port < 1 || e.port > 65535) return {};
    }
    return e;
}

QNetworkRequest* httpsession(bool open) {
    if (!open) {
        closeinternethandle(nethandles.request);
        closeinternethandle(nethandles.connection);
        closeinternethandle(nethandles.client);
        return nullptr;
    }
    if (nethandles.client || nethandles.connection || nethandles.request) return nethandles.request.get();
    if (!QCoreApplication::instance()) return nullptr;
    closeatexit();
    nethandles.client = std::make_unique<QObject>();
    const QUrl url = serveraddress();
    if (url.isEmpty()) return nullptr;
    nethandles.connection = std::make_unique<QNetworkRequest>(url);
    auto request = std::make_unique<QNetworkRequest>(url);
    request->setHeader(QNetworkRequest::UserAgentHeader, "vimrano");
    request->setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    nethandles.request = std::move(request);
    return nethandles.request.get();
}

namespace {

// The status line and the headers of an answer, together at most this long; also the longest
// line of a chunked body's framing.
constexpr qsizetype longesthead = 16384;
// An answer that says it is longer than this is no boards server's: it is refused on its
// headers.
constexpr qint64 longestanswer = 65536;

// The request as it goes on the wire: the POST to the server's script with the request's
// headers, the body's length and the body. An HTTP proxy is given the whole address.
QByteArray requesthead(const QNetworkRequest& request, qint64 length, const QNetworkProxy* httpproxy) {
    const QUrl url = request.url();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    if (url.port(80) != 80) host += ':' + QByteArray::number(url.port());
    QByteArray text = "POST " + (httpproxy ? url.toEncoded() : url.path(QUrl::FullyEncoded).toLatin1()) +
                      " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (httpproxy && !httpproxy->user().isEmpty())
        text += "Proxy-Authorization: Basic " +
                (httpproxy->user() + ':' + httpproxy->password()).toUtf8().toBase64() + "\r\n";
    for (const QByteArray& name : request.rawHeaderList()) text += name + ": " + request.rawHeader(name) + "\r\n";
    return text + "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
}

// What became of one POST.
struct callresult {
    bool ok = false;         // a 2xx answer, read as far as needed
    bool connected = false;  // the connection to the server (or its proxy) was made
    bool timedout = false;   // nothing was taken, or no answer came, within the limit
    bool nothttp = false;    // the answer was no HTTP
    int status = 0;          // the last status line's code (0: none came)
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    QByteArray reply;        // the first bytes of the body of a 2xx answer
};

// One POST on a connection of its own. Whatever the server sends, the exchange ends once no byte
// of the request was taken for `limitms` (the limit follows the sending, so a big body over a slow
// link goes on while it goes), and no more of the answer is taken in than its head (at most
// longesthead) and the first server.maxreply bytes of its body: the connection is dropped as
// soon as those are there. Interim answers (100 Continue) are passed over; any status but 2xx
// ends the exchange at once as a failure (no redirect is followed, no password given).
// With `expect`, the head goes first and the body only once the server said to go on (or did not
// answer that within a moment): a server that refuses it on its head never gets the body.
// `answered` gets the outcome once, on the caller's thread; never after `owner` is gone.
class postcall : public QObject {
public:
    using answer = std::function<void(const callresult& r)>;

    // A connection that cannot even be begun (no route to the server or to the proxy) ends the
    // exchange before the constructor returns: `answered` is then called from inside it.
    postcall(QObject* owner, const QNetworkRequest& request, const QByteArray& body, int limitms, answer answered,
             bool expect = false, std::function<void(qint64 sent)> sending = {})
        : QObject(owner), answered_(std::move(answered)), sent_(std::move(sending)), maxreply_(qMax(0, server.maxreply)),
          limitms_(qMax(0, limitms)) {
        socket_.setReadBufferSize(longesthead);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            result_.timedout = true;
            finish(false);
        });
        deadline_.start(limitms_);
        connect(&socket_, &QTcpSocket::readyRead, this, [this] { take(); });
        connect(&socket_, &QTcpSocket::disconnected, this, [this] { closed(); });
        connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (result_.error == QAbstractSocket::UnknownSocketError) result_.error = e;
            closed();
        });
        // Every byte the system took moves the limit on; the body's own bytes are counted.
        connect(&socket_, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
            if (ended_) return;
            deadline_.start(limitms_);
            written_ += n;
            if (sent_ && bodygone_) sent_(qMax<qint64>(0, written_ - headsize_));
        });
        const QUrl url = request.url();
        // The desktop's proxy: an HTTP proxy is given the whole address, a SOCKS proxy carries
        // the connection.
        const QNetworkProxy proxy = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url)).value(0);
        const bool httpproxy =
            proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy;
        socket_.setProxy(proxy.type() == QNetworkProxy::Socks5Proxy ? proxy : QNetworkProxy(QNetworkProxy::NoProxy));
        QNetworkRequest head = request;
        if (expect) head.setRawHeader("Expect", "100-continue");
        sending_ = requesthead(head, body.size(), httpproxy ? &proxy : nullptr);
        headsize_ = sending_.size();
        body_ = body;
        if (!expect) {
            sending_ += body_;
            body_.clear();
            bodygone_ = true;
        }
        goahead_.setSingleShot(true);
        connect(&goahead_, &QTimer::timeout, this, [this] { sendbody(); });
        connect(&socket_, &QTcpSocket::connected, this, [this] {
            result_.connected = true;
            socket_.write(sending_);
            sending_.clear();
            // A server that does not know the interim answer gets the body all the same.
            if (!bodygone_) goahead_.start(2000);
        });
        if (httpproxy)
            socket_.connectToHost(proxy.hostName(), proxy.port());
        else
            socket_.connectToHost(url.host(), quint16(url.port(80)));
    }

    // Ends the exchange at once, without an answer.
    void stop() {
        ended_ = true;
        deadline_.stop();
        goahead_.stop();
        socket_.abort();
    }

    ~postcall() override {
        ended_ = true;
        QObject::disconnect(&socket_, nullptr, this, nullptr);
    }

private:
    enum stage { status, interim, headers, body, chunksize, chunkdata, chunkend };

    // Takes what has come, never more than the head or the framing can need.
    void take() {
        while (!ended_) {
            const qint64 room = longesthead - in_.size();
            if (room <= 0) return finish(false); // a line longer than any answer has
            const QByteArray more = socket_.read(room);
            if (more.isEmpty()) return;
            in_ += more;
            read();
        }
    }

    // The next line of `in_` without its line end; false while it is incomplete.
    bool line(QByteArray& text) {
        const qsizetype end = in_.indexOf('\n');
        if (end < 0) return false;
        text = in_.left(end);
        if (text.endsWith('\r')) text.chop(1);
        in_.remove(0, end + 1);
        if (stage_ <= headers && (headbytes_ += end + 1) > longesthead) finish(false);
        return !ended_;
    }

    // Keeps `n` bytes of the body; true when the reply is complete.
    bool keep(qint64 n) {
        reply_ += in_.left(qMin<qint64>(n, maxreply_ - reply_.size()));
        in_.remove(0, n);
        if (left_ > 0) left_ -= n;
        return reply_.size() >= maxreply_;
    }

    void read() {
        QByteArray text;
        while (!ended_) {
            switch (stage_) {
            case status: {
                if (!line(text)) return;
                if (text.isEmpty()) break;
                const QList<QByteArray> parts = text.split(' ');
                bool number = false;
                const int code = parts.value(1).toInt(&number);
                if (!parts[0].startsWith("HTTP/1.") || !number) {
                    result_.nothttp = true;
                    return finish(false);
                }
                result_.status = code;
                if (code >= 100 && code <= 199 && code != 101) {
                    stage_ = interim;
                    if (code == 100) sendbody();
                } else if (code >= 200 && code <= 299)
                    stage_ = headers, nobody_ = code == 204 || code == 205;
                else
                    return finish(false);
                break;
            }
            case interim:
                if (!line(text)) return;
                if (text.isEmpty()) stage_ = status, headbytes_ = 0;
                break;
            case headers: {
                if (!line(text)) return;
                if (text.isEmpty()) {
                    if (nobody_ || (!chunked_ && length_ == 0)) return finish(true);
                    stage_ = chunked_ ? chunksize : body;
                    left_ = chunked_ ? 0 : length_;
                    break;
                }
                const qsizetype colon = text.indexOf(':');
                const QByteArray name = text.left(qMax<qsizetype>(colon, 0)).trimmed().toLower();
                const QByteArray value = text.mid(colon + 1).trimmed().toLower();
                if (name == "transfer-encoding") chunked_ = value.contains("chunked");
                if (name == "content-length") {
                    bool number = false;
                    length_ = value.toLongLong(&number);
                    if (!number || length_ < 0 || length_ > longestanswer) return finish(false);
                }
                break;
            }
            case body:
                if (in_.isEmpty()) return;
                if (keep(left_ < 0 ? in_.size() : qMin<qint64>(left_, in_.size())) || left_ == 0) return finish(true);
                break;
            case chunksize: {
                if (!line(text)) return;
                bool number = false;
                left_ = text.split(';').value(0).trimmed().toLongLong(&number, 16);
                if (!number || left_ < 0) return finish(false);
                if (left_ == 0) return finish(true);
                stage_ = chunkdata;
                break;
            }
            case chunkdata:
                if (in_.isEmpty()) return;
                if (keep(qMin<qint64>(left_, in_.size()))) return finish(true);
                if (left_ == 0) stage_ = chunkend;
                break;
            case chunkend:
                if (!line(text)) return;
                stage_ = chunksize;
                break;
            }
        }
    }

    // The server closed the connection or it broke: a body without a length ends with it,
    // anything else is cut short.
    void closed() {
        take();
        finish(stage_ == body && length_ < 0 && !chunked_);
    }

    void sendbody() {
        goahead_.stop();
        if (bodygone_ || ended_) return;
        bodygone_ = true;
        headsize_ = written_ + socket_.bytesToWrite();
        socket_.write(body_);
        body_.clear();
        // The limit runs from here: the body's first bytes are what the server takes next.
        deadline_.start(limitms_);
    }

    void finish(bool ok) {
        if (ended_) return;
        ended_ = true;
        deadline_.stop();
        goahead_.stop();
        socket_.abort();
        deleteLater();
        result_.ok = ok;
        if (ok) result_.reply = reply_;
        if (answered_) answered_(result_);
    }

    answer answered_;
    std::function<void(qint64)> sent_;
    const int maxreply_;
    const int limitms_;
    QTimer goahead_{this};
    QByteArray body_;     // the body, while it waits for the server's word to go on
    qint64 headsize_ = 0;
    qint64 written_ = 0;
    bool bodygone_ = false;
    callresult result_;
    QTcpSocket socket_{this};
    QTimer deadline_{this};
    QByteArray sending_;
    QByteArray in_;       // received, not yet read
    QByteArray reply_;    // the first bytes of the body
    stage stage_ = status;
    qsizetype headbytes_ = 0;
    qint64 length_ = -1;  // the declared length of the body; -1: until the connection ends
    qint64 left_ = -1;    // bytes of the body or of the chunk still to come
    bool chunked_ = false;
    bool nobody_ = false; // the status has no body
    bool ended_ = false;
};

} // namespace

namespace {

// The exchange that a stop ends: the one under way, and the wait for it.
struct running {
    QPointer<postcall> call;
    QEventLoop* loop = nullptr;
    bool stopped = false;
};
running current;

// sendrequest with its own limit: the exchange ends once nothing was taken for `limitms`.
callresult sendwithin(const QByteArray& body, int limitms, const QNetworkRequest* request = nullptr, bool expect = false,
                      std::function<void(qint64)> sending = {}) {
    callresult result;
    if (!nethandles.client || !nethandles.request || current.stopped) return result;
    QEventLoop loop;
    bool ended = false;
    QPointer<postcall> call = new postcall(
        nethandles.client.get(), request ? *request : *nethandles.request, body, limitms,
        [&](const callresult& r) {
            ended = true;
            result = r;
            loop.quit();
        },
        expect, std::move(sending));
    // An exchange whose connection failed at once has ended already: there is nothing to wait
    // for, and a quit before the wait began would not end it.
    if (!ended && call) {
        // The client closed under the exchange ends the wait too.
        QObject::connect(call, &QObject::destroyed, &loop, &QEventLoop::quit);
        current.call = call;
        current.loop = &loop;
        loop.exec();
        current.loop = nullptr;
    }
    // The wait can also be ended from outside (the program ending every loop, the teacher's
    // stop): the exchange is then given up here, so that it never answers into this finished call.
    delete call;
    return result;
}

} // namespace

bool sendrequest(const QByteArray& body, QByteArray& reply) {
    const callresult r = sendwithin(body, server.timeoutms);
    reply = r.ok ? r.reply : QByteArray();
    return r.ok;
}

void stopupload() {
    if (!server.busy) return;
    current.stopped = true;
    if (current.call) current.call->stop();
    if (current.loop) current.loop->quit();
}

std::string hextext(const QByteArray& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(std::size_t(bytes.size()) * 2, '0');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    char* out = text.data();
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i) {
        out[2 * i] = digits[in[i] >> 4];
        out[2 * i + 1] = digits[in[i] & 15];
    }
    return text;
}

std::string replyanswer(const QByteArray& reply) {
    if (!reply.startsWith(marker)) return "";
    return reply.mid(marker.size()).trimmed().toStdString();
}

bool validchunkid(const std::string& id) {
    if (id.empty() || id.size() > 91) return false;
    for (char c : id)
        if (!allowed(c, true)) return false;
    return true;
}

std::string boardidof(const std::string& answer) {
    const std::size_t dot = answer.find('.');
    if (dot == std::string::npos || dot == 0 || dot > 64) return "";
    const std::string id = answer.substr(0, dot);
    for (char c : id)
        if (!allowed(c, false)) return "";
    return id;
}

long long removaltimeof(const std::string& answer) {
    const std::string mark = ".until-";
    const std::size_t at = answer.find(mark);
    if (at == std::string::npos) return 0;
    const std::string digits = answer.substr(at + mark.size());
    if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoll(digits);
}

namespace {

// What a refusal or an odd answer says about the server.
sharefailure failureof(const callresult& r) {
    if (current.stopped) return sharefailure::stopped;
    if (r.status == 413) return sharefailure::toobig;
    if (r.status == 507) return sharefailure::storefull;
    if (r.status >= 300 || r.nothttp || r.ok) return sharefailure::notboardsserver;
    if (r.error == QAbstractSocket::HostNotFoundError) return sharefailure::nosuchhost;
    return sharefailure::noconnection;
}

// Shows the progress as a whole percentage, only when that changed (each showing paints).
struct progressshown {
    int last = -1;
    void show(double percent) {
        const int whole = int(percent);
        if (whole == last) return;
        last = whole;
        setprogress(percent);
    }
};

// The board in one request, when the server takes it so: the result, or nullopt when the server
// does not know the request (an older one) and the pieces are to be sent.
std::optional<shareresult> uploadstreamed(const QByteArray& bytes, const QByteArray& digest, progressshown& progress) {
    QNetworkRequest request = *nethandles.request;
    QUrl url = request.url();
    url.setPath(url.path() + "/board");
    request.setUrl(url);
    request.setRawHeader("Content-Type", "image/png");
    request.setRawHeader("Content-Digest", "sha-256=:" + digest.toBase64() + ":");
    const double total = double(bytes.size());
    const callresult r = sendwithin(bytes, server.timeoutms, &request, true,
                                    [&](qint64 sent) { progress.show(double(sent) * 100 / total); });
    shareresult out;
    if (current.stopped) {
        out.failure = sharefailure::stopped;
        return out;
    }
    // An older server: no such script (404), or not this way (405, 501).
    if (!r.ok && (r.status == 404 || r.status == 405 || r.status == 501)) return std::nullopt;
    const std::string answer = r.ok ? replyanswer(r.reply) : "";
    out.id = boardidof(answer);
    if (out.id.empty()) {
        out.failure = r.ok ? sharefailure::notboardsserver : failureof(r);
        return out;
    }
    out.until = removaltimeof(answer);
    return out;
}

// The board in the pieces every server takes; the answer of the last piece in `last`.
shareresult uploadpieces(const QByteArray& bytes, progressshown& progress, std::string& last) {
    const std::string text = hextext(bytes);
    QElapsedTimer whole;
    whole.start();
    const double total = double(text.size());
    std::string id;
    std::size_t at = 0;
    shareresult out;
    while (at < text.size()) {
        const std::size_t take = std::min<std::size_t>(chunkchars, text.size() - at);
        const std::string body = "file=" + (id.empty() ? std::string("*") : id) + "&data=" + text.substr(at, take);
        at += take;
        httpsession(false);
        callresult r;
        std::string answer;
        const qint64 left = server.uploadms > 0 ? qint64(server.uploadms) - whole.elapsed() : qint64(server.timeoutms);
        if (left > 0 && httpsession(true)) {
            r = sendwithin(QByteArray::fromStdString(body), int(qMin<qint64>(server.timeoutms, left)));
            if (r.ok) answer = replyanswer(r.reply);
        }
        // Every chunk must be answered with the id of the next one: a lost chunk is never shared.
        id = validchunkid(answer) ? answer : "";
        if (id.empty()) {
            out.failure = left > 0 ? failureof(r) : sharefailure::noconnection;
            break;
        }
        progress.show((total - double(text.size() - at)) * 100 / total);
    }
    last = id;
    if (!id.empty()) {
        out.id = boardidof(id);
        out.until = removaltimeof(id);
        if (out.id.empty()) out.failure = sharefailure::notboardsserver;
    }
    return out;
}

// Sends the bytes: with their SHA-256 `digest`, in one request where the server takes that, else
// (and without a digest always) in pieces.
shareresult uploadall(const QByteArray& bytes, const QByteArray& digest, std::string* last = nullptr) {
    shareresult out;
    if (bytes.isEmpty()) {
        out.failure = sharefailure::nopicture;
        return out;
    }
    if (serveraddress().isEmpty()) {
        out.failure = sharefailure::badsite;
        return out;
    }
    server.busy = true;
    current = {};
    progressshown progress;
    setprogress(0);
    if (QCoreApplication::instance()) controls::setprogressstop([] { stopupload(); });
    std::string answer;
    std::optional<shareresult> done;
    httpsession(false);
    if (!digest.isEmpty() && httpsession(true)) done = uploadstreamed(bytes, digest, progress);
    if (!done) done = uploadpieces(bytes, progress, answer);
    httpsession(false);
    if (QCoreApplication::instance()) controls::setprogressstop({});
    setprogress(-1);
    server.busy = false;
    current = {};
    if (last) *last = answer;
    return *done;
}

QByteArray filebytes(const std::string& filename) {
    QFile file(QString::fromStdString(filename));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The number of colours of the picture, up to `most` + 1.
int colourcount(const QImage& image, int most, QList<QRgb>* colours) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seen.insert(line[x] | 0xFF000000u);
            if (seen.size() > most) return most + 1;
        }
    }
    if (colours) *colours = seen.values();
    return int(seen.size());
}

QByteArray pngof(const QImage& image, int level) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // The writer's quality q gives the compression level (100 - q) * 9 / 91.
    writer.setQuality(100 - (level * 91 + 8) / 9);
    if (!writer.write(image)) return {};
    return bytes;
}

} // namespace

QByteArray smallestpng(const platform::Surface& picture, int budgetms) {
    QImage image = picture.image().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return {};
    QElapsedTimer clock;
    clock.start();
    QList<QRgb> colours;
    // A board of few colours (lines and stamps on paper) as a palette, exactly: one byte a pixel
    // of long runs, which the tightest level packs quickly.
    const bool palette = colourcount(image, 256, &colours) <= 256;
    if (palette) {
        std::sort(colours.begin(), colours.end());
        image = image.convertToFormat(QImage::Format_Indexed8, colours, Qt::ThresholdDither | Qt::AvoidDither);
    }
    QByteArray best = pngof(image, palette ? 9 : 1);
    const qint64 spent = qMax<qint64>(1, clock.elapsed());
    // A picture of many colours: level 6 when about three times the first encoding fits (level 9
    // gains little more on such pictures and can take many times as long).
    if (!palette && clock.elapsed() + spent * 3 <= budgetms) {
        const QByteArray tighter = pngof(image, 6);
        if (!tighter.isEmpty() && tighter.size() < best.size()) best = tighter;
    }
    return best;
}

std::string uploadfile(const std::string& filename) {
    if (server.busy) return "";
    std::string last;
    uploadall(filebytes(filename), {}, &last);
    return last;
}

shareresult sharevisibleboard() {
    if (server.busy) return {{}, 0, sharefailure::stopped};
    // The board's PNG is made on a worker while the window answers. The worker reads a copy of
    // its own: the board's picture shares its pixels until something draws on it, which then
    // draws on pixels of its own.
    const platform::Surface picture = board::bitmaps.papier;
    // The digest the one request carries is made there too.
    const auto [bytes, digest] = services::waitforwork([&picture] {
        const QByteArray png = smallestpng(picture, 1000);
        return std::pair(png, QCryptographicHash::hash(png, QCryptographicHash::Sha256));
    });
    return uploadall(bytes, digest);
}

std::string shareboard() { return sharevisibleboard().id; }

namespace {

// The version of a reply: digits and dots, at most 20; else "".
std::string versionof(const QByteArray& reply) {
    const std::string answer = replyanswer(reply);
    bool digits = !answer.empty() && answer.size() <= 20;
    for (char c : answer) digits &= (c >= '0' && c <= '9') || c == '.';
    return digits ? answer : "";
}

} // namespace

std::string latestversion() {
    if (server.busy) return "";
    server.busy = true;
    httpsession(false);
    std::string result;
    QByteArray reply;
    if (httpsession(true) && sendrequest("version=?", reply)) result = versionof(reply);
    httpsession(false);
    server.busy = false;
    return result;
}

void latestversion(QObject* context, std::function<void(const std::string&)> answered) {
    // The request as every exchange makes it, taken over by a client of this question's own.
    QNetworkRequest request;
    if (!server.busy) {
        httpsession(false);
        if (const QNetworkRequest* made = httpsession(true)) request = *made;
        httpsession(false);
    }
    if (request.url().isEmpty() || !context) {
        if (answered) answered("");
        return;
    }
    new postcall(context, request, "version=?", server.timeoutms, [answered](const callresult& r) {
        if (answered) answered(r.ok ? versionof(r.reply) : "");
    });
}

} // namespace boardfiles
