// SPDX-License-Identifier: AGPL-3.0-or-later
#include "documentdownloader.h"

#include "logcategories.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSharedPointer>
#include <QTimer>

#include <utility>

namespace {

// Consecutive redirects one download may follow; the next one fails the download.
constexpr int kMaxRedirects = 20;
// A server that stops sending, or sends more than a document can be, holds neither the view nor
// the host's memory.
constexpr int kDownloadStallMs = 30000;
constexpr qint64 kMaxDownloadBytes = qint64(1) << 30;
const QString kErrorBodyFile = QStringLiteral("error.html");

// One network manager for every viewer of the process; released with the application, which
// it must not outlive. A host whose application object is itself static has it destroyed after
// the holder: the holder then is gone and there is nothing left to release.
Q_GLOBAL_STATIC(QSharedPointer<QNetworkAccessManager>, g_networkManager)

QSharedPointer<QNetworkAccessManager> &networkManager()
{
    return *g_networkManager();
}

void releaseNetworkManager()
{
    if (QSharedPointer<QNetworkAccessManager> *manager = g_networkManager())
        manager->reset();
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

DocumentDownloader::DocumentDownloader(QObject *parent)
    : QObject(parent), stallTimeoutMs(kDownloadStallMs), maxBytes(kMaxDownloadBytes),
      m_stallTimer(new QTimer(this))
{
    m_stallTimer->setSingleShot(true);
    connect(m_stallTimer, &QTimer::timeout, this, [this] {
        if (m_reply)
            abandon(QNetworkReply::TimeoutError);
    });
    if (!networkManager()) {
        networkManager().reset(new QNetworkAccessManager);
        qAddPostRoutine(releaseNetworkManager);
    }
}

DocumentDownloader::~DocumentDownloader()
{
    if (m_reply)
        release(std::exchange(m_reply, nullptr));
}

void DocumentDownloader::release(QNetworkReply *reply)
{
    reply->disconnect();
    if (reply->isRunning()) {
        reply->abort();
        reply->close();
    }
    reply->deleteLater();
}

void DocumentDownloader::start(const QUrl &url)
{
    // An older download still running reports nothing more; only the newest is read.
    if (m_reply)
        disconnect(m_reply, &QNetworkReply::downloadProgress, this, &DocumentDownloader::progress);
    m_error = 0;
    m_redirectCount = 0;
    request(url);
}

void DocumentDownloader::request(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects are followed here, counted and resolved as the viewer decides (Qt 6 would
    // otherwise follow them itself).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    read(networkManager()->get(request));
}

void DocumentDownloader::read(QNetworkReply *reply)
{
    m_reply = reply;
    connect(m_reply, &QNetworkReply::downloadProgress, this, &DocumentDownloader::progress);
    connect(m_reply, &QNetworkReply::finished, this, &DocumentDownloader::replyFinished);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &DocumentDownloader::replyErrored);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &DocumentDownloader::watchReply);
    connect(m_reply, &QNetworkReply::readyRead, this, &DocumentDownloader::watchReply);
    m_stallTimer->start(stallTimeoutMs);
}

void DocumentDownloader::watchReply()
{
    // A superseded download is no longer watched.
    if (!m_reply || sender() != m_reply)
        return;
    // Nothing reads the body before it is complete, so what is available is what arrived.
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > maxBytes || m_reply->bytesAvailable() > maxBytes) {
        abandon(QNetworkReply::UnknownContentError);
        return;
    }
    m_stallTimer->start(stallTimeoutMs);
}

void DocumentDownloader::abandon(QNetworkReply::NetworkError err)
{
    m_stallTimer->stop();
    // Only err is reported, and nothing of the body is kept.
    QNetworkReply *running = std::exchange(m_reply, nullptr);
    running->disconnect(this);
    running->abort();
    running->deleteLater();
    reportError(err);
}

void DocumentDownloader::replyErrored(QNetworkReply::NetworkError err)
{
    // A superseded download reports nothing.
    if (sender() && sender() != m_reply)
        return;
    reportError(err);
}

void DocumentDownloader::reportError(QNetworkReply::NetworkError err)
{
    m_error = err;
    Q_EMIT errored(int(err));
}

void DocumentDownloader::replyFinished()
{
    auto *done = qobject_cast<QNetworkReply *>(sender());
    if (!done)
        return;
    done->deleteLater();
    // A download started later replaced this one (and may already be done); only the newest
    // reply is read, but every reply is released.
    if (done != m_reply)
        return;
    m_reply = nullptr;
    m_stallTimer->stop();

    const int status = done->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qCDebug(lcDownload) << "finished" << done->error() << status;

    if (done->error() == QNetworkReply::NoError && isRedirect(status)) {
        const QString target =
            done->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().toString();
        qCDebug(lcDownload) << "Redirection" << target;
        // Relative targets are resolved against the address that answered.
        const QUrl next = done->url().resolved(QUrl(target));
        if (++m_redirectCount > kMaxRedirects) {
            reportError(QNetworkReply::TooManyRedirectsError);
            return;
        }
        // Only web addresses are followed: a server must not point the viewer at a local file
        // or another protocol.
        if (!isWebScheme(next.scheme())) {
            reportError(QNetworkReply::ProtocolUnknownError);
            return;
        }
        if (done->url().scheme() == QLatin1String("https") &&
            next.scheme() == QLatin1String("http")) {
            reportError(QNetworkReply::InsecureRedirectError);
            return;
        }
        request(next);
        return;
    }

    if (!done->isOpen())
        return;
    const QByteArray bytes = done->readAll();
    if (m_error != 0) {
        QFile file(kErrorBodyFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            file.write(bytes);
            file.close();
        }
        return;
    }
    Q_EMIT finished(bytes);
}
