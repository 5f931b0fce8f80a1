// SPDX-License-Identifier: AGPL-3.0-or-later
#include "overlayimages.h"

#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace {

// The canvases are fixed in size: text laid out beyond them is not drawn, so a long watermark or
// tooltip is cut at their edges.
const QSize waterTextCanvasSize(600, 600);
const QSize searchResultCanvasSize(600, 200);
const char overlayFontFamily[] = "Arial";
constexpr int overlayFontPointSize = 24;
constexpr qreal waterTextAngle = 45.0;
// Space between the tooltip text and the bubble's edges.
constexpr qreal bubbleMarginX = 10.0;
constexpr qreal bubbleMarginY = 4.0;
// The pointer is a triangle this wide at the bubble's top edge and this high.
constexpr qreal pointerHalfWidth = 10.0;
constexpr qreal pointerHeight = 20.0;
// A stroke of width 1 along the right edge covers one column beyond the rectangle's width.
constexpr qreal strokeOverhang = 1.0;
constexpr qreal bubblePenWidth = 1.0;

QFont overlayFont()
{
    return QFont(QLatin1String(overlayFontFamily), overlayFontPointSize);
}

QImage transparentCanvas(const QSize &size)
{
    QImage canvas(size, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    return canvas;
}

QPen bubblePen(Qt::GlobalColor color)
{
    return QPen(QBrush(color), bubblePenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// QImage::copy() treats an empty rectangle as "the whole image", which is not what an empty
// crop means here.
QImage cropped(const QImage &canvas, const QRect &crop)
{
    return crop.isEmpty() ? QImage() : canvas.copy(crop);
}

} // namespace

// A square of the text rectangle's longer side, on the same centre: a 200 by 30 rectangle centred
// at (300, 300) gives the square from (200, 200) to (400, 400). An empty rectangle gives an empty
// square, which cropped turns into a null image.
QRect OverlayImages::waterTextCropRect(const QRectF &textRect)
{
    const qreal side = std::max(textRect.width(), textRect.height());
    QRectF square(0, 0, side, side);
    square.moveCenter(textRect.center());
    return square.toRect();
}

// As many whole tiles fit as each way allows, and the leftover is spread as one gap after each
// tile, so the last tile stops a gap short of the edge. Width 1000 with tiles 300 wide gives 3
// columns and a gap of 33.3, at x 0, 333.3 and 666.7. An area smaller than one tile, or a tile
// with no size, gives none.
QVector<QRectF> OverlayImages::waterTextTiles(const QSizeF &areaSize, const QSizeF &tileSize)
{
    QVector<QRectF> tiles;
    if (tileSize.width() <= 0 || tileSize.height() <= 0)
        return tiles;
    const int cols = int(areaSize.width() / tileSize.width());
    const int rows = int(areaSize.height() / tileSize.height());
    if (cols <= 0 || rows <= 0)
        return tiles;
    const qreal gapX = (areaSize.width() - tileSize.width() * cols) / cols;
    const qreal gapY = (areaSize.height() - tileSize.height() * rows) / rows;
    tiles.reserve(rows * cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            tiles.append(QRectF(
                QPointF(c * (tileSize.width() + gapX), r * (tileSize.height() + gapY)), tileSize));
        }
    }
    return tiles;
}

QRectF OverlayImages::searchResultBubbleRect(const QRectF &textRect)
{
    return textRect.adjusted(-bubbleMarginX, -bubbleMarginY, bubbleMarginX, bubbleMarginY);
}

// Centred on the top edge and pointerHeight above it, since y grows downward in the image.
QPointF OverlayImages::searchResultPointerTip(const QRectF &bubbleRect)
{
    return QPointF(bubbleRect.x() + bubbleRect.width() / 2, bubbleRect.y() - pointerHeight);
}

// Traces the outline in one pass: along the top edge to the notch, up to the tip and back down,
// then round the right, bottom and left edges to the start.
QPainterPath OverlayImages::searchResultBubblePath(const QRectF &bubbleRect)
{
    const QPointF tip = searchResultPointerTip(bubbleRect);
    const qreal top = bubbleRect.top();
    QPainterPath path(bubbleRect.topLeft());
    path.lineTo(tip.x() - pointerHalfWidth, top);
    path.lineTo(tip);
    path.lineTo(tip.x() + pointerHalfWidth, top);
    path.lineTo(bubbleRect.x() + bubbleRect.width(), top);
    path.lineTo(bubbleRect.x() + bubbleRect.width(), top + bubbleRect.height());
    path.lineTo(bubbleRect.x(), top + bubbleRect.height());
    path.lineTo(bubbleRect.topLeft());
    path.closeSubpath();
    return path;
}

// Grows upward by the pointer's height to take in the triangle, and right by the stroke overhang.
// A bubble at (100, 80) sized 200 by 40 crops from (100, 60) with size 201 by 60.
QRect OverlayImages::searchResultCropRect(const QRectF &bubbleRect)
{
    return bubbleRect.adjusted(0, -pointerHeight, strokeOverhang, 0).toRect();
}

QImage OverlayImages::drawWaterTextImage(const QString &text)
{
    QImage canvas = transparentCanvas(waterTextCanvasSize);
    const QRectF area(QPointF(0, 0), waterTextCanvasSize);
    // Stays empty when the text lays out nothing.
    QRectF textRect(0, 0, 0, 0);
    {
        // The painter lives in this block so that it has ended on the canvas before the canvas is
        // copied. The rotation turns the text about the canvas centre, where the centred text also
        // sits.
        QPainter painter(&canvas);
        painter.setFont(overlayFont());
        QTransform rotation;
        rotation.translate(area.center().x(), area.center().y());
        rotation.rotate(waterTextAngle);
        rotation.translate(-area.center().x(), -area.center().y());
        painter.setTransform(rotation);
        painter.setPen(Qt::red);
        // textRect comes back in the painter's unrotated coordinates, so the crop square is built
        // around the text as laid out before turning.
        painter.drawText(area, Qt::AlignCenter, text, &textRect);
    }
    return cropped(canvas, waterTextCropRect(textRect));
}

QImage OverlayImages::drawSearchResultImage(const QString &tooltip)
{
    QImage canvas = transparentCanvas(searchResultCanvasSize);
    const QRectF area(QPointF(0, 0), searchResultCanvasSize);
    QRectF bubbleRect;
    {
        QPainter painter(&canvas);
        painter.setFont(overlayFont());
        // The bubble is the tooltip's centred layout plus the margins; the path is filled red and
        // outlined black, and the text is drawn white within it.
        bubbleRect = searchResultBubbleRect(painter.boundingRect(area, Qt::AlignCenter, tooltip));
        const QPainterPath path = searchResultBubblePath(bubbleRect);
        painter.fillPath(path, QBrush(Qt::red));
        painter.strokePath(path, bubblePen(Qt::black));
        painter.setPen(bubblePen(Qt::white));
        painter.drawText(bubbleRect, Qt::AlignCenter, tooltip);
    }
    return cropped(canvas, searchResultCropRect(bubbleRect));
}
