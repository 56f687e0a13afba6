#pragma once

// A tiny HTTP server on 127.0.0.1 in the test's own thread, for answers no
// real server gives (a redirect elsewhere, a trickle): each request head goes
// to `answer`, which writes whatever it likes to the socket.

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>
#include <memory>

namespace bk::test {

class LocalServer {
public:
    using Answer = std::function<void(QTcpSocket*, const QByteArray& head)>;

    explicit LocalServer(Answer answer) : answer_(std::move(answer)) {
        server_.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // One or more requests on the connection, each a head and
                    // the body its Content-Length announces.
                    for (;;) {
                        const qsizetype end = buffer->indexOf("\r\n\r\n");
                        if (end < 0) return;
                        const QByteArray head = buffer->left(end + 4);
                        qint64 length = 0;
                        for (const QByteArray& line : head.split('\n'))
                            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
                        if (buffer->size() < end + 4 + length) return;
                        bodies += buffer->mid(end + 4, length);
                        heads << head;
                        buffer->remove(0, end + 4 + length);
                        answer_(socket, head);
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

    QList<QByteArray> heads;
    QByteArray bodies;

private:
    QTcpServer server_;
    Answer answer_;
};

}  // namespace bk::test
