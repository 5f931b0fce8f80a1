// SPDX-License-Identifier: AGPL-3.0-or-later
#include "graphicspageitem.h"
#include "graphicszoomer.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "testpdf.h"

#include <QGraphicsScene>
#include <QMap>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

using Sizes = QList<QSizeF>;
using Points = QList<QPointF>;

constexpr int kViewWidth = 400;
constexpr int kViewHeight = 300;
// Rounds of painting and answering after which a view whose pages still ask for images counts
// as rendering in a loop.
constexpr int kSettleRounds = 10;

QSharedPointer<PdfDocument> makeDocument(const Sizes &sizes)
{
    TestPdf pdf;
    for (const QSizeF &size : sizes)
        pdf.addPage(size.width(), size.height());
    return QSharedPointer<PdfDocument>::create(pdf.toBytes(), QByteArray());
}

Sizes repeated(int count, const QSizeF &size)
{
    Sizes sizes;
    for (int i = 0; i < count; ++i)
        sizes.append(size);
    return sizes;
}

} // namespace

Q_DECLARE_METATYPE(Qt::MouseButton)

class tst_PdfGraphicsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void secondDocumentLeavesOnlyItsItems();
    void scanPublishesVisiblePages_data();
    void scanPublishesVisiblePages();
    void rotation_data();
    void rotation();
    void markHitClearsSelectionsAndOlderHits_data();
    void markHitClearsSelectionsAndOlderHits();
    void pressClearsSelections_data();
    void pressClearsSelections();
    void pageScrollingInOverSeveralStepsRendersOnce();
    void manySmallPagesOnScreenRenderOnceEachAndStop();
    void pagesFlownPastGetQuickThumbnailsThenSharpImages_data();
    void pagesFlownPastGetQuickThumbnailsThenSharpImages();

private:
    void bind(const QSharedPointer<PdfDocument> &document);
    // Paints the view and waits for the answers to what the paint asked; returns the page
    // images and thumbnails rendered meanwhile, by page.
    QMap<int, int> settle(PdfDocument *document);
    QList<int> pagesOnScreen() const;
    double scale() const { return m_view->transform().m11(); }
    QSet<int> displayedPages(PdfDocument *document);

    std::unique_ptr<PdfGraphicsView> m_view;
};

void tst_PdfGraphicsView::init()
{
    m_view.reset(new PdfGraphicsView);
    // Fixed scroll bars and no frame keep the viewport size, and so every fit, predictable.
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->resize(kViewWidth, kViewHeight);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void tst_PdfGraphicsView::cleanup()
{
    m_view.reset();
}

void tst_PdfGraphicsView::bind(const QSharedPointer<PdfDocument> &document)
{
    QSignalSpy changed(m_view.get(), &PdfGraphicsView::pageChanged);
    m_view->setDocument(document);
    // The step after binding centres page 1 and publishes the visible pages.
    QTRY_VERIFY(!changed.isEmpty());
}

// The worker answers in order, so the rotation answer asked last comes after the answers to
// every request the paint made; the repaints those answers cause may ask for more, so the view
// is painted again until a round asks for nothing.
QMap<int, int> tst_PdfGraphicsView::settle(PdfDocument *document)
{
    QMap<int, int> renders;
    for (int round = 0; round < kSettleRounds; ++round) {
        QSignalSpy rendered(document, &PdfDocument::pageRendered);
        QSignalSpy thumbnails(document, &PdfDocument::thumbnailImageFinished);
        QSignalSpy barrier(document, &PdfDocument::pageGetRotationFinished);
        m_view->viewport()->grab();
        document->requestPageRotation(0);
        if (!QTest::qWaitFor([&] { return !barrier.isEmpty(); }))
            return {{-1, -1}};
        if (rendered.isEmpty() && thumbnails.isEmpty())
            return renders;
        for (const QSignalSpy *spy : {&rendered, &thumbnails}) {
            for (const QList<QVariant> &args : *spy)
                ++renders[args.at(0).toInt()];
        }
    }
    return {{-2, -2}}; // still rendering: the pages keep asking
}

QList<int> tst_PdfGraphicsView::pagesOnScreen() const
{
    QList<int> pages;
    const QRectF onScreen = m_view->mapToScene(m_view->viewport()->rect()).boundingRect();
    for (GraphicsPageItem *item : m_view->pageItems()) {
        if (item->sceneBoundingRect().intersects(onScreen))
            pages.append(item->page);
    }
    return pages;
}

// The pages the worker now serves: it drops thumbnail requests for pages not on screen. The
// rotation answer comes after every thumbnail queued before it.
QSet<int> tst_PdfGraphicsView::displayedPages(PdfDocument *document)
{
    QSignalSpy thumbnails(document, &PdfDocument::thumbnailImageFinished);
    QSignalSpy barrier(document, &PdfDocument::pageGetRotationFinished);
    for (int page = 0; page < document->pageCount(); ++page)
        document->requestThumbnailImage(page);
    document->requestPageRotation(0);
    if (!QTest::qWaitFor([&] { return !barrier.isEmpty(); }))
        return {-1};
    QSet<int> pages;
    for (const QList<QVariant> &args : qAsConst(thumbnails))
        pages.insert(args.at(0).toInt());
    return pages;
}

void tst_PdfGraphicsView::layout_data()
{
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<Points>("positions");
    QTest::addColumn<QRectF>("sceneRect");

    QTest::newRow("narrower pages centred on the widest")
        << Sizes{{600, 800}, {300, 400}, {500, 500}} << Points{{0, 5}, {150, 810}, {50, 1215}}
        << QRectF(0, 5, 600, 1715);
    QTest::newRow("one page") << Sizes{{200, 300}} << Points{{0, 5}} << QRectF(0, 5, 200, 305);
}

void tst_PdfGraphicsView::layout()
{
    QFETCH(Sizes, sizes);
    QFETCH(Points, positions);
    QFETCH(QRectF, sceneRect);

    bind(makeDocument(sizes));
    const QList<GraphicsPageItem *> items = m_view->pageItems();
    QCOMPARE(items.size(), sizes.size());
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(items.at(i)->page, i);
        QCOMPARE(items.at(i)->pos(), positions.at(i));
        QCOMPARE(items.at(i)->boundingRect(), QRectF(QPointF(0, 0), sizes.at(i)));
    }
    QCOMPARE(m_view->scene()->sceneRect(), sceneRect);
    QCOMPARE(m_view->sceneRect(), sceneRect);
    QCOMPARE(m_view->scene()->backgroundBrush(), QBrush(Qt::lightGray));
}

void tst_PdfGraphicsView::secondDocumentLeavesOnlyItsItems()
{
    const QSharedPointer<PdfDocument> first = makeDocument({{600, 800}, {600, 800}, {600, 800}});
    const QSharedPointer<PdfDocument> second = makeDocument({{300, 200}, {400, 100}});
    bind(first);
    m_view->setPageRotation(90);
    bind(second);

    const QList<GraphicsPageItem *> items = m_view->pageItems();
    QCOMPARE(items.size(), 2);
    QCOMPARE(m_view->scene()->items().size(), 2);
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(items.at(i)->page, i);
        QCOMPARE(items.at(i)->document, second.data());
        QCOMPARE(items.at(i)->scene(), m_view->scene());
    }
    QCOMPARE(m_view->rotation(), 0);
    QCOMPARE(m_view->sceneRect(), QRectF(0, 5, 400, 310));

    // Late answers of the first document reach none of the new pages.
    Q_EMIT first->pageGetRotationFinished(1, 270);
    QCOMPARE(items.at(1)->rotation, -1);
    Q_EMIT second->pageGetRotationFinished(1, 90);
    QCOMPARE(items.at(1)->rotation, 90);
}

void tst_PdfGraphicsView::scanPublishesVisiblePages_data()
{
    QTest::addColumn<double>("centreY"); // scene y put at the viewport centre
    QTest::addColumn<QSet<int>>("displayed");
    QTest::addColumn<int>("reported"); // 1-based; 0 = no pageChanged

    // Pages of 150 x 300 points at scale 2 are taller than the viewport and narrower.
    QTest::newRow("middle of page 3") << 5 + 2 * 305 + 150.0 << QSet<int>{2} << 3;
    QTest::newRow("gap between pages 2 and 3") << 5 + 305 + 302.5 << QSet<int>{1, 2} << 0;
    QTest::newRow("last page") << 5 + 4 * 305 + 200.0 << QSet<int>{4} << 5;
}

void tst_PdfGraphicsView::scanPublishesVisiblePages()
{
    QFETCH(double, centreY);
    QFETCH(QSet<int>, displayed);
    QFETCH(int, reported);

    const QSharedPointer<PdfDocument> document = makeDocument(repeated(5, QSizeF(150, 300)));
    bind(document);
    m_view->setTransform(QTransform::fromScale(2, 2));
    m_view->centerOn(75, 5 + 305 + 10); // somewhere else, so the next step scrolls
    QSignalSpy changed(m_view.get(), &PdfGraphicsView::pageChanged);
    m_view->centerOn(75, centreY);

    // The scan ran either way: the displayed pages below follow the new position.
    if (reported == 0)
        QVERIFY(changed.isEmpty());
    else
        QCOMPARE(changed.last().at(0).toInt(), reported);
    QCOMPARE(displayedPages(document.data()), displayed);
}

void tst_PdfGraphicsView::rotation_data()
{
    QTest::addColumn<QString>("turns"); // L = rotateLeft, R = rotateRight
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QRectF>("sceneRect");
    QTest::addColumn<double>("fitExtent"); // page extent fitted to the viewport width

    // Pages 600 x 800 and 300 x 400: turned by 90 degrees about its centre (300, 405), the first
    // spans (-100, 105) .. (700, 705); the second follows 5 below.
    const QRectF turned(-100, 105, 800, 905);
    QTest::newRow("right once") << "R" << 90 << turned << 800.0;
    QTest::newRow("left from zero") << "L" << 270 << turned << 800.0;
    QTest::newRow("right twice") << "RR" << 180 << QRectF(0, 5, 600, 1205) << 600.0;
    QTest::newRow("right four times") << "RRRR" << 0 << QRectF(0, 5, 600, 1205) << 600.0;
}

void tst_PdfGraphicsView::rotation()
{
    QFETCH(QString, turns);
    QFETCH(int, rotation);
    QFETCH(QRectF, sceneRect);
    QFETCH(double, fitExtent);

    bind(makeDocument({{600, 800}, {300, 400}}));
    m_view->setTransform(QTransform::fromScale(3, 3));
    for (QChar turn : turns)
        turn == QLatin1Char('L') ? m_view->rotateLeft() : m_view->rotateRight();

    QCOMPARE(m_view->rotation(), rotation);
    const QList<GraphicsPageItem *> items = m_view->pageItems();
    QCOMPARE(items.at(0)->pos(), QPointF(0, 5)); // the first page never moves
    for (const QGraphicsItem *item : items)
        QCOMPARE(item->rotation(), double(rotation));
    QCOMPARE(items.at(1)->sceneBoundingRect().top(), items.at(0)->sceneBoundingRect().bottom() + 5);
    QCOMPARE(items.at(1)->sceneBoundingRect().center().x(), 300.0);
    QCOMPARE(m_view->sceneRect(), sceneRect);
    if (rotation == 0)
        QCOMPARE(items.at(1)->pos(), QPointF(150, 810)); // back where binding put it

    const double fit = m_view->viewport()->width() / fitExtent;
    QTRY_VERIFY2(qFuzzyCompare(scale(), fit), qPrintable(QString::number(scale())));
}

void tst_PdfGraphicsView::markHitClearsSelectionsAndOlderHits_data()
{
    QTest::addColumn<QString>("via");
    QTest::addColumn<int>("page");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QRectF>("hitRect"); // in item coordinates; empty = no hit

    QTest::newRow("component found")
        << "component" << 2 << QRectF(100, 100, 40, 20) << QRectF(100, 100, 40, 20);
    QTest::newRow("pad found") << "pad" << 2 << QRectF(50, 60, 4, 4) << QRectF(50, 60, 4, 4);
    // Engine page space: y up from the bottom of the 300-point page, height negative.
    QTest::newRow("search target")
        << "search" << 2 << QRectF(100, 250, 50, -12) << QRectF(100, 50, 50, 12);
    QTest::newRow("page out of range") << "component" << 7 << QRectF(1, 1, 5, 5) << QRectF();
}

void tst_PdfGraphicsView::markHitClearsSelectionsAndOlderHits()
{
    QFETCH(QString, via);
    QFETCH(int, page);
    QFETCH(QRectF, rect);
    QFETCH(QRectF, hitRect);

    const QSharedPointer<PdfDocument> document = makeDocument(repeated(3, QSizeF(200, 300)));
    bind(document);
    m_view->setTransform(QTransform::fromScale(4, 4)); // room to centre on any point
    const QList<GraphicsPageItem *> items = m_view->pageItems();
    items.at(0)->hitRect = QRectF(10, 10, 20, 20);
    items.at(1)->selectedRects = {QRectF(5, 5, 30, 10)};
    items.at(1)->selectedText = QStringLiteral("selected");

    if (via == QLatin1String("component"))
        Q_EMIT document->componentNameFounded(page, QStringLiteral("U1"), rect);
    else if (via == QLatin1String("pad"))
        Q_EMIT document->padNameFounded(page, QStringLiteral("U1"), QStringLiteral("3"), rect);
    else
        Q_EMIT document->requestJumpSearchTargetFinished(page, rect, QStringLiteral("x"));

    QVERIFY(items.at(0)->hitRect.isEmpty());
    QVERIFY(items.at(1)->selectedRects.isEmpty());
    if (hitRect.isEmpty())
        return;
    QCOMPARE(items.at(2)->hitRect, hitRect);
    // Centred on the hit, to within a pixel.
    const QPointF centre = m_view->mapToScene(m_view->viewport()->rect().center());
    const QPointF hitCentre = items.at(2)->mapToScene(hitRect.center());
    QVERIFY2(QLineF(centre, hitCentre).length() <= 1.5 / scale(),
             qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
}

void tst_PdfGraphicsView::pressClearsSelections_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPointF>("scenePos");
    QTest::addColumn<bool>("clears");

    QTest::newRow("left on a page") << Qt::LeftButton << QPointF(100, 100) << true;
    QTest::newRow("left on the background") << Qt::LeftButton << QPointF(-40, 100) << true;
    QTest::newRow("right on a page") << Qt::RightButton << QPointF(100, 100) << false;
}

void tst_PdfGraphicsView::pressClearsSelections()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPointF, scenePos);
    QFETCH(bool, clears);

    const QSharedPointer<PdfDocument> document = makeDocument(repeated(2, QSizeF(200, 300)));
    bind(document);
    m_view->setTransform(QTransform());
    m_view->centerOn(100, 100);
    const QList<GraphicsPageItem *> items = m_view->pageItems();
    for (GraphicsPageItem *item : items) {
        item->selectedRects = {QRectF(5, 5, 30, 10)};
        item->selectedText = QStringLiteral("selected");
    }
    QSignalSpy selected(document.data(), &PdfDocument::pageSelectedTextChanged);

    const QPoint pos = m_view->mapFromScene(scenePos);
    QVERIFY(m_view->viewport()->rect().contains(pos));
    QTest::mousePress(m_view->viewport(), button, Qt::NoModifier, pos);
    QTest::mouseRelease(m_view->viewport(), button, Qt::NoModifier, pos);

    for (GraphicsPageItem *item : items) {
        QCOMPARE(item->selectedRects.isEmpty(), clears);
        QCOMPARE(item->selectedText.isEmpty(), clears);
    }
    if (clears) {
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).at(0).toInt(), -1);
        QCOMPARE(selected.at(0).at(1).toString(), QString());
    } else {
        QVERIFY(selected.isEmpty());
    }
}

void tst_PdfGraphicsView::pageScrollingInOverSeveralStepsRendersOnce()
{
    // At scale 1 a 300-point page is within the render margin of any strip of it on screen.
    const QSharedPointer<PdfDocument> document = makeDocument(repeated(6, QSizeF(380, 300)));
    bind(document);
    m_view->setTransform(QTransform());
    m_view->verticalScrollBar()->setValue(0);
    settle(document.data());

    QMap<int, int> renders;
    QScrollBar *bar = m_view->verticalScrollBar();
    // Steps of 40 pixels: page 1 enters at the bottom and is in view over several steps.
    for (int step = 0; step < 8; ++step) {
        bar->setValue(bar->value() + 40);
        const QMap<int, int> stepRenders = settle(document.data());
        for (auto it = stepRenders.begin(); it != stepRenders.end(); ++it)
            renders[it.key()] += it.value();
    }
    QVERIFY(!pagesOnScreen().contains(0));
    // One page image and one thumbnail.
    QCOMPARE(renders.value(1), 2);
    QVERIFY(document->hasPageImage(1));
    QCOMPARE(document->pageImageRect(1), QRectF(0, 0, 380, 300));
}

void tst_PdfGraphicsView::manySmallPagesOnScreenRenderOnceEachAndStop()
{
    // Twelve pages on screen at once, more than either image cache holds by default.
    const QSharedPointer<PdfDocument> document = makeDocument(repeated(40, QSizeF(300, 20)));
    bind(document);
    m_view->setTransform(QTransform());
    m_view->verticalScrollBar()->setValue(0);
    const QList<int> onScreen = pagesOnScreen();
    QVERIFY(onScreen.size() > 10);

    const QMap<int, int> renders = settle(document.data());
    QVERIFY2(!renders.contains(-2), "the pages kept asking for images");
    for (int page : onScreen) {
        // Once: not again when other pages on screen came in.
        QVERIFY2(renders.value(page) <= 2, qPrintable(QString::number(page)));
        QVERIFY(document->hasPageImage(page));
        QVERIFY(document->hasThumbnailImage(page));
    }
    QCOMPARE(settle(document.data()), (QMap<int, int>()));
}

void tst_PdfGraphicsView::pagesFlownPastGetQuickThumbnailsThenSharpImages_data()
{
    QTest::addColumn<bool>("release"); // else the pointer rests with the button down

    QTest::newRow("slider released") << true;
    QTest::newRow("pointer resting on the slider") << false;
}

void tst_PdfGraphicsView::pagesFlownPastGetQuickThumbnailsThenSharpImages()
{
    QFETCH(bool, release);

    const QSharedPointer<PdfDocument> document = makeDocument(repeated(60, QSizeF(380, 400)));
    bind(document);
    m_view->setTransform(QTransform());
    QScrollBar *bar = m_view->verticalScrollBar();
    bar->setValue(0);
    settle(document.data());

    QSignalSpy rendered(document.data(), &PdfDocument::pageRendered);
    bar->setSliderDown(true);
    for (int position = 2000; position <= 8000; position += 2000) {
        bar->setSliderPosition(position);
        QVERIFY(m_view->isFlying());
        m_view->viewport()->grab();
    }
    const QList<int> onScreen = pagesOnScreen();
    // While flying, the pages in view get quick thumbnails and nothing sharp; so does the page
    // that another step like the last one would bring in, before it is painted.
    const QPointF nextCentre =
        m_view->mapToScene(m_view->viewport()->rect().center() + QPoint(0, 2000));
    int ahead = -1;
    for (GraphicsPageItem *item : m_view->pageItems()) {
        if (item->sceneBoundingRect().contains(nextCentre))
            ahead = item->page;
    }
    QVERIFY(ahead > onScreen.last());
    QTRY_VERIFY(std::all_of(onScreen.begin(), onScreen.end(), [&](int page) {
        return document->hasThumbnailImage(page) && document->isThumbnailQuick(page);
    }));
    QTRY_VERIFY(document->hasThumbnailImage(ahead) && document->isThumbnailQuick(ahead));
    QVERIFY(rendered.isEmpty());

    if (release)
        bar->setSliderDown(false);
    QTRY_VERIFY(!m_view->isFlying());
    settle(document.data());
    for (int page : onScreen) {
        QVERIFY(document->hasPageImage(page));
        QVERIFY(!document->isThumbnailQuick(page));
    }
}

QTEST_MAIN(tst_PdfGraphicsView)
#include "tst_pdfgraphicsview.moc"
