// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef GRAPHICSPAGEITEM_H
#define GRAPHICSPAGEITEM_H

#include "component.h"

#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

class PdfDocument;

// Whether pages paint the watermark tiles; one flag for the whole process, toggled by the viewer.
extern bool watermarkVisible;

// The scene item of one page. Painting only draws the document's cached images and queues
// requests for what is missing; pointer work asks the document's text engine.
class GraphicsPageItem : public QGraphicsRectItem
{
public:
    enum { Type = QGraphicsItem::UserType + 1 };

    GraphicsPageItem(int page, const QRectF &rect, const QPointF &pos);
    ~GraphicsPageItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    // The rectangle of the component or pad under an item point; sets hoverName.
    QRectF componentAt(const QPointF &pos);
    // Leaves the text state and asks the worker about lastQueryPoint.
    void exitTextArea();
    // Applies the worker's answer to a pointer query.
    void setUnderText(bool isUnderText, const QPointF &p, bool isUnderWebLink,
                      const QString &webLink);
    // Applies the worker's answer about an internal link under the pointer (-1: none).
    void setLinkTarget(int targetPage);
    // The worker has answered about the page's text layer: a click waiting for it acts now, or
    // is dropped when the layer could not be had (a page too complex, say).
    void textLayerArrived();

    int page;
    PdfDocument *document = nullptr; // not owned: the view's shared pointer keeps it alive
    QList<Component> components;
    bool rotationRequested = false;
    int rotation = -1; // the page's own rotation in degrees; -1 until known
    bool textTestRequested = false;
    bool hasText = false;
    bool inTextArea = false;
    bool overWebLink = false;
    bool selecting = false;
    QPointF pressPos;
    QString link;
    QString selectedText;
    QVector<QRectF> selectedRects;
    QRectF pageRect;
    QRectF hitRect = QRectF(0, 0, 0, 0);
    // The other hits of the search on this page, marked lightly.
    QVector<QRectF> searchMarks;
    int renderMargin = 1000; // device pixels around the visible part when a region is missing
    QPointF lastQueryPoint;
    QRectF hoverRect = QRectF(0, 0, 0, 0);
    QString hoverName;
    // Where and when the last double click was, to tell a triple click.
    QPointF doubleClickPos;
    QElapsedTimer sinceDoubleClick;
    // A click or double click waiting for the page's text layer, which the GUI thread never
    // extracts itself.
    enum class PendingPointer { None, Release, DoubleClick };
    PendingPointer pendingPointer = PendingPointer::None;
    QPointF pendingPos;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    void drawPageImage(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget);
    void drawThumbnail(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget);
    void drawWatermark(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget);
    QRectF visibleRect(QWidget *widget) const;
    // Asks for the visible part plus renderMargin unless an image covering it is on its way.
    void requestRegion(double scale, const QRectF &visible);
    // Pixels per point for images drawn by painter: the view's zoom times the screen's
    // device pixel ratio, so images are drawn 1:1 on high-density screens too.
    static double renderScale(const QPainter *painter, const QWidget *widget);
    void repaint();
    // Selects the line under pos; true when a press is the third of a triple click.
    bool selectLine(const QPointF &pos);
    // Whether the page's text layer can be read now; else asks the worker for it and keeps
    // action at pos to be done when it arrives.
    bool textLayerAtHand(PendingPointer action, const QPointF &pos);
    void release(const QPointF &pos);
    void doubleClickText(const QPointF &pos);
};

// The rectangle r of item points in pixels of the page rendered at scale s.
QRectF scaleRect(const QRectF &r, double s);

#endif // GRAPHICSPAGEITEM_H
