// SPDX-License-Identifier: AGPL-3.0-or-later
#include "printrenderer.h"

#include "logcategories.h"
#include "overlayimages.h"
#include "pageoperations.h"

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTransform>

#include <algorithm>

namespace {

constexpr double kPointsPerInch = 72.0;

bool isTurned(int rotation)
{
    return rotation == 90 || rotation == 270;
}

// From pixels of the page as rendered (unturned, width x height) to pixels of the page as
// shown, turned clockwise by rotation.
QTransform turn(int rotation, double width, double height)
{
    QTransform transform;
    switch (rotation) {
    case 90:
        transform.translate(height, 0);
        break;
    case 180:
        transform.translate(width, height);
        break;
    case 270:
        transform.translate(0, width);
        break;
    default:
        return transform;
    }
    transform.rotate(rotation);
    return transform;
}

} // namespace

PrintRenderer::PrintRenderer(PageOperations *operations, const Options &options)
    : m_operations(operations), m_options(options),
      m_waterTextTile(options.waterText.isEmpty()
                          ? QImage()
                          : OverlayImages::drawWaterTextImage(options.waterText))
{
}

QRectF PrintRenderer::placeOnPaper(const QSizeF &displayedSize, const QSizeF &paperSize)
{
    if (displayedSize.isEmpty() || paperSize.isEmpty())
        return QRectF();
    const QSizeF size = displayedSize.scaled(paperSize, Qt::KeepAspectRatio);
    return QRectF(
        QPointF((paperSize.width() - size.width()) / 2, (paperSize.height() - size.height()) / 2),
        size);
}

QSizeF PrintRenderer::displayedSize(int page) const
{
    const QSizeF size = m_operations->pageSize(page);
    return isTurned(m_options.rotation) ? size.transposed() : size;
}

bool PrintRenderer::paintPage(QPainter *painter, int page, const QSizeF &paperSize,
                              double deviceDpi, const std::atomic<bool> &abort) const
{
    const int rotation = m_options.rotation;
    const QSizeF pageSize = m_operations->pageSize(page);
    const QSizeF displayed = displayedSize(page);
    const QRectF target = placeOnPaper(displayed, paperSize);
    if (target.isEmpty())
        return false;

    // Rendered at the options' resolution on paper, the device's when that is lower.
    const double renderDpi = std::min(m_options.dpi, deviceDpi);
    const double scale = target.width() / displayed.width() * renderDpi / deviceDpi;
    const int width = std::max(1, qRound(pageSize.width() * scale));
    const int height = std::max(1, qRound(pageSize.height() * scale));
    const QSizeF shown = isTurned(rotation) ? QSizeF(height, width) : QSizeF(width, height);

    painter->save();
    painter->translate(target.topLeft());
    painter->scale(target.width() / shown.width(), target.height() / shown.height());
    const QTransform onPaper = painter->transform();
    painter->setTransform(turn(rotation, width, height), true);
    const int bandRows = int(std::clamp<qint64>(kMaxBandPixels / width, 1, height));
    const bool opaque = m_options.background.alpha() == 255;
    bool printed = true;
    for (int top = 0; top < height; top += bandRows) {
        if (abort.load()) {
            printed = false;
            break;
        }
        const QRectF band(0, top, width, std::min(bandRows, height - top));
        // Paper shows every width as it is: no hairline is widened for the screen's sake.
        QImage image = m_operations->renderPageImage(page, band, scale, m_options.background,
                                                     PageOperations::ThinLines::Exact);
        if (image.isNull()) {
            qCDebug(lcWorker) << "print: page" << page << "could not be rendered";
            printed = false;
            break;
        }
        // On an opaque background every pixel is opaque: said so, a PDF or print engine spends
        // no time on an alpha mask.
        if (opaque)
            image.reinterpretAsFormat(QImage::Format_RGB32);
        painter->drawImage(band, image);
    }

    // The tiles stay upright on the page as shown, at the size a page shown at 100 % has them.
    const QImage &tile = m_waterTextTile;
    if (printed && !tile.isNull()) {
        painter->setTransform(onPaper);
        painter->setOpacity(OverlayImages::kWaterTextOpacity);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const QVector<QRectF> tiles =
            OverlayImages::waterTextTiles(shown, QSizeF(tile.size()) * scale);
        for (const QRectF &r : tiles)
            painter->drawImage(r, tile);
    }
    painter->restore();
    return printed;
}

bool PrintRenderer::print(QPagedPaintDevice *device, const QVector<int> &pages,
                          const std::atomic<bool> &abort,
                          const std::function<void(int)> &pagePrinted,
                          const std::function<void()> &abandon) const
{
    if (pages.isEmpty())
        return false;
    // A sheet takes its page's orientation; the device applies a change from the next sheet on.
    const auto orient = [this, device](int page) {
        const QSizeF size = displayedSize(page);
        const QPageLayout::Orientation orientation =
            size.width() > size.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
        if (device->pageLayout().orientation() != orientation)
            device->setPageOrientation(orientation);
    };
    orient(pages.first());
    QPainter painter;
    if (!painter.begin(device))
        return false;
    const double deviceDpi = device->logicalDpiX();
    bool complete = true;
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0)
            orient(pages.at(i));
        if (abort.load() || (i > 0 && !device->newPage())) {
            complete = false;
            break;
        }
        // The painter's device pixels cover the printable area of the sheet.
        const QSizeF paperSize(device->width(), device->height());
        if (!paintPage(&painter, pages.at(i), paperSize, deviceDpi, abort)) {
            complete = false;
            if (abort.load())
                break;
        }
        if (pagePrinted)
            pagePrinted(i + 1);
    }
    if (abort.load() && abandon)
        abandon();
    return painter.end() && complete;
}
