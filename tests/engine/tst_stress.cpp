// SPDX-License-Identifier: AGPL-3.0-or-later
// Several documents at once, each rendering and searching on its worker while the GUI thread asks
// synchronous questions, with documents destroyed in the middle of their work.
#include "pdfdocument.h"
#include "pdfsearchlistmodel.h"
#include "testpdf.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr int kPages = 12;
constexpr int kDocuments = 3;
constexpr int kRounds = 4;

QByteArray busyDocument()
{
    TestPdf pdf;
    for (int p = 0; p < kPages; ++p) {
        TestPdf::Page &page = pdf.addPage(612, 792);
        for (int line = 0; line < 40; ++line) {
            page.texts.append({40, 750.0 - line * 18,
                               "line " + QByteArray::number(line) + " of page " +
                                   QByteArray::number(p + 1) + " stress needle text",
                               10});
        }
        for (int b = 0; b < 20; ++b)
            page.boxes.append({QRectF(20 + b * 25, 20, 20, 20), QColor(Qt::darkGreen)});
    }
    return pdf.toBytes();
}

QList<int> allPages()
{
    QList<int> pages;
    for (int p = 0; p < kPages; ++p)
        pages.append(p);
    return pages;
}

// Queues a burst of everything a document's worker does.
void flood(PdfDocument *document, QRandomGenerator &random)
{
    document->setDisplayPages(allPages());
    for (int p = 0; p < kPages; ++p) {
        document->requestThumbnailImage(p);
        const double scale = 0.5 + random.bounded(30) / 10.0;
        const QRectF region(0, 0, 612 * scale, 300 * scale);
        document->requestPage(p, scale, region, QRectF(0, 0, 612, 300));
        document->requestPageHasText(p);
        document->requestPageRotation(p);
        document->requestPageUnderText(p, QPointF(60, 750));
        document->requestJumpSearchTarget(p, 3, 4);
    }
    document->requestSearch(QStringLiteral("needle"));
    document->requestDrawWaterTextImage(QStringLiteral("stress"));
    document->requestDrawSearchResultImage(QStringLiteral("hit"));
}

// The synchronous questions the page items ask on the GUI thread.
void askSynchronously(PdfDocument *document, QRandomGenerator &random)
{
    const int page = random.bounded(kPages);
    QString text, word, link;
    bool isLink = false;
    document->selectionRects(page, QPointF(45, 752), QPointF(200, 700), &text);
    document->selectPageWord(page, QPointF(60, 752), &word);
    document->pageUnderText(page, QPointF(60, 752), &isLink, &link);
    document->pageRotation(page);
    QVERIFY(!text.isEmpty());
    QCOMPARE(word, QStringLiteral("line"));
}

} // namespace

class TestStress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void documentsBusyAtOnce();
};

void TestStress::initTestCase()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(message));
    });
}

void TestStress::documentsBusyAtOnce()
{
    const QByteArray bytes = busyDocument();
    QRandomGenerator random(42);
    std::vector<std::unique_ptr<PdfDocument>> documents;
    for (int i = 0; i < kDocuments; ++i)
        documents.emplace_back(new PdfDocument(bytes, QByteArray()));

    for (int round = 0; round < kRounds; ++round) {
        for (auto &document : documents)
            flood(document.get(), random);
        for (int i = 0; i < 10; ++i) {
            for (auto &document : documents)
                askSynchronously(document.get(), random);
            QCoreApplication::processEvents();
        }
        // Destroy one document in the middle of its work and open a new one in its place.
        documents[round % kDocuments].reset(new PdfDocument(bytes, QByteArray()));
    }

    // The survivors finish their searches: 40 hits per page, page by page.
    for (auto &document : documents) {
        QSignalSpy rendered(document.get(), &PdfDocument::pageRendered);
        flood(document.get(), random);
        QTRY_COMPARE_WITH_TIMEOUT(document->searchListModel()->rowCount(), 40 * kPages, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!rendered.isEmpty(), 60000);
    }
}

QTEST_MAIN(TestStress)
#include "tst_stress.moc"
