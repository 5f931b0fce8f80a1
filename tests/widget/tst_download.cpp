// SPDX-License-Identifier: AGPL-3.0-or-later
#include "documentdownloader.h"
#include "loopbackhttpserver.h"
#include "pdfgraphicsview.h"
#include "pdfview.h"
#include "testpdf.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Passed with every URL and expected back unchanged as the second argument of downloadFinished.
const QByteArray kPassword = "handed-back";
// A relative path, so it resolves against the current directory, which initTestCase moves into the
// temporary work directory.
const QString kErrorBodyFile = QStringLiteral("error.html");
// Body of every 404 the server sends; the tests expect to find it in the error body file when a
// 404 with a body is kept.
const QByteArray kNotFoundBody = "<html><body>No such document</body></html>\n";
// Bodies the tests refuse, against a limit set far below them.
constexpr int kLargeBody = 4 << 20;
constexpr qint64 kSmallLimit = 64 << 10;

// Answers a GET on an https address with a redirect, as no plain loopback server can.
class CannedRedirectReply : public QNetworkReply
{
public:
    // Sets the URL, a GET, status 302 and the redirect target, then opens and marks itself
    // finished, so the downloader sees a completed redirect without any network; the test emits
    // finished() by hand.
    CannedRedirectReply(const QUrl &url, const QUrl &target)
    {
        setUrl(url);
        setOperation(QNetworkAccessManager::GetOperation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 302);
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, target);
        open(QIODevice::ReadOnly);
        setFinished(true);
    }
    // Nothing is running, so there is nothing to abort.
    void abort() override {}

protected:
    // There is no body; -1 tells QIODevice readers that no data can be read.
    qint64 readData(char *, qint64) override { return -1; }
};

QByteArray makeDocument()
{
    TestPdf pdf;
    pdf.addPage().texts.append({72, 700, "Downloaded page"});
    return pdf.toBytes();
}

// findChild returns the first DocumentDownloader child of the view, or null if there is none.
DocumentDownloader *downloaderOf(PdfView &view)
{
    return view.findChild<DocumentDownloader *>();
}

// An absent file and an empty one both give an empty array, so "no body kept" covers both.
QByteArray readErrorBody()
{
    QFile file(kErrorBodyFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void redirectsAreFollowed_data();
    void redirectsAreFollowed();
    void progressReportsTotal_data();
    void progressReportsTotal();
    void failedDownloadReportsError_data();
    void failedDownloadReportsError();
    void validDownloadAfterFailedOneClearsError();
    void supersededDownloadIsIgnored_data();
    void supersededDownloadIsIgnored();
    void httpsToHttpRedirectIsRefusedWithoutFetch();
    void destroyingViewDuringDownloadReleasesReply();
    void stalledOrOversizedDownloadIsRefused_data();
    void stalledOrOversizedDownloadIsRefused();

private:
    LoopbackHttpServer::Response route(const QByteArray &path) const;
    // Records every reply the shared manager finishes from now on.
    void watchReplies(PdfView &view);

    // Holds the current directory for the whole run, so the error body file lands in it and goes
    // away with it.
    QTemporaryDir m_workDir;
    QByteArray m_document;
    QUrl m_localDocument;
    // Created after m_document is set, because route, which the server calls, reads m_document and
    // m_localDocument.
    std::unique_ptr<LoopbackHttpServer> m_server;
    // Replacing this object deletes the previous one, which drops the connection an earlier
    // watchReplies made.
    std::unique_ptr<QObject> m_watchContext;
    // QPointer turns null when a reply is deleted, which lets the tests check that every reply of
    // a chain is released.
    QList<QPointer<QNetworkReply>> m_replies;
};

LoopbackHttpServer::Response TestDownload::route(const QByteArray &path) const
{
    using Response = LoopbackHttpServer::Response;
    // Only the status and location are set; the other fields keep their defaults.
    const auto redirect = [](int status, const QByteArray &location) {
        Response response;
        response.status = status;
        response.location = location;
        return response;
    };
    // The full URL of /doc.pdf on the server's own port, so the /status/ redirects are absolute
    // while the /dir/ ones are relative.
    const QByteArray absoluteDoc = m_server->url("/doc.pdf").toEncoded();
    // endsWith also matches /dir/doc.pdf, which is where both relative /dir redirects resolve, so
    // they are answered with the document too.
    if (path.endsWith("doc.pdf"))
        return Response{200, {}, m_document, true, false};
    if (path == "/stream.pdf")
        return Response{200, {}, m_document, false, false};
    if (path == "/held/length.pdf")
        return Response{200, {}, m_document, true, true};
    if (path == "/held/stream.pdf")
        return Response{200, {}, m_document, false, true};
    if (path == "/held/missing")
        return Response{404, {}, kNotFoundBody, true, true};
    // The status comes from the path: /status/307 answers 307 with the absolute document URL.
    if (path.startsWith("/status/"))
        return redirect(path.mid(int(qstrlen("/status/"))).toInt(), absoluteDoc);
    // Two redirects in a row: 301 to /status/302, which then redirects with 302 to the document.
    if (path == "/chain")
        return redirect(301, "/status/302");
    if (path == "/dir/sibling")
        return redirect(302, "doc.pdf");
    if (path == "/dir/sub/parent")
        return redirect(302, "../doc.pdf");
    if (path == "/dir/rooted")
        return redirect(302, "/doc.pdf");
    // Counts down one hop per request: /hop/3 goes to /hop/2, then /hop/1, then /doc.pdf, so
    // /hop/N costs N redirects.
    if (path.startsWith("/hop/")) {
        const int left = path.mid(int(qstrlen("/hop/"))).toInt();
        return redirect(302, left > 1 ? QByteArray("/hop/") + QByteArray::number(left - 1)
                                      : QByteArray("/doc.pdf"));
    }
    // A redirect from http to a file: URL on disk.
    if (path == "/local")
        return redirect(302, m_localDocument.toEncoded());
    if (path == "/stalled.pdf")
        return Response{200, {}, m_document, true, false, true};
    if (path == "/large.pdf")
        return Response{200, {}, QByteArray(kLargeBody, '%'), true, false, false};
    if (path == "/large-stream.pdf")
        return Response{200, {}, QByteArray(kLargeBody, '%'), false, false, false};
    // Any other path, such as /missing, gets a 404 with kNotFoundBody.
    return Response{404, {}, kNotFoundBody, true, false};
}

// Called right after setPdfFile, before the event loop runs, so no reply of the chain has finished
// yet and each one is seen.
void TestDownload::watchReplies(PdfView &view)
{
    m_watchContext = std::make_unique<QObject>();
    m_replies.clear();
    QNetworkReply *reply = downloaderOf(view)->reply();
    QVERIFY(reply);
    connect(reply->manager(), &QNetworkAccessManager::finished, m_watchContext.get(),
            [this](QNetworkReply *finished) { m_replies.append(finished); });
}

void TestDownload::initTestCase()
{
    // Loopback only: no proxy from the environment may take the requests elsewhere.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QVERIFY(m_workDir.isValid());
    // Moving into the work directory puts kErrorBodyFile there.
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    m_document = makeDocument();

    QFile local(m_workDir.filePath(QStringLiteral("local.pdf")));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write(m_document);
    // The file URL that the /local route redirects to.
    m_localDocument = QUrl::fromLocalFile(local.fileName());

    m_server = std::make_unique<LoopbackHttpServer>(
        [this](const QByteArray &path) { return route(path); });
    QVERIFY(m_server->listen());
}

void TestDownload::init()
{
    // Removing the file before each test means a body found later was written by that test.
    QFile::remove(kErrorBodyFile);
}

void TestDownload::redirectsAreFollowed_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QList<QByteArray>>("requested");

    // requested lists the paths the server sees, in order, for one download.
    QTest::newRow("no redirect") << QByteArray("/doc.pdf") << QList<QByteArray>{"/doc.pdf"};
    for (int status : {301, 302, 303, 307, 308}) {
        const QByteArray path = "/status/" + QByteArray::number(status);
        QTest::addRow("status %d", status) << path << QList<QByteArray>{path, "/doc.pdf"};
    }
    QTest::newRow("301 then 302") << QByteArray("/chain")
                                  << QList<QByteArray>{"/chain", "/status/302", "/doc.pdf"};
    // doc.pdf from /dir/sibling resolves to /dir/doc.pdf, and ../doc.pdf from /dir/sub/parent
    // resolves there too.
    QTest::newRow("relative to the directory")
        << QByteArray("/dir/sibling") << QList<QByteArray>{"/dir/sibling", "/dir/doc.pdf"};
    QTest::newRow("relative with dot-dot")
        << QByteArray("/dir/sub/parent") << QList<QByteArray>{"/dir/sub/parent", "/dir/doc.pdf"};
    QTest::newRow("relative to the root")
        << QByteArray("/dir/rooted") << QList<QByteArray>{"/dir/rooted", "/doc.pdf"};

    // /hop/20 down to /hop/1 plus /doc.pdf is 21 requests; the twenty-one-hop row of
    // failedDownloadReportsError is refused instead.
    QList<QByteArray> twenty;
    for (int left = 20; left >= 1; --left)
        twenty.append("/hop/" + QByteArray::number(left));
    twenty.append("/doc.pdf");
    QTest::newRow("twenty redirects in a row") << QByteArray("/hop/20") << twenty;
}

void TestDownload::redirectsAreFollowed()
{
    QFETCH(QByteArray, path);
    QFETCH(QList<QByteArray>, requested);

    PdfView view;
    QSignalSpy finished(&view, &PdfView::downloadFinished);
    QSignalSpy errored(&view, &PdfView::downloadErrored);
    // The server's path log spans the whole run, so only entries after this count are compared.
    const int before = m_server->paths().size();
    view.setPdfFile(m_server->url(path), kPassword);
    watchReplies(view);

    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toByteArray(), m_document);
    QCOMPARE(finished.at(0).at(1).toByteArray(), kPassword);
    QCOMPARE(errored.size(), 0);
    QCOMPARE(m_server->paths().mid(before), requested);

    // Every reply of the chain, redirects included, is let go once it has been read.
    QCOMPARE(downloaderOf(view)->reply(), nullptr);
    // The manager finishes one reply per request, redirects included, so both counts match.
    QCOMPARE(m_replies.size(), requested.size());
    // QTRY_VERIFY, because a reply is deleted only once the event loop runs again.
    for (const QPointer<QNetworkReply> &reply : qAsConst(m_replies))
        QTRY_VERIFY(reply.isNull());
}

void TestDownload::progressReportsTotal_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("totalKnown");

    QTest::newRow("with Content-Length") << QByteArray("/held/length.pdf") << true;
    QTest::newRow("without Content-Length") << QByteArray("/held/stream.pdf") << false;
}

void TestDownload::progressReportsTotal()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, totalKnown);

    PdfView view;
    QSignalSpy progress(&view, &PdfView::downloadProgress);
    QSignalSpy finished(&view, &PdfView::downloadFinished);
    view.setPdfFile(m_server->url(path), kPassword);

    // Half the body is out; the rest waits, so this is a report from mid-download.
    QTRY_VERIFY(!progress.isEmpty());
    // -1 is the total QNetworkReply reports when no Content-Length was sent.
    const qlonglong expectedTotal = totalKnown ? m_document.size() : -1;
    QCOMPARE(progress.first().at(1).toLongLong(), expectedTotal);
    QVERIFY(progress.first().at(0).toLongLong() < m_document.size());
    QCOMPARE(finished.size(), 0);

    // Lets the held server send the rest of the body.
    m_server->release();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toByteArray(), m_document);
    // The last report covers the whole document.
    QCOMPARE(progress.last().at(0).toLongLong(), qlonglong(m_document.size()));
}

void TestDownload::failedDownloadReportsError_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<bool>("bodyKept");
    // Requests that reach the server.
    QTest::addColumn<int>("requests");

    // error is the QNetworkReply error number named in errorText; requests counts what reached the
    // server: 0 when refused, 21 for the hop chain whose last redirect is not followed, and 1 for
    // the redirect to a file.
    QTest::newRow("404 with a body") << QByteArray("/missing") << false << 203
                                     << QStringLiteral("Error:ContentNotFoundError") << true << 1;
    QTest::newRow("connection refused")
        << QByteArray("/doc.pdf") << true << 1 << QStringLiteral("Error:ConnectionRefusedError")
        << false << 0;
    QTest::newRow("twenty-one redirects in a row")
        << QByteArray("/hop/21") << false << 10 << QStringLiteral("Error:TooManyRedirectsError")
        << false << 21;
    QTest::newRow("redirect to a local file")
        << QByteArray("/local") << false << 301 << QStringLiteral("Error:ProtocolUnknownError")
        << false << 1;
}

void TestDownload::failedDownloadReportsError()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, closedPort);
    QFETCH(int, error);
    QFETCH(QString, errorText);
    QFETCH(bool, bodyKept);
    QFETCH(int, requests);

    QUrl url = m_server->url(path);
    if (closedPort) {
        // Listening picks a free port; the server is destroyed at the end of this block, so
        // nothing listens there when the download connects.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url.setPort(closed.serverPort());
    }

    PdfView view;
    // What the embedding form does with the error.
    connect(&view, &PdfView::downloadErrored, &view, &PdfView::showNetworkError);
    QSignalSpy finished(&view, &PdfView::downloadFinished);
    QSignalSpy errored(&view, &PdfView::downloadErrored);
    const int before = m_server->paths().size();
    view.setPdfFile(url, kPassword);
    watchReplies(view);

    QTRY_COMPARE(errored.size(), 1);
    QCOMPARE(errored.at(0).at(0).toInt(), error);
    // Checked on the graphics view after the showNetworkError connection above has run.
    QCOMPARE(view.graphicsView()->errorCode, error);
    QCOMPARE(view.graphicsView()->errorText, errorText);
    QTRY_COMPARE(downloaderOf(view)->reply(), nullptr);
    for (const QPointer<QNetworkReply> &reply : qAsConst(m_replies))
        QTRY_VERIFY(reply.isNull());
    QCOMPARE(finished.size(), 0);
    // The path count shows whether any redirect target was fetched.
    QCOMPARE(m_server->paths().size() - before, requests);
    if (bodyKept)
        QCOMPARE(readErrorBody(), kNotFoundBody);
    else
        QVERIFY(readErrorBody().isEmpty());
}

void TestDownload::stalledOrOversizedDownloadIsRefused_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorText");

    // Each error number is the QNetworkReply error named beside it; both oversized rows fail the
    // same way, whether or not the length was announced.
    QTest::newRow("stalled half way")
        << QByteArray("/stalled.pdf") << 4 << QStringLiteral("Error:TimeoutError");
    QTest::newRow("announced length over the limit")
        << QByteArray("/large.pdf") << 299 << QStringLiteral("Error:UnknownContentError");
    QTest::newRow("streamed body over the limit")
        << QByteArray("/large-stream.pdf") << 299 << QStringLiteral("Error:UnknownContentError");
}

// A server that stopped sending held the download forever, and one that kept sending filled
// the host's memory.
void TestDownload::stalledOrOversizedDownloadIsRefused()
{
    QFETCH(QByteArray, path);
    QFETCH(int, error);
    QFETCH(QString, errorText);

    PdfView view;
    connect(&view, &PdfView::downloadErrored, &view, &PdfView::showNetworkError);
    // A 300 ms stall limit keeps the stalled row well within QTRY_COMPARE's default wait;
    // kSmallLimit is far below kLargeBody.
    downloaderOf(view)->stallTimeoutMs = 300;
    downloaderOf(view)->maxBytes = kSmallLimit;
    QSignalSpy finished(&view, &PdfView::downloadFinished);
    QSignalSpy errored(&view, &PdfView::downloadErrored);
    view.setPdfFile(m_server->url(path), kPassword);
    // Taken before the event loop runs, while the downloader still holds the reply.
    QPointer<QNetworkReply> reply = downloaderOf(view)->reply();

    QTRY_COMPARE(errored.size(), 1);
    QCOMPARE(errored.at(0).at(0).toInt(), error);
    QCOMPARE(view.graphicsView()->errorText, errorText);
    QCOMPARE(downloaderOf(view)->reply(), nullptr);
    QTRY_VERIFY(reply.isNull());
    m_server->release();
    QCOMPARE(finished.size(), 0);
    QVERIFY(readErrorBody().isEmpty());

    // The view downloads normally afterwards.
    view.setPdfFile(m_server->url("/doc.pdf"), kPassword);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toByteArray(), m_document);
    QCOMPARE(errored.size(), 1);
}

void TestDownload::validDownloadAfterFailedOneClearsError()
{
    PdfView view;
    connect(&view, &PdfView::downloadErrored, &view, &PdfView::showNetworkError);
    // Hands the downloaded bytes to the view to load, so loadFinished follows a good download.
    connect(&view, &PdfView::downloadFinished, &view,
            [&view](const QByteArray &bytes, const QByteArray &password) {
                view.setPdfFile(bytes, password);
            });
    QSignalSpy errored(&view, &PdfView::downloadErrored);
    QSignalSpy loaded(&view, &PdfView::loadFinished);

    view.setPdfFile(m_server->url("/missing"), kPassword);
    QTRY_COMPARE(errored.size(), 1);
    // Waited for rather than compared once, since the body may reach the file after the error
    // signal.
    QTRY_COMPARE(readErrorBody(), kNotFoundBody);
    QCOMPARE(view.graphicsView()->errorText, QStringLiteral("Error:ContentNotFoundError"));

    // Removed so that the check at the end shows whether the good download wrote it again.
    QFile::remove(kErrorBodyFile);
    view.setPdfFile(m_server->url("/doc.pdf"), kPassword);
    QTRY_COMPARE(loaded.size(), 1);
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
    QCOMPARE(errored.size(), 1);
    // A successful load leaves no error code or text from the failed one.
    QCOMPARE(view.graphicsView()->errorCode, 0);
    QVERIFY(view.graphicsView()->errorText.isEmpty());
    QVERIFY(!QFile::exists(kErrorBodyFile));
}

void TestDownload::supersededDownloadIsIgnored_data()
{
    QTest::addColumn<QByteArray>("firstPath");

    // Both paths are held by the server, so the first download is still open when the second
    // starts.
    QTest::newRow("superseded download succeeds") << QByteArray("/held/length.pdf");
    QTest::newRow("superseded download fails") << QByteArray("/held/missing");
}

void TestDownload::supersededDownloadIsIgnored()
{
    QFETCH(QByteArray, firstPath);

    PdfView view;
    QSignalSpy progress(&view, &PdfView::downloadProgress);
    QSignalSpy finished(&view, &PdfView::downloadFinished);
    QSignalSpy errored(&view, &PdfView::downloadErrored);
    // A password other than kPassword, so the finished signal shows which download it came from.
    view.setPdfFile(m_server->url(firstPath), "first");
    const QPointer<QNetworkReply> first = downloaderOf(view)->reply();
    // The first download has sent part of its body before it is superseded.
    QTRY_VERIFY(!progress.isEmpty());

    view.setPdfFile(m_server->url("/doc.pdf"), kPassword);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(1).toByteArray(), kPassword);

    // The first download ends after the second one has been read.
    QVERIFY(first);
    // Once released, the first download ends; it must add neither a finished nor an error signal,
    // and no error body file even when it was the 404.
    m_server->release();
    QTRY_VERIFY(first.isNull());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(errored.size(), 0);
    QVERIFY(!QFile::exists(kErrorBodyFile));
}

void TestDownload::httpsToHttpRedirectIsRefusedWithoutFetch()
{
    // No https server can run here, so the https reply that answers with a redirect to a plain
    // address is canned; the redirect decision itself runs as in a real download.
    PdfView view;
    QSignalSpy finished(&view, &PdfView::downloadFinished);
    QSignalSpy errored(&view, &PdfView::downloadErrored);
    DocumentDownloader *downloader = downloaderOf(view);
    QUrl secure = m_server->url("/secure.pdf");
    secure.setScheme(QStringLiteral("https"));
    QPointer<QNetworkReply> canned = new CannedRedirectReply(secure, m_server->url("/doc.pdf"));
    // Hands the canned reply to the downloader as if it were the reply of its own download.
    downloader->read(canned);
    const int before = m_server->paths().size();

    // Emitted directly, so the checks below run without waiting for the event loop.
    Q_EMIT canned->finished();

    QCOMPARE(errored.size(), 1);
    // The redirect from https to plain http is refused with InsecureRedirectError.
    QCOMPARE(errored.at(0).at(0).toInt(), int(QNetworkReply::InsecureRedirectError));
    // No request was issued for the plain address.
    QCOMPARE(downloader->reply(), nullptr);
    // QTRY_VERIFY, because the reply is deleted later from the event loop.
    QTRY_VERIFY(canned.isNull());
    QCOMPARE(m_server->paths().size(), before);
    QCOMPARE(finished.size(), 0);
}

void TestDownload::destroyingViewDuringDownloadReleasesReply()
{
    // On the heap, so it can be deleted while a download is under way.
    auto *view = new PdfView;
    QSignalSpy progress(view, &PdfView::downloadProgress);
    view->setPdfFile(m_server->url("/held/length.pdf"), kPassword);
    const QPointer<QNetworkReply> reply = downloaderOf(*view)->reply();
    // Waiting for progress ensures the download is mid-body when the view goes.
    QTRY_VERIFY(!progress.isEmpty());

    delete view;
    // Deleting the view must also release its reply.
    QTRY_VERIFY(reply.isNull());
    // Lets the held server finish its response now that no client waits for it.
    m_server->release();
}

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
