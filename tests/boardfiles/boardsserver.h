// A boards server for the tests: HTTP on 127.0.0.1 at a free port, in the test's own thread.
// It records every request (request line, headers, body), puts the uploaded chunks back
// together and answers as the scenario asks.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QByteArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

struct boardsserver {
    struct request {
        QByteArray line;
        std::map<std::string, std::string> headers; // names in lower case
        QByteArray body;
    };
    enum scenario {
        marked, unmarkedsecond, lowercasemarker, longanswer, badid, status500, delayed, noanswer, redirect,
        // Servers that answer oddly or never finish answering:
        unauthorized,   // 401 with a request for a password
        continuefirst,  // an interim "100 Continue" before the answer
        dripbody,       // a length of 1000, the answer, then one byte every dripms
        dripheaders,    // the whole answer, one byte every dripms
        endlesschunked, // chunked: the answer, then a chunk of one blank every dripms, never a last chunk
        giganticlength, // a length of 100 GB, the answer, then blanks as fast as the client takes them
        endlessflood,   // chunked: the answer, then chunks of blanks as fast as the client takes them
        headerflood,    // a header line that never ends, as fast as the client takes it
        headerlines,    // header lines without end, as fast as the client takes them
    };
    scenario kind = marked;
    QByteArray badanswer = "../x.png"; // the id given by badid
    QByteArray location;               // where redirect sends the client (status 307)
    int delayms = 400;
    int dripms = 1000;
    qint64 written = 0; // bytes handed to the system by the scenarios that never finish
    std::vector<request> requests;
    QByteArray upload; // the hexadecimal data of the chunks, in order
    QTcpServer listener;
    std::vector<QPointer<QTcpSocket>> sockets;

    boardsserver() {
        listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = listener.nextPendingConnection()) {
                sockets.emplace_back(s);
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    buffer->append(s->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    request r;
                    const QList<QByteArray> lines = buffer->left(end).split('\n');
                    r.line = lines.value(0).trimmed();
                    for (qsizetype i = 1; i < lines.size(); ++i) {
                        const qsizetype colon = lines[i].indexOf(':');
                        if (colon > 0)
                            r.headers[lines[i].left(colon).trimmed().toLower().toStdString()] =
                                lines[i].mid(colon + 1).trimmed().toStdString();
                    }
                    // The board in one request is an older server's unknown script: refused on
                    // its head, as such a server does.
                    if (r.line.contains("/board ")) {
                        buffer->clear();
                        s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        s->disconnectFromHost();
                        return;
                    }
                    const qsizetype length = QByteArray::fromStdString(r.headers["content-length"]).toLongLong();
                    if (buffer->size() < end + 4 + length) return;
                    r.body = buffer->mid(end + 4, length);
                    buffer->clear();
                    answer(s, r);
                });
            }
        });
    }
    ~boardsserver() {
        for (auto& s : sockets)
            if (s) s->deleteLater();
    }
    int port() const { return listener.serverPort(); }

    void answer(QTcpSocket* s, request r) {
        requests.push_back(r);
        const int n = int(requests.size());
        const qsizetype data = r.body.indexOf("&data=");
        if (data >= 0) upload += r.body.mid(data + 6);
        QByteArray status = "200 OK";
        QByteArray reply = "<VIMRANO>x7Qk.png";
        if (r.body == "version=?")
            reply = "<VIMRANO>3.2.1\r\n";
        else if (data >= 0 && n > 1)
            reply = "<VIMRANO>x7Qk" + QByteArray::number(n) + ".png";
        switch (kind) {
        case unmarkedsecond:
            if (n == 2) reply = "no marker here";
            break;
        case lowercasemarker: reply = "<vimrano>x7Qk.png"; break;
        case longanswer: reply = "<VIMRANO>" + QByteArray(70, 'a') + ".png" + QByteArray(67, 'b'); break;
        case badid: reply = "<VIMRANO>" + badanswer; break;
        case status500: status = "500 Internal Server Error"; break;
        case redirect: status = "307 Temporary Redirect\r\nLocation: " + location; break;
        case noanswer: return;
        case unauthorized: status = "401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"boards\""; break;
        case dripbody:
            return pour(s, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + reply, false, " ", false);
        case endlesschunked:
            return pour(s, chunkedhead + chunk(reply), false, chunk(" "), false);
        case giganticlength:
            return pour(s, "HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\n" + reply, false,
                        QByteArray(65536, ' '), true);
        case endlessflood: return pour(s, chunkedhead + chunk(reply), false, chunk(QByteArray(65536, ' ')), true);
        case headerflood: return pour(s, "HTTP/1.1 200 OK\r\nX-Endless: ", false, QByteArray(65536, 'a'), true);
        case headerlines: return pour(s, "HTTP/1.1 200 OK\r\n", false, QByteArray("X-More: yes\r\n").repeated(4096), true);
        default: break;
        }
        const QByteArray whole = "HTTP/1.1 " + status +
                                 "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(reply.size()) +
                                 "\r\nConnection: close\r\n\r\n" + reply;
        if (kind == dripheaders) return pour(s, whole, true, "", false);
        if (kind == continuefirst) {
            s->write("HTTP/1.1 100 Continue\r\n\r\n");
            s->flush();
        }
        QPointer<QTcpSocket> guard(s);
        auto send = [guard, whole] {
            if (!guard) return;
            guard->write(whole);
            guard->disconnectFromHost();
        };
        if (kind == delayed)
            QTimer::singleShot(delayms, send);
        else
            send();
    }

    inline static const QByteArray chunkedhead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    static QByteArray chunk(const QByteArray& data) {
        return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    }

    // Sends `head` (at once, or one byte every dripms when dripped) and after it `more` without
    // end: once every dripms, or as fast as the client takes it when flooding. Nothing is held
    // back beyond 1 MB, so `written` tells how much the client took in.
    void pour(QTcpSocket* s, QByteArray head, bool dripped, QByteArray more, bool flood) {
        QPointer<QTcpSocket> guard(s);
        auto send = [this, guard](const QByteArray& bytes) {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState || bytes.isEmpty()) return;
            guard->write(bytes);
            written += bytes.size();
        };
        if (!dripped) {
            send(head);
            head.clear();
        }
        if (flood) {
            auto fill = [guard, send, more] {
                while (guard && guard->state() == QAbstractSocket::ConnectedState && guard->bytesToWrite() < (1 << 20))
                    send(more);
            };
            QObject::connect(s, &QTcpSocket::bytesWritten, s, fill);
            fill();
            return;
        }
        auto* timer = new QTimer(s);
        QObject::connect(timer, &QTimer::timeout, s, [send, head, more]() mutable {
            if (head.isEmpty()) return send(more);
            send(head.left(1));
            head.remove(0, 1);
        });
        timer->start(dripms);
    }
};
