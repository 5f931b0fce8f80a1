// SPDX-License-Identifier: AGPL-3.0-or-later
#include "loopbackhttpserver.h"

#include <QHostAddress>

#include <memory>

namespace {

// The client reports progress at most every few hundred milliseconds, so a held body has to
// keep arriving for a report to come while it is held.
constexpr int kDripIntervalMs = 20;
const QByteArray kNotFoundBody = "<html>Not found</html>";

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Route route) : m_route(std::move(route))
{
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
    QObject::connect(&m_drip, &QTimer::timeout, [this] { drip(); });
    // The timer runs for the server's whole lifetime; with nothing held, drip() does nothing.
    m_drip.start(kDripIntervalMs);
}

bool LoopbackHttpServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost);
}

QUrl LoopbackHttpServer::url(const QByteArray &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()) +
                QString::fromLatin1(path));
}

void LoopbackHttpServer::serve(const QByteArray &path, const Response &response)
{
    m_routes.insert(path, response);
}

void LoopbackHttpServer::release()
{
    // The QPointer is null once a socket was deleted after its client disconnected, so those
    // entries are skipped.
    for (const Held &held : qAsConst(m_held)) {
        if (held.socket) {
            held.socket->write(held.rest);
            held.socket->disconnectFromHost();
        }
    }
    m_held.clear();
}

void LoopbackHttpServer::drip()
{
    for (Held &held : m_held) {
        // Keeping more than one byte back means the body never completes before release(): a rest
        // of "abc" becomes "c" after two ticks and stays there.
        if (held.drips && held.socket && held.rest.size() > 1) {
            held.socket->write(held.rest.left(1));
            held.rest.remove(0, 1);
        }
    }
}

void LoopbackHttpServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Shared with the lambda so partial reads build up until the blank line that ends the
        // headers.
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n"))
                return;
            // "GET /path HTTP/1.1"
            const QByteArray path = request->left(request->indexOf("\r\n")).split(' ').value(1);
            request->clear();
            answer(socket, path);
        });
    }
}

void LoopbackHttpServer::answer(QTcpSocket *socket, const QByteArray &path)
{
    // Recorded before routing, so paths() also lists requests answered with 404.
    m_paths.append(path);
    Response response;
    if (m_route)
        response = m_route(path);
    else if (m_routes.contains(path))
        response = m_routes.value(path);
    else
        response = Response{404, {}, kNotFoundBody, true, false, false};
    // Only the number varies; the reason phrase is always "Status".
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    if (!response.location.isEmpty())
        head += "Location: " + response.location + "\r\n";
    if (response.withLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    const bool held = response.held || response.stalled;
    // A held 10-byte body sends 5 bytes now and keeps 5.
    const int sent = held ? response.body.size() / 2 : response.body.size();
    socket->write(head + response.body.left(sent));
    if (held) {
        // drips is false whenever stalled is set, so a response marked both held and stalled
        // stalls.
        m_held.append({socket, response.body.mid(sent), !response.stalled});
        return;
    }
    // With no Content-Length, this close is what marks the end of the body.
    socket->disconnectFromHost();
}
