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
    enum scenario { marked, unmarkedsecond, lowercasemarker, longanswer, badid, status500, delayed, noanswer, redirect };
    scenario kind = marked;
    QByteArray badanswer = "../x.png"; // the id given by badid
    QByteArray location;               // where redirect sends the client (status 307)
    int delayms = 400;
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
        default: break;
        }
        const QByteArray whole = "HTTP/1.1 " + status +
                                 "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(reply.size()) +
                                 "\r\nConnection: close\r\n\r\n" + reply;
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
};
