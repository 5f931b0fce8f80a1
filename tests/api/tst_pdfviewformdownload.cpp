// SPDX-License-Identifier: AGPL-3.0-or-later
#include "loopbackhttpserver.h"
#include "pdfviewform.h"
#include "testdata.h"
#include "testpdf.h"

#include <QAbstractItemView>
#include <QDir>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QPointer>
#include <QProgressBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Collects every message while alive, still passing each one on.
class MessageLog
{
public:
    // Clears what an earlier MessageLog gathered, because the lists are static and shared by every
    // instance. It then puts handle in front of whichever handler was installed and keeps that one
    // for forwarding.
    MessageLog()
    {
        s_lines.clear();
        s_debugLines.clear();
        s_previous = qInstallMessageHandler(&MessageLog::handle);
    }
    // Puts back the handler found at construction. The lists keep their contents until the next
    // MessageLog clears them.
    ~MessageLog() { qInstallMessageHandler(s_previous); }
    // Each call returns a copy taken at that moment, so a QTRY loop that calls lines() again sees
    // messages logged since its last try.
    QStringList lines() const { return s_lines; }
    QStringList debugLines() const { return s_debugLines; }

private:
    // Records the text of every message, debug ones also in their own list. It then hands the
    // message to the previous handler so the usual test output still shows it.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        s_lines.append(text);
        if (type == QtDebugMsg)
            s_debugLines.append(text);
        if (s_previous)
            s_previous(type, context, text);
    }

    // Static because a Qt message handler is a plain function pointer with no object to reach.
    static inline QStringList s_lines;
    static inline QStringList s_debugLines;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

// Runs PdfViewForm against a local HTTP server, covering the progress bar during a download,
// passwords on downloaded files, failed downloads, and which debug lines the logging rules let
// through.
class TestPdfViewFormDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void progressBarFollowsDownload_data();
    void progressBarFollowsDownload();
    void downloadOpensWithPassword_data();
    void downloadOpensWithPassword();
    void failedDownloadHidesProgressBar_data();
    void failedDownloadHidesProgressBar();
    void debugLinesFollowLoggingRules_data();
    void debugLinesFollowLoggingRules();

private:
    // Made the current directory in initTestCase and removed with the test object.
    QTemporaryDir m_workDir;
    // Bytes of a one-page PDF, built once; its size is the byte count the download tests expect.
    QByteArray m_plain;
    // Listens from initTestCase on for the whole run; each test builds its URLs from it.
    LoopbackHttpServer m_server;
};

void TestPdfViewFormDownload::initTestCase()
{
    // The download lines are read below; a host sees them only when it asks.
    QLoggingCategory::setFilterRules(QStringLiteral("pdfview.*.debug=true"));
    // Loopback only: no proxy from the environment may take the requests elsewhere.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // A failed download leaves its body in the working directory.
    QVERIFY(m_workDir.isValid());
    QVERIFY(QDir::setCurrent(m_workDir.path()));

    // The word "Downloaded" on this page is what debugLinesFollowLoggingRules searches for.
    TestPdf pdf;
    pdf.addPage().texts.append({72, 700, "Downloaded page"});
    m_plain = pdf.toBytes();
    // The two /held/ routes are the ones progressBarFollowsDownload expects to stop partway until
    // release(). Their fourth field is true for the row that expects the full size as maximum and
    // false for the row that expects 0.
    m_server.serve("/plain.pdf", {200, {}, m_plain, true, false});
    m_server.serve("/locked.pdf",
                   {200, {}, testDataBytes(QStringLiteral("encrypted.pdf")), true, false});
    m_server.serve("/held/length.pdf", {200, {}, m_plain, true, true});
    m_server.serve("/held/stream.pdf", {200, {}, m_plain, false, true});
    // Listening starts only after every route is registered.
    QVERIFY(m_server.listen());
}

void TestPdfViewFormDownload::progressBarFollowsDownload_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("maximum");

    // With the total announced, the bar's maximum is the body size in bytes.
    QTest::newRow("with Content-Length") << QByteArray("/held/length.pdf") << m_plain.size();
    // An unknown total makes the bar a busy indicator.
    QTest::newRow("without Content-Length") << QByteArray("/held/stream.pdf") << 0;
}

void TestPdfViewFormDownload::progressBarFollowsDownload()
{
    QFETCH(QByteArray, path);
    QFETCH(int, maximum);

    PdfViewForm form;
    auto *bar = form.findChild<QProgressBar *>();
    QVERIFY(bar);
    QSignalSpy loaded(&form, &PdfViewForm::loadFinished);
    // The bar must be visible right after the call, before any byte has arrived.
    form.setPdfFile(m_server.url(path), QByteArray());
    QVERIFY(!bar->isHidden());

    // Half the body is out; the rest waits for release().
    QTRY_VERIFY(bar->value() > 0);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), maximum);
    // Staying below the full size shows that the bar reports a partial count rather than jumping
    // straight to done.
    QVERIFY(bar->value() < m_plain.size());
    QVERIFY(!bar->isHidden());

    // Releases the held remainder; loadFinished(true) must follow, and only then is the bar
    // hidden.
    m_server.release();
    QTRY_COMPARE(loaded.size(), 1);
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
    QVERIFY(bar->isHidden());
}

void TestPdfViewFormDownload::downloadOpensWithPassword_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("success");

    // Read from the same file the server sends for /locked.pdf, so the expected size matches it.
    const int encryptedSize = testDataBytes(QStringLiteral("encrypted.pdf")).size();
    QTest::newRow("plain, no password")
        << QByteArray("/plain.pdf") << QByteArray() << m_plain.size() << true;
    QTest::newRow("encrypted, right password")
        << QByteArray("/locked.pdf") << QByteArray("secret") << encryptedSize << true;
    // A wrong password still downloads the whole file, so the logged size is the same; only
    // loadFinished's argument differs.
    QTest::newRow("encrypted, wrong password")
        << QByteArray("/locked.pdf") << QByteArray("not-the-password") << encryptedSize << false;
}

void TestPdfViewFormDownload::downloadOpensWithPassword()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, password);
    QFETCH(int, size);
    QFETCH(bool, success);

    PdfViewForm form;
    QSignalSpy loaded(&form, &PdfViewForm::loadFinished);
    // Created before setPdfFile so that every message of the download is caught.
    MessageLog log;
    form.setPdfFile(m_server.url(path), password);
    QTRY_COMPARE(loaded.size(), 1);
    QCOMPARE(loaded.at(0).at(0).toBool(), success);
    QVERIFY(form.findChild<QProgressBar *>()->isHidden());

    // The finish line gives the byte count and then "<hidden>"; the loop below checks that the
    // password text appears in no message.
    QVERIFY(log.lines().contains(QStringLiteral("PdfView downloadFinished %1 <hidden>").arg(size)));
    // Skipped for the plain row, whose empty password would be contained in every line.
    if (!password.isEmpty()) {
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(QString::fromUtf8(password)), qPrintable(line));
    }
}

void TestPdfViewFormDownload::failedDownloadHidesProgressBar_data()
{
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<int>("error");

    // Each row expects its own number at the end of the error line: 203 for a path the server does
    // not serve, 1 for a refused connection.
    QTest::newRow("404") << false << 203;
    QTest::newRow("connection refused") << true << 1;
}

void TestPdfViewFormDownload::failedDownloadHidesProgressBar()
{
    QFETCH(bool, closedPort);
    QFETCH(int, error);

    QUrl url = m_server.url("/missing.pdf");
    if (closedPort) {
        // Listens only to get a free local port. It is destroyed at the end of this block, so
        // nothing answers on that port when the request goes out.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url.setPort(closed.serverPort());
    }
    PdfViewForm form;
    auto *bar = form.findChild<QProgressBar *>();
    QSignalSpy loaded(&form, &PdfViewForm::loadFinished);
    MessageLog log;
    form.setPdfFile(url, QByteArray());

    const QString line = QStringLiteral("PdfView downloadErrored %1").arg(error);
    // The failure arrives asynchronously, hence the retry; by then the bar must already be hidden.
    QTRY_VERIFY(log.lines().contains(line));
    QVERIFY(bar->isHidden());
    // A failed download opens nothing.
    QCOMPARE(loaded.size(), 0);
}

void TestPdfViewFormDownload::debugLinesFollowLoggingRules_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QStringList>("expected");

    // With empty rules the default category settings apply, and no debug line at all is expected.
    QTest::newRow("default rules: silent") << QString() << QStringList();
    QTest::newRow("pdfview debug on")
        << QStringLiteral("pdfview.*.debug=true")
        << QStringList{QStringLiteral("PdfDocumentPrivate logicalDotsPerInch"),
                       QStringLiteral("PdfViewForm loadFinished"), QStringLiteral("calcZoomScale"),
                       QStringLiteral("finished"), QStringLiteral("PdfView downloadErrored 203")};
}

void TestPdfViewFormDownload::debugLinesFollowLoggingRules()
{
    QFETCH(QString, rules);
    QFETCH(QStringList, expected);

    // Rules are process-wide; the guard puts back the initTestCase rules even when a check returns
    // early.
    QLoggingCategory::setFilterRules(rules);
    const auto restore = qScopeGuard(
        [] { QLoggingCategory::setFilterRules(QStringLiteral("pdfview.*.debug=true")); });

    PdfViewForm form;
    form.resize(600, 800);
    form.show();
    // Showing the form gives the zoom code a size and a screen to work from, and the expected
    // lines include its output.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QSignalSpy loaded(&form, &PdfViewForm::loadFinished);
    MessageLog log;
    // Opening from bytes is expected to finish before setPdfFile returns, hence the check without
    // a retry.
    form.setPdfFile(m_plain, QByteArray());
    QCOMPARE(loaded.size(), 1);
    form.zoomIn();
    form.zoomOut();
    QVERIFY(form.searchKey(QStringLiteral("Downloaded")));
    auto *results = form.findChild<QAbstractItemView *>(QStringLiteral("lvwSearchResult"));
    QVERIFY(results && results->model());
    QTRY_COMPARE(results->model()->rowCount(), 1);
    // The bar of a form that never opened a document stays up until its download ends.
    PdfViewForm downloading;
    // Its error supplies the last expected line, "PdfView downloadErrored 203".
    downloading.setPdfFile(m_server.url("/missing.pdf"), QByteArray());
    QTRY_VERIFY(downloading.findChild<QProgressBar *>()->isHidden());

    // Debug lines only: the platform plugin's own warnings are not ours.
    const QStringList debugLines = log.debugLines();
    // Matched by prefix, because the lines carry values after their fixed start.
    for (const QString &start : expected) {
        const bool seen = std::any_of(debugLines.begin(), debugLines.end(),
                                      [&](const QString &line) { return line.startsWith(start); });
        QVERIFY2(seen, qPrintable(start));
    }
    if (expected.isEmpty())
        QVERIFY2(debugLines.isEmpty(), qPrintable(debugLines.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestPdfViewFormDownload)
#include "tst_pdfviewformdownload.moc"
