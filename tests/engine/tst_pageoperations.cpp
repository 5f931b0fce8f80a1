// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageoperations.h"
#include "pdfdocument.h"
#include "pdfdocument_p.h"
#include "renderworker.h"
#include "testpdf.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

constexpr int kWorkerTimeoutMs = 30000;

// Page 0 lies a word over many page-sized boxes: cheap to record and to query, slow to
// rasterise. Page 1 holds the word alone.
constexpr int kSlowBoxes = 1500;
// Calls answered while the render runs. A few slip in before the worker takes the document; were
// it held for the whole render, the rest would wait for its end.
constexpr int kCallsDuringRender = 200;
const QRectF kPage(0, 0, 612, 792);
const QByteArray kLine = "Go Hover";
const QByteArray kWord = "Hover";
// Courier 12 at (72, 700): glyph n spans 72 + 7.2 n .. 72 + 7.2 (n + 1).
const QPointF kOnWord(72 + 5.5 * 7.2, 703);    // engine page space, on the "v"
const QPointF kOnWordEnd(72 + 7.5 * 7.2, 703); // on the last letter
constexpr int kSlowPage = 0;
constexpr int kPlainPage = 1;
// The document keeps the text of this many pages.
constexpr int kTextPagesKept = 8;

TestPdf::Text line()
{
    TestPdf::Text text;
    text.x = 72;
    text.y = 700;
    text.text = kLine;
    return text;
}

QByteArray slowDocument()
{
    TestPdf pdf;
    const TestPdf::Text word = line();
    TestPdf::Page &slow = pdf.addPage(kPage.width(), kPage.height());
    for (int i = 0; i < kSlowBoxes; ++i) {
        TestPdf::Box box;
        box.rect = kPage.adjusted(i % 7, i % 5, 0, 0);
        box.color = QColor::fromHsv(i * 7 % 360, 64, 255);
        slow.boxes.append(box);
    }
    slow.texts = {word};
    pdf.addPage(kPage.width(), kPage.height()).texts = {word};
    return pdf.toBytes();
}

QByteArray linePages(int count)
{
    TestPdf pdf;
    for (int i = 0; i < count; ++i)
        pdf.addPage(kPage.width(), kPage.height()).texts = {line()};
    return pdf.toBytes();
}

} // namespace

class TestPageOperations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void queryDoesNotWaitForARender_data();
    void queryDoesNotWaitForARender();
    void queriesAndSearchShareTheTextCache();
    void firstRenderDrawnStraightMatchesRecordedOnes_data();
    void firstRenderDrawnStraightMatchesRecordedOnes();
};

void TestPageOperations::queryDoesNotWaitForARender_data()
{
    QTest::addColumn<bool>("otherDocument");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("firstRender");

    QTest::newRow("word on the page being rendered") << false << "word" << false;
    QTest::newRow("selection on the page being rendered") << false << "selection" << false;
    QTest::newRow("text of the page being rendered") << false << "text" << false;
    QTest::newRow("word on the page drawn for the first time") << false << "word" << true;
    QTest::newRow("selection on the page drawn for the first time") << false << "selection" << true;
    QTest::newRow("word in another document") << true << "word" << false;
    QTest::newRow("text of another document") << true << "text" << false;
    QTest::newRow("render of another document") << true << "render" << false;
}

// The worker holds the document only while it records the page; rasterising runs with no lock,
// and a page's first render draws straight from a second opening of the document, so a query
// on the page it draws, or any call on another document, answers meanwhile.
void TestPageOperations::queryDoesNotWaitForARender()
{
    QFETCH(bool, otherDocument);
    QFETCH(QString, operation);
    QFETCH(bool, firstRender);

    const QByteArray bytes = slowDocument();
    PdfDocument document(bytes, QByteArray());
    PdfDocument other(bytes, QByteArray());
    QCOMPARE(document.pageCount(), 2);
    document.setDisplayPages({kSlowPage});
    // Drawn once, so the worker's render, the page's second, records it: a query may wait for a
    // recording, never for a rasterisation.
    if (!firstRender) {
        QVERIFY(!document.pageOperations()
                     ->renderPageImage(kSlowPage, QRectF(0, 0, 1, 1), 1.0, Qt::white)
                     .isNull());
    }

    // The worker answers in order: the answer before the render marks the render's start.
    RenderWorker *worker = PdfDocumentPrivate::get(&document)->worker;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    connect(
        worker, &RenderWorker::pageTestHasTextFinished, worker, [&] { started = true; },
        Qt::DirectConnection);
    connect(
        worker, &RenderWorker::pageRendered, worker, [&] { finished = true; },
        Qt::DirectConnection);
    document.requestPageHasText(kPlainPage);
    document.requestPage(kSlowPage, 1.0, kPage, kPage);
    const QDeadlineTimer deadline(kWorkerTimeoutMs);
    while (!started && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    QVERIFY(started);
    // Until the render's answer, which the worker gives once its image is drawn.

    PageOperations *operations = (otherDocument ? other : document).pageOperations();
    const int page = otherDocument ? kPlainPage : kSlowPage;
    int answered = 0;
    while (!finished) {
        QString text;
        if (operation == QLatin1String("word")) {
            QVERIFY(!operations->selectPageWord(page, kOnWord, &text).isNull());
            QCOMPARE(text, QString::fromLatin1(kWord));
        } else if (operation == QLatin1String("selection")) {
            QCOMPARE(operations->selectionRects(page, kOnWord, kOnWordEnd, 0, &text).size(), 1);
            QCOMPARE(text, QStringLiteral("ver"));
        } else if (operation == QLatin1String("text")) {
            QCOMPARE(operations->pageText(page), QString::fromLatin1(kLine));
        } else {
            QVERIFY(!operations->renderPageImage(kPlainPage, QRectF(0, 0, 50, 50), 1.0, Qt::white)
                         .isNull());
        }
        ++answered;
    }
    QVERIFY2(answered >= kCallsDuringRender,
             qPrintable(QStringLiteral("%1 calls answered during the render").arg(answered)));
}

// Every text operation reads its page's text layer from one cache, and a search fills it as it
// goes, so the page a hit jumps to answers the pointer at once.
void TestPageOperations::queriesAndSearchShareTheTextCache()
{
    constexpr int kCount = kTextPagesKept + 3;
    PdfDocument document(linePages(kCount), QByteArray());
    PageOperations *operations = document.pageOperations();
    QVERIFY(operations->cachedTextPages().isEmpty());

    QVector<int> expected;
    for (int page = 0; page < kCount; ++page) {
        QCOMPARE(operations->findText(page, QStringLiteral("hover")).size(), 1);
        expected.prepend(page);
    }
    expected.resize(kTextPagesKept);
    QCOMPARE(operations->cachedTextPages(), expected);

    // A hit on a cached page moves it to the front; a page rendered or rotated only does not
    // get its text extracted.
    const int hitPage = expected.last();
    QString text;
    QVERIFY(!operations->selectPageWord(hitPage, kOnWord, &text).isNull());
    QCOMPARE(text, QString::fromLatin1(kWord));
    QVERIFY(!operations->renderWholePage(0, 0.5).isNull());
    QCOMPARE(operations->pageRotation(1), 0);
    expected.removeLast();
    expected.prepend(hitPage);
    QCOMPARE(operations->cachedTextPages(), expected);

    // Each kind of query on a page not cached brings it in.
    bool isUnderWebLink = false;
    QVERIFY(operations->pageUnderText(0, kOnWord, &isUnderWebLink, &text));
    QCOMPARE(operations->cachedTextPages().constFirst(), 0);
    QCOMPARE(operations->selectionRects(1, kOnWord, kOnWordEnd, 0, &text).size(), 1);
    QCOMPARE(operations->cachedTextPages().constFirst(), 1);
    QCOMPARE(operations->pageText(2), QString::fromLatin1(kLine));
    QCOMPARE(operations->cachedTextPages().constFirst(), 2);
    QVERIFY(!operations->searchTargetRect(0, 3, 5).isNull());
    QCOMPARE(operations->cachedTextPages().constFirst(), 0);
    QCOMPARE(operations->cachedTextPages().size(), kTextPagesKept);
}

void TestPageOperations::firstRenderDrawnStraightMatchesRecordedOnes_data()
{
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QRectF>("region");
    QTest::addColumn<double>("scale");

    QTest::newRow("whole page") << 0 << QRectF(0, 0, 612, 792) << 1.0;
    QTest::newRow("part at a deep zoom") << 0 << QRectF(301.5, 1207.25, 799, 601) << 3.7;
    QTest::newRow("rotated a quarter") << 90 << QRectF(10, 20, 700, 500) << 1.3;
}

// A page's first render draws it straight; the next ones replay its recording. Both must give
// the same pixels, whichever a page happens to get.
void TestPageOperations::firstRenderDrawnStraightMatchesRecordedOnes()
{
    QFETCH(int, rotate);
    QFETCH(QRectF, region);
    QFETCH(double, scale);

    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(kPage.width(), kPage.height());
    page.rotate = rotate;
    for (int i = 0; i < 30; ++i) {
        page.texts.append({40.0 + i, 760.0 - i * 24.5, QByteArray(kLine)});
        page.boxes.append({QRectF(200.3 + i, 30 + i * 24.7, 300.7, 11.3),
                           QColor::fromHsv(i * 11 % 360, 180, 230)});
    }
    PdfDocument document(pdf.toBytes(), QByteArray());
    PageOperations *operations = document.pageOperations();
    const QImage first = operations->renderPageImage(0, region, scale, Qt::white);
    const QImage second = operations->renderPageImage(0, region, scale, Qt::white);
    QVERIFY(!first.isNull());
    QCOMPARE(second, first);
}

QTEST_MAIN(TestPageOperations)
#include "tst_pageoperations.moc"
