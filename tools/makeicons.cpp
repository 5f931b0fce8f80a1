// SPDX-License-Identifier: AGPL-3.0-or-later
// Draws the viewer's toolbar icons into the directory given as the only argument.
// The PNGs are committed under widget/icon/ (pdfviewform.png is the Designer plugin's); rerun
// this after changing a glyph.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <QtMath>

#include <functional>

namespace {

// Glyphs are drawn on a 24-unit grid and scaled up, so every stroke stays on the same
// proportions whatever the output size.
constexpr int kIconSize = 48;
constexpr qreal kGrid = 24.0;
constexpr qreal kStroke = 2.0;
constexpr qreal kHeadSize = 4.5; // arrow head half-width in grid units
const QColor kInk(0x3c, 0x40, 0x43);

using Glyph = std::function<void(QPainter &)>;

QPen inkPen()
{
    return QPen(kInk, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Open chevron head at tip, pointing along the unit vector dir.
void drawHead(QPainter &p, QPointF tip, QPointF dir)
{
    const QPointF normal(-dir.y(), dir.x());
    const QPointF back = tip - dir * kHeadSize;
    p.drawPolyline(QPolygonF({back + normal * kHeadSize, tip, back - normal * kHeadSize}));
}

// Arrow pointing right, centred; other directions are this one rotated.
void drawArrowRight(QPainter &p)
{
    p.drawLine(QPointF(5, 12), QPointF(19, 12));
    drawHead(p, QPointF(19, 12), QPointF(1, 0));
}

Glyph rotated(qreal degrees, Glyph glyph)
{
    return [degrees, glyph](QPainter &p) {
        p.translate(kGrid / 2, kGrid / 2);
        p.rotate(degrees);
        p.translate(-kGrid / 2, -kGrid / 2);
        glyph(p);
    };
}

Glyph mirrored(Glyph glyph)
{
    return [glyph](QPainter &p) {
        p.translate(kGrid, 0);
        p.scale(-1, 1);
        glyph(p);
    };
}

// Lens top-left, handle towards the bottom-right corner; returns the lens centre.
QPointF drawMagnifier(QPainter &p)
{
    const QPointF centre(10, 10);
    const qreal radius = 6.5;
    p.drawEllipse(centre, radius, radius);
    const qreal rimOffset = radius / M_SQRT2;
    QPen handle = inkPen();
    handle.setWidthF(kStroke * 1.5);
    p.setPen(handle);
    p.drawLine(centre + QPointF(rimOffset, rimOffset), QPointF(20.5, 20.5));
    p.setPen(inkPen());
    return centre;
}

void drawMagnifierSign(QPainter &p, bool plus)
{
    const QPointF centre = drawMagnifier(p);
    const qreal arm = 3.0;
    p.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
    if (plus)
        p.drawLine(centre - QPointF(0, arm), centre + QPointF(0, arm));
}

void drawClose(QPainter &p)
{
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

// Clockwise circular arrow: a three-quarter ring open at the top right, its head at the top
// pointing into the gap.
void drawRotateClockwise(QPainter &p)
{
    const QPointF centre(12, 13);
    const qreal radius = 7.0;
    const qreal startDeg = 0.0;    // Qt angles: counter-clockwise from 3 o'clock
    const qreal sweepDeg = -270.0; // negative sweep runs clockwise on screen
    const qreal headLength = 4.0;
    const qreal headHalfWidth = 3.5;
    const QRectF ring(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);

    QPainterPath arc;
    arc.arcMoveTo(ring, startDeg);
    arc.arcTo(ring, startDeg, sweepDeg);
    p.drawPath(arc);

    const qreal endRad = qDegreesToRadians(startDeg + sweepDeg);
    const QPointF end = centre + QPointF(qCos(endRad), -qSin(endRad)) * radius;
    // Direction of travel at the end of a clockwise sweep.
    const QPointF dir(qSin(endRad), qCos(endRad));
    const QPointF normal(-dir.y(), dir.x());
    const QPointF base = end - dir * 0.5;
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPolygon(QPolygonF(
        {base + dir * headLength, base + normal * headHalfWidth, base - normal * headHalfWidth}));
}

void drawFullScreen(QPainter &p)
{
    const qreal lo = 4, hi = 20, leg = 5;
    p.drawPolyline(QPolygonF({{lo, lo + leg}, {lo, lo}, {lo + leg, lo}}));
    p.drawPolyline(QPolygonF({{hi - leg, lo}, {hi, lo}, {hi, lo + leg}}));
    p.drawPolyline(QPolygonF({{hi, hi - leg}, {hi, hi}, {hi - leg, hi}}));
    p.drawPolyline(QPolygonF({{lo + leg, hi}, {lo, hi}, {lo, hi - leg}}));
}

// Two-headed arrow between the two page edges.
void drawFitWidth(QPainter &p)
{
    p.drawLine(QPointF(3, 5), QPointF(3, 19));
    p.drawLine(QPointF(21, 5), QPointF(21, 19));
    p.drawLine(QPointF(7, 12), QPointF(17, 12));
    const qreal headScale = 0.7;
    p.save();
    p.translate(7, 12);
    p.scale(headScale, headScale);
    drawHead(p, QPointF(0, 0), QPointF(-1, 0));
    p.restore();
    p.translate(17, 12);
    p.scale(headScale, headScale);
    drawHead(p, QPointF(0, 0), QPointF(1, 0));
}

// A page held by four corner brackets: the whole page fits.
void drawFitPage(QPainter &p)
{
    const qreal near = 3, far = 21, arm = 5;
    for (const qreal x : {near, far}) {
        for (const qreal y : {near, far}) {
            const qreal dx = x == near ? arm : -arm;
            const qreal dy = y == near ? arm : -arm;
            p.drawPolyline(QPolygonF({{x, y + dy}, {x, y}, {x + dx, y}}));
        }
    }
    p.drawRect(QRectF(8.5, 7, 7, 10));
}

// "1:1": one point of the page to one point of the screen.
void drawActualSize(QPainter &p)
{
    for (const qreal x : {6.0, 18.0}) {
        p.drawLine(QPointF(x, 6), QPointF(x, 18));
        p.drawLine(QPointF(x - 2.5, 8.5), QPointF(x, 6));
    }
    p.drawPoint(QPointF(12, 9.5));
    p.drawPoint(QPointF(12, 15.5));
}

// A page with a folded corner and lines of text: the widget itself in Qt Designer's box.
void drawPage(QPainter &p)
{
    const qreal left = 5, right = 19, top = 3, bottom = 21, fold = 5;
    p.drawPolygon(QPolygonF(
        {{left, top}, {right - fold, top}, {right, top + fold}, {right, bottom}, {left, bottom}}));
    p.drawPolyline(
        QPolygonF({{right - fold, top}, {right - fold, top + fold}, {right, top + fold}}));
    for (const qreal y : {11.0, 14.5, 18.0})
        p.drawLine(QPointF(left + 3, y), QPointF(right - 3, y));
}

// A table of contents: three entries, the middle one nested below the first.
void drawOutline(QPainter &p)
{
    const qreal rows[] = {6, 12, 18};
    const qreal indents[] = {4, 9, 4};
    for (int i = 0; i < 3; ++i) {
        p.drawPoint(QPointF(indents[i], rows[i]));
        p.drawLine(QPointF(indents[i] + 4, rows[i]), QPointF(20, rows[i]));
    }
}

// A printer: the paper going in at the top, the body, the printed sheet coming out below.
void drawPrint(QPainter &p)
{
    p.drawPolyline(QPolygonF({{7, 9}, {7, 3}, {17, 3}, {17, 9}}));
    const qreal radius = 1.5;
    p.drawRoundedRect(QRectF(3, 9, 18, 8), radius, radius);
    p.drawPolygon(QPolygonF({{7, 14}, {17, 14}, {17, 21}, {7, 21}}));
    p.drawPoint(QPointF(17.5, 11.5));
}

// A strip of small pages beside the page shown large: the thumbnail panel.
void drawThumbnails(QPainter &p)
{
    const qreal left = 3, width = 6, height = 4.5, gap = 2.25, top = 3;
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(left, top + i * (height + gap), width, height));
    p.drawRect(QRectF(12, top, 9, 18));
}

QImage render(const Glyph &glyph)
{
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kIconSize / kGrid, kIconSize / kGrid);
    p.setPen(inkPen());
    p.setBrush(Qt::NoBrush);
    glyph(p);
    p.end();
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "usage: pdfview-makeicons <output directory>\n";
        return 2;
    }
    const QDir outDir(args.at(1));
    if (!outDir.exists() && !QDir().mkpath(outDir.path())) {
        err << "cannot create " << outDir.path() << '\n';
        return 1;
    }

    const Glyph arrowRight = drawArrowRight;
    const Glyph rotateCw = drawRotateClockwise;
    const std::pair<const char *, Glyph> icons[] = {
        {"right", arrowRight},
        {"left", rotated(180, arrowRight)},
        {"down", rotated(90, arrowRight)},
        {"up", rotated(-90, arrowRight)},
        {"search",
         [](QPainter &p) {
             drawMagnifier(p);
         }},
        {"zoomIn",
         [](QPainter &p) {
             drawMagnifierSign(p, true);
         }},
        {"zoomOut",
         [](QPainter &p) {
             drawMagnifierSign(p, false);
         }},
        {"close", drawClose},
        {"rotate_cw", rotateCw},
        {"rotate_ccw", mirrored(rotateCw)},
        {"fullscreen", drawFullScreen},
        {"fitWidth", drawFitWidth},
        {"fitPage", drawFitPage},
        {"actualSize", drawActualSize},
        {"pdfviewform", drawPage},
        {"outline", drawOutline},
        {"print", drawPrint},
        {"thumbnails", drawThumbnails},
    };

    for (const auto &[name, glyph] : icons) {
        const QString path = outDir.filePath(QLatin1String(name) + QLatin1String(".png"));
        if (!render(glyph).save(path, "PNG")) {
            err << "cannot write " << path << '\n';
            return 1;
        }
    }
    return 0;
}
