// SPDX-License-Identifier: AGPL-3.0-or-later
#include "overlayimages.h"

#include <QColor>
#include <QPolygonF>
#include <QtTest>

namespace {

// Side of the square canvas the watermark is drawn on; a tile wider than this shows that the crop
// reached past the canvas.
constexpr int waterTextCanvasSide = 600;

// Collects the path's elements in order, so the bubble's straight-line outline comes back as its
// list of corners.
QPolygonF pathPoints(const QPainterPath &path)
{
    QPolygonF points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(path.elementAt(i));
    return points;
}

bool isTransparent(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) == 0;
}

// Whether any pixel of the region is drawn in the given colour's hue (the text is antialiased,
// so only its opaque core has the exact colour).
bool regionHasColour(const QImage &image, const QRect &region, QRgb colour)
{
    // Clipping to the image keeps pixel() in bounds when a region reaches past the edge.
    const QRect clipped = region & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

bool regionIsTransparent(const QImage &image, const QRect &region)
{
    const QRect clipped = region & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (!isTransparent(image, x, y))
                return false;
    return true;
}

// Exact ARGB values compared with image.pixel(): only fully opaque pixels of the pure colour
// match.
const QRgb opaqueRed = qRgba(255, 0, 0, 255);
const QRgb opaqueBlack = qRgba(0, 0, 0, 255);
const QRgb opaqueWhite = qRgba(255, 255, 255, 255);

} // namespace

class tst_OverlayImages : public QObject
{
    Q_OBJECT

private slots:
    void waterTextCropRect_data();
    void waterTextCropRect();
    void searchResultGeometry_data();
    void searchResultGeometry();
    void searchResultBubbleOutline();
    void waterTextImageRunsDiagonally_data();
    void waterTextImageRunsDiagonally();
    void emptyWaterTextGivesNullImage();
    void searchResultImageShowsBubble_data();
    void searchResultImageShowsBubble();
};

void tst_OverlayImages::waterTextCropRect_data()
{
    QTest::addColumn<QRectF>("textRect");
    QTest::addColumn<QRect>("crop");

    // Each expected crop is a square whose side is the text's longer edge, centred on the text: a
    // 200 x 28 text centred at (300, 300) gives a 200 square from 200 to 400.
    QTest::newRow("wideTextAroundCentre") << QRectF(200, 286, 200, 28) << QRect(200, 200, 200, 200);
    // The 100-high text sets the side; the centre (300, 300) puts the square at 250..350.
    QTest::newRow("tallText") << QRectF(290, 250, 20, 100) << QRect(250, 250, 100, 100);
    // Edges round separately, as QRectF::toRect does: 10.5 -> 11, 40.5 -> 41 exclusive.
    QTest::newRow("halfPixelEdges") << QRectF(10.5, 20.25, 30, 10) << QRect(11, 10, 30, 30);
    // The 700-wide text gives a 700 square around 300, from -50 to 650, larger than the 600
    // canvas.
    QTest::newRow("widerThanCanvas") << QRectF(-50, 286, 700, 28) << QRect(-50, -50, 700, 700);
    // An empty text rect gives an empty crop at the origin.
    QTest::newRow("nothingLaidOut") << QRectF(0, 0, 0, 0) << QRect(0, 0, 0, 0);
}

void tst_OverlayImages::waterTextCropRect()
{
    QFETCH(QRectF, textRect);
    QFETCH(QRect, crop);

    QCOMPARE(OverlayImages::waterTextCropRect(textRect), crop);
}

void tst_OverlayImages::searchResultGeometry_data()
{
    QTest::addColumn<QRectF>("textRect");
    QTest::addColumn<QRectF>("bubble");
    QTest::addColumn<QPointF>("tip");
    QTest::addColumn<QRect>("crop");

    // The bubble is the text grown by 10 on each side and 4 above and below (250 - 10 = 240, 86 -
    // 4 = 82); the tip lies 20 above its top at its middle (300, 62); the crop runs from the tip
    // to the bubble bottom, 62..118, and one column wider than the bubble.
    QTest::newRow("wholePixels") << QRectF(250, 86, 100, 28) << QRectF(240, 82, 120, 36)
                                 << QPointF(300, 62) << QRect(240, 62, 121, 56);
    QTest::newRow("halfPixels") << QRectF(250.5, 85.5, 99, 29) << QRectF(240.5, 81.5, 119, 37)
                                << QPointF(300, 61.5) << QRect(241, 62, 120, 57);
    // An empty text still gets a 20 x 8 bubble centred on the origin, and a tip at y -24 that sets
    // the crop's top.
    QTest::newRow("nothingLaidOut") << QRectF(0, 0, 0, 0) << QRectF(-10, -4, 20, 8)
                                    << QPointF(0, -24) << QRect(-10, -24, 21, 28);
}

void tst_OverlayImages::searchResultGeometry()
{
    QFETCH(QRectF, textRect);
    QFETCH(QRectF, bubble);
    QFETCH(QPointF, tip);
    QFETCH(QRect, crop);

    // The bubble rect is fed to the tip and crop functions, so a wrong bubble shows up in all
    // three comparisons.
    const QRectF actualBubble = OverlayImages::searchResultBubbleRect(textRect);
    QCOMPARE(actualBubble, bubble);
    QCOMPARE(OverlayImages::searchResultPointerTip(actualBubble), tip);
    QCOMPARE(OverlayImages::searchResultCropRect(actualBubble), crop);
}

void tst_OverlayImages::searchResultBubbleOutline()
{
    const QPainterPath path = OverlayImages::searchResultBubblePath(QRectF(240, 82, 120, 36));

    // Top edge with the pointer in its middle, then right, bottom and left edges.
    const QPolygonF expected(QVector<QPointF>{
        {240, 82}, {290, 82}, {300, 62}, {310, 82}, {360, 82}, {360, 118}, {240, 118}, {240, 82}});
    // The pointer is 20 wide at the top edge (290..310) and rises 20 to its tip; the last point
    // repeats the first.
    QCOMPARE(pathPoints(path), expected);
    QVERIFY(pathPoints(path).isClosed());
    // The bounds reach from the tip at y 62 down to the bubble's bottom at 118.
    QCOMPARE(path.boundingRect(), QRectF(240, 62, 120, 56));
}

void tst_OverlayImages::waterTextImageRunsDiagonally_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("widerThanCanvas");

    QTest::newRow("shortText") << QStringLiteral("CONFIDENTIAL") << false;
    QTest::newRow("textWiderThanCanvas")
        << QStringLiteral("CONFIDENTIAL CONFIDENTIAL CONFIDENTIAL CONFIDENTIAL") << true;
}

void tst_OverlayImages::waterTextImageRunsDiagonally()
{
    QFETCH(QString, text);
    QFETCH(bool, widerThanCanvas);

    const QImage tile = OverlayImages::drawWaterTextImage(text);

    QCOMPARE(tile.format(), QImage::Format_ARGB32);
    // The tile is square, as the crop is.
    QCOMPARE(tile.width(), tile.height());
    // The crop keeps its computed size even where it reaches past the canvas.
    QCOMPARE(tile.width() > waterTextCanvasSide, widerThanCanvas);
    // The text runs from upper left to lower right, so the two off-diagonal corners must stay
    // empty.
    const int third = tile.width() / 3;
    const QRect upperLeft(0, 0, third, third);
    const QRect upperRight(tile.width() - third, 0, third, third);
    const QRect lowerLeft(0, tile.height() - third, third, third);
    const QRect lowerRight(tile.width() - third, tile.height() - third, third, third);
    // When the crop is larger than the canvas, red is not required in the diagonal corners; the
    // off-diagonal ones are still checked.
    if (!widerThanCanvas) {
        QVERIFY(regionHasColour(tile, upperLeft, opaqueRed));
        QVERIFY(regionHasColour(tile, lowerRight, opaqueRed));
    }
    QVERIFY(regionIsTransparent(tile, upperRight));
    QVERIFY(regionIsTransparent(tile, lowerLeft));
}

void tst_OverlayImages::emptyWaterTextGivesNullImage()
{
    // An empty text gives a null image, not a blank tile.
    QVERIFY(OverlayImages::drawWaterTextImage(QString()).isNull());
}

void tst_OverlayImages::searchResultImageShowsBubble_data()
{
    QTest::addColumn<QString>("tooltip");

    QTest::newRow("word") << QStringLiteral("Hit");
    QTest::newRow("sentence") << QStringLiteral("Press F3 for the next result");
}

void tst_OverlayImages::searchResultImageShowsBubble()
{
    QFETCH(QString, tooltip);

    const QImage bubble = OverlayImages::drawSearchResultImage(tooltip);

    QCOMPARE(bubble.format(), QImage::Format_ARGB32);
    // Height of the pointer above the bubble's body, matching the 20 units of the outline.
    const int pointerHeight = 20;
    QVERIFY(bubble.height() > pointerHeight);
    const int middleX = bubble.width() / 2;
    // Middle row of the body: a 56-high image gives 20 + 18 = 38.
    const int bodyMiddleY = pointerHeight + (bubble.height() - pointerHeight) / 2;
    // Beside the pointer, above the body, nothing is drawn.
    QVERIFY(isTransparent(bubble, 0, 0));
    QVERIFY(isTransparent(bubble, bubble.width() - 1, 0));
    // Near the top, around the middle column, lies the black outline of the pointer's tip.
    QVERIFY(regionHasColour(bubble, QRect(middleX - 2, 0, 5, 3), opaqueBlack));
    // The crop keeps the right outline (its column depends on how the text's edges round);
    // red lies between the outline and the white text.
    QVERIFY(regionHasColour(bubble, QRect(bubble.width() - 2, bodyMiddleY, 2, 1), opaqueBlack));
    // Four pixels in from the left edge, inside the outline, is the red fill.
    QCOMPARE(bubble.pixel(4, bodyMiddleY), opaqueRed);
    // Just below the tip, inside the pointer, is red fill too.
    QCOMPARE(bubble.pixel(middleX, pointerHeight / 2 + 2), opaqueRed);
    // The white text lies in the body, kept 10 pixels from each side.
    QVERIFY(regionHasColour(
        bubble, QRect(10, pointerHeight, bubble.width() - 20, bubble.height() - pointerHeight),
        opaqueWhite));
}

QTEST_MAIN(tst_OverlayImages)
#include "tst_overlayimages.moc"
