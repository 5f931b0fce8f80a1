// SPDX-License-Identifier: AGPL-3.0-or-later
#include "busyworker.h"
#include "enginelock.h"
#include "pageoperations.h"
#include "pdfdocument.h"
#include "pdfdocument_p.h"
#include "renderworker.h"
#include "testpdf.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Generous limit for every wait on the render worker, so that slow runs do not fail spuriously.
constexpr int kWorkerTimeoutMs = 30000;
// Largest difference per colour channel between two renders of the same pixels; covers
// anti-aliasing at the edges of ink.
constexpr int kAntiAliasTolerance = 16;

// Page 0 of the sample: a red box and a linked word at known places.
const QRectF kBoxShown(60, 105, 60, 10); // displayed page coordinates
// Pure red, so a pixel inside the box must match exactly with no tolerance.
const QColor kBoxColor(255, 0, 0);
// A point with no ink: it is white in a page image and transparent in a thumbnail.
const QPointF kNoInk(300, 600);
const QByteArray kLink = "https://example.com/";
// Courier 12: glyph n of a text drawn at x spans x + 7.2 n .. x + 7.2 (n + 1).
constexpr double kCharWidth = 7.2;
constexpr double kTextLeft = 72;
constexpr double kTextBaseline = 650;
// x = 72 + 7.5 * 7.2 = 126, the middle of glyph 7 of "Hello LINK" (122.4..129.6). y = 653 lies
// inside the link rectangle, which spans 645..662.
const QPointF kOnLinkedWord(kTextLeft + 7.5 * kCharWidth, kTextBaseline + 3); // engine page space

// Also the index of the one page whose size differs from the rest.
constexpr int kLargePage = 4;
// `kSamplePages` doubles as the first page number past the end.
constexpr int kSamplePages = 5;

// Adds a 612 x 792 page with the red box and returns it so the caller can add text or links.
TestPdf::Page &letterPage(TestPdf &pdf)
{
    TestPdf::Page &page = pdf.addPage(612, 792);
    TestPdf::Box box;
    // PDF y grows upwards: displayed bottom 115 becomes PDF y 792 - 115 = 677.
    box.rect =
        QRectF(kBoxShown.x(), 792 - kBoxShown.bottom(), kBoxShown.width(), kBoxShown.height());
    box.color = kBoxColor;
    page.boxes = {box};
    return page;
}

// Pages 0-3 are 612 x 792 with the red box; page 4 is 4000 x 2000.
QByteArray sampleDocument()
{
    TestPdf pdf;
    TestPdf::Page &first = letterPage(pdf);
    TestPdf::Text hello;
    hello.x = kTextLeft;
    hello.y = kTextBaseline;
    hello.text = "Hello LINK";
    // Ink inside the region the region test cuts out, for edges to compare.
    TestPdf::Text region;
    // At PDF y 670, i.e. 122 displayed points from the top and x 150, this text lies inside the
    // page-point region (50, 100)..(200, 125) that `regionMatchesWholePageRender` cuts out.
    region.x = 150;
    region.y = 792 - 122;
    region.text = "Region";
    first.texts = {hello, region};
    TestPdf::Link link;
    // Starts at glyph 6 (x 115.2) and covers four glyphs (28.8 points), so it spans exactly
    // "LINK".
    link.rect = QRectF(kTextLeft + 6 * kCharWidth, kTextBaseline - 5, 4 * kCharWidth, 17);
    link.uri = kLink;
    first.links = {link};
    // Pages 1 to 3 are plain letter pages; the loop starts at 1 because page 0 was added above.
    for (int i = 1; i < kLargePage; ++i)
        letterPage(pdf);
    pdf.addPage(4000, 2000);
    return pdf.toBytes();
}

// Small pages for the caches, whose tests need many of them.
QByteArray smallPages(int count)
{
    TestPdf pdf;
    for (int i = 0; i < count; ++i) {
        TestPdf::Box box;
        box.rect = QRectF(10, 10, 20 + i, 20);
        box.color = Qt::blue;
        pdf.addPage(100, 100).boxes = {box};
    }
    return pdf.toBytes();
}

// Thumbnail requests for pages that are not displayed are not queued, so most tests mark every
// page as displayed first.
QList<int> displayAll(PdfDocument &document)
{
    QList<int> pages;
    for (int i = 0; i < document.pageCount(); ++i)
        pages.append(i);
    document.setDisplayPages(pages);
    return pages;
}

// Waits until the worker has served everything queued before: its answers leave in order.
bool drained(PdfDocument &document)
{
    QSignalSpy answered(&document, &PdfDocument::pageTestHasTextFinished);
    document.requestPageHasText(0);
    return answered.wait(kWorkerTimeoutMs);
}

// Counts the lines of the render log while installed; passes every other line on.
int g_renderLogLines = 0;
QtMessageHandler g_nextHandler = nullptr;
// Only the matching lines are swallowed and counted; every other message goes to the previously
// installed handler, so the test output stays intact.
void countRenderLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.endsWith(QLatin1String("rendered to nothing")))
        ++g_renderLogLines;
    else
        g_nextHandler(type, context, message);
}

// Each emission of the page signals carries the page number as its first argument.
QList<int> pagesOf(const QList<QVariantList> &emissions)
{
    QList<int> pages;
    for (const QVariantList &arguments : emissions)
        pages.append(arguments.at(0).toInt());
    return pages;
}

// The darkest grey of an image.
int darkest(const QImage &image)
{
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    }
    return darkest;
}

// Iterates over a's size, so b must be at least as large as a.
int largestChannelDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Alpha is compared too, so a transparent pixel never matches an opaque one of the
            // same colour.
            largest = std::max({largest, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)),
                                qAbs(qBlue(p) - qBlue(q)), qAbs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

} // namespace

// Tests the worker's queueing, dropping and abandoning of requests, the image caches, and how
// requested regions map to rendered pixels.
class TestRenderWorker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The debug lines checked below are off unless asked for.
    void initTestCase()
    {
        // Turns on debug output for all categories under "pdfview."; some tests rely on these
        // lines being produced.
        QLoggingCategory::setFilterRules(QStringLiteral("pdfview.*.debug=true"));
    }
    void newestPageRequestWins();
    void thumbnailsServedNewestFirst();
    void pagesLeavingTheScreenAreSkipped();
    void newestPointerQueryAnswered();
    void destroyingDocumentDropsQueuedWork();
    void endlessPageLetsDocumentGo_data();
    void endlessPageLetsDocumentGo();
    void zoomStepAbandonsPreviousRender();
    void overBudgetPageGivesUpWhileOthersDraw();

    void cacheOrderAndEviction_data();
    void cacheOrderAndEviction();
    void cachedRegionIsNotRenderedAgain_data();
    void cachedRegionIsNotRenderedAgain();

    void pageImageAndThumbnailFill();
    void fillChangeReachesOnlyLaterRequests();
    void regionMatchesWholePageRender();
    void imageSizeRoundsRegion_data();
    void imageSizeRoundsRegion();
    void largePageThumbnailFitsLimit();
    void unloadablePageGivesNullImages_data();
    void unloadablePageGivesNullImages();
    void emptyAnswerIsAskedAgainAfterZoomOrScroll_data();
    void emptyAnswerIsAskedAgainAfterZoomOrScroll();
    void repeatedRequestIsRenderedOnce();
    void regionCoveredByImageOnItsWayIsNotRenderedAgain_data();
    void regionCoveredByImageOnItsWayIsNotRenderedAgain();
    void quickThumbnailStandsInUntilFullOne();
    void thinLineSettingIsPartOfTheRequest_data();
    void thinLineSettingIsPartOfTheRequest();
};

void TestRenderWorker::newestPageRequestWins()
{
    // `BusyWorker` keeps the worker occupied while it is held, so requests pile up in the queue
    // and are only served after the block ends.
    PdfDocument document(sampleDocument(), QByteArray());
    displayAll(document);
    QSignalSpy rendered(&document, &PdfDocument::pageRendered);
    {
        const BusyWorker busy(document);
        for (int i = 1; i <= 5; ++i) {
            // Five requests for page 3; only the last one (scale 2.5, pixels 0,0,50,100, region
            // 5,5,50,100) may be rendered.
            document.requestPage(3, 0.5 * i, QRectF(0, 0, 10 * i, 20 * i),
                                 QRectF(i, i, 10 * i, 20 * i));
        }
    }
    QVERIFY(drained(document));
    QCOMPARE(pagesOf(rendered), QList<int>{3});
    QCOMPARE(document.pageImageScale(3), 2.5);
    // The stored rect is the fourth argument, the region; the image size comes from the pixel rect
    // in the third argument.
    QCOMPARE(document.pageImageRect(3), QRectF(5, 5, 50, 100));
    QCOMPARE(document.pageImage(3).size(), QSize(50, 100));
}

void TestRenderWorker::thumbnailsServedNewestFirst()
{
    PdfDocument document(sampleDocument(), QByteArray());
    displayAll(document);
    QSignalSpy finished(&document, &PdfDocument::thumbnailImageFinished);
    {
        const BusyWorker busy(document);
        document.requestThumbnailImage(1);
        document.requestThumbnailImage(2);
        // A duplicate of a request that is still queued neither adds an entry nor moves the
        // existing one.
        document.requestThumbnailImage(1); // still queued: nothing new
        document.requestThumbnailImage(3);
    }
    QVERIFY(drained(document));
    // Queued thumbnails are served newest first: 3, then 2, then 1.
    QCOMPARE(pagesOf(finished), (QList<int>{3, 2, 1}));
}

void TestRenderWorker::pagesLeavingTheScreenAreSkipped()
{
    PdfDocument document(sampleDocument(), QByteArray());
    document.setDisplayPages({0, 1, 2});
    QSignalSpy rendered(&document, &PdfDocument::pageRendered);
    QSignalSpy thumbnails(&document, &PdfDocument::thumbnailImageFinished);
    {
        const BusyWorker busy(document);
        // Page 3 is not among the displayed pages, so its request is not even queued.
        document.requestThumbnailImage(3); // never displayed: not queued
        document.requestPage(2, 1.5, QRectF(0, 0, 10, 10), QRectF(0, 0, 10, 10));
        document.requestPage(2, 2.0, QRectF(0, 0, 10, 10), QRectF(0, 0, 10, 10));
        document.requestThumbnailImage(2);
        document.requestThumbnailImage(1);
        // Page 2 leaves the screen before the worker is free, so both of its page requests and its
        // thumbnail are dropped.
        document.setDisplayPages({0, 1});
    }
    QVERIFY(drained(document));
    QCOMPARE(rendered.count(), 0);
    QCOMPARE(pagesOf(thumbnails), QList<int>{1});

    // The skipped page left the queue: back on screen, it is queued and served anew.
    document.setDisplayPages({0, 1, 2});
    document.requestThumbnailImage(2);
    QTRY_COMPARE_WITH_TIMEOUT(thumbnails.count(), 2, kWorkerTimeoutMs);
    QCOMPARE(thumbnails.at(1).at(0).toInt(), 2);
}

void TestRenderWorker::newestPointerQueryAnswered()
{
    PdfDocument document(sampleDocument(), QByteArray());
    QSignalSpy answered(&document, &PdfDocument::requestPageUnderTextFinished);
    {
        const BusyWorker busy(document);
        // Eleven queries queue up while the worker is busy; only the newest, on the linked word,
        // is answered.
        for (int i = 0; i < 10; ++i)
            document.requestPageUnderText(0, QPointF(300 + i, 300));
        document.requestPageUnderText(0, kOnLinkedWord);
    }
    QVERIFY(drained(document));
    QCOMPARE(answered.count(), 1);
    const QVariantList answer = answered.at(0);
    QCOMPARE(answer.at(0).toInt(), 0);
    QCOMPARE(answer.at(1).toPointF(), kOnLinkedWord);
    // The two flags are both true for a point on linked text, and the fifth argument carries the
    // link's address.
    QCOMPARE(answer.at(2).toBool(), true);
    QCOMPARE(answer.at(3).toBool(), true);
    QCOMPARE(answer.at(4).toString(), QString::fromUtf8(kLink));
}

// Teardown while work is queued: the render under way completes, nothing queued runs, and the
// destructor returns (the sanitizer build checks that the queued records are released).
void TestRenderWorker::destroyingDocumentDropsQueuedWork()
{
    auto document = std::make_unique<PdfDocument>(sampleDocument(), QByteArray());
    displayAll(*document);
    // Signals are observed on the worker itself with direct connections, so the lambdas run on the
    // worker thread as each answer is produced, before any queued delivery to the document.
    RenderWorker *worker = PdfDocumentPrivate::get(document.get())->worker;

    QAtomicInt rendered, thumbnails, pointerAnswers, otherAnswers;
    QSemaphore renderUnderWay;
    connect(
        worker, &RenderWorker::pageRendered, worker,
        [&] {
            // `fetchAndAddOrdered` returns the old value, so only the first render sees 0 and
            // blocks. Any later render would only be counted.
            if (rendered.fetchAndAddOrdered(1) > 0)
                return;
            renderUnderWay.release();
            // Hold the worker inside its first render until teardown has asked its thread to
            // stop, which happens before the teardown waits for it.
            while (!QThread::currentThread()->isInterruptionRequested())
                QThread::yieldCurrentThread();
        },
        Qt::DirectConnection);
    connect(
        worker, &RenderWorker::thumbnailImageFinished, worker, [&] { thumbnails.ref(); },
        Qt::DirectConnection);
    connect(
        worker, &RenderWorker::requestPageUnderTextFinished, worker, [&] { pointerAnswers.ref(); },
        Qt::DirectConnection);
    connect(
        worker, &RenderWorker::pageTestHasTextFinished, worker, [&] { otherAnswers.ref(); },
        Qt::DirectConnection);
    connect(
        worker, &RenderWorker::pageGetRotationFinished, worker, [&] { otherAnswers.ref(); },
        Qt::DirectConnection);

    document->requestPage(0, 1.0, QRectF(0, 0, 100, 100), QRectF(0, 0, 100, 100));
    // Waits until the worker is inside the first render, so every request made below is certain to
    // stay queued.
    renderUnderWay.acquire();
    for (int page = 1; page < kSamplePages; ++page) {
        document->requestPage(page, 1.0, QRectF(0, 0, 612, 792), QRectF(0, 0, 612, 792));
        document->requestThumbnailImage(page);
        document->requestPageUnderText(page, kOnLinkedWord);
        document->requestPageHasText(page);
        document->requestPageRotation(page);
    }
    document->requestSearch(QStringLiteral("Hello"));
    // The destructor requests interruption of the worker thread, which ends the spin above, and
    // then waits for the thread.
    document.reset();

    // Exactly the one render that was under way completes; none of the queued renders, thumbnails,
    // pointer queries or other answers run.
    QCOMPARE(rendered.loadAcquire(), 1);
    QCOMPARE(thumbnails.loadAcquire(), 0);
    QCOMPARE(pointerAnswers.loadAcquire(), 0);
    QCOMPARE(otherAnswers.loadAcquire(), 0);
}

void TestRenderWorker::cacheOrderAndEviction_data()
{
    QTest::addColumn<bool>("thumbnail");
    // Pages that stay displayed in addition to the page of the current request.
    QTest::addColumn<QList<int>>("onScreen"); // besides the page each request is for
    QTest::addColumn<QList<int>>("requests");
    QTest::addColumn<QList<int>>("cached"); // newest first

    const QList<int> none;
    // With nothing else on screen the thumbnail cache keeps four entries: the fifth request evicts
    // page 0.
    QTest::newRow("thumbnails: the oldest of five goes")
        << true << none << QList<int>{0, 1, 2, 3, 4} << QList<int>{4, 3, 2, 1};
    // Asking again for page 0 replaces its image but not its age; it stays last (oldest) in the
    // list.
    QTest::newRow("thumbnails: an update keeps its place")
        << true << none << QList<int>{0, 1, 2, 3, 0} << QList<int>{3, 2, 1, 0};
    // Because the update kept its age, page 0 is the oldest entry and is evicted when page 5
    // arrives.
    QTest::newRow("thumbnails: an updated entry still goes by age")
        << true << none << QList<int>{0, 1, 2, 3, 0, 5} << QList<int>{5, 3, 2, 1};
    // Page images keep three entries when nothing else is on screen.
    QTest::newRow("page images: the oldest of four goes")
        << false << none << QList<int>{7, 8, 9, 10} << QList<int>{10, 9, 8};
    QTest::newRow("page images: an update keeps its place")
        << false << none << QList<int>{7, 8, 9, 7} << QList<int>{9, 8, 7};
    // Five pages on screen: one entry more than them is kept, and the oldest page off screen
    // goes before older pages on screen.
    QTest::newRow("thumbnails: pages on screen stay")
        << true << QList<int>{1, 2, 3, 4} << QList<int>{1, 2, 3, 4, 0, 6, 5}
        << QList<int>{5, 6, 4, 3, 2, 1};
    QTest::newRow("page images: pages on screen stay")
        << false << QList<int>{1, 2, 3, 4} << QList<int>{1, 2, 3, 4, 0, 6, 5}
        << QList<int>{5, 6, 4, 3, 2, 1};
}

void TestRenderWorker::cacheOrderAndEviction()
{
    QFETCH(bool, thumbnail);
    QFETCH(QList<int>, onScreen);
    QFETCH(QList<int>, requests);
    QFETCH(QList<int>, cached);

    PdfDocument document(smallPages(11), QByteArray());
    QList<int> pages;
    for (int i = 0; i < document.pageCount(); ++i)
        pages.append(i);
    QSignalSpy thumbnails(&document, &PdfDocument::thumbnailImageFinished);
    QSignalSpy rendered(&document, &PdfDocument::pageRendered);
    for (int i = 0; i < requests.size(); ++i) {
        const int page = requests.at(i);
        // The displayed set is rebuilt for each request: the fixed pages plus the page being
        // requested.
        document.setDisplayPages(QList<int>(onScreen) << page);
        if (thumbnail) {
            document.requestThumbnailImage(page);
            // Each answer is awaited before the next request, so the cache order follows the
            // request order.
            QTRY_COMPARE_WITH_TIMEOUT(thumbnails.count(), i + 1, kWorkerTimeoutMs);
        } else {
            // Each request its own region, so that an update is visible.
            const QRectF region(0, 0, 10 + i, 10);
            document.requestPage(page, 1.0, region, region);
            QTRY_COMPARE_WITH_TIMEOUT(rendered.count(), i + 1, kWorkerTimeoutMs);
        }
    }

    PdfDocumentPrivate *d = PdfDocumentPrivate::get(&document);
    QList<int> order;
    if (thumbnail) {
        // The private cache lists are read directly to check their order, newest first.
        for (const ThumbnailEntry *entry : qAsConst(d->thumbnails))
            order.append(entry->page);
    } else {
        for (const PageImageEntry *entry : qAsConst(d->pageImages))
            order.append(entry->page);
    }
    QCOMPARE(order, cached);
    for (const int page : pages) {
        const bool has = thumbnail ? document.hasThumbnailImage(page) : document.hasPageImage(page);
        QCOMPARE(has, cached.contains(page));
    }
    if (!thumbnail) {
        // Index of the newest request for the last page; for 7, 8, 9, 7 it is 3, so the stored
        // image must be 13 pixels wide.
        const int newest = requests.lastIndexOf(requests.last());
        QCOMPARE(document.pageImageRect(requests.last()), QRectF(0, 0, 10 + newest, 10));
        QCOMPARE(document.pageImage(requests.last()).width(), 10 + newest);
    }
}

void TestRenderWorker::cachedRegionIsNotRenderedAgain_data()
{
    QTest::addColumn<double>("firstScale");
    QTest::addColumn<double>("secondScale");
    QTest::addColumn<QRectF>("secondRegion");
    QTest::addColumn<bool>("rendersAgain");

    const QRectF region(10, 20, 30, 40);
    QTest::newRow("same region and scale") << 2.0 << 2.0 << region << false;
    // Scale 1.0 with the same region is expected to render again every time.
    QTest::newRow("same region at scale 1 is always queued") << 1.0 << 1.0 << region << true;
    QTest::newRow("other scale") << 2.0 << 1.5 << region << true;
    QTest::newRow("other region") << 2.0 << 2.0 << region.translated(1, 0) << true;
    QTest::newRow("other size") << 2.0 << 2.0 << region.adjusted(0, 0, 0, 1) << true;
}

void TestRenderWorker::cachedRegionIsNotRenderedAgain()
{
    QFETCH(double, firstScale);
    QFETCH(double, secondScale);
    QFETCH(QRectF, secondRegion);
    QFETCH(bool, rendersAgain);

    PdfDocument document(sampleDocument(), QByteArray());
    displayAll(document);
    QSignalSpy rendered(&document, &PdfDocument::pageRendered);
    const QRectF region(10, 20, 30, 40);
    // Converts a region in page points to its pixel rect at a scale: (10, 20, 30, 40) at 2.0
    // becomes (20, 40, 60, 80).
    auto pixels = [](const QRectF &points, double scale) {
        return QRectF(points.topLeft() * scale, points.size() * scale);
    };
    document.requestPage(0, firstScale, pixels(region, firstScale), region);
    QTRY_COMPARE_WITH_TIMEOUT(rendered.count(), 1, kWorkerTimeoutMs);

    document.requestPage(0, secondScale, pixels(secondRegion, secondScale), secondRegion);
    QVERIFY(drained(document));
    // Only an exact repeat of region and scale is answered from the cache; any difference in
    // scale, position or size renders again.
    QCOMPARE(rendered.count(), rendersAgain ? 2 : 1);
}

// The page background belongs to the GUI thread: a request carries the colour it was made with,
// so a change while renders wait in the queue repaints only what is asked for afterwards.
void TestRenderWorker::fillChangeReachesOnlyLaterRequests()
{
    PdfDocument document(sampleDocument(), QByteArray());
    displayAll(document);
    QSignalSpy rendered(&document, &PdfDocument::pageRendered);
    const QRectF blank(kNoInk, QSizeF(10, 10));
    {
        const BusyWorker busy(document);
        // Page 1 is queued while the fill is still the default white.
        document.requestPage(1, 1.0, blank, blank);
        document.setPageBackgroundColor(Qt::green);
        document.requestPage(2, 1.0, blank, blank);
        // Blue is set after the last request, so no image in this test may use it.
        document.setPageBackgroundColor(Qt::blue);
    }
    QVERIFY(drained(document));
    QCOMPARE(pagesOf(rendered), (QList<int>{1, 2}));
    // Page 1 kept the colour current when it was requested, even though green was set before it
    // was drawn.
    QCOMPARE(document.pageImage(1).pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(document.pageImage(2).pixelColor(0, 0), QColor(Qt::green));
}

void TestRenderWorker::pageImageAndThumbnailFill()
{
    PdfDocument document(sampleDocument(), QByteArray());
    displayAll(document);
    QSignalSpy rendered(&document, &PdfDocument::pageRendered);
    QSignalSpy thumbnails(&document, &PdfDocument::thumbnailImageFinished);
    // Scale 1.0 over the whole page makes image pixels equal page points.
    const QRectF whole(0, 0, 612, 792);
    document.requestPage(0, 1.0, whole, whole);
    document.requestThumbnailImage(0);
    QTRY_COMPARE_WITH_TIMEOUT(rendered.count(), 1, kWorkerTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(thumbnails.count(), 1, kWorkerTimeoutMs);

    const QPoint onBox = kBoxShown.center().toPoint();
    const QPoint noInk = kNoInk.toPoint();
    const QImage page = document.pageImage(0);
    QCOMPARE(page.size(), QSize(612, 792));
    // Page images are opaque white where the page has no ink.
    QCOMPARE(page.pixel(noInk), qRgba(255, 255, 255, 255));
    QCOMPARE(page.pixel(onBox), kBoxColor.rgba());

    const QImage thumbnail = document.thumbnailImage(0);
    QCOMPARE(thumbnail.size(), QSize(612, 792));
    // Thumbnails have no fill: pixels without ink are fully transparent.
    QCOMPARE(qAlpha(thumbnail.pixel(noInk)), 0);
    QCOMPARE(thumbnail.pixel(onBox), kBoxColor.rgba());

    // Page images start from the document's page colour.
    document.setPageBackgroundColor(Qt::yellow);
    document.requestPage(0, 1.0, whole, whole);
    QTRY_COMPARE_WITH_TIMEOUT(rendered.count(), 2, kWorkerTimeoutMs);
    QCOMPARE(document.pageImage(0).pixel(noInk), QColor(Qt::yellow).rgba());
}

void TestRenderWorker::regionMatchesWholePageRender()
{
    PdfDocument document(sampleDocument(), QByteArray());
    // Pixels 100..400 x 200..250 at scale 2: page points (50, 100) to (200, 125).
    const QRect region(100, 200, 300, 50);
    const QImage part = document.renderPageImage(0, QRectF(region), 2.0);
    QCOMPARE(part.size(), region.size());
    const QImage whole = document.renderWholePage(0, 2.0);
    QCOMPARE(whole.size(), QSize(1224, 1584));
    // The part and the same pixels of a full render may differ only by anti-aliasing at the edges
    // of ink.
    QVERIFY(largestChannelDifference(part, whole.copy(region)) <= kAntiAliasTolerance);

    // The box is where the page has it.
    const QPointF boxInPart = kBoxShown.center() * 2.0 - QPointF(region.topLeft());
    QCOMPARE(part.pixel(boxInPart.toPoint()), kBoxColor.rgba());
    // The second argument order renders the same.
    QCOMPARE(document.renderPageImage(0, 2.0, QRectF(region)), part);
}

void TestRenderWorker::imageSizeRoundsRegion_data()
{
    QTest::addColumn<QSizeF>("regionSize");
    QTest::addColumn<QSize>("imageSize");

    // Region size is rounded to the nearest pixel: 299.5 becomes 300 and 299.4 becomes 299.
    QTest::newRow("299.5 rounds up") << QSizeF(299.5, 10) << QSize(300, 10);
    QTest::newRow("299.4 rounds down") << QSizeF(299.4, 10) << QSize(299, 10);
    QTest::newRow("height rounds too") << QSizeF(10, 49.5) << QSize(10, 50);
    // A side that rounds to 0 yields a null image instead of an empty one.
    QTest::newRow("width rounding to nothing") << QSizeF(0.4, 10) << QSize();
    QTest::newRow("height rounding to nothing") << QSizeF(10, 0.4) << QSize();
}

void TestRenderWorker::imageSizeRoundsRegion()
{
    QFETCH(QSizeF, regionSize);
    QFETCH(QSize, imageSize);

    PdfDocument document(sampleDocument(), QByteArray());
    const QImage image = document.renderPageImage(0, QRectF(QPointF(5, 5), regionSize), 1.0);
    QCOMPARE(image.isNull(), !imageSize.isValid());
    if (imageSize.isValid())
        QCOMPARE(image.size(), imageSize);
}

void TestRenderWorker::largePageThumbnailFitsLimit()
{
    PdfDocument document(sampleDocument(), QByteArray());
    document.setDisplayPages({kLargePage});
    QSignalSpy thumbnails(&document, &PdfDocument::thumbnailImageFinished);
    document.requestThumbnailImage(kLargePage);
    QTRY_COMPARE_WITH_TIMEOUT(thumbnails.count(), 1, kWorkerTimeoutMs);
    // The 4000 x 2000 page gives a thumbnail scaled by 0.75 to 3000 x 1500, keeping its 2:1 ratio.
    QCOMPARE(document.thumbnailImage(kLargePage).size(), QSize(3000, 1500));
}

void TestRenderWorker::unloadablePageGivesNullImages_data()
{
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("page");

    // Page 5 is one past the last page.
    QTest::newRow("page past the end") << true << kSamplePages;
    QTest::newRow("page -1") << true << -1;
    QTest::newRow("document that failed to load") << false << 0;
}

void TestRenderWorker::unloadablePageGivesNullImages()
{
    QFETCH(bool, loads);
    QFETCH(int, page);

    if (!loads)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^FPDF_LoadMemDocument Error"));
    PdfDocument document(loads ? sampleDocument() : QByteArray("not a PDF"), QByteArray());
    document.setDisplayPages({page});
    QSignalSpy thumbnails(&document, &PdfDocument::thumbnailImageFinished);
    QSignalSpy rendered(&document, &PdfDocument::pageRendered);
    document.requestThumbnailImage(page);
    document.requestPage(page, 2.0, QRectF(0, 0, 20, 20), QRectF(0, 0, 10, 10));
    // Even a page that cannot be loaded gets an answer for both requests, carrying a null image.
    QTRY_COMPARE_WITH_TIMEOUT(thumbnails.count(), 1, kWorkerTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(rendered.count(), 1, kWorkerTimeoutMs);

    QCOMPARE(thumbnails.at(0).at(0).toInt(), page);
    QVERIFY(thumbnails.at(0).at(1).value<QImage>().isNull());
    QCOMPARE(rendered.at(0).at(0).toInt(), page);
    QVERIFY(rendered.at(0).at(1).value<QImage>().isNull());
    // Null answers are not stored in the caches.
    QVERIFY(!document.hasThumbnailImage(page));
    QVERIFY(!document.hasPageImage(page));
    QVERIFY(document.renderWholePage(page, 1.0).isNull());

    // The repaint each answer triggers asks again; an empty answer must not start a render loop.
    document.requestThumbnailImage(page);
    document.requestPage(page, 2.0, QRectF(0, 0, 20, 20), QRectF(0, 0, 10, 10));
    QVERIFY(drained(document));
    QCOMPARE(thumbnails.count(), 1);
    QCOMPARE(rendered.count(), 1);
}

void TestRenderWorker::emptyAnswerIsAskedAgainAfterZoomOrScroll_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QRectF>("region");

    QTest::newRow("zoom step") << 2.5 << QRectF(0, 0, 10, 10);
    QTest::newRow("scroll") << 2.0 << QRectF(0, 5, 10, 10);
}

// An empty thumbnail used to block its page for good: the page stayed blank until the cache
// entry was evicted, even when a later render would have worked.
void TestRenderWorker::emptyAnswerIsAskedAgainAfterZoomOrScroll()
{
    QFETCH(double, scale);
    QFETCH(QRectF, region);

    // Page 5 does not exist, so every render and thumbnail of it comes back empty.
    const int page = kSamplePages;
    // Only the document category is switched on, so that the counted line can appear.
    QLoggingCategory::setFilterRules(QStringLiteral("pdfview.document.debug=true"));
    g_renderLogLines = 0;
    g_nextHandler = qInstallMessageHandler(countRenderLog);
    // The guard puts the previous handler back and clears the filter rules even if a `QVERIFY`
    // returns early.
    const auto restore = qScopeGuard([] {
        qInstallMessageHandler(g_nextHandler);
        QLoggingCategory::setFilterRules(QString());
    });
    PdfDocument document(sampleDocument(), QByteArray());
    document.setDisplayPages({page});
    QSignalSpy thumbnails(&document, &PdfDocument::thumbnailImageFinished);
    QSignalSpy rendered(&document, &PdfDocument::pageRendered);
    // What a page item's paint asks for: the thumbnail, then the visible region.
    const auto paint = [&](double s, const QRectF &r) {
        document.requestThumbnailImage(page);
        document.requestPage(page, s, QRectF(r.topLeft() * s, r.size() * s), r);
        return drained(document);
    };
    // The first paint gets one empty thumbnail and one empty render; an identical second paint
    // must ask for nothing new.
    QVERIFY(paint(2.0, QRectF(0, 0, 10, 10)));
    QVERIFY(paint(2.0, QRectF(0, 0, 10, 10)));
    QCOMPARE(thumbnails.count(), 1);
    QCOMPARE(rendered.count(), 1);

    // The repaint after the step asks for the region, the one after its answer for the
    // thumbnail; repaints after that ask nothing.
    for (int i = 0; i < 3; ++i)
        QVERIFY(paint(scale, region));
    QCOMPARE(thumbnails.count(), 2);
    QCOMPARE(rendered.count(), 2);
    QVERIFY(thumbnails.last().at(1).value<QImage>().isNull());
    QVERIFY(rendered.last().at(1).value<QImage>().isNull());
    // The "rendered to nothing" line is logged once for the page, though it failed four times.
    QCOMPARE(g_renderLogLines, 1); // once for the page, not once per failure
}

void TestRenderWorker::repeatedRequestIsRenderedOnce()
{
    PdfDocument document(sampleDocument(), QByteArray());
    displayAll(document);
    QSignalSpy rendered(&document, &PdfDocument::pageRendered);
    {
        // A page repaints several times before its image arrives, asking for the same region.
        const BusyWorker busy(document);
        // Three identical requests while the worker is busy must produce a single render.
        for (int i = 0; i < 3; ++i)
            document.requestPage(2, 1.5, QRectF(0, 0, 30, 40), QRectF(0, 0, 20, 26.67));
    }
    QVERIFY(drained(document));
    QCOMPARE(rendered.count(), 1);
}

void TestRenderWorker::regionCoveredByImageOnItsWayIsNotRenderedAgain_data()
{
    QTest::addColumn<double>("secondScale");
    QTest::addColumn<QRectF>("secondRegion");
    QTest::addColumn<bool>("queued");

    // At scale 2 the image on its way covers page points 0..300 x 0..400.
    const QRectF wanted(0, 0, 300, 400);
    QTest::newRow("inside at the same scale") << 2.0 << QRectF(50, 100, 100, 50) << false;
    QTest::newRow("the same region") << 2.0 << wanted << false;
    // x 250..350 reaches past 300, so the image on its way does not cover it.
    QTest::newRow("reaching out of it") << 2.0 << QRectF(250, 100, 100, 50) << true;
    // Coverage only counts at the same scale, so a region inside it at 1.5 is queued.
    QTest::newRow("inside at another scale") << 1.5 << QRectF(50, 100, 100, 50) << true;
}

void TestRenderWorker::regionCoveredByImageOnItsWayIsNotRenderedAgain()
{
    QFETCH(double, secondScale);
    QFETCH(QRectF, secondRegion);
    QFETCH(bool, queued);

    PdfDocument document(sampleDocument(), QByteArray());
    displayAll(document);
    QSignalSpy rendered(&document, &PdfDocument::pageRendered);
    const QRectF wanted(0, 0, 300, 400);
    auto pixels = [](const QRectF &points, double scale) {
        return QRectF(points.topLeft() * scale, points.size() * scale);
    };
    {
        const BusyWorker busy(document);
        document.requestPage(1, 2.0, pixels(wanted, 2.0), wanted);
        // `isPageImagePending` tells whether an image that is queued or being drawn already covers
        // this region at this scale; a covered request is not queued again.
        QCOMPARE(document.isPageImagePending(1, secondScale, secondRegion), !queued);
        document.requestPage(1, secondScale, pixels(secondRegion, secondScale), secondRegion);
    }
    QVERIFY(drained(document));
    // The newest request queued is the one rendered.
    QCOMPARE(rendered.count(), 1);
    // When the second request was not queued, the first region is what arrives.
    QCOMPARE(document.pageImageRect(1), queued ? secondRegion : wanted);
    // Delivered: the cache answers for the region from now on, not the worker.
    QVERIFY(!document.isPageImagePending(1, 2.0, wanted));
}

void TestRenderWorker::quickThumbnailStandsInUntilFullOne()
{
    PdfDocument document(sampleDocument(), QByteArray());
    displayAll(document);
    QSignalSpy thumbnails(&document, &PdfDocument::thumbnailImageFinished);
    document.requestQuickThumbnail(0);
    QTRY_COMPARE_WITH_TIMEOUT(thumbnails.count(), 1, kWorkerTimeoutMs);
    QVERIFY(document.hasThumbnailImage(0));
    QVERIFY(document.isThumbnailQuick(0));
    const QImage quick = document.thumbnailImage(0);
    QVERIFY(quick.width() < 612 / 2);
    // Cross-multiplying checks that the quick thumbnail keeps the 612:792 ratio without any
    // rounding from division.
    QCOMPARE(quick.height() * 612, quick.width() * 792);

    // A page with a thumbnail of any kind gets no quick one.
    document.requestQuickThumbnail(0);
    QVERIFY(drained(document));
    QCOMPARE(thumbnails.count(), 1);

    document.requestThumbnailImage(0);
    QTRY_COMPARE_WITH_TIMEOUT(thumbnails.count(), 2, kWorkerTimeoutMs);
    // The full thumbnail replaces the quick one at the page's full size.
    QVERIFY(!document.isThumbnailQuick(0));
    QCOMPARE(document.thumbnailImage(0).size(), QSize(612, 792));
}

void TestRenderWorker::thinLineSettingIsPartOfTheRequest_data()
{
    QTest::addColumn<bool>("changedOnTheWay");
    QTest::newRow("image stored") << false;
    QTest::newRow("image on its way") << true;
}

// A 0.1 pt hairline is black with thin lines enhanced and a faint grey without. An image drawn
// with the other setting, stored or still on its way, never answers for the current one.
void TestRenderWorker::thinLineSettingIsPartOfTheRequest()
{
    QFETCH(bool, changedOnTheWay);
    TestPdf pdf;
    pdf.addPage(100, 100).content = "0 G 0.1 w 10 49.5 m 90 49.5 l S";
    PdfDocument document(pdf.toBytes(), QByteArray());
    displayAll(document);
    // Thin-line enhancement is on by default.
    QVERIFY(document.thinLinesEnhanced());
    QSignalSpy rendered(&document, &PdfDocument::pageRendered);
    const QRectF whole(0, 0, 100, 100);

    // Holds the worker right after it has drawn, before its answer reaches the document.
    RenderWorker *worker = PdfDocumentPrivate::get(&document)->worker;
    // Shared ownership keeps the semaphores alive while the lambda runs on the worker thread, even
    // after this function has returned.
    const auto drawn = std::make_shared<QSemaphore>();
    const auto release = std::make_shared<QSemaphore>();
    QMetaObject::Connection hold;
    if (changedOnTheWay) {
        hold = connect(
            worker, &RenderWorker::pageRendered, worker,
            [drawn, release] {
                drawn->release();
                release->acquire();
            },
            Qt::DirectConnection);
    }
    // Two permits free a worker blocked in `release->acquire()` even if the test fails early;
    // disconnecting stops any later render from being held.
    const auto unhold = qScopeGuard([&] {
        disconnect(hold);
        release->release(2);
    });

    document.requestPage(0, 1.0, whole, whole);
    if (changedOnTheWay) {
        // The worker has drawn with enhancement on and is now blocked before its answer leaves;
        // disconnecting lets the second render run unheld.
        QVERIFY(drawn->tryAcquire(1, kWorkerTimeoutMs));
        disconnect(hold);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(rendered.count(), 1, kWorkerTimeoutMs);
        // With enhancement on, the hairline is drawn pure black.
        QCOMPARE(darkest(document.pageImage(0)), 0);
    }

    document.setThinLinesEnhanced(false);
    // A stored image drawn with the old setting is marked outdated. An image still on its way is
    // not in the store yet, so there is nothing to mark.
    QCOMPARE(document.isPageImageOutdated(0), !changedOnTheWay);
    // An image drawn with the other setting, even one on its way, does not count as pending for
    // the current setting.
    QVERIFY(!document.isPageImagePending(0, 1.0, whole));
    document.requestPage(0, 1.0, whole, whole);
    QVERIFY(document.isPageImagePending(0, 1.0, whole));
    // Lets the held answer go on to the document.
    release->release();

    // With the image on its way, only one `pageRendered` reaches the document. With the image
    // stored, the first render and the new one both do.
    QTRY_COMPARE_WITH_TIMEOUT(rendered.count(), changedOnTheWay ? 1 : 2, kWorkerTimeoutMs);
    QVERIFY(drained(document));
    QCOMPARE(rendered.count(), changedOnTheWay ? 1 : 2);
    QVERIFY(!document.isPageImageOutdated(0));
    QVERIFY(!document.isPageImagePending(0, 1.0, whole));
    // Whichever case ran, the image left in place must be the faint one drawn without enhancement.
    QVERIFY2(darkest(document.pageImage(0)) > 128,
             qPrintable(QString::number(darkest(document.pageImage(0)))));
}

QTEST_MAIN(TestRenderWorker)
#include "tst_renderworker.moc"

void TestRenderWorker::endlessPageLetsDocumentGo_data()
{
    QTest::addColumn<QString>("work");
    for (const char *work : {"render", "thumbnail", "pointer query", "search"})
        QTest::newRow(work) << QString::fromLatin1(work);
}

// With no time budget only the abandoning can stop the work on the endless page: deleting the
// document returns, the worker lets go of the engine document, and the next one opens.
void TestRenderWorker::endlessPageLetsDocumentGo()
{
    QFETCH(QString, work);
    // A time budget of 0 lets work on the endless page run without limit; the guard puts the
    // default budget back even if the test fails.
    PageOperations::setTimeBudget(0);
    const auto restore =
        qScopeGuard([] { PageOperations::setTimeBudget(PageOperations::kDefaultTimeBudgetMs); });
    // The engine's user count before the document exists; it must return to this value once the
    // worker has let go.
    const int usersBefore = EngineLocker::libraryUsers();

    auto document = std::make_unique<PdfDocument>(TestPdf::endlessDrawing(40), QByteArray());
    QCOMPARE(document->pageCount(), 1);
    document->setDisplayPages({0});
    if (work == QLatin1String("render"))
        document->requestPage(0, 1.0, QRectF(0, 0, 200, 200), QRectF(0, 0, 200, 200));
    else if (work == QLatin1String("thumbnail"))
        document->requestThumbnailImage(0);
    else if (work == QLatin1String("pointer query"))
        document->requestPageUnderText(0, QPointF(20, 180));
    else
        document->requestSearch(QStringLiteral("Endless"));
    // For a render, waits until it is actually being drawn, so teardown has to abandon work in
    // progress rather than just drop a queued request.
    if (work == QLatin1String("render")) {
        RenderWorker *worker = PdfDocumentPrivate::get(document.get())->worker;
        QTRY_VERIFY_WITH_TIMEOUT(worker->isRendering(0, 1.0), kWorkerTimeoutMs);
    }
    document.reset();
    // The count may drop only after the destructor has returned, so it is polled.
    QTRY_COMPARE_WITH_TIMEOUT(EngineLocker::libraryUsers(), usersBefore, kWorkerTimeoutMs);

    // Opening another document shows the engine is free for new work.
    PdfDocument next(sampleDocument(), QByteArray());
    QCOMPARE(next.pageCount(), kSamplePages);
}

void TestRenderWorker::zoomStepAbandonsPreviousRender()
{
    PageOperations::setTimeBudget(0);
    const auto restore =
        qScopeGuard([] { PageOperations::setTimeBudget(PageOperations::kDefaultTimeBudgetMs); });
    PdfDocument document(TestPdf::endlessDrawing(40), QByteArray());
    document.setDisplayPages({0});
    QSignalSpy abandoned(&document, &PdfDocument::pageRenderAbandoned);
    RenderWorker *worker = PdfDocumentPrivate::get(&document)->worker;

    document.requestPage(0, 1.0, QRectF(0, 0, 200, 200), QRectF(0, 0, 200, 200));
    QTRY_VERIFY_WITH_TIMEOUT(worker->isRendering(0, 1.0), kWorkerTimeoutMs);
    // The same page at a new scale abandons the render at the old scale.
    document.requestPage(0, 2.0, QRectF(0, 0, 400, 400), QRectF(0, 0, 200, 200));
    QTRY_COMPARE_WITH_TIMEOUT(abandoned.count(), 1, kWorkerTimeoutMs);
    QCOMPARE(abandoned.at(0).at(0).toInt(), 0);
    // The abandoned signal carries the page and the scale of the render it gave up.
    QCOMPARE(abandoned.at(0).at(1).toDouble(), 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(worker->isRendering(0, 2.0), kWorkerTimeoutMs);
    // Leaving the screen abandons the new one too.
    document.setDisplayPages({});
    QTRY_COMPARE_WITH_TIMEOUT(abandoned.count(), 2, kWorkerTimeoutMs);
    QCOMPARE(abandoned.at(1).at(1).toDouble(), 2.0);
}

// The endless page goes over a short budget and is given up; the plain page after it draws,
// and queries about the endless page answer as beside any text.
void TestRenderWorker::overBudgetPageGivesUpWhileOthersDraw()
{
    // A 100 ms budget lets the endless page fail quickly while the plain page still draws.
    PageOperations::setTimeBudget(100);
    const auto restore =
        qScopeGuard([] { PageOperations::setTimeBudget(PageOperations::kDefaultTimeBudgetMs); });
    PdfDocument document(TestPdf::endlessDrawing(40, 1), QByteArray());
    QCOMPARE(document.pageCount(), 2);
    document.setDisplayPages({0, 1});
    QSignalSpy thumbnails(&document, &PdfDocument::thumbnailImageFinished);
    document.requestThumbnailImage(0);
    document.requestThumbnailImage(1);
    // Both thumbnails are answered; only page 1 gets a stored image, while page 0 is flagged as
    // too complex.
    QTRY_COMPARE_WITH_TIMEOUT(thumbnails.count(), 2, kWorkerTimeoutMs);
    QVERIFY(document.isPageTooComplex(0));
    QVERIFY(!document.hasThumbnailImage(0));
    QVERIFY(!document.isPageTooComplex(1));
    QVERIFY(document.hasThumbnailImage(1));

    QSignalSpy hasText(&document, &PdfDocument::pageTestHasTextFinished);
    QSignalSpy underText(&document, &PdfDocument::requestPageUnderTextFinished);
    document.requestPageHasText(0);
    document.requestPageHasText(1);
    document.requestPageUnderText(0, QPointF(20, 182));
    QTRY_COMPARE_WITH_TIMEOUT(hasText.count(), 2, kWorkerTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(underText.count(), 1, kWorkerTimeoutMs);
    // The has-text answers for page 0 and then page 1 arrive in request order: false for the
    // endless page, true for page 1.
    QCOMPARE(hasText.at(0).at(1).toBool(), false);
    QCOMPARE(hasText.at(1).at(1).toBool(), true);
    // On the endless page the pointer query answers as if the point were beside any text, and no
    // text layer is ready for it.
    QCOMPARE(underText.at(0).at(2).toBool(), false);
    QVERIFY(!document.isTextLayerReady(0));
}
