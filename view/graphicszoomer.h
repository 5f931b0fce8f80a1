// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef GRAPHICSZOOMER_H
#define GRAPHICSZOOMER_H

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QSizeF>

class QGraphicsView;
class QMouseEvent;
class QNativeGestureEvent;
class QTimer;
class QWheelEvent;

// Event filter on a QGraphicsView's viewport that gives it the page viewer's zoom and pan:
// wheel and pinch zoom about the pointer, zoom limits, fit to width on resize, pan by dragging,
// auto-scroll while a selection is dragged outside, and press/drag signals in scene coordinates.
// It knows nothing of documents; its owner hands it the largest page extents.
class GraphicsZoomer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(GraphicsZoomer)

public:
    // How setLimits' minimum and maximum are read; any value above ScaleLimits means no limits.
    enum LimitMode {
        WidthLimits = 0, // scene width in viewport widths
        ScaleLimits = 1, // view scale (pixels per scene unit)
        NoLimits = 2
    };

    // What the zoom follows when the viewport or the pages change: the widest page's width,
    // the largest page as a whole, or nothing (the zoom the user chose stays).
    enum FitMode { NoFit, FitWidth, FitPage };

    // The view also becomes the parent.
    explicit GraphicsZoomer(QGraphicsView *view);

    // One zoom step by factor about the current anchor, within the limits. *clamped (if given)
    // is set only when ScaleLimits refuses a step out.
    void calcZoomScale(double factor, bool *clamped);
    void setAnchor(const QPoint &viewportPos);
    // One wheel notch in or out about the viewport point anchor.
    void zoomIn(const QPoint &anchor);
    void zoomOut(const QPoint &anchor);

    FitMode fitMode() const { return m_fitMode; }
    // Sets the mode and fits at once.
    void setFitMode(FitMode mode);
    // Fits again by the current mode, as after a resize or a rotation; nothing under NoFit.
    void refit();
    // Zooms to scale (pixels per scene unit) about the viewport's centre, as a user zoom.
    void setScale(double scale);
    // False: the plain wheel scrolls (with Shift sideways) and only Ctrl+wheel zooms.
    bool wheelZooms() const { return m_zoomModifiers == Qt::NoModifier; }
    void setWheelZooms(bool zooms);
    bool isZoomEnabled() const { return m_zoomEnabled; }
    void setZoomEnabled(bool enabled) { m_zoomEnabled = enabled; }
    Qt::KeyboardModifiers zoomModifiers() const { return m_zoomModifiers; }
    void setZoomModifiers(Qt::KeyboardModifiers modifiers) { m_zoomModifiers = modifiers; }
    Qt::MouseButton panButton() const { return m_panButton; }
    void setPanButton(Qt::MouseButton button) { m_panButton = button; }
    bool isPanEnabled() const { return m_panEnabled; }
    void setPanEnabled(bool enabled) { m_panEnabled = enabled; }
    double maxPageHeight() const { return m_maxPageHeight; }
    void setMaxPageHeight(double height) { m_maxPageHeight = height; }
    double maxPageWidth() const { return m_maxPageWidth; }
    void setMaxPageWidth(double width) { m_maxPageWidth = width; }
    int limitMode() const { return m_limitMode; }
    void setLimits(int mode, double minScale, double maxScale);

    bool eventFilter(QObject *watched, QEvent *event) override;

public Q_SLOTS:
    // Resize reaction: refits unless a zoom step is settling or only a scroll bar came or went.
    void calcFitScale();
    // Fits the widest page (across its rotated extent) to the width of viewportSize.
    void calcFitViewportScale(QSize viewportSize);
    // Fits the largest page (across its rotated extent) into viewportSize.
    void calcFitPageScale(QSize viewportSize);

Q_SIGNALS:
    void mousePressed(QPointF satrtPos, Qt::KeyboardModifiers modifiers);
    void mousePressPointsChanged(QPointF satrtPos);
    void mouseMovePointsChanged(QPointF satrtPos, QPointF endPos);
    void mouseReleasePointsChanged(QPointF endPos);
    void mouseDoubleClicked(QPointF pos, Qt::KeyboardModifiers modifiers);
    // After a zoom step by the user (wheel, pinch, zoom actions).
    void zoomed(double scaleX, double scaleY);
    // After every change of the scale: steps, fits and set scales.
    void scaleChanged(double scale);

private:
    bool wheelEvent(QWheelEvent *event);
    bool nativeGestureEvent(QNativeGestureEvent *event);
    void mousePressEvent(QMouseEvent *event);
    void mouseMoveEvent(QMouseEvent *event);
    void mouseReleaseEvent(QMouseEvent *event);
    void autoScroll();
    void updateAutoScrollTimer();
    // The page extents across the rotation the pages are shown at.
    QSizeF rotatedPageExtent() const;
    void applyScale(double scale);

    const double m_zoomBase;
    QGraphicsView *const m_view;
    // Restarted by every applied step; refitting waits until it has run out.
    QTimer *const m_settleTimer;
    QTimer *const m_autoScrollTimer;
    bool m_zoomSettled = true;
    bool m_zoomEnabled = false;
    Qt::KeyboardModifiers m_zoomModifiers = Qt::NoModifier;
    bool m_anchorTracked = false;
    QPointF m_anchorScenePos;
    QPointF m_anchorViewPos;
    Qt::MouseButton m_panButton = Qt::LeftButton;
    Qt::KeyboardModifiers m_panModifiers = Qt::NoModifier;
    bool m_panEnabled = false;
    bool m_panning = false;
    bool m_plainLeftPress = false;
    QPoint m_pressScrollValues; // horizontal, vertical
    QPoint m_pressViewPos;
    QPointF m_pressScenePos;
    int m_autoScrollX = 0;
    int m_autoScrollY = 0;
    int m_limitMode = WidthLimits;
    double m_minScale = 1.0;
    double m_maxScale = 100.0;
    double m_maxPageHeight = 0.0;
    double m_maxPageWidth = 0.0;
    QSize m_lastFitSize{0, 0};
    FitMode m_fitMode = FitWidth;
};

#endif // GRAPHICSZOOMER_H
