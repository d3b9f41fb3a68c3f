#include "boardfiles/serverexchange.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include "board/bitmaps.h"
#include "boardfiles/imagefiles.h"
#include "controls/progress.h"
#include "services/files.h"
#include "services/globals.h"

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
    QUrl url;
    url.setScheme("http");
    url.setHost(QString::fromStdString(services::config.serverhost), QUrl::StrictMode);
    url.setPort(server.serverport);
    url.setPath("/" + QString::fromStdString(app), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || services::config.serverhost.empty()) return {};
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
    // The system's proxy settings, as the desktop gives them.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    nethandles.client = std::make_unique<QNetworkAccessManager>();
    const QUrl url = serveraddress();
    if (url.isEmpty()) return nullptr;
    nethandles.connection = std::make_unique<QNetworkRequest>(url);
    auto request = std::make_unique<QNetworkRequest>(url);
    request->setHeader(QNetworkRequest::UserAgentHeader, "vimrano");
    request->setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // Always from the server, never from a cache; plain HTTP/1.1.
    request->setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request->setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request->setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The board goes to the configured server or nowhere: an answer that points elsewhere
    // (3xx) ends the exchange as a failure instead of being followed.
    request->setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request->setTransferTimeout(server.timeoutms);
    nethandles.request = std::move(request);
    return nethandles.request.get();
}

bool sendrequest(const QByteArray& body, QByteArray& reply) {
    reply.clear();
    if (!nethandles.client || !nethandles.request) return false;
    QNetworkReply* r = nethandles.client->post(*nethandles.request, body);
    // Only the first bytes are wanted: the rest is not even downloaded.
    r->setReadBufferSize(server.maxreply);
    QEventLoop loop;
    bool done = false;
    auto check = [&] {
        if (done) return;
        if (r->isFinished() || r->bytesAvailable() >= server.maxreply) {
            done = true;
            loop.quit();
        }
    };
    QObject::connect(r, &QNetworkReply::readyRead, &loop, check);
    QObject::connect(r, &QNetworkReply::finished, &loop, check);
    check();
    if (!done) loop.exec();
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.isValid() ? status.toInt() : 0;
    const bool ok = code >= 200 && code <= 299 && (r->error() == QNetworkReply::NoError || !r->isFinished());
    if (ok) reply = r->read(server.maxreply);
    r->abort();
    r->deleteLater();
    return ok;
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

namespace {

// Sends the bytes in chunks and gives the id of the last chunk, or "" when any chunk failed.
std::string uploadbytes(const QByteArray& bytes) {
    const std::string text = hextext(bytes);
    if (text.empty()) return "";
    server.busy = true;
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
        if (httpsession(true) && sendrequest(QByteArray::fromStdString(body), reply)) answer = replyanswer(reply);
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
    const std::string temporary = services::normpath(services::folders.datafolder + "/tmp.png");
    if (!saveimage(board::bitmaps.papier, temporary, 85)) return "";
    // The picture is in memory before the first chunk leaves: the program may end during the
    // exchange (a quit, a crash) without leaving the temporary file behind.
    const QByteArray bytes = filebytes(temporary);
    QFile::remove(QString::fromStdString(temporary));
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
    auto* client = new QNetworkAccessManager(context);
    QNetworkReply* r = client->post(request, QByteArray("version=?"));
    // Only the first bytes are wanted: the rest is not even downloaded.
    r->setReadBufferSize(server.maxreply);
    const int maxreply = server.maxreply;
    auto done = std::make_shared<bool>(false);
    auto check = [r, client, answered, done, maxreply] {
        if (*done || (!r->isFinished() && r->bytesAvailable() < maxreply)) return;
        *done = true;
        const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int code = status.isValid() ? status.toInt() : 0;
        const bool ok = code >= 200 && code <= 299 && (r->error() == QNetworkReply::NoError || !r->isFinished());
        const std::string version = ok ? versionof(r->read(maxreply)) : "";
        r->abort();
        client->deleteLater();
        if (answered) answered(version);
    };
    QObject::connect(r, &QNetworkReply::readyRead, client, check);
    QObject::connect(r, &QNetworkReply::finished, client, check);
}

} // namespace boardfiles
