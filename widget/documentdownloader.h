// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef DOCUMENTDOWNLOADER_H
#define DOCUMENTDOWNLOADER_H

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>

class QTimer;

// Fetches one document over HTTP(S) at a time: follows redirects itself (web addresses only,
// never from https down to http), refuses bodies larger than a document can be, gives up on a
// server that stops sending, and hands over the body or the error. The body of a failed
// download is kept in "error.html" in the working directory for whoever investigates.
class DocumentDownloader : public QObject
{
    Q_OBJECT
public:
    explicit DocumentDownloader(QObject *parent = nullptr);
    ~DocumentDownloader() override;

    // Starts a download; one still running is superseded and reports nothing more.
    void start(const QUrl &url);
    // Reads reply, already started with manual redirects, as the current download; the one
    // before it is superseded.
    void read(QNetworkReply *reply);
    // The reply being read; null while nothing downloads.
    QNetworkReply *reply() const { return m_reply; }

    // A download that receives nothing for this long fails with a timeout.
    int stallTimeoutMs;
    // A download whose body grows past this many bytes, or announces more, is refused.
    qint64 maxBytes;

Q_SIGNALS:
    void progress(qlonglong bytesReceived, qlonglong bytesTotal);
    void finished(QByteArray bytes);
    void errored(int error);

private Q_SLOTS:
    void replyFinished();
    void replyErrored(QNetworkReply::NetworkError err);
    void watchReply();

private:
    void request(const QUrl &url);
    void reportError(QNetworkReply::NetworkError err);
    // Aborts the current download and reports err for it.
    void abandon(QNetworkReply::NetworkError err);
    // Cuts the reply loose (abort() reports synchronously) and lets it go.
    static void release(QNetworkReply *reply);

    QNetworkReply *m_reply = nullptr;
    int m_error = 0;
    int m_redirectCount = 0;
    QTimer *m_stallTimer;
    Q_DISABLE_COPY(DocumentDownloader)
};

#endif // DOCUMENTDOWNLOADER_H
