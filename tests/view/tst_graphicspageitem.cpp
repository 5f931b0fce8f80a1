// SPDX-License-Identifier: AGPL-3.0-or-later
#include "component.h"
#include "graphicspageitem.h"
#include "graphicszoomer.h"
#include "overlayimages.h"
#include "pageoperations.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "testpdf.h"

#include <QClipboard>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QSignalSpy>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

#include <memory>

namespace {

// The view size in logical pixels. Because init turns off the frame and scroll bars, the viewport
// is exactly this size, and visibleRect and the pixel loops rely on that.
constexpr int kViewWidth = 400;
constexpr int kViewHeight = 300;
// watermarkTiles measures its tile by drawing this same string, so the expected tile side matches
// the tile the document makes from it.
const QString kWaterText = QStringLiteral("CONFIDENTIAL");

// Courier 12: every character is 7.2 points wide. Baselines in engine page space (y up) on a
// 600 x 800 page; item y = 800 - baseline.
constexpr double kCharWidth = 7.2;
constexpr double kTextLeft = 100.0;
constexpr double kLine1 = 700.0;    // "HELLO WORLD"
constexpr double kLine2 = 686.0;    // "SECOND LINE"
constexpr double kLinkLine = 600.0; // "LINK", covered by a web link
const QByteArray kLinkAddress = "https://example.com/a";

// Item point in the middle of character index of a line.
QPointF charPoint(double baseline, int index)
{
    // Worked example: charPoint(kLine1, 1) gives x = 100 + 1.5 * 7.2 = 110.8 and y = 800 - 700 - 3
    // = 97. The 3 points lift the point off the baseline into the body of the glyph.
    return QPointF(kTextLeft + (index + 0.5) * kCharWidth, 800 - baseline - 3);
}

// One component, U1, on page 0. Pad 1 (305..310) lies inside U1's rect (300..340) and pad 2
// (350..355) lies outside it, which is what the two pad rows of componentsAndPads_data need.
QList<Component> components()
{
    Component u1;
    u1.page = 0;
    u1.name = "U1";
    u1.rect = QRectF(300, 300, 40, 40);
    u1.pads = {Pad{"1", QRectF(305, 305, 5, 5)}, Pad{"2", QRectF(350, 300, 5, 5)}};
    return {u1};
}

QSharedPointer<PdfDocument> textDocument()
{
    // A 600 x 800 page with three text lines, plus a link over "LINK". The component list from
    // components() is appended after the PDF bytes.
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(600, 800);
    page.texts = {{kTextLeft, kLine1, "HELLO WORLD"},
                  {kTextLeft, kLine2, "SECOND LINE"},
                  {kTextLeft, kLinkLine, "LINK"}};
    // The link rect starts one point left of the text and is 4 * 7.2 + 2 = 30.8 points wide, from
    // x 99 to 129.8, and spans y 597..611. It covers the four letters of "LINK" with a point to
    // spare on each side.
    page.links = {{QRectF(kTextLeft - 1, kLinkLine - 3, 4 * kCharWidth + 2, 14), kLinkAddress}};
    QByteArray bytes = pdf.toBytes();
    bytes.chop(1); // the index block follows "%%EOF" directly
    return QSharedPointer<PdfDocument>::create(bytes + writeComponentIndex(components()),
                                               QByteArray());
}

// A single blank page of the given size, with no text, links or components, for tests that only
// look at rendering.
QSharedPointer<PdfDocument> plainDocument(const QSizeF &size)
{
    TestPdf pdf;
    pdf.addPage(size.width(), size.height());
    return QSharedPointer<PdfDocument>::create(pdf.toBytes(), QByteArray());
}

// Vertical black stripes, each one device pixel wide at scale 1 on a screen of the given
// pixel ratio: a page image rendered at a lower resolution shows them as grey.
QSharedPointer<PdfDocument> stripedDocument(double ratio)
{
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(300, 300);
    // stripe is 1/ratio points, which is one device pixel at scale 1. Stepping i by 2 over 0..98
    // draws 50 black stripes with equal white gaps between them, spanning 100 stripes from x = 50.
    // At ratio 1 the band covers x 50..150.
    const double stripe = 1.0 / ratio;
    for (int i = 0; i < 100; i += 2)
        page.boxes.append({QRectF(50 + i * stripe, 100, stripe, 100), Qt::black});
    return QSharedPointer<PdfDocument>::create(pdf.toBytes(), QByteArray());
}

// Compares each edge on its own within eps, so rects reached by different floating-point steps
// still match. The default 1e-6 is in the units of the rects passed in.
bool fuzzyEqual(const QRectF &a, const QRectF &b, double eps = 1e-6)
{
    return qAbs(a.left() - b.left()) < eps && qAbs(a.top() - b.top()) < eps &&
           qAbs(a.right() - b.right()) < eps && qAbs(a.bottom() - b.bottom()) < eps;
}

// The region a page item asks for when the stored image does not cover its visible part: that
// part grown by the render margin of 1000 device pixels on each side, clipped to the page.
QRectF grownRegion(GraphicsPageItem *item, const QRectF &visible, double renderScale)
{
    // renderMargin is in device pixels, so dividing by renderScale turns it into item units. At
    // renderScale 2, a margin of 1000 device pixels becomes 500 points on each side before the
    // rect is clipped to the page.
    const double margin = item->renderMargin / renderScale;
    return visible.adjusted(-margin, -margin, margin, margin).intersected(item->boundingRect());
}

QString describe(const QRectF &r)
{
    // Formats a rect as "(x, y, w x h)" for the failure messages of the rect comparisons.
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A paint device that only records the images drawn on it, with the painter's state at the
// time, so a paint can be checked without reading pixels.
class RecordingDevice : public QPaintDevice
{
public:
    // One drawImage call as the engine saw it.
    struct Draw
    {
        QRectF target; // in device coordinates
        // QImage::cacheKey tells which image was drawn (page image, thumbnail or watermark tile)
        // without comparing pixels.
        qint64 imageKey;
        QSize imageSize;
        // The painter's opacity at the time of the draw, as last reported through updateState.
        qreal opacity;
    };

    // paintEngine is const but must hand out a writable engine, which is why m_engine is mutable.
    QPaintEngine *paintEngine() const override { return &m_engine; }
    QList<Draw> draws() const { return m_engine.draws; }

protected:
    // Reports a 10000 x 10000 pixel device at 96 dpi with pixel ratio 1, so recorded targets equal
    // painter coordinates after the transform and nothing is cut off at the device edge. The size
    // in millimetres follows from the pixels: 10000 / 96 * 25.4 ≈ 2645.8, rounded to 2646.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 10000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 2646;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // The scaled ratio is the ratio 1 times devicePixelRatioFScale(), matching
            // PdmDevicePixelRatio.
            return int(devicePixelRatioFScale());
        }
        // Any metric not listed reads as 0.
        return 0;
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        // Declaring every feature lets QPainter hand images, transforms and opacity to this engine
        // as they are, so drawImage receives the image itself and the state through updateState.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }
        // Only the transform and opacity are tracked. A state change without their dirty flag
        // keeps the last value, so each draw records the state that was in force when it was made.
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & QPaintEngine::DirtyTransform)
                transform = state.transform();
            if (state.state() & QPaintEngine::DirtyOpacity)
                opacity = state.opacity();
        }
        void drawImage(const QRectF &r, const QImage &image, const QRectF &,
                       Qt::ImageConversionFlags) override
        {
            // The target is mapped by the current transform into device coordinates. The source
            // rect and conversion flags are not needed for the checks and are dropped.
            draws.append({transform.mapRect(r), image.cacheKey(), image.size(), opacity});
        }
        // All other drawing is discarded, so draws() lists image draws only.
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawRects(const QRectF *, int) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}

        QTransform transform;
        qreal opacity = 1.0;
        QList<Draw> draws;
    };
    mutable Engine m_engine;
};

} // namespace

// Drives a GraphicsPageItem inside a real PdfGraphicsView. It checks the page-image requests it
// makes, what it paints, and how it answers hover, presses, drags, clicks and the copy key.
class tst_GraphicsPageItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    // Painting.
    void firstPaintRequestsVisiblePartWithMargin_data();
    void firstPaintRequestsVisiblePartWithMargin();
    void panPastImageRequestsGrownRegion();
    void otherZoomDrawsThumbnailOnly();
    void thinLineChangeAsksForThePageAgain();
    void watermarkTiles_data();
    void watermarkTiles();
    void pageImageIsSharp();
    void pageTooComplexShowsItsMessage();

    // Interaction.
    void hoverSetsCursor_data();
    void hoverSetsCursor();
    void hoverQueriesOnlyAfterHalfAPoint_data();
    void hoverQueriesOnlyAfterHalfAPoint();
    void pressStartsSelectionOnlyWithoutModifiers_data();
    void pressStartsSelectionOnlyWithoutModifiers();
    void dragSelectsAcrossLines();
    void doubleClickSelectsWord();
    void componentsAndPads_data();
    void componentsAndPads();
    void copyKeyPutsSelectionOnClipboard_data();
    void copyKeyPutsSelectionOnClipboard();
    void linkClickEmitsAddressOnce();
    void linkClickBeforeRotationIsKnownFindsTheLink();

private:
    GraphicsPageItem *bind(const QSharedPointer<PdfDocument> &document, double scale);
    // The viewport's device pixel ratio. The tests take the render scale as the view scale times
    // this value.
    double ratio() const { return m_view->viewport()->devicePixelRatioF(); }
    QRectF visibleRect(GraphicsPageItem *item) const;
    // Returns -1 on timeout, so the callers that compare the result with 0 then fail.
    int settle(PdfDocument *document);
    QList<RecordingDevice::Draw> record(GraphicsPageItem *item, const QTransform &transform);
    QPoint viewportPoint(GraphicsPageItem *item, const QPointF &itemPos) const;
    void mouse(QEvent::Type type, const QPoint &pos, Qt::MouseButton button = Qt::NoButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    bool hoverOnto(GraphicsPageItem *item, const QPointF &itemPos);

    // A fresh view for each test. cleanup destroys it before it releases m_document.
    std::unique_ptr<PdfGraphicsView> m_view;
    QSharedPointer<PdfDocument> m_document;
};

void tst_GraphicsPageItem::init()
{
    // watermarkVisible is a global that watermarkTiles changes. Resetting it in both init and
    // cleanup keeps each test starting from a visible watermark.
    watermarkVisible = true;
    m_view.reset(new PdfGraphicsView);
    // With no frame and no scroll bars, the viewport rect is the full 400 x 300. Mapping between
    // view and scene is then not shifted or narrowed.
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->resize(kViewWidth, kViewHeight);
    m_view->show();
    // Painting and hover handling need a shown, exposed window, so each test waits for it here.
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void tst_GraphicsPageItem::cleanup()
{
    m_view.reset();
    m_document.reset();
    watermarkVisible = true;
}

// Binds the document at a fixed scale and waits until its first page knows its rotation and
// whether it has text.
GraphicsPageItem *tst_GraphicsPageItem::bind(const QSharedPointer<PdfDocument> &document,
                                             double scale)
{
    // Keeps a shared reference to the document so the spies and checks in each test can reach it.
    m_document = document;
    // The spy is made before setDocument, so a pageChanged emitted during the call is still
    // counted.
    QSignalSpy changed(m_view.get(), &PdfGraphicsView::pageChanged);
    m_view->setDocument(document);
    // qWaitFor gives up after its default timeout, and bind then returns null, which every caller
    // checks with QVERIFY(item).
    if (!QTest::qWaitFor([&] { return !changed.isEmpty(); }))
        return nullptr;
    // Replaces the view transform with a plain scale, so one item unit is `scale` viewport pixels
    // in the tests' position arithmetic.
    m_view->setTransform(QTransform::fromScale(scale, scale));
    GraphicsPageItem *item = m_view->pageItems().value(0);
    // The test pages are unrotated, so rotation reaching 0 means the worker's rotation answer has
    // arrived. linkClickBeforeRotationIsKnownFindsTheLink later sets it back to -1 on purpose.
    if (!item || !QTest::qWaitFor([&] { return item->rotation == 0; }))
        return nullptr;
    return item;
}

QRectF tst_GraphicsPageItem::visibleRect(GraphicsPageItem *item) const
{
    // The viewport rect maps to a polygon in the scene, so the bounding rect is taken, brought
    // into item coordinates and clipped to the page. At scale 2 the 400 x 300 viewport covers 200
    // x 150 item units.
    const QRectF onScreen = m_view->mapToScene(m_view->viewport()->rect()).boundingRect();
    return item->mapFromScene(onScreen).boundingRect().intersected(item->boundingRect());
}

// Paints the view, then waits until every answer to the requests made so far has arrived: the
// worker answers in order, so the rotation answer asked last comes after them. Returns the
// number of page images rendered meanwhile.
int tst_GraphicsPageItem::settle(PdfDocument *document)
{
    QSignalSpy rendered(document, &PdfDocument::pageRendered);
    QSignalSpy barrier(document, &PdfDocument::pageGetRotationFinished);
    // grab() paints the viewport right away. Painting is where the item makes its page-image
    // requests.
    m_view->viewport()->grab();
    document->requestPageRotation(0);
    if (!QTest::qWaitFor([&] { return !barrier.isEmpty(); }))
        return -1;
    // Counts the pageRendered signals emitted between the paint and the barrier answer.
    return rendered.size();
}

QList<RecordingDevice::Draw> tst_GraphicsPageItem::record(GraphicsPageItem *item,
                                                          const QTransform &transform)
{
    // The item is painted straight onto a RecordingDevice under the given transform. The exposed
    // rect is the whole page, so the item draws all it would draw. The draws are copied out before
    // the device goes away.
    RecordingDevice device;
    QPainter painter(&device);
    painter.setTransform(transform);
    QStyleOptionGraphicsItem option;
    option.rect = item->boundingRect().toRect();
    option.exposedRect = item->boundingRect();
    item->paint(&painter, &option, m_view->viewport());
    painter.end();
    return device.draws();
}

QPoint tst_GraphicsPageItem::viewportPoint(GraphicsPageItem *item, const QPointF &itemPos) const
{
    return m_view->mapFromScene(item->mapToScene(itemPos));
}

void tst_GraphicsPageItem::mouse(QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
                                 Qt::KeyboardModifiers modifiers)
{
    // In a release the button is no longer held, so buttons is empty. In a press, move or double
    // click the given button is held; a move with NoButton gets an empty set.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    // The event is sent synchronously to the viewport, so the item's handlers have run before
    // mouse() returns. The tests check item state right after it for this reason.
    QMouseEvent event(type, pos, m_view->viewport()->mapToGlobal(pos), button, buttons, modifiers);
    QCoreApplication::sendEvent(m_view->viewport(), &event);
}

// Moves the pointer onto an item point (centring the view there first) and waits for the
// worker's answer about what lies under it.
bool tst_GraphicsPageItem::hoverOnto(GraphicsPageItem *item, const QPointF &itemPos)
{
    // Centring first keeps the target point inside the viewport even at scales 4 and 10, where the
    // page is far larger than the view.
    m_view->centerOn(item->mapToScene(itemPos));
    // The spy is made before the move, so an answer that arrives quickly is not missed.
    QSignalSpy answered(m_document.data(), &PdfDocument::requestPageUnderTextFinished);
    mouse(QEvent::MouseMove, viewportPoint(item, itemPos));
    return QTest::qWaitFor([&] { return !answered.isEmpty(); });
}

void tst_GraphicsPageItem::firstPaintRequestsVisiblePartWithMargin_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("centre");

    // At scale 0.3 the 400 x 300 viewport covers about 1333 x 1000 item units, so the whole 600 x
    // 800 page shows. At scale 2 only a 200 x 150 part shows. The third row puts the visible part
    // and its margin against the page's lower right edges.
    QTest::newRow("whole page at 0.3") << 0.3 << QPointF(300, 400);
    QTest::newRow("part of the page at 2") << 2.0 << QPointF(200, 300);
    QTest::newRow("lower right corner at 3") << 3.0 << QPointF(590, 795);
}

void tst_GraphicsPageItem::firstPaintRequestsVisiblePartWithMargin()
{
    QFETCH(double, scale);
    QFETCH(QPointF, centre);

    GraphicsPageItem *item = bind(plainDocument(QSizeF(600, 800)), scale);
    QVERIFY(item);
    m_view->centerOn(item->mapToScene(centre));
    const QRectF visible = visibleRect(item);
    // Worked example: at scale 2 on a ratio-1 screen the render scale is 2. On a ratio-2 screen it
    // is 4.
    const double renderScale = scale * ratio();
    const QRectF wanted = grownRegion(item, visible, renderScale);
    QTRY_VERIFY2(
        m_document->hasPageImage(0) && qFuzzyCompare(m_document->pageImageScale(0), renderScale) &&
            fuzzyEqual(m_document->pageImageRect(0), wanted),
        qPrintable(describe(m_document->pageImageRect(0)) + " wanted " + describe(wanted)));
    // The image size in pixels is the region size times the render scale. At scale 0.3 and ratio
    // 1, the margin of 1000 / 0.3 points covers the whole page, so the image is 600 * 0.3 x 800 *
    // 0.3 = 180 x 240.
    QCOMPARE(m_document->pageImage(0).size(), QSizeF(wanted.size() * renderScale).toSize());

    // Covered: once the answers to paints made before it arrived are in, painting again asks
    // for nothing, and draws the image over its region.
    settle(m_document.data());
    QVERIFY(fuzzyEqual(m_document->pageImageRect(0), wanted));
    QCOMPARE(settle(m_document.data()), 0);
    // The item's device transform maps item units to viewport pixels, so the recorded targets can
    // be compared with wanted mapped the same way.
    const QList<RecordingDevice::Draw> draws =
        record(item, item->deviceTransform(m_view->viewportTransform()));
    const QImage image = m_document->pageImage(0);
    const auto drawn =
        std::find_if(draws.begin(), draws.end(), [&](const RecordingDevice::Draw &d) {
            return d.imageKey == image.cacheKey();
        });
    QVERIFY(drawn != draws.end());
    QVERIFY(fuzzyEqual(drawn->target,
                       item->deviceTransform(m_view->viewportTransform()).mapRect(wanted)));
}

void tst_GraphicsPageItem::panPastImageRequestsGrownRegion()
{
    const double scale = 2.0;
    // A 2000 x 3000 page at scale 2 is large enough that the grown region does not reach all its
    // edges. At ratio 1 the visible part is 200 x 150 and the margin adds 500 on each side, giving
    // about 1200 x 1150 around (1000, 1500).
    GraphicsPageItem *item = bind(plainDocument(QSizeF(2000, 3000)), scale);
    QVERIFY(item);
    m_view->centerOn(item->mapToScene(QPointF(1000, 1500)));
    const double renderScale = scale * ratio();
    const QRectF first = grownRegion(item, visibleRect(item), renderScale);
    QTRY_VERIFY(m_document->hasPageImage(0) && fuzzyEqual(m_document->pageImageRect(0), first));

    // A small pan stays inside the margin and asks for nothing.
    m_view->centerOn(item->mapToScene(QPointF(1050, 1520)));
    QVERIFY(first.contains(visibleRect(item)));
    QCOMPARE(settle(m_document.data()), 0);

    // Moving the centre right by half the region's width puts the visible right edge past the
    // region. At ratio 1, with a width of 1200, the centre goes to 1600, the visible part spans
    // 1500..1700, and the stored region ends at 1600.
    m_view->centerOn(item->mapToScene(QPointF(1000 + first.width() / 2, 1500)));
    const QRectF visible = visibleRect(item);
    QVERIFY(!first.contains(visible));
    const QRectF wanted = grownRegion(item, visible, renderScale);
    QTRY_VERIFY2(
        fuzzyEqual(m_document->pageImageRect(0), wanted),
        qPrintable(describe(m_document->pageImageRect(0)) + " wanted " + describe(wanted)));
    QVERIFY(qFuzzyCompare(m_document->pageImageScale(0), renderScale));
    // Paints made before the image arrived may have asked for it twice; then nothing more.
    settle(m_document.data());
    QVERIFY(fuzzyEqual(m_document->pageImageRect(0), wanted));
    QCOMPARE(settle(m_document.data()), 0);
}

// The page image of the other thin-line setting stands in until its replacement arrives; the
// thumbnail is drawn anew.
void tst_GraphicsPageItem::thinLineChangeAsksForThePageAgain()
{
    GraphicsPageItem *item = bind(plainDocument(QSizeF(600, 800)), 2.0);
    QVERIFY(item);
    QTRY_VERIFY(m_document->hasPageImage(0) && m_document->hasThumbnailImage(0));
    settle(m_document.data());
    QCOMPARE(settle(m_document.data()), 0);
    const qint64 before = m_document->pageImage(0).cacheKey();

    // Changing the setting marks the stored page image outdated and drops the thumbnail at once.
    // Both are checked before any waiting, while the old image still stands in.
    m_view->setThinLinesEnhanced(false);
    QVERIFY(!m_document->thinLinesEnhanced());
    QVERIFY(m_document->isPageImageOutdated(0));
    QVERIFY(!m_document->hasThumbnailImage(0));
    QTRY_VERIFY(!m_document->isPageImageOutdated(0) && m_document->hasThumbnailImage(0));
    // A new cache key shows that a newly rendered image replaced the outdated one.
    QVERIFY(m_document->pageImage(0).cacheKey() != before);
    settle(m_document.data());
    QCOMPARE(settle(m_document.data()), 0);
}

void tst_GraphicsPageItem::otherZoomDrawsThumbnailOnly()
{
    GraphicsPageItem *item = bind(plainDocument(QSizeF(600, 800)), 2.0);
    QVERIFY(item);
    m_view->centerOn(item->mapToScene(QPointF(300, 400)));
    QTRY_VERIFY(m_document->hasPageImage(0) && m_document->hasThumbnailImage(0) &&
                qFuzzyCompare(m_document->pageImageScale(0), 2.0 * ratio()));
    const qint64 staleKey = m_document->pageImage(0).cacheKey();
    const qint64 thumbnailKey = m_document->thumbnailImage(0).cacheKey();

    // The new zoom leaves the stored image at the old render scale. Recording right away, before
    // any new image can arrive, shows what the item draws meanwhile.
    m_view->setTransform(QTransform::fromScale(2.5, 2.5));
    const QRectF visible = visibleRect(item);
    const QTransform device = item->deviceTransform(m_view->viewportTransform());
    const QList<RecordingDevice::Draw> draws = record(item, device);
    // Exactly one draw shows that the image at the other scale is not drawn at all and the
    // thumbnail alone fills in.
    QCOMPARE(draws.size(), 1);
    QCOMPARE(draws.at(0).imageKey, thumbnailKey);
    QVERIFY(draws.at(0).imageKey != staleKey);
    // The thumbnail is stretched over the whole page, not only the visible part.
    QVERIFY(fuzzyEqual(draws.at(0).target, device.mapRect(item->boundingRect())));

    const double renderScale = 2.5 * ratio();
    const QRectF wanted = grownRegion(item, visible, renderScale);
    QTRY_VERIFY(qFuzzyCompare(m_document->pageImageScale(0), renderScale));
    QVERIFY2(fuzzyEqual(m_document->pageImageRect(0), wanted),
             qPrintable(describe(m_document->pageImageRect(0)) + " wanted " + describe(wanted)));
}

void tst_GraphicsPageItem::watermarkTiles_data()
{
    QTest::addColumn<double>("pageWidth"); // in tile sides
    QTest::addColumn<double>("pageHeight");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");

    // A 600 x 800 page with a 250 x 250 tile: 2 columns 50 apart, 3 rows 50 / 3 apart.
    QTest::newRow("two columns, three rows") << 2.4 << 3.2 << true << 2 << 3;
    QTest::newRow("tile wider than the page") << 0.9 << 3.2 << true << 0 << 0;
    QTest::newRow("tile taller than the page") << 2.4 << 0.9 << true << 0 << 0;
    QTest::newRow("watermark hidden") << 2.4 << 3.2 << false << 0 << 0;
}

void tst_GraphicsPageItem::watermarkTiles()
{
    QFETCH(double, pageWidth);
    QFETCH(double, pageHeight);
    QFETCH(bool, visible);
    QFETCH(int, columns);
    QFETCH(int, rows);

    // The tile's size depends on the installed fonts; the page is measured in tiles.
    const int side = OverlayImages::drawWaterTextImage(kWaterText).width();
    QVERIFY(side > 0);
    m_view->setWaterText(kWaterText);
    // The page is sized in points from the measured tile side, and at scale 1 one point is one
    // pixel, so the tile counts do not depend on the fonts.
    GraphicsPageItem *item = bind(plainDocument(QSizeF(pageWidth * side, pageHeight * side)), 1.0);
    QVERIFY(item);
    QTRY_VERIFY(!m_document->waterTextImage().isNull());
    const QImage tile = m_document->waterTextImage();
    QCOMPARE(tile.size(), QSize(side, side));
    // Set after binding. The flag is read when record() paints, so it takes effect for that paint.
    watermarkVisible = visible;

    // An arbitrary translation, so the tiles are shown to be placed relative to the item's origin
    // rather than at fixed device positions.
    const QPointF origin(30, 40);
    QList<RecordingDevice::Draw> tiles;
    for (const RecordingDevice::Draw &draw :
         record(item, QTransform::fromTranslate(origin.x(), origin.y()))) {
        // Keeps only the draws of the watermark tile, leaving out the page image or thumbnail
        // drawn in the same paint.
        if (draw.imageKey == tile.cacheKey())
            tiles.append(draw);
    }
    QCOMPARE(tiles.size(), columns * rows);
    if (tiles.isEmpty())
        return;
    // The gaps are recomputed from the row's numbers. The check below confirms the first data
    // row's 0.2-side gap.
    const double gapX = (pageWidth * side - columns * side) / columns;
    const double gapY = (pageHeight * side - rows * side) / rows;
    QVERIFY(qFuzzyCompare(gapX, 0.2 * side));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // The tiles are expected in row-major order, so row r, column c sits at index r *
            // columns + c.
            const RecordingDevice::Draw &draw = tiles.at(r * columns + c);
            // Each tile starts c * (side + gap) from the origin, so the first tile sits at the
            // origin and each gap follows a tile. With a 250 side and a 50 gap, column 1 starts at
            // 30 + 300 = 330.
            const QRectF expected(origin.x() + c * (side + gapX), origin.y() + r * (side + gapY),
                                  side, side);
            QVERIFY2(fuzzyEqual(draw.target, expected, 1e-3),
                     qPrintable(describe(draw.target) + " wanted " + describe(expected)));
            QCOMPARE(draw.opacity, 0.1);
        }
    }
}

void tst_GraphicsPageItem::pageImageIsSharp()
{
    // Under QT_SCALE_FACTOR the screen must really have that ratio, or the test proves nothing.
    const double expectedRatio =
        qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
    // Without this check, a test run whose screen ratio differs from QT_SCALE_FACTOR would pass
    // without testing the ratio it was meant to test.
    QCOMPARE(ratio(), expectedRatio);

    GraphicsPageItem *item = bind(stripedDocument(ratio()), 1.0);
    QVERIFY(item);
    m_view->centerOn(item->mapToScene(QPointF(150, 150)));
    // Waits until an image rendered at the screen's own pixel ratio (view scale 1 times the ratio)
    // covers the visible part.
    QTRY_VERIFY(m_document->hasPageImage(0) &&
                qFuzzyCompare(m_document->pageImageScale(0), ratio()) &&
                m_document->pageImageRect(0).contains(visibleRect(item)));

    const QImage shot = m_view->viewport()->grab().toImage();
    // The grabbed image is in device pixels: 400 logical pixels at ratio 2 give 800.
    QCOMPARE(shot.width(), qRound(m_view->viewport()->width() * ratio()));
    // The striped band, in device pixels, a little inside its edges.
    const QRect band =
        m_view->mapFromScene(item->mapToScene(QRectF(52, 110, 96, 80))).boundingRect();
    int pure = 0;
    int total = 0;
    for (int y = qRound(band.top() * ratio()); y < qRound(band.bottom() * ratio()); ++y) {
        for (int x = qRound(band.left() * ratio()); x < qRound(band.right() * ratio()); ++x) {
            const int grey = qGray(shot.pixel(x, y));
            // Only pixels that are near black (grey below 48) or near white (above 207) count. A
            // stripe blurred by a lower-resolution image averages to mid grey and fails both
            // tests.
            pure += grey < 48 || grey > 207;
            ++total;
        }
    }
    QVERIFY(total > 0);
    QVERIFY2(pure > total * 0.95, qPrintable(QStringLiteral("%1 of %2").arg(pure).arg(total)));
}

void tst_GraphicsPageItem::hoverSetsCursor_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<Qt::CursorShape>("cursor");
    QTest::addColumn<bool>("inTextArea");

    // The first row lands inside "E" of "HELLO" and the second inside "LINK". At (500, 600) the
    // point sits 200 points above the bottom of the page, away from every line.
    QTest::newRow("text") << charPoint(kLine1, 1) << Qt::IBeamCursor << true;
    QTest::newRow("web link") << charPoint(kLinkLine, 1) << Qt::PointingHandCursor << true;
    QTest::newRow("blank page") << QPointF(500, 600) << Qt::ArrowCursor << false;
}

void tst_GraphicsPageItem::hoverSetsCursor()
{
    QFETCH(QPointF, pos);
    QFETCH(Qt::CursorShape, cursor);
    QFETCH(bool, inTextArea);

    // At scale 4 a point is 4 viewport pixels, so the rounded pixel positions still land well
    // inside the intended characters.
    GraphicsPageItem *item = bind(textDocument(), 4.0);
    QVERIFY(item);
    QTRY_VERIFY(item->hasText);
    item->setCursor(Qt::WaitCursor); // so the arrow is a result, not a leftover
    QSignalSpy exited(m_document.data(), &PdfDocument::pageExitedTextArea);
    QVERIFY(hoverOnto(item, pos));

    QCOMPARE(exited.size(), 1); // a query leaves the text state first
    QCOMPARE(item->cursor().shape(), cursor);
    QCOMPARE(item->inTextArea, inTextArea);
    // Over text, the zoomer's panning is turned off so a drag selects instead. Elsewhere panning
    // stays on.
    QCOMPARE(m_view->zoomer()->isPanEnabled(), !inTextArea);
}

void tst_GraphicsPageItem::hoverQueriesOnlyAfterHalfAPoint_data()
{
    // At scale 10 one pixel is 0.1 point. The row (-4, 4) lies 0.57 points away in a straight line
    // yet expects no query, so the half-point limit is applied to each axis separately, not to the
    // distance.
    QTest::addColumn<QPoint>("move"); // viewport pixels at scale 10: a tenth of a point each
    QTest::addColumn<bool>("queries");

    QTest::newRow("0.4 points right") << QPoint(4, 0) << false;
    QTest::newRow("0.4 points down and left") << QPoint(-4, 4) << false;
    QTest::newRow("0.6 points right") << QPoint(6, 0) << true;
    QTest::newRow("0.6 points up") << QPoint(0, -6) << true;
}

void tst_GraphicsPageItem::hoverQueriesOnlyAfterHalfAPoint()
{
    QFETCH(QPoint, move);
    QFETCH(bool, queries);

    GraphicsPageItem *item = bind(textDocument(), 10.0);
    QVERIFY(item);
    QTRY_VERIFY(item->hasText);
    const QPointF start = charPoint(kLine1, 2);
    QVERIFY(hoverOnto(item, start));
    QTRY_VERIFY(item->inTextArea);
    // The point of the query made by hoverOnto. A later move that queries again must replace it.
    const QPointF firstQuery = item->lastQueryPoint;

    QSignalSpy exited(m_document.data(), &PdfDocument::pageExitedTextArea);
    QSignalSpy answered(m_document.data(), &PdfDocument::requestPageUnderTextFinished);
    mouse(QEvent::MouseMove, viewportPoint(item, start) + move);
    // These checks run right after the synchronous move. When a query starts, the item has already
    // left the text area and stored the new query point, before any answer arrives.
    QCOMPARE(exited.size(), queries ? 1 : 0);
    QCOMPARE(item->inTextArea, !queries);
    QCOMPARE(item->lastQueryPoint != firstQuery, queries);
    if (queries) {
        QTRY_COMPARE(answered.size(), 1);
        // The answer carries the query point as its second argument, and the item keeps that point
        // as lastQueryPoint.
        QCOMPARE(item->lastQueryPoint, answered.at(0).at(1).toPointF());
        QVERIFY(item->inTextArea);
    }
}

void tst_GraphicsPageItem::pressStartsSelectionOnlyWithoutModifiers_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("selecting");

    QTest::newRow("plain") << Qt::KeyboardModifiers() << true;
    QTest::newRow("shift") << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    QTest::newRow("control") << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
}

void tst_GraphicsPageItem::pressStartsSelectionOnlyWithoutModifiers()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, selecting);

    GraphicsPageItem *item = bind(textDocument(), 4.0);
    QVERIFY(item);
    QTRY_VERIFY(item->hasText);
    const QPointF pos = charPoint(kLine1, 1);
    QVERIFY(hoverOnto(item, pos));
    QTRY_VERIFY(item->inTextArea);
    // A non-empty hit highlight is planted so the press can be seen to clear it, or to leave it
    // alone.
    item->hitRect = QRectF(10, 10, 20, 20);

    const QPoint at = viewportPoint(item, pos);
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
    QCOMPARE(item->selecting, selecting);
    // pressPos is recorded in item coordinates whether or not a selection starts.
    QCOMPARE(item->pressPos, item->mapFromScene(m_view->mapToScene(at)));
    // Starting a selection drops the hit highlight.
    QCOMPARE(item->hitRect.isEmpty(), selecting);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, modifiers);
    // A release ends the selection for every row, so no selection state leaks past the click.
    QVERIFY(!item->selecting);
}

void tst_GraphicsPageItem::dragSelectsAcrossLines()
{
    GraphicsPageItem *item = bind(textDocument(), 2.0);
    QVERIFY(item);
    QTRY_VERIFY(item->hasText);
    // Index 6 counts H, E, L, L, O, the space and then W. Index 2 of the second line is the C of
    // "SECOND".
    const QPointF from = charPoint(kLine1, 6); // "W" of WORLD
    const QPointF to = charPoint(kLine2, 2);   // "C" of SECOND
    QVERIFY(hoverOnto(item, from));
    QTRY_VERIFY(item->inTextArea);
    QSignalSpy selected(m_document.data(), &PdfDocument::pageSelectedTextChanged);

    mouse(QEvent::MouseButtonPress, viewportPoint(item, from), Qt::LeftButton);
    mouse(QEvent::MouseMove, viewportPoint(item, to), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, viewportPoint(item, to), Qt::LeftButton);

    // The press clears (page -1); the move selects.
    QCOMPARE(selected.size(), 2);
    QCOMPARE(selected.at(1).at(0).toInt(), 0);
    const QString text = selected.at(1).at(1).toString();
    QCOMPARE(text, item->selectedText);
    // The selection runs from W to the end of the first line, then from the start of the second
    // line up to and including C.
    QVERIFY2(text.startsWith(QLatin1String("WORLD")) && text.endsWith(QLatin1String("SEC")),
             qPrintable(text));
    // One rect for each line touched by the selection.
    QCOMPARE(item->selectedRects.size(), 2);
    QVERIFY(item->selectedRects.at(0).contains(charPoint(kLine1, 6)));
    QVERIFY(item->selectedRects.at(0).contains(charPoint(kLine1, 10)));
    // Index 5 is the space before W. One point left of its middle is x = 139.6 - 1 = 138.6, which
    // lies left of W's start at 143.2, so it must fall outside.
    QVERIFY(!item->selectedRects.at(0).contains(charPoint(kLine1, 5) - QPointF(1, 0)));
    QVERIFY(item->selectedRects.at(1).contains(charPoint(kLine2, 0)));
    QVERIFY(item->selectedRects.at(1).contains(charPoint(kLine2, 2)));
    // Index 4 is the N of "SECOND", at x 132.4. The selection ends after C, at 100 + 3 * 7.2 =
    // 121.6.
    QVERIFY(!item->selectedRects.at(1).contains(charPoint(kLine2, 4)));
}

void tst_GraphicsPageItem::doubleClickSelectsWord()
{
    GraphicsPageItem *item = bind(textDocument(), 2.0);
    QVERIFY(item);
    QTRY_VERIFY(item->hasText);
    const QPointF pos = charPoint(kLine1, 8); // inside WORLD
    QVERIFY(hoverOnto(item, pos));
    QSignalSpy selected(m_document.data(), &PdfDocument::pageSelectedTextChanged);

    const QPoint at = viewportPoint(item, pos);
    // Press, release, double click, release is the order in which a real double click arrives.
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton);
    mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton);

    QCOMPARE(item->selectedText, QStringLiteral("WORLD"));
    QVERIFY(!selected.isEmpty());
    QCOMPARE(selected.last().at(0).toInt(), 0);
    QCOMPARE(selected.last().at(1).toString(), QStringLiteral("WORLD"));
    QCOMPARE(item->selectedRects.size(), 1);
    const QRectF word = item->selectedRects.at(0);
    // W starts at 100 + 6 * 7.2 = 143.2, and five characters end it at 143.2 + 36 = 179.2. Each
    // edge must be within half a point of these.
    const double left = kTextLeft + 6 * kCharWidth;
    QVERIFY2(qAbs(word.left() - left) < 0.5 && qAbs(word.right() - (left + 5 * kCharWidth)) < 0.5,
             qPrintable(describe(word)));
    // The baseline at 700 is item y 100. The word box must reach above it, and its bottom must
    // fall between 94 and 104, near the baseline.
    QVERIFY(word.top() < 100 && word.bottom() > 100 - 6 && word.bottom() < 104);
}

void tst_GraphicsPageItem::componentsAndPads_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRectF>("rect");

    // (320, 330) lies inside U1 and outside both pads.
    QTest::newRow("component") << QPointF(320, 330) << "U1" << QRectF(300, 300, 40, 40);
    // Pad 1 lies inside U1: the component is tested first and always wins.
    QTest::newRow("pad inside its component")
        << QPointF(307, 307) << "U1" << QRectF(300, 300, 40, 40);
    // (352, 302) lies right of U1 (x > 340) but inside pad 2 (350..355). Such a hit is named after
    // its component and pad, joined by a dash.
    QTest::newRow("pad outside its component")
        << QPointF(352, 302) << "U1-2" << QRectF(350, 300, 5, 5);
}

void tst_GraphicsPageItem::componentsAndPads()
{
    QFETCH(QPointF, pos);
    QFETCH(QString, name);
    QFETCH(QRectF, rect);

    GraphicsPageItem *item = bind(textDocument(), 4.0);
    QVERIFY(item);
    // The component list appended by textDocument has been read into the item by the time binding
    // finishes.
    QCOMPARE(item->components.size(), 1);
    m_view->centerOn(item->mapToScene(pos));
    const QPoint at = viewportPoint(item, pos);

    QSignalSpy entered(m_document.data(), &PdfDocument::pageEnteredTextArea);
    // The checks follow the move with no wait, so the component hit is settled within the move
    // handler itself, with no worker answer.
    mouse(QEvent::MouseMove, at);
    QCOMPARE(item->hoverRect, rect);
    QCOMPARE(item->hoverName, name);
    QCOMPARE(item->toolTip(), name);
    QCOMPARE(item->cursor().shape(), Qt::IBeamCursor);
    QCOMPARE(entered.size(), 1);
    QVERIFY(!m_view->zoomer()->isPanEnabled());

    QSignalSpy clicked(m_document.data(), &PdfDocument::componentPadClicked);
    QSignalSpy selected(m_document.data(), &PdfDocument::pageSelectedTextChanged);
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton);
    mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton);

    // The click and double click together report the component once. Its name is selected but has
    // no text rects, and its rect becomes the hit highlight.
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.at(0).at(0).toString(), name);
    QCOMPARE(item->selectedText, name);
    QVERIFY(item->selectedRects.isEmpty());
    QCOMPARE(item->hitRect, rect);
    QCOMPARE(selected.size(), 1); // only the press's clearing
}

void tst_GraphicsPageItem::copyKeyPutsSelectionOnClipboard_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("clipboard");

    QTest::newRow("selected word") << "WORLD"
                                   << "WORLD";
    // With an empty selection the copy key must leave the preset text in place.
    QTest::newRow("nothing selected keeps the clipboard") << ""
                                                          << "stale";
}

void tst_GraphicsPageItem::copyKeyPutsSelectionOnClipboard()
{
    QFETCH(QString, selection);
    QFETCH(QString, clipboard);

    GraphicsPageItem *item = bind(textDocument(), 1.0);
    QVERIFY(item);
    // Preset text, so each row shows whether the copy wrote to the clipboard or not.
    QGuiApplication::clipboard()->setText(QStringLiteral("stale"));
    item->selectedText = selection;
    // Key events reach the item only if the window is active and the scene's focus item is this
    // item; both are set and checked first.
    m_view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
    m_view->setFocus();
    item->setFocus();
    QCOMPARE(m_view->scene()->focusItem(), item);

    // QKeySequence::Copy stands for the platform's own copy shortcut.
    QTest::keySequence(m_view.get(), QKeySequence(QKeySequence::Copy));
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

void tst_GraphicsPageItem::linkClickEmitsAddressOnce()
{
    GraphicsPageItem *item = bind(textDocument(), 2.0);
    QVERIFY(item);
    QTRY_VERIFY(item->hasText);
    const QPointF pos = charPoint(kLinkLine, 2);
    QVERIFY(hoverOnto(item, pos));
    QTRY_VERIFY(item->overWebLink);
    // The spy is made after the hover, so it counts only the clicks below.
    QSignalSpy clicked(m_document.data(), &PdfDocument::linkClicked);

    const QPoint at = viewportPoint(item, pos);
    // Each press-release pair must emit the link exactly once. The address is not sent twice for
    // one click, and not held back on the second.
    for (int click = 1; click <= 2; ++click) {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton);
        QCOMPARE(clicked.size(), click);
        QCOMPARE(clicked.last().at(0).toString(), QString::fromUtf8(kLinkAddress));
    }
}

void tst_GraphicsPageItem::linkClickBeforeRotationIsKnownFindsTheLink()
{
    GraphicsPageItem *item = bind(textDocument(), 2.0);
    QVERIFY(item);
    // The click comes before the page's rotation was asked for.
    item->rotation = -1;
    QSignalSpy clicked(m_document.data(), &PdfDocument::linkClicked);

    const QPoint at = viewportPoint(item, charPoint(kLinkLine, 2));
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton);

    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.last().at(0).toString(), QString::fromUtf8(kLinkAddress));
}

QTEST_MAIN(tst_GraphicsPageItem)
// A page over the time budget is given up and says so, where it would otherwise stay blank.
void tst_GraphicsPageItem::pageTooComplexShowsItsMessage()
{
    // A 100 ms budget makes the endless drawing run over quickly. The scope guard restores the
    // default budget even when a QVERIFY returns early.
    PageOperations::setTimeBudget(100);
    const auto restore =
        qScopeGuard([] { PageOperations::setTimeBudget(PageOperations::kDefaultTimeBudgetMs); });
    GraphicsPageItem *item = bind(
        QSharedPointer<PdfDocument>::create(TestPdf::endlessDrawing(40, 1), QByteArray()), 1.0);
    QVERIFY(item);
    m_view->centerOn(item->mapToScene(QPointF(100, 100)));
    // Waits until the document has given the page up as too complex.
    QTRY_VERIFY(m_document->isPageTooComplex(0));

    const QImage shot = m_view->viewport()->grab().toImage();
    // The page's area in viewport pixels, clipped to the viewport, so the pixel loop stays inside
    // the grabbed image.
    const QRect page = m_view->mapFromScene(item->mapToScene(item->boundingRect()))
                           .boundingRect()
                           .intersected(m_view->viewport()->rect());
    int ink = 0;
    // Counts pixels darker than mid grey. Any drawn message makes the count positive, while a page
    // left without a message gives 0.
    for (int y = qRound(page.top() * ratio()); y < qRound(page.bottom() * ratio()); ++y) {
        for (int x = qRound(page.left() * ratio()); x < qRound(page.right() * ratio()); ++x)
            ink += qGray(shot.pixel(x, y)) < 128;
    }
    QVERIFY2(ink > 0, "the page shows no message");
}

#include "tst_graphicspageitem.moc"
