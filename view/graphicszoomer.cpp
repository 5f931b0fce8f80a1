// SPDX-License-Identifier: AGPL-3.0-or-later
#include "graphicszoomer.h"

#include "logcategories.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace {

// Scale factor per unit of wheel angle delta.
constexpr double kZoomBase = 1.0045;
// Angle delta of one wheel notch; zoom steps from the toolbar are one notch.
constexpr double kWheelNotch = 120.0;
// Pointer movement (pixels) that still counts as resting on the anchor.
constexpr double kAnchorJitter = 5.0;
// Auto-scroll: pixels per tick, and the tick.
constexpr int kAutoScrollStep = 20;
constexpr int kAutoScrollIntervalMs = 50;
// How long after a zoom step a resize may still be the step's own scroll-bar change.
constexpr int kZoomSettleMs = 100;
// Under ScaleLimits a step out is refused only below this fraction of the minimum scale.
constexpr double kMinScaleSlack = 0.5;

// The pointer's position in the viewport; Qt 6 renamed the accessor.
QPoint viewportPos(const QMouseEvent *event)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return event->position().toPoint();
#else
    return event->localPos().toPoint();
#endif
}

// True when last equals current, or differs from it by exactly one scroll bar's extent.
bool differsByScrollBar(int last, int current, int barExtent)
{
    return last == current || last == current - barExtent || last == current + barExtent;
}

} // namespace

GraphicsZoomer::GraphicsZoomer(QGraphicsView *view)
    : QObject(view), m_zoomBase(kZoomBase), m_view(view), m_settleTimer(new QTimer(this)),
      m_autoScrollTimer(new QTimer(this))
{
    m_view->viewport()->installEventFilter(this);
    m_view->setAttribute(Qt::WA_MouseTracking);

    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(kZoomSettleMs);
    connect(m_settleTimer, &QTimer::timeout, this, [this] { m_zoomSettled = true; });

    m_autoScrollTimer->setTimerType(Qt::CoarseTimer);
    m_autoScrollTimer->setInterval(kAutoScrollIntervalMs);
    connect(m_autoScrollTimer, &QTimer::timeout, this, &GraphicsZoomer::autoScroll);
}

void GraphicsZoomer::setLimits(int mode, double minScale, double maxScale)
{
    m_limitMode = mode;
    m_minScale = minScale;
    m_maxScale = maxScale;
}

void GraphicsZoomer::setAnchor(const QPoint &viewportPos)
{
    m_anchorViewPos = viewportPos;
    m_anchorScenePos = m_view->mapToScene(viewportPos);
}

void GraphicsZoomer::zoomIn(const QPoint &anchor)
{
    setAnchor(anchor);
    calcZoomScale(std::pow(m_zoomBase, kWheelNotch), nullptr);
}

void GraphicsZoomer::zoomOut(const QPoint &anchor)
{
    setAnchor(anchor);
    calcZoomScale(std::pow(m_zoomBase, -kWheelNotch), nullptr);
}

void GraphicsZoomer::calcZoomScale(double factor, bool *clamped)
{
    QTransform next = m_view->transform();
    next.scale(factor, factor);
    const double newScale = next.m11();
    const double newWidth = next.map(QPointF(m_view->sceneRect().width(), 0.0)).x();
    const double vw = m_view->viewport()->width();
    const double vh = m_view->viewport()->height();

    switch (m_limitMode) {
    case WidthLimits:
        if (vw * m_minScale > newWidth && factor < 1.0)
            return;
        if (newWidth > vw * m_maxScale && factor > 1.0)
            return;
        break;
    case ScaleLimits:
        qCDebug(lcView) << "calcZoomScale" << factor << newScale << m_minScale;
        if (factor < 1.0 && newScale < m_minScale * kMinScaleSlack) {
            if (clamped)
                *clamped = true;
            return;
        }
        if (factor > 1.0 && newScale > m_maxScale)
            return;
        break;
    default:
        break;
    }

    m_fitMode = NoFit;
    m_zoomSettled = false;
    m_settleTimer->start();
    m_view->scale(factor, factor);

    // Bring the scene point that was under the anchor back under it.
    const QPoint q = m_view->mapFromScene(m_anchorScenePos);
    const QPointF target(q.x() - (m_anchorViewPos.x() - vw * 0.5),
                         q.y() - (m_anchorViewPos.y() - vh * 0.5));
    m_view->centerOn(m_view->mapToScene(target.toPoint()));

    const QTransform applied = m_view->transform();
    Q_EMIT zoomed(applied.m11(), applied.m22());
    Q_EMIT scaleChanged(applied.m11());
}

QSizeF GraphicsZoomer::rotatedPageExtent() const
{
    const QList<QGraphicsItem *> items = m_view->items();
    // Pages turned a quarter are as wide as they were tall.
    const int rotation = items.isEmpty() ? 0 : static_cast<int>(items.first()->rotation());
    return rotation % 180 == 0 ? QSizeF(m_maxPageWidth, m_maxPageHeight)
                               : QSizeF(m_maxPageHeight, m_maxPageWidth);
}

void GraphicsZoomer::applyScale(double scale)
{
    const double factor = scale / m_view->transform().m11();
    m_view->setTransform(m_view->transform() * QTransform::fromScale(factor, factor));
    Q_EMIT scaleChanged(m_view->transform().m11());
}

void GraphicsZoomer::calcFitViewportScale(QSize viewportSize)
{
    if (m_maxPageHeight == 0.0 || m_maxPageWidth == 0.0)
        return;
    // A collapsed viewport would give a zero scale, which no later fit could divide out of.
    if (viewportSize.width() <= 0)
        return;
    m_lastFitSize = viewportSize;

    double fit = m_minScale;
    if (!m_view->items().isEmpty()) {
        fit = viewportSize.width() / rotatedPageExtent().width();
        m_minScale = fit;
    }
    applyScale(fit);
}

void GraphicsZoomer::calcFitPageScale(QSize viewportSize)
{
    if (m_maxPageHeight == 0.0 || m_maxPageWidth == 0.0 || m_view->items().isEmpty())
        return;
    if (viewportSize.width() <= 0 || viewportSize.height() <= 0)
        return;
    m_lastFitSize = viewportSize;
    const QSizeF extent = rotatedPageExtent();
    applyScale(
        qMin(viewportSize.width() / extent.width(), viewportSize.height() / extent.height()));
}

void GraphicsZoomer::setFitMode(FitMode mode)
{
    m_fitMode = mode;
    refit();
}

void GraphicsZoomer::refit()
{
    switch (m_fitMode) {
    case FitWidth:
        calcFitViewportScale(m_view->viewport()->size());
        break;
    case FitPage:
        calcFitPageScale(m_view->viewport()->size());
        break;
    case NoFit:
        break;
    }
}

void GraphicsZoomer::setScale(double scale)
{
    if (!(scale > 0.0))
        return;
    m_fitMode = NoFit;
    const QPointF centre = m_view->mapToScene(m_view->viewport()->rect().center());
    applyScale(scale);
    m_view->centerOn(centre);
}

void GraphicsZoomer::setWheelZooms(bool zooms)
{
    m_zoomModifiers = zooms ? Qt::NoModifier : Qt::ControlModifier;
}

void GraphicsZoomer::calcFitScale()
{
    // A step in the last moments may itself have resized the viewport by toggling scroll bars.
    if (!m_zoomSettled || m_fitMode == NoFit)
        return;

    const QSize size = m_view->viewport()->size();
    if (m_lastFitSize == size)
        return;
    const int sw = m_view->verticalScrollBar()->width();
    const int sh = m_view->horizontalScrollBar()->height();
    // A scroll bar appearing or disappearing must not refit, or the two would chase each other.
    if (differsByScrollBar(m_lastFitSize.width(), size.width(), sw) &&
        differsByScrollBar(m_lastFitSize.height(), size.height(), sh))
        return;

    refit();
}

bool GraphicsZoomer::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched)
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        mousePressEvent(static_cast<QMouseEvent *>(event));
        return false;
    case QEvent::MouseMove:
        mouseMoveEvent(static_cast<QMouseEvent *>(event));
        return false;
    case QEvent::MouseButtonRelease:
        mouseReleaseEvent(static_cast<QMouseEvent *>(event));
        return false;
    case QEvent::Resize:
        calcFitScale();
        return false;
    case QEvent::Wheel:
        return wheelEvent(static_cast<QWheelEvent *>(event));
    case QEvent::NativeGesture:
        return nativeGestureEvent(static_cast<QNativeGestureEvent *>(event));
    default:
        return false;
    }
}

bool GraphicsZoomer::wheelEvent(QWheelEvent *event)
{
    if (!m_anchorTracked)
        setAnchor(event->position().toPoint());

    // A wheel turned during a drag would fight the drag.
    if (event->buttons() != Qt::NoButton)
        return true;

    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    if (modifiers == Qt::ControlModifier || modifiers == m_zoomModifiers) {
        // Touchpad scrolling arrives synthesized; it scrolls rather than zooms.
        if (!m_zoomEnabled || event->source() != Qt::MouseEventNotSynthesized) {
            QCoreApplication::sendEvent(m_view->verticalScrollBar(), event);
            return true;
        }
        calcZoomScale(std::pow(m_zoomBase, event->angleDelta().y()), nullptr);
        return true;
    }

    if (m_zoomModifiers == Qt::NoModifier) {
        event->accept();
        return true;
    }
    // Scrolling wheel: Shift turns it sideways.
    if (modifiers == Qt::ShiftModifier) {
        QScrollBar *bar = m_view->horizontalScrollBar();
        const int lines = QApplication::wheelScrollLines();
        bar->setValue(bar->value() -
                      int(event->angleDelta().y() / kWheelNotch * lines * bar->singleStep()));
        return true;
    }
    return false;
}

bool GraphicsZoomer::nativeGestureEvent(QNativeGestureEvent *event)
{
    if (event->gestureType() != Qt::ZoomNativeGesture)
        return false;
    calcZoomScale(std::pow(m_zoomBase, kWheelNotch * event->value()), nullptr);
    return true;
}

void GraphicsZoomer::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = viewportPos(event);
    m_plainLeftPress = event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier;
    m_pressScenePos = m_view->mapToScene(pos);

    if (m_panEnabled && event->button() == m_panButton && event->modifiers() == m_panModifiers) {
        m_panning = true;
        m_pressScrollValues =
            QPoint(m_view->horizontalScrollBar()->value(), m_view->verticalScrollBar()->value());
        m_pressViewPos = pos;
        return;
    }

    m_panning = false;
    if (m_plainLeftPress)
        Q_EMIT mousePressPointsChanged(m_pressScenePos);
    else
        Q_EMIT mousePressed(m_pressScenePos, event->modifiers());
}

void GraphicsZoomer::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = viewportPos(event);
    // Small jitter keeps the anchor where the pointer came to rest.
    if (std::abs(m_anchorViewPos.x() - pos.x()) > kAnchorJitter ||
        std::abs(m_anchorViewPos.y() - pos.y()) > kAnchorJitter) {
        setAnchor(pos);
        m_anchorTracked = true;
    }

    if (m_panning) {
        m_view->horizontalScrollBar()->setValue(m_pressScrollValues.x() -
                                                (pos.x() - m_pressViewPos.x()));
        m_view->verticalScrollBar()->setValue(m_pressScrollValues.y() -
                                              (pos.y() - m_pressViewPos.y()));
        return;
    }

    if (!m_plainLeftPress)
        return;

    const QRect area = m_view->viewport()->rect();
    m_autoScrollX = 0;
    m_autoScrollY = 0;
    if (pos.x() > area.right())
        m_autoScrollX = kAutoScrollStep;
    else if (pos.x() < area.left())
        m_autoScrollX = -kAutoScrollStep;
    if (pos.y() > area.bottom())
        m_autoScrollY = kAutoScrollStep;
    else if (pos.y() < area.top())
        m_autoScrollY = -kAutoScrollStep;

    updateAutoScrollTimer();
    if (m_autoScrollX == 0 && m_autoScrollY == 0)
        Q_EMIT mouseMovePointsChanged(m_pressScenePos, m_view->mapToScene(pos));
}

void GraphicsZoomer::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_plainLeftPress)
        Q_EMIT mouseReleasePointsChanged(m_view->mapToScene(viewportPos(event)));
    m_autoScrollX = 0;
    m_autoScrollY = 0;
    updateAutoScrollTimer();
    m_panning = false;
    m_plainLeftPress = false;
}

void GraphicsZoomer::updateAutoScrollTimer()
{
    // An idle viewer must not wake the CPU: the timer ticks only while a drag is beyond an edge.
    const bool needed = m_autoScrollX != 0 || m_autoScrollY != 0;
    if (needed && !m_autoScrollTimer->isActive())
        m_autoScrollTimer->start();
    else if (!needed)
        m_autoScrollTimer->stop();
}

void GraphicsZoomer::autoScroll()
{
    QScrollBar *horizontal = m_view->horizontalScrollBar();
    QScrollBar *vertical = m_view->verticalScrollBar();
    horizontal->setValue(horizontal->value() + m_autoScrollX);
    vertical->setValue(vertical->value() + m_autoScrollY);
}
