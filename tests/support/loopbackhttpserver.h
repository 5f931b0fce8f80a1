// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef LOOPBACKHTTPSERVER_H
#define LOOPBACKHTTPSERVER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>

// A minimal HTTP/1.1 server on 127.0.0.1 for download tests. Every request gets one answer and
// the connection closes after it, so a body sent without Content-Length ends with the
// connection. Answers come from the route given at construction, else from the paths served
// with serve(), else a 404.
class LoopbackHttpServer
{
public:
    struct Response
    {
        int status = 200;
        QByteArray location;
        QByteArray body;
        bool withLength = true;
        // The body trickles out a byte at a time, its last byte only on release(), so the
        // download stays in progress as long as a test needs.
        bool held = false;
        // Half the body, then nothing at all until release(): a server that stalls.
        bool stalled = false;
    };
    using Route = std::function<Response(const QByteArray &path)>;

    explicit LoopbackHttpServer(Route route = Route());

    bool listen();
    QUrl url(const QByteArray &path) const;
    void serve(const QByteArray &path, const Response &response);
    // The paths requested so far, in order.
    QList<QByteArray> paths() const { return m_paths; }
    // Sends the rest of every held body and closes those connections.
    void release();

private:
    struct Held
    {
        QPointer<QTcpSocket> socket;
        QByteArray rest;
        bool drips;
    };

    void drip();
    void accept();
    void answer(QTcpSocket *socket, const QByteArray &path);

    QTcpServer m_server;
    Route m_route;
    QHash<QByteArray, Response> m_routes;
    QList<QByteArray> m_paths;
    QTimer m_drip;
    QList<Held> m_held;
};

#endif // LOOPBACKHTTPSERVER_H
