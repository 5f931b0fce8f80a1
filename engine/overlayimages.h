// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef OVERLAYIMAGES_H
#define OVERLAYIMAGES_H

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

// The two small images laid over the pages: the watermark tile and the bubble under the current
// search hit. Pure drawing, no engine call, so the worker may run it without any lock. The
// geometry helpers take the text's bounding rectangle as the painter reports it, so the layout
// can be checked independently of the font that happens to be installed.
class OverlayImages
{
public:
    OverlayImages() = delete;

    // Opacity of the watermark tiles over a page.
    static constexpr qreal kWaterTextOpacity = 0.1;

    // The text rotated 45 degrees, cut to the square around it. A null image when the text lays
    // out nothing.
    static QImage drawWaterTextImage(const QString &text);
    // The tooltip in white on a red bubble whose pointer rises from the middle of its top edge,
    // cut to the bubble and its pointer.
    static QImage drawSearchResultImage(const QString &tooltip);

    // Where the watermark tiles go over a page of areaSize: as many whole tiles of tileSize as
    // fit across and down, the leftover spread as a gap after every tile; none when a tile does
    // not fit. Relative to the page's top-left corner, in the units of both sizes.
    static QVector<QRectF> waterTextTiles(const QSizeF &areaSize, const QSizeF &tileSize);

    // Square of the text's larger side around the text's centre, in whole pixels.
    static QRect waterTextCropRect(const QRectF &textRect);
    // The text rectangle with the bubble's margins around it.
    static QRectF searchResultBubbleRect(const QRectF &textRect);
    // Tip of the pointer above the middle of the bubble's top edge.
    static QPointF searchResultPointerTip(const QRectF &bubbleRect);
    // Closed outline of the bubble with its pointer.
    static QPainterPath searchResultBubblePath(const QRectF &bubbleRect);
    // Bubble plus pointer plus the stroke's last column, in whole pixels.
    static QRect searchResultCropRect(const QRectF &bubbleRect);
};

#endif // OVERLAYIMAGES_H
