// SPDX-License-Identifier: AGPL-3.0-or-later
#include "graphicszoomer.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Rectangles stand in for pages: a column of portrait pages, as the page view lays them out.
constexpr double kPageWidth = 600.0;
// Pages are stacked down one column, page i starting at y = i * (kPageHeight + kPageGap): 0, 805,
// 1610, 2415 and 3220 for the five pages.
constexpr double kPageHeight = 800.0;
constexpr double kPageGap = 5.0;
constexpr int kPageCount = 5;

// Exact scale the tests expect after one wheel notch up (delta +120) from scale 1.0; rows compare
// against it with QCOMPARE, so it must match the zoomer's arithmetic to double precision.
const double kNotchIn = 1.7139294061930406;
// Expected factor for one notch down (delta -120); the last test's Ctrl+wheel row expects 1 /
// kNotchIn for the same delta, so the two constants must stay reciprocals.
const double kNotchOut = 0.5834546022646219;

// Chooses which zoomer entry point zoomKeepsAnchor drives: a wheel event, zoomIn() or zoomOut().
enum ZoomVia { ViaWheel, ViaZoomIn, ViaZoomOut };

} // namespace

// Registered so these types can be QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(ZoomVia)
Q_DECLARE_METATYPE(Qt::MouseButton)

class tst_GraphicsZoomer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The debug lines checked below are off unless asked for.
    void initTestCase()
    {
        // Without this, calcZoomScale's debug lines are filtered out, and every
        // QTest::ignoreMessage below would fail the test because its expected message never
        // arrives.
        QLoggingCategory::setFilterRules(QStringLiteral("pdfview.*.debug=true"));
    }
    // init and cleanup run around every test function and every data row, so each row starts with
    // a new window, scene, view and zoomer.
    void init();
    void cleanup();

    void wheel_data();
    void wheel();
    void limits_data();
    void limits();
    void zoomKeepsAnchor_data();
    void zoomKeepsAnchor();
    void nativeGesture_data();
    void nativeGesture();
    void fitToWidth_data();
    void fitToWidth();
    void fitBecomesMinimumScale();
    void collapsedViewportDoesNotBreakTheScale();
    void resizeRefits_data();
    void resizeRefits();
    void userZoomEndsFitUntilFitAgain();
    void wheelScrollsWhenItDoesNotZoom_data();
    void wheelScrollsWhenItDoesNotZoom();
    void panDragMovesScrollValues();
    void pressMoveReleaseSignals_data();
    void pressMoveReleaseSignals();
    void autoScrollOutsideViewport_data();
    void autoScrollOutsideViewport();

private:
    // m11 is enough because setScale and the fit checks keep both axes equal.
    double scale() const { return m_view->transform().m11(); }
    void setScale(double s) { m_view->setTransform(QTransform::fromScale(s, s)); }
    QWidget *viewport() const { return m_view->viewport(); }
    QScrollBar *hbar() const { return m_view->horizontalScrollBar(); }
    QScrollBar *vbar() const { return m_view->verticalScrollBar(); }
    // Sends a real key press carrying the modifiers so that QGuiApplication::keyboardModifiers()
    // reports them.
    void holdModifiers(Qt::KeyboardModifiers modifiers);
    // Delivers the event synchronously with sendEvent, so the view's state can be checked on the
    // very next line.
    void sendMouse(QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
                   Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Returns sendEvent's result; the modifiers are both held application-wide and stored in the
    // event.
    bool sendWheel(const QPoint &pos, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                   Qt::MouseButtons buttons = Qt::NoButton,
                   Qt::MouseEventSource source = Qt::MouseEventNotSynthesized);
    // The zoomer's repeating timer, which autoScrollOutsideViewport watches for ticks.
    QTimer *autoScrollTimer() const;

    // Owns the scene and the view as Qt children, so resetting it in cleanup destroys them all;
    // the raw pointers below are reassigned by each init.
    std::unique_ptr<QWidget> m_window;
    QGraphicsScene *m_scene = nullptr;
    QGraphicsView *m_view = nullptr;
    GraphicsZoomer *m_zoomer = nullptr;
};

void tst_GraphicsZoomer::init()
{
    // A child view, so resizing it delivers the viewport's resize synchronously.
    m_window = std::make_unique<QWidget>();
    // Larger than the view, so the view can be resized in resizeRefits without being clipped by
    // its window.
    m_window->resize(900, 700);
    m_scene = new QGraphicsScene(m_window.get());
    for (int i = 0; i < kPageCount; ++i) {
        auto *page = m_scene->addRect(0, 0, kPageWidth, kPageHeight);
        page->setPos(0, i * (kPageHeight + kPageGap));
    }
    // A view with no parent would be a top-level window, and its resizes would go through the
    // window system instead of arriving at once.
    m_view = new QGraphicsView(m_scene, m_window.get());
    // Fixed scroll bars keep the viewport size independent of the zoom.
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The 420 x 320 view includes both scroll bars, so the viewport is smaller by one bar in each
    // direction.
    m_view->setGeometry(0, 0, 420, 320);
    // The zoomer is created on the finished view, after the scroll bar policies and geometry are
    // set.
    m_zoomer = new GraphicsZoomer(m_view);
    // The page view's configuration.
    m_zoomer->setPanEnabled(true);
    m_zoomer->setZoomEnabled(true);
    m_zoomer->setZoomModifiers(Qt::NoModifier);
    m_zoomer->setPanButton(Qt::LeftButton);
    // Waiting for exposure makes the viewport size and scroll ranges real before any test measures
    // them.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // x = 300, y = 2000 is inside the third page (1610 to 2410), leaving scroll room above, below
    // and, once zoomed, to both sides.
    m_view->centerOn(kPageWidth / 2, 2000);
}

void tst_GraphicsZoomer::cleanup()
{
    // Modifiers are application-wide state; releasing them keeps a Ctrl or Alt from one row from
    // leaking into the next row's wheel events.
    holdModifiers(Qt::NoModifier);
    m_window.reset();
}

// The wheel reads the application's modifier state, which only spontaneous input updates.
void tst_GraphicsZoomer::holdModifiers(Qt::KeyboardModifiers modifiers)
{
    // Qt::Key_unknown with empty text only changes the modifier state, with no key action that the
    // view or zoomer could act on.
    QTest::sendKeyEvent(QTest::Press, m_window.get(), Qt::Key_unknown, QString(), modifiers);
    // Fails the test early if the key press did not reach the application's modifier state.
    QCOMPARE(QGuiApplication::keyboardModifiers(), modifiers);
}

void tst_GraphicsZoomer::sendMouse(QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
                                   Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(type, pos, button, buttons, modifiers);
    // The viewport is where a QGraphicsView gets its mouse input.
    QCoreApplication::sendEvent(viewport(), &event);
}

bool tst_GraphicsZoomer::sendWheel(const QPoint &pos, int delta, Qt::KeyboardModifiers modifiers,
                                   Qt::MouseButtons buttons, Qt::MouseEventSource source)
{
    holdModifiers(modifiers);
    // Only a vertical angle delta is set: no pixel delta, no scroll phase, not inverted; the
    // source lets a row pose as a touchpad.
    QWheelEvent event(pos, viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), buttons,
                      modifiers, Qt::NoScrollPhase, false, source);
    return QCoreApplication::sendEvent(viewport(), &event);
}

QTimer *tst_GraphicsZoomer::autoScrollTimer() const
{
    // Single-shot children are skipped, so only a repeating timer can be returned; nullptr when
    // there is none, which the caller's QVERIFY catches.
    const auto timers = m_zoomer->findChildren<QTimer *>();
    for (QTimer *timer : timers) {
        if (!timer->isSingleShot())
            return timer;
    }
    return nullptr;
}

void tst_GraphicsZoomer::wheel_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<Qt::KeyboardModifiers>("zoomModifiers");
    QTest::addColumn<bool>("zoomEnabled");
    QTest::addColumn<Qt::MouseButtons>("buttons");
    QTest::addColumn<Qt::MouseEventSource>("source");
    // factor is the scale expected after the event starting from 1.0; 1.0 means no zoom, and then
    // scrolls says whether the vertical bar must move.
    QTest::addColumn<double>("factor"); // 1.0: no zoom
    QTest::addColumn<bool>("scrolls");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::MouseEventSource mouse = Qt::MouseEventNotSynthesized;
    // A system-synthesized wheel event stands for a touchpad here.
    const Qt::MouseEventSource touchpad = Qt::MouseEventSynthesizedBySystem;
    const Qt::MouseButtons noButton = Qt::NoButton;

    QTest::newRow("notch up zooms in")
        << 120 << none << none << true << noButton << mouse << kNotchIn << false;
    QTest::newRow("notch down zooms out")
        << -120 << none << none << true << noButton << mouse << kNotchOut << false;
    // A half notch (delta 60) gives a smaller step than a full notch, pow(1.0045, 60).
    QTest::newRow("half notch zooms finer")
        << 60 << none << none << true << noButton << mouse << std::pow(1.0045, 60) << false;
    QTest::newRow("ctrl zooms") << 120 << ctrl << none << true << noButton << mouse << kNotchIn
                                << false;
    // Ctrl still zooms when the configured zoom modifier is Alt.
    QTest::newRow("ctrl zooms besides other zoom modifier")
        << 120 << ctrl << alt << true << noButton << mouse << kNotchIn << false;
    QTest::newRow("zoom modifier zooms")
        << -120 << alt << alt << true << noButton << mouse << kNotchOut << false;
    // Touchpad wheel events scroll instead of zooming, even with Ctrl held.
    QTest::newRow("touchpad scrolls even with ctrl")
        << -120 << ctrl << none << true << noButton << touchpad << 1.0 << true;
    QTest::newRow("touchpad scrolls")
        << -120 << none << none << true << noButton << touchpad << 1.0 << true;
    QTest::newRow("zoom disabled scrolls")
        << -120 << none << none << false << noButton << mouse << 1.0 << true;
    // Shift neither zooms nor moves the vertical bar.
    QTest::newRow("shift does nothing") << -120 << Qt::KeyboardModifiers(Qt::ShiftModifier) << none
                                        << true << noButton << mouse << 1.0 << false;
    // With the left button held, the wheel neither zooms nor scrolls.
    QTest::newRow("wheel during drag is swallowed")
        << -120 << none << none << true << Qt::MouseButtons(Qt::LeftButton) << mouse << 1.0
        << false;
    // Zoom needs Alt in this row, and a bare wheel then scrolls the view.
    QTest::newRow("view scrolls without the zoom modifier")
        << -120 << none << alt << true << noButton << mouse << 1.0 << true;
}

void tst_GraphicsZoomer::wheel()
{
    QFETCH(int, delta);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(Qt::KeyboardModifiers, zoomModifiers);
    QFETCH(bool, zoomEnabled);
    QFETCH(Qt::MouseButtons, buttons);
    QFETCH(Qt::MouseEventSource, source);
    QFETCH(double, factor);
    QFETCH(bool, scrolls);

    // NoLimits, so neither a floor nor a ceiling can change the expected factor.
    m_zoomer->setLimits(GraphicsZoomer::NoLimits, 1.0, 100.0);
    m_zoomer->setZoomModifiers(zoomModifiers);
    m_zoomer->setZoomEnabled(zoomEnabled);
    QSignalSpy zoomed(m_zoomer, &GraphicsZoomer::zoomed);
    // Taken before the wheel so a scroll shows up as a change of the vertical bar's value.
    const int before = vbar()->value();

    sendWheel(viewport()->rect().center(), delta, modifiers, buttons, source);

    // Exact comparison works because init leaves the view at the identity transform, so the new
    // scale equals the factor itself.
    QCOMPARE(scale(), factor);
    if (factor == 1.0) {
        QCOMPARE(zoomed.count(), 0);
        QCOMPARE(vbar()->value() != before, scrolls);
    } else {
        // Exactly one zoomed signal per zooming event; starting from 1.0, both of its arguments
        // equal the factor.
        QCOMPARE(zoomed.count(), 1);
        QCOMPARE(zoomed.at(0).at(0).toDouble(), factor);
        QCOMPARE(zoomed.at(0).at(1).toDouble(), factor);
    }
}

void tst_GraphicsZoomer::limits_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("minScale");
    QTest::addColumn<double>("maxScale");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("clamped");
    // When set, the exact debug line calcZoomScale must print; QTest fails if an expected message
    // does not appear.
    QTest::addColumn<QString>("log"); // empty: nothing logged

    // The viewport is about 400 pixels wide and the scene 600 units.
    const int width = GraphicsZoomer::WidthLimits;
    // From 2.0 a notch out leaves the 600-unit scene about 700 pixels wide, while from 1.0 it
    // would shrink to about 350 pixels, which is refused with no clamp flag.
    QTest::newRow("width: step out allowed while wider than the minimum")
        << width << 1.0 << 3.0 << 2.0 << kNotchOut << 2.0 * kNotchOut << false << QString();
    QTest::newRow("width: step out refused below the minimum width")
        << width << 1.0 << 3.0 << 1.0 << kNotchOut << 1.0 << false << QString();
    // From 1.0 a notch in gives about 1028 pixels, allowed; from 1.5 it would give about 1542
    // pixels and is refused, leaving the scale at 1.5.
    QTest::newRow("width: step in allowed below the maximum width")
        << width << 1.0 << 3.0 << 1.0 << kNotchIn << kNotchIn << false << QString();
    QTest::newRow("width: step in refused beyond the maximum width")
        << width << 1.0 << 3.0 << 1.5 << kNotchIn << 1.5 << false << QString();

    const int scale = GraphicsZoomer::ScaleLimits;
    // 1.0 * kNotchOut = 0.583 stays above half the 1.0 minimum (0.5), so it is applied; the log
    // shows the factor and then the proposed scale.
    QTest::newRow("scale: step out to above half the minimum allowed")
        << scale << 1.0 << 100.0 << 1.0 << kNotchOut << kNotchOut << false
        << "calcZoomScale 0.583455 0.583455 1";
    // From 0.583 a notch out would give 0.340, below 0.5: the scale stays, and only this refusal
    // reports clamped.
    QTest::newRow("scale: step out below half the minimum refused and clamped")
        << scale << 1.0 << 100.0 << kNotchOut << kNotchOut << kNotchOut << true
        << "calcZoomScale 0.583455 0.340419 1";
    QTest::newRow("scale: step in allowed up to the maximum")
        << scale << 1.0 << 2.0 << 1.0 << kNotchIn << kNotchIn << false
        << "calcZoomScale 1.71393 1.71393 1";
    // 1.5 * kNotchIn = 2.571 exceeds the 2.0 maximum: the scale stays at 1.5, and here clamped
    // stays false.
    QTest::newRow("scale: step in beyond the maximum refused, not clamped")
        << scale << 1.0 << 2.0 << 1.5 << kNotchIn << 1.5 << false
        << "calcZoomScale 1.71393 2.57089 1";

    // With no limits, 0.01 * 0.5 = 0.005 is applied even though it is far below minScale.
    QTest::newRow("none: no floor") << int(GraphicsZoomer::NoLimits) << 1.0 << 2.0 << 0.01 << 0.5
                                    << 0.005 << false << QString();
    // Mode 7 is none of the named modes; 200 * 2 = 400 is applied despite maxScale 2.0, and
    // limitMode still returns 7.
    QTest::newRow("unknown mode: no ceiling")
        << 7 << 1.0 << 2.0 << 200.0 << 2.0 << 400.0 << false << QString();
}

void tst_GraphicsZoomer::limits()
{
    QFETCH(int, mode);
    QFETCH(double, minScale);
    QFETCH(double, maxScale);
    QFETCH(double, start);
    QFETCH(double, factor);
    QFETCH(double, expected);
    QFETCH(bool, clamped);
    QFETCH(QString, log);

    m_zoomer->setLimits(mode, minScale, maxScale);
    QCOMPARE(m_zoomer->limitMode(), mode);
    // Sets the starting scale directly on the view, bypassing the zoomer, so no zoomed signal
    // fires before the spy.
    setScale(start);
    QSignalSpy zoomed(m_zoomer, &GraphicsZoomer::zoomed);
    // Rows with an empty log expect no debug line, so nothing is registered for them.
    if (!log.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(log));

    bool wasClamped = false;
    m_zoomer->calcZoomScale(factor, &wasClamped);

    QCOMPARE(scale(), expected);
    QCOMPARE(wasClamped, clamped);
    // zoomed fires only when the scale changed; comparing expected with start exactly works
    // because a refused step leaves the value setScale put there.
    QCOMPARE(zoomed.count(), expected == start ? 0 : 1);
}

void tst_GraphicsZoomer::zoomKeepsAnchor_data()
{
    QTest::addColumn<double>("start");
    // Pointer moves, with no button held, sent before the zoom; pos is where the zoom happens and
    // anchor is the viewport point whose scene point must not move.
    QTest::addColumn<QVector<QPoint>>("moves");
    QTest::addColumn<ZoomVia>("via");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QPoint>("anchor");

    const QVector<QPoint> noMoves;
    QTest::newRow("zoomIn about a point")
        << 1.0 << noMoves << ViaZoomIn << QPoint(100, 80) << QPoint(100, 80);
    QTest::newRow("zoomOut about a point")
        << 3.0 << noMoves << ViaZoomOut << QPoint(300, 220) << QPoint(300, 220);
    QTest::newRow("wheel anchors at its own position while the pointer is untracked")
        << 1.0 << noMoves << ViaWheel << QPoint(120, 90) << QPoint(120, 90);
    // After the pointer has moved to (250, 200), a wheel at (50, 50) zooms about the tracked
    // pointer, not the wheel's own position.
    QTest::newRow("after a move the wheel keeps the pointer's anchor")
        << 1.0 << QVector<QPoint>{{250, 200}} << ViaWheel << QPoint(50, 50) << QPoint(250, 200);
    // A 4-pixel jitter in each axis leaves the first anchor in place.
    QTest::newRow("pointer jitter keeps the anchor")
        << 1.0 << QVector<QPoint>{{250, 200}, {254, 196}} << ViaWheel << QPoint(50, 50)
        << QPoint(250, 200);
    // A 6-pixel horizontal move does move the anchor to the new position.
    QTest::newRow("a real move moves the anchor") << 1.0 << QVector<QPoint>{{250, 200}, {256, 200}}
                                                  << ViaWheel << QPoint(50, 50) << QPoint(256, 200);
}

void tst_GraphicsZoomer::zoomKeepsAnchor()
{
    QFETCH(double, start);
    QFETCH(QVector<QPoint>, moves);
    QFETCH(ZoomVia, via);
    QFETCH(QPoint, pos);
    QFETCH(QPoint, anchor);

    m_zoomer->setLimits(GraphicsZoomer::NoLimits, 1.0, 100.0);
    setScale(start);
    // Centered again because setScale changes which scene point sits at the viewport center.
    m_view->centerOn(kPageWidth / 2, 2000);
    for (const QPoint &move : moves)
        sendMouse(QEvent::MouseMove, move, Qt::NoButton, Qt::NoButton);
    // The scene point under the anchor is taken before zooming, after the moves have set the
    // anchor.
    const QPointF underAnchor = m_view->mapToScene(anchor);

    switch (via) {
    case ViaWheel:
        sendWheel(pos, 120);
        break;
    case ViaZoomIn:
        m_zoomer->zoomIn(pos);
        break;
    case ViaZoomOut:
        m_zoomer->zoomOut(pos);
        break;
    }

    // Makes sure a zoom happened; otherwise the anchor check below would pass trivially.
    QVERIFY(!qFuzzyCompare(scale(), start));
    const QPoint now = m_view->mapFromScene(underAnchor);
    // One pixel of slack absorbs the rounding of mapFromScene to integer viewport points.
    QVERIFY2(qAbs(now.x() - anchor.x()) <= 1 && qAbs(now.y() - anchor.y()) <= 1,
             qPrintable(QStringLiteral("scene point now at %1,%2").arg(now.x()).arg(now.y())));
}

void tst_GraphicsZoomer::nativeGesture_data()
{
    QTest::addColumn<Qt::NativeGestureType>("type");
    QTest::addColumn<double>("value");
    // The expected factors match a wheel delta of 120 times the gesture value: 0.5 gives the
    // half-notch factor of delta 60, and -1.0 gives the full notch out.
    QTest::addColumn<double>("factor");

    QTest::newRow("pinch zooms") << Qt::ZoomNativeGesture << 0.5 << std::pow(1.0045, 60);
    QTest::newRow("pinch closes") << Qt::ZoomNativeGesture << -1.0 << kNotchOut;
    // Rotation gestures leave the scale at 1.0.
    QTest::newRow("rotation ignored") << Qt::RotateNativeGesture << 0.5 << 1.0;
}

void tst_GraphicsZoomer::nativeGesture()
{
    QFETCH(Qt::NativeGestureType, type);
    QFETCH(double, value);
    QFETCH(double, factor);

    m_zoomer->setLimits(GraphicsZoomer::NoLimits, 1.0, 100.0);
    // Pinching is not the wheel: it zooms regardless.
    m_zoomer->setZoomEnabled(false);
    const QPointF pos = viewport()->rect().center();
    const QPointF global = viewport()->mapToGlobal(pos.toPoint());
#if QT_VERSION >= QT_VERSION_CHECK(6, 2, 0)
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, pos, pos, global,
                              value, QPointF());
#else
    QNativeGestureEvent event(type, nullptr, pos, pos, global, value, 0, 0);
#endif
    QCoreApplication::sendEvent(viewport(), &event);

    QCOMPARE(scale(), factor);
}

void tst_GraphicsZoomer::fitToWidth_data()
{
    QTest::addColumn<double>("rotation");
    QTest::addColumn<double>("maxWidth");
    QTest::addColumn<double>("maxHeight");
    // fitExtent is the page extent expected to span the 500-pixel width: 500 / 600 = 0.833
    // upright, 500 / 800 = 0.625 turned a quarter; 0 means the scale stays 2.0.
    QTest::addColumn<double>("fitExtent"); // 0: the scale stays

    QTest::newRow("upright fits the widest page") << 0.0 << kPageWidth << kPageHeight << kPageWidth;
    QTest::newRow("half turn fits the widest page")
        << 180.0 << kPageWidth << kPageHeight << kPageWidth;
    QTest::newRow("quarter turn fits the tallest page")
        << 90.0 << kPageWidth << kPageHeight << kPageHeight;
    // 270 and -90 degrees also turn the pages sideways, so the height spans the width.
    QTest::newRow("three quarter turn fits the tallest page")
        << 270.0 << kPageWidth << kPageHeight << kPageHeight;
    QTest::newRow("turn left fits the tallest page")
        << -90.0 << kPageWidth << kPageHeight << kPageHeight;
    // A zero maximum page width or height leaves the scale untouched.
    QTest::newRow("no page width does nothing") << 0.0 << 0.0 << kPageHeight << 0.0;
    QTest::newRow("no page height does nothing") << 0.0 << kPageWidth << 0.0 << 0.0;
}

void tst_GraphicsZoomer::fitToWidth()
{
    QFETCH(double, rotation);
    QFETCH(double, maxWidth);
    QFETCH(double, maxHeight);
    QFETCH(double, fitExtent);

    const auto items = m_scene->items();
    // Every page rotates about its own origin, the same angle for all.
    for (QGraphicsItem *item : items)
        item->setRotation(rotation);
    // Starting at 2.0 makes both a refit and an untouched scale visible.
    setScale(2.0);
    m_zoomer->setMaxPageWidth(maxWidth);
    m_zoomer->setMaxPageHeight(maxHeight);
    QSignalSpy zoomed(m_zoomer, &GraphicsZoomer::zoomed);

    const QSize size(500, 300);
    // The size is passed in, not read from the viewport, so the expected values do not depend on
    // the window.
    m_zoomer->calcFitViewportScale(size);

    QCOMPARE(scale(), fitExtent > 0 ? size.width() / fitExtent : 2.0);
    // The fit scales both axes alike.
    QCOMPARE(m_view->transform().m22(), scale());
    // Fitting does not emit zoomed; only zoom steps do.
    QCOMPARE(zoomed.count(), 0);
}

void tst_GraphicsZoomer::fitBecomesMinimumScale()
{
    m_zoomer->setMaxPageWidth(kPageWidth);
    m_zoomer->setMaxPageHeight(kPageHeight);
    m_zoomer->setLimits(GraphicsZoomer::ScaleLimits, 0.01, 100.0);
    // 600 / 600 = 1.0 even though the ScaleLimits minimum is 0.01.
    m_zoomer->calcFitViewportScale(QSize(600, 300));
    QCOMPARE(scale(), 1.0);

    // 0.6 of the fit is still allowed; a step to below half of it is not.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^calcZoomScale "));
    bool clamped = false;
    // 1.0 * 0.6 = 0.6 stays above half the fit (0.5) and is applied.
    m_zoomer->calcZoomScale(0.6, &clamped);
    QCOMPARE(scale(), 0.6);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^calcZoomScale "));
    // 0.6 * 0.8 = 0.48 falls below 0.5, so the step is refused and clamped, and the scale stays
    // 0.6.
    m_zoomer->calcZoomScale(0.8, &clamped);
    QVERIFY(clamped);
    QCOMPARE(scale(), 0.6);

    // Without items the fit falls back to the stored minimum.
    m_scene->clear();
    setScale(3.0);
    // With pages, 900 / 600 would give 1.5; the empty scene yields 1.0 although the maximum page
    // width is still 600.
    m_zoomer->calcFitViewportScale(QSize(900, 300));
    QCOMPARE(scale(), 1.0);
}

void tst_GraphicsZoomer::collapsedViewportDoesNotBreakTheScale()
{
    m_zoomer->setMaxPageWidth(kPageWidth);
    m_zoomer->setMaxPageHeight(kPageHeight);
    // A zero-width viewport leaves the identity scale of 1.0 in place instead of driving it to
    // zero.
    m_zoomer->calcFitViewportScale(QSize(0, 300));
    QCOMPARE(scale(), 1.0);
    m_zoomer->calcFitViewportScale(QSize(300, 300));
    // A real width afterwards fits normally: 300 / 600 = 0.5.
    QCOMPARE(scale(), 0.5);
}

void tst_GraphicsZoomer::resizeRefits_data()
{
    QTest::addColumn<int>("barWidths");  // multiples of the vertical bar's width
    QTest::addColumn<int>("barHeights"); // multiples of the horizontal bar's height
    QTest::addColumn<QSize>("extra");
    QTest::addColumn<bool>("refits");

    // A size change of exactly one scroll bar's width or height, as when a bar appears or
    // disappears, does not refit.
    QTest::newRow("vertical bar appears") << -1 << 0 << QSize(0, 0) << false;
    QTest::newRow("vertical bar disappears") << 1 << 0 << QSize(0, 0) << false;
    QTest::newRow("horizontal bar appears") << 0 << -1 << QSize(0, 0) << false;
    QTest::newRow("both bars toggle") << 1 << -1 << QSize(0, 0) << false;
    // A change of 37 pixels, or of two bar widths, does refit.
    QTest::newRow("wider") << 0 << 0 << QSize(37, 0) << true;
    QTest::newRow("narrower") << 0 << 0 << QSize(-37, 0) << true;
    QTest::newRow("taller") << 0 << 0 << QSize(0, 37) << true;
    QTest::newRow("two bar widths wider") << 2 << 0 << QSize(0, 0) << true;
}

void tst_GraphicsZoomer::resizeRefits()
{
    QFETCH(int, barWidths);
    QFETCH(int, barHeights);
    QFETCH(QSize, extra);
    QFETCH(bool, refits);

    const int sw = vbar()->width();
    const int sh = hbar()->height();
    // ScrollBarAlwaysOn guarantees both bars take space, so these multiples are non-zero.
    QVERIFY(sw > 0 && sh > 0);
    m_zoomer->setMaxPageWidth(kPageWidth);
    m_zoomer->setMaxPageHeight(kPageHeight);
    // Fits to the real viewport: its width divided by 600.
    m_zoomer->calcFitScale();
    QCOMPARE(scale(), viewport()->width() / kPageWidth);
    setScale(2.0);

    // For example, barWidths = -1 shrinks the view by exactly one vertical bar width.
    const QSize grow(barWidths * sw + extra.width(), barHeights * sh + extra.height());
    const QSize expectedViewport = viewport()->size() + grow;
    m_view->resize(m_view->size() + grow);
    // Confirms that the viewport changed by exactly the requested amount, because the bars stay
    // on.
    QCOMPARE(viewport()->size(), expectedViewport);

    QCOMPARE(scale(), refits ? expectedViewport.width() / kPageWidth : 2.0);
}

void tst_GraphicsZoomer::userZoomEndsFitUntilFitAgain()
{
    m_zoomer->setLimits(GraphicsZoomer::NoLimits, 1.0, 100.0);
    m_zoomer->setMaxPageWidth(kPageWidth);
    m_zoomer->setMaxPageHeight(kPageHeight);
    // Setting a fit mode applies the fit at once, as the next two lines check.
    m_zoomer->setFitMode(GraphicsZoomer::FitWidth);
    const double fit = scale();
    QCOMPARE(fit, viewport()->width() / kPageWidth);

    // A zoom step ends the fit: a resize keeps the zoom the user chose.
    m_zoomer->zoomIn(viewport()->rect().center());
    QCOMPARE(m_zoomer->fitMode(), GraphicsZoomer::NoFit);
    // After a zoom step neither the resize nor the explicit calcFitScale refits; the scale stays
    // at fit * kNotchIn.
    m_view->resize(m_view->size() + QSize(50, 0));
    m_zoomer->calcFitScale();
    QCOMPARE(scale(), fit * kNotchIn);

    // Fitting again follows later resizes once the step has settled.
    m_zoomer->setFitMode(GraphicsZoomer::FitWidth);
    QCOMPARE(scale(), viewport()->width() / kPageWidth);
    m_view->resize(m_view->size() + QSize(50, 0));
    const auto refit = [this] {
        m_zoomer->calcFitScale();
        return scale();
    };
    // QTRY_COMPARE repeats the refit, processing events between tries, until it matches or the
    // default timeout passes, because the fit resumes only once the zoom step has settled.
    QTRY_COMPARE(refit(), viewport()->width() / kPageWidth);

    m_zoomer->setFitMode(GraphicsZoomer::FitPage);
    // FitPage uses the smaller of the width and height ratios, so the whole page fits.
    QCOMPARE(scale(), qMin(viewport()->width() / kPageWidth, viewport()->height() / kPageHeight));
}

void tst_GraphicsZoomer::panDragMovesScrollValues()
{
    // Zoomed in so both bars have room to move in either direction.
    setScale(2.0);
    hbar()->setValue(400);
    vbar()->setValue(3000);
    QSignalSpy pressPoints(m_zoomer, &GraphicsZoomer::mousePressPointsChanged);
    QSignalSpy pressed(m_zoomer, &GraphicsZoomer::mousePressed);
    QSignalSpy moved(m_zoomer, &GraphicsZoomer::mouseMovePointsChanged);

    sendMouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    sendMouse(QEvent::MouseMove, QPoint(200, 150), Qt::NoButton, Qt::LeftButton);
    // The drag moves the pointer by (+100, +50), so the bars move the other way: 400 - 100 = 300
    // and 3000 - 50 = 2950.
    QCOMPARE(hbar()->value(), 300);
    QCOMPARE(vbar()->value(), 2950);
    sendMouse(QEvent::MouseMove, QPoint(60, 180), Qt::NoButton, Qt::LeftButton);
    // From (200, 150) to (60, 180) is (-140, +30), giving 300 + 140 = 440 and 2950 - 30 = 2920.
    QCOMPARE(hbar()->value(), 440);
    QCOMPARE(vbar()->value(), 2920);

    // After the release the pointer moves freely again.
    sendMouse(QEvent::MouseButtonRelease, QPoint(60, 180), Qt::LeftButton, Qt::NoButton);
    sendMouse(QEvent::MouseMove, QPoint(150, 150), Qt::NoButton, Qt::NoButton);
    QCOMPARE(hbar()->value(), 440);
    QCOMPARE(vbar()->value(), 2920);
    // Panning emits none of these three signals.
    QCOMPARE(pressPoints.count(), 0);
    QCOMPARE(pressed.count(), 0);
    QCOMPARE(moved.count(), 0);
}

void tst_GraphicsZoomer::pressMoveReleaseSignals_data()
{
    QTest::addColumn<bool>("panEnabled");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // selects means a press and a move point are reported in scene coordinates; pans means the
    // scroll bars move.
    QTest::addColumn<bool>("selects"); // press, move and release points reported
    QTest::addColumn<bool>("pans");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // With panning off, a plain left drag is reported instead of scrolling.
    QTest::newRow("plain left press selects when pan is off")
        << false << Qt::LeftButton << none << true << false;
    QTest::newRow("plain left press pans when pan is on")
        << true << Qt::LeftButton << none << false << true;
    // Ctrl+left neither pans nor selects; it goes out through mousePressed together with its
    // modifiers.
    QTest::newRow("ctrl left press is reported with its modifiers")
        << true << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier) << false << false;
    QTest::newRow("right press is reported") << true << Qt::RightButton << none << false << false;
    QTest::newRow("shift right press is reported")
        << false << Qt::RightButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << false << false;
}

void tst_GraphicsZoomer::pressMoveReleaseSignals()
{
    QFETCH(bool, panEnabled);
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, selects);
    QFETCH(bool, pans);

    setScale(2.0);
    hbar()->setValue(400);
    vbar()->setValue(3000);
    // The pan setting from init is overridden here per row.
    m_zoomer->setPanEnabled(panEnabled);
    QSignalSpy pressPoints(m_zoomer, &GraphicsZoomer::mousePressPointsChanged);
    QSignalSpy pressed(m_zoomer, &GraphicsZoomer::mousePressed);
    QSignalSpy moved(m_zoomer, &GraphicsZoomer::mouseMovePointsChanged);
    QSignalSpy released(m_zoomer, &GraphicsZoomer::mouseReleasePointsChanged);

    const QPoint from(50, 60);
    const QPoint to(80, 90);
    // Scene points are mapped at the time of each event, because a pan changes the mapping between
    // press and release.
    const QPointF fromScene = m_view->mapToScene(from);
    sendMouse(QEvent::MouseButtonPress, from, button, button, modifiers);
    sendMouse(QEvent::MouseMove, to, Qt::NoButton, button, modifiers);
    const QPointF toScene = m_view->mapToScene(to);
    sendMouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);

    // Panning is detected through the horizontal bar, which starts at 400.
    QCOMPARE(hbar()->value() != 400, pans);
    QCOMPARE(pressPoints.count(), selects ? 1 : 0);
    QCOMPARE(moved.count(), selects ? 1 : 0);
    if (selects) {
        QCOMPARE(pressPoints.at(0).at(0).toPointF(), fromScene);
        // A move reports the press point together with the current point, both in scene
        // coordinates.
        QCOMPARE(moved.at(0).at(0).toPointF(), fromScene);
        QCOMPARE(moved.at(0).at(1).toPointF(), toScene);
    }
    const bool plainLeft = button == Qt::LeftButton && modifiers == Qt::NoModifier;
    // Every press except a plain left one is reported through mousePressed, with its scene point
    // and its modifiers.
    QCOMPARE(pressed.count(), plainLeft ? 0 : 1);
    if (!plainLeft) {
        QCOMPARE(pressed.at(0).at(0).toPointF(), fromScene);
        QCOMPARE(pressed.at(0).at(1).value<Qt::KeyboardModifiers>(), modifiers);
    }
    // A plain left press reports its release, pan or not.
    QCOMPARE(released.count(), plainLeft ? 1 : 0);
    if (plainLeft)
        QCOMPARE(released.at(0).at(0).toPointF(), toScene);
}

void tst_GraphicsZoomer::autoScrollOutsideViewport_data()
{
    QTest::addColumn<QPoint>("direction");

    QTest::newRow("below the bottom edge") << QPoint(0, 1);
    QTest::newRow("above the top edge") << QPoint(0, -1);
    QTest::newRow("beyond the right edge") << QPoint(1, 0);
    QTest::newRow("beyond the left edge") << QPoint(-1, 0);
    // The diagonal row scrolls along both axes at once.
    QTest::newRow("beyond the bottom right corner") << QPoint(1, 1);
}

void tst_GraphicsZoomer::autoScrollOutsideViewport()
{
    QFETCH(QPoint, direction);

    setScale(2.0);
    hbar()->setValue(400);
    vbar()->setValue(3000);
    // Panning off, so a left drag is a selection drag and can scroll automatically.
    m_zoomer->setPanEnabled(false);
    QTimer *timer = autoScrollTimer();
    QVERIFY(timer);
    // An idle controller keeps no timer running.
    QVERIFY(!timer->isActive());
    QSignalSpy moved(m_zoomer, &GraphicsZoomer::mouseMovePointsChanged);
    const QRect area = viewport()->rect();
    // A positive step gives 30 pixels past the far edge, a negative one -30, and zero gives 100,
    // inside; direction (1, 0) yields (right + 30, 100).
    const auto beyond = [](int step, int far) {
        return step > 0 ? far + 30 : step < 0 ? -30 : 100;
    };
    const QPoint outside(beyond(direction.x(), area.right()), beyond(direction.y(), area.bottom()));

    sendMouse(QEvent::MouseButtonPress, area.center(), Qt::LeftButton, Qt::LeftButton);
    // The spy is created after the press, so only ticks caused by leaving the viewport are
    // counted.
    QSignalSpy ticks(timer, &QTimer::timeout);
    sendMouse(QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton);
    // While the pointer is outside, moves are not reported as drag points.
    QCOMPARE(moved.count(), 0);

    // Each tick scrolls one step towards the pointer.
    QTRY_VERIFY(ticks.count() >= 3);
    // Each tick moves 20 units per direction; three ticks below the bottom edge, for example,
    // bring the vertical bar from 3000 to 3060.
    QCOMPARE(hbar()->value(), 400 + direction.x() * 20 * ticks.count());
    QCOMPARE(vbar()->value(), 3000 + direction.y() * 20 * ticks.count());

    // Back inside the drag is reported again and the scrolling stops.
    sendMouse(QEvent::MouseMove, area.center(), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(moved.count(), 1);
    QVERIFY(!timer->isActive());

    // Released outside, the scrolling stops as well.
    sendMouse(QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton);
    // Leaving the viewport again restarts the timer, so the release below is shown to be what
    // stops it.
    QVERIFY(timer->isActive());
    sendMouse(QEvent::MouseButtonRelease, outside, Qt::LeftButton, Qt::NoButton);
    QVERIFY(!timer->isActive());
}

// Creates the application object and runs every test slot in declaration order.
QTEST_MAIN(tst_GraphicsZoomer)
#include "tst_graphicszoomer.moc"

void tst_GraphicsZoomer::wheelScrollsWhenItDoesNotZoom_data()
{
    // factor is the zoom expected from a single notch down starting at 2.0; 1.0 means the wheel
    // scrolls instead.
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<double>("factor");
    QTest::addColumn<bool>("scrollsDown");
    QTest::addColumn<bool>("scrollsRight");

    QTest::newRow("plain wheel scrolls down") << Qt::KeyboardModifiers() << 1.0 << true << false;
    // With wheel zooming off, Shift turns the wheel into a sideways scroll.
    QTest::newRow("Shift+wheel scrolls sideways")
        << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1.0 << false << true;
    // Ctrl still zooms: a notch down gives 1 / kNotchIn, so the scale ends at 2.0 / kNotchIn.
    QTest::newRow("Ctrl+wheel zooms")
        << Qt::KeyboardModifiers(Qt::ControlModifier) << 1 / kNotchIn << false << false;
}

void tst_GraphicsZoomer::wheelScrollsWhenItDoesNotZoom()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(double, factor);
    QFETCH(bool, scrollsDown);
    QFETCH(bool, scrollsRight);

    m_zoomer->setLimits(GraphicsZoomer::NoLimits, 0.1, 100.0);
    // Turns off zooming by the bare wheel, unlike the configuration used by the wheel test.
    m_zoomer->setWheelZooms(false);
    QVERIFY(!m_zoomer->wheelZooms());
    // Zoomed in, so there is room to scroll both ways.
    setScale(2.0);
    // Centering the horizontal bar leaves room for a scroll to the right to show.
    hbar()->setValue(hbar()->maximum() / 2);
    const int down = vbar()->value();
    const int right = hbar()->value();
    // Pins the zoom anchor to the center, where the wheel is sent.
    m_zoomer->setAnchor(viewport()->rect().center());

    sendWheel(viewport()->rect().center(), -120, modifiers);

    QCOMPARE(scale(), 2.0 * factor);
    // Scrolling is checked only when the row expects no zoom.
    if (factor == 1.0) {
        QCOMPARE(vbar()->value() > down, scrollsDown);
        QCOMPARE(hbar()->value() > right, scrollsRight);
    }
}
