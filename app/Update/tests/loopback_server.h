// An HTTP server on 127.0.0.1 for the update tests: answers each path with
// a scripted status and body, stalls where told (never answers), and
// records every request line with its headers.
#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>

namespace zuvo::app::testing {

class LoopbackServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body{};
        bool stall = false;
        QByteArray extraHeaders{}; // "Name: value\r\n" lines
    };

    struct Request {
        QByteArray line;                          // "GET /feed.json?t=… HTTP/1.1"
        std::map<QByteArray, QByteArray> headers; // names in lower case
        QByteArray path() const { return line.split(' ').value(1); }
    };

    LoopbackServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path); }

    // Answers for a path (the query is ignored); unknown paths get 404.
    std::map<QByteArray, Answer> answers;
    std::vector<Request> requests;

private:
    void serve(QTcpSocket* socket) {
        QByteArray& buffer = pending_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.clear();
        Request request;
        request.line = lines.value(0).trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        requests.push_back(request);
        const QByteArray path = request.path().split('?').value(0);
        const auto it = answers.find(path);
        const Answer answer = it != answers.end() ? it->second : Answer{404, "not found"};
        if (answer.stall) return;
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) +
                      " X\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n" +
                      answer.extraHeaders + "\r\n" + answer.body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> pending_;
};

} // namespace zuvo::app::testing
