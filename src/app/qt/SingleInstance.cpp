/*
 * Lets a later start pass one request, a single line of text, to the instance that already
 * listens. Both sides must derive the same socket path from the user and the configuration folder.
 * The listener closes the connection after reading the line, which is what the sender waits for
 * before it returns.
 */
#include "app/qt/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace parlendo {
namespace {

constexpr int kTimeoutMs = 2000;
constexpr qint64 kMaxLine = 9000;

}  // namespace

QString SingleInstance::socketPathFor(const QString& configFolder) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    // The absolute path makes a relative spelling of the folder lead to the same socket. Sixteen
    // hex digits of the hash keep the name short, as local socket paths have a tight length limit.
    const QByteArray profile =
        QCryptographicHash::hash(QDir(configFolder).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return folder + QString("/parlendo-%1-%2.socket").arg(getuid()).arg(QString::fromLatin1(profile));
}

bool SingleInstance::handOver(const QString& socketPath, const InstanceRequest& request) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kTimeoutMs)) return false;
    socket.write(QByteArray::fromStdString(request.encode() + "\n"));
    if (!socket.waitForBytesWritten(kTimeoutMs)) return false;
    // The running instance closes once it has read the line.
    socket.waitForDisconnected(kTimeoutMs);
    // Once the line is written the request counts as handed over, even if the wait for the closing
    // ran out.
    return true;
}

bool SingleInstance::listen(const QString& socketPath, RequestHandler handler) {
    handler_ = std::move(handler);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath)) {
        // A socket left by a crashed instance: nobody answers on it, so it can go.
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        // An answer means a live instance owns the socket, so it must not be removed.
        if (probe.waitForConnected(kTimeoutMs)) return false;
        QLocalServer::removeServer(socketPath);
        if (!server_->listen(socketPath)) return false;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // A line may arrive in pieces; what has come so far stays buffered until the next
                // readyRead. A peer that sends more than kMaxLine bytes without a line feed is cut
                // off.
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kMaxLine) socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine(kMaxLine).trimmed();
                // Closing before the handler runs spares the sender from waiting for the handler's
                // work. The socket is deleted later, from the event loop, so it outlives this
                // call.
                socket->disconnectFromServer();
                if (const auto request = InstanceRequest::decode(line.toStdString())) handler_(*request);
            });
        }
    });
    return true;
}

void SingleInstance::stopListening() {
    // The server's connections are its children and go with it.
    server_.reset();
}

}  // namespace parlendo
