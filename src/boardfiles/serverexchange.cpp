#include "boardfiles/serverexchange.h"

#include <QCoreApplication>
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
QByteArray requesttext(const QNetworkRequest& request, const QByteArray& body, const QNetworkProxy* httpproxy) {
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
    return text + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// One POST on a connection of its own. Whatever the server sends, the exchange ends within
// `limitms` of its start, and no more of the answer is taken in than its head (at most
// longesthead) and the first server.maxreply bytes of its body: the connection is dropped as
// soon as those are there. Interim answers (100 Continue) are passed over; any status but 2xx
// ends the exchange at once as a failure (no redirect is followed, no password given).
// `answered` gets the outcome once, on the caller's thread; never after `owner` is gone.
class postcall : public QObject {
public:
    using answer = std::function<void(bool ok, const QByteArray& reply)>;

    // A connection that cannot even be begun (no route to the server or to the proxy) ends the
    // exchange before the constructor returns: `answered` is then called from inside it.
    postcall(QObject* owner, const QNetworkRequest& request, const QByteArray& body, int limitms, answer answered)
        : QObject(owner), answered_(std::move(answered)), maxreply_(qMax(0, server.maxreply)) {
        socket_.setReadBufferSize(longesthead);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] { finish(false); });
        deadline_.start(qMax(0, limitms));
        connect(&socket_, &QTcpSocket::readyRead, this, [this] { take(); });
        connect(&socket_, &QTcpSocket::disconnected, this, [this] { closed(); });
        connect(&socket_, &QTcpSocket::errorOccurred, this, [this] { closed(); });
        const QUrl url = request.url();
        // The desktop's proxy: an HTTP proxy is given the whole address, a SOCKS proxy carries
        // the connection.
        const QNetworkProxy proxy = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url)).value(0);
        const bool httpproxy =
            proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy;
        socket_.setProxy(proxy.type() == QNetworkProxy::Socks5Proxy ? proxy : QNetworkProxy(QNetworkProxy::NoProxy));
        sending_ = requesttext(request, body, httpproxy ? &proxy : nullptr);
        connect(&socket_, &QTcpSocket::connected, this, [this] {
            socket_.write(sending_);
            sending_.clear();
        });
        if (httpproxy)
            socket_.connectToHost(proxy.hostName(), proxy.port());
        else
            socket_.connectToHost(url.host(), quint16(url.port(80)));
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
                if (!parts[0].startsWith("HTTP/1.") || !number) return finish(false);
                if (code >= 100 && code <= 199 && code != 101)
                    stage_ = interim;
                else if (code >= 200 && code <= 299)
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

    void finish(bool ok) {
        if (ended_) return;
        ended_ = true;
        deadline_.stop();
        socket_.abort();
        deleteLater();
        if (answered_) answered_(ok, reply_);
    }

    answer answered_;
    const int maxreply_;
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

// sendrequest with its own deadline: the exchange ends within `limitms` of its start.
bool sendwithin(const QByteArray& body, QByteArray& reply, int limitms) {
    reply.clear();
    if (!nethandles.client || !nethandles.request) return false;
    QEventLoop loop;
    bool ok = false, ended = false;
    QPointer<postcall> call = new postcall(nethandles.client.get(), *nethandles.request, body, limitms,
                                           [&](bool answered, const QByteArray& bytes) {
                                               ended = true;
                                               ok = answered;
                                               if (ok) reply = bytes;
                                               loop.quit();
                                           });
    // An exchange whose connection failed at once has ended already: there is nothing to wait
    // for, and a quit before the wait began would not end it.
    if (!ended && call) {
        // The client closed under the exchange ends the wait too.
        QObject::connect(call, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The wait can also be ended from outside (the program ending every loop): the exchange is
    // then given up here, so that it never answers into this finished call.
    delete call;
    return ok;
}

} // namespace

bool sendrequest(const QByteArray& body, QByteArray& reply) { return sendwithin(body, reply, server.timeoutms); }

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

namespace {

// Sends the bytes in chunks and gives the id of the last chunk, or "" when any chunk failed or
// the chunks together did not go within server.uploadms: each chunk waits no longer than what
// is left of that, so a server that answers each chunk just in time cannot hold the upload.
std::string uploadbytes(const QByteArray& bytes) {
    const std::string text = hextext(bytes);
    if (text.empty()) return "";
    server.busy = true;
    QElapsedTimer whole;
    whole.start();
    setprogress(0);
    const double total = double(text.size());
    std::string id;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t take = std::min<std::size_t>(chunkchars, text.size() - at);
        const std::string body = "file=" + (id.empty() ? std::string("*") : id) + "&data=" + text.substr(at, take);
        at += take;
        httpsession(false);
        QByteArray reply;
        std::string answer;
        const qint64 left = qint64(server.uploadms) - whole.elapsed();
        if (left > 0 && httpsession(true) &&
            sendwithin(QByteArray::fromStdString(body), reply, int(qMin<qint64>(server.timeoutms, left))))
            answer = replyanswer(reply);
        // Every chunk must be answered with the id of the next one: a lost chunk is never shared.
        id = validchunkid(answer) ? answer : "";
        setprogress((total - double(text.size() - at)) * 100 / total);
        if (id.empty()) break;
    }
    httpsession(false);
    setprogress(-1);
    server.busy = false;
    return id;
}

QByteArray filebytes(const std::string& filename) {
    QFile file(QString::fromStdString(filename));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

} // namespace

std::string uploadfile(const std::string& filename) {
    if (server.busy) return "";
    return uploadbytes(filebytes(filename));
}

std::string shareboard() {
    if (server.busy) return "";
    if (initencoders() == 0) return "";
    // The board's PNG is made in memory on a worker while the window answers (a whole screen takes
    // about a tenth of a second). The worker reads a copy of its own: the board's picture shares
    // its pixels until something draws on it, which then draws on pixels of its own.
    const platform::Surface picture = board::bitmaps.papier;
    const QByteArray bytes = services::waitforwork([&picture] { return encodeimage(picture, "png", 85); });
    if (bytes.isEmpty()) return "";
    return boardidof(uploadbytes(bytes));
}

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
    new postcall(context, request, "version=?", server.timeoutms, [answered](bool ok, const QByteArray& reply) {
        if (answered) answered(ok ? versionof(reply) : "");
    });
}

} // namespace boardfiles
