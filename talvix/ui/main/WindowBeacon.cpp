/*
 * Lets a second start of the program reach the running copy. The running copy calls Listen to
 * serve a local socket and emits called() for each connection. A second start calls the static
 * Call, which connects, sends a short knock and disconnects.
 */
#include "talvix/ui/main/WindowBeacon.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace talvix::ui {

namespace {

constexpr int kWaitMs = 2000;
constexpr char kKnock[] = "show\n";

}  // namespace

WindowBeacon::WindowBeacon(QObject* parent) : QObject(parent), server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &WindowBeacon::Accept);
}

WindowBeacon::~WindowBeacon()
{
    server_->close();
}

bool WindowBeacon::Listen(const QString& path)
{
    // Removes a socket file left behind, so that listen does not fail on it.
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

bool WindowBeacon::Call(const QString& path)
{
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::WriteOnly);
    if (!socket.waitForConnected(kWaitMs))
        return false;
    // The terminating NUL is not sent. Success needs all bytes written and flushed within the
    // wait.
    const bool sent = socket.write(kKnock, sizeof kKnock - 1) == sizeof kKnock - 1 && socket.waitForBytesWritten(kWaitMs);
    socket.disconnectFromServer();
    return sent;
}

void WindowBeacon::Accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Any knock counts; what it carries is not needed.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Incoming bytes are read and dropped so they do not pile up in the socket's buffer.
        connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->readAll(); });
        emit called();
    }
}

}  // namespace talvix::ui
