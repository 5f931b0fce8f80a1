// SPDX-License-Identifier: AGPL-3.0-or-later
#include "graphicspageitem.h"

#include "overlayimages.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineF>
#include <QPainter>
#include <QStyleHints>
#include <QStyleOptionGraphicsItem>

bool watermarkVisible = true;

namespace {

constexpr qreal kOverlayOpacity = 0.5;
// Every hit of a search shows, fainter than the current one.
constexpr qreal kSearchMarkOpacity = 0.25;
// Half the side of the square within which a pointer move asks the engine nothing new.
constexpr qreal kQueryStillDistance = 0.5;
// A third press within this many points of a double click, in its interval, selects the line.
constexpr qreal kTripleClickDistance = 4.0;

bool isEmptyRect(const QRectF &r)
{
    return r.width() <= 0 || r.height() <= 0;
}

QGraphicsView *viewOf(const QWidget *widget)
{
    return widget ? qobject_cast<QGraphicsView *>(widget->parentWidget()) : nullptr;
}

QString componentName(const Component &component)
{
    return QString::fromUtf8(component.name.constData());
}

QString padName(const Component &component, const Pad &pad)
{
    return QString::fromUtf8(QByteArray(component.name).append('-').append(pad.name).constData());
}

// Walks the components as the pointer finds them: a component before its pads.
template <typename Found>
bool findComponentAt(const QList<Component> &components, const QPointF &pos, Found found)
{
    for (const Component &component : components) {
        if (component.rect.contains(pos)) {
            found(component.rect, componentName(component));
            return true;
        }
        for (const Pad &pad : component.pads) {
            if (pad.rect.contains(pos)) {
                found(pad.rect, padName(component, pad));
                return true;
            }
        }
    }
    return false;
}

} // namespace

QRectF scaleRect(const QRectF &r, double s)
{
    return QRectF(QPointF(r.left() * s, r.top() * s), QPointF(r.right() * s, r.bottom() * s));
}

GraphicsPageItem::GraphicsPageItem(int page, const QRectF &rect, const QPointF &pos)
    : QGraphicsRectItem(nullptr), page(page), pageRect(rect)
{
    setAcceptHoverEvents(true);
    setRect(rect);
    setPos(pos);
    setFlags(QGraphicsItem::ItemIsFocusable | QGraphicsItem::ItemUsesExtendedStyleOption);
}

GraphicsPageItem::~GraphicsPageItem() = default;

QRectF GraphicsPageItem::boundingRect() const
{
    return pageRect;
}

double GraphicsPageItem::renderScale(const QPainter *painter, const QWidget *widget)
{
    const double lod =
        QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    return lod * (widget ? widget->devicePixelRatioF() : 1.0);
}

void GraphicsPageItem::repaint()
{
    update(boundingRect());
}

QRectF GraphicsPageItem::visibleRect(QWidget *widget) const
{
    const QGraphicsView *view = viewOf(widget);
    if (!view)
        return QRectF(0, 0, 0, 0);
    const QRectF onScene = mapToScene(pageRect).boundingRect();
    const QRectF viewport = view->mapToScene(view->viewport()->geometry()).boundingRect();
    return mapFromScene(onScene.intersected(viewport)).boundingRect();
}

void GraphicsPageItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                             QWidget *widget)
{
    if (!document)
        return;
    drawPageImage(painter, option, widget);
    if (watermarkVisible)
        drawWatermark(painter, option, widget);
    if (!rotationRequested) {
        rotationRequested = true;
        document->requestPageRotation(page);
    }
    if (!textTestRequested) {
        textTestRequested = true;
        document->requestPageHasText(page);
    }

    painter->setOpacity(kSearchMarkOpacity);
    for (const QRectF &r : qAsConst(searchMarks))
        painter->fillRect(r, Qt::yellow);
    painter->setOpacity(kOverlayOpacity);
    for (const QRectF &r : qAsConst(selectedRects))
        painter->fillRect(r, Qt::yellow);
    if (!isEmptyRect(hoverRect))
        painter->fillRect(hoverRect, Qt::blue);
    painter->setOpacity(1.0);

    const QRectF visible = visibleRect(widget);
    if (isEmptyRect(hitRect) || !hitRect.intersects(visible))
        return;
    painter->setOpacity(kOverlayOpacity);
    painter->fillRect(hitRect, Qt::yellow);
    painter->setOpacity(1.0);
    if (const QGraphicsView *view = viewOf(widget)) {
        const QRect r = view->mapFromScene(mapToScene(hitRect)).boundingRect();
        painter->save();
        painter->setTransform(QTransform());
        const QImage bubble = document->searchResultImage();
        if (!bubble.isNull()) {
            // Centred under the hit, touching its lower edge.
            const int x = (r.left() + r.right()) / 2 - bubble.width() * 0.5;
            painter->drawImage(QRect(x, r.bottom(), bubble.width(), bubble.height()), bubble);
        }
        painter->restore();
    }
}

void GraphicsPageItem::drawPageImage(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                     QWidget *widget)
{
    const QRectF visible = visibleRect(widget);
    const double scale = renderScale(painter, widget);
    const auto *view = qobject_cast<const PdfGraphicsView *>(viewOf(widget));
    const bool flying = view && view->isFlying();
    painter->fillRect(pageRect, document->pageBackgroundColor());
    // A page the engine gave up on asks for nothing more: it would be given up on again.
    if (document->isPageTooComplex(page)) {
        painter->drawText(
            pageRect, Qt::AlignCenter | Qt::TextWordWrap,
            QCoreApplication::translate("PdfView", "This page is too complex to display"));
        return;
    }
    if (!document->hasThumbnailImage(page)) {
        if (flying)
            document->requestQuickThumbnail(page);
        else
            document->requestThumbnailImage(page);
    }
    drawThumbnail(painter, option, widget);

    // An image of another zoom is not drawn: the stretched thumbnail stands in until the sharp
    // image arrives.
    const bool sharp =
        document->hasPageImage(page) && qFuzzyCompare(document->pageImageScale(page), scale);
    const QRectF covered = sharp ? document->pageImageRect(page) : QRectF();
    if (sharp)
        painter->drawImage(covered, document->pageImage(page));
    // Pages flying by wait for the pointer to rest before they are drawn sharp.
    if (flying)
        return;
    // An image drawn with the other thin-line setting stands in until its replacement arrives.
    if (!sharp || !covered.contains(visible) || document->isPageImageOutdated(page))
        requestRegion(scale, visible);
    // Asked after the sharp image, which the user waits for.
    if (document->isThumbnailQuick(page))
        document->requestThumbnailImage(page);
}

void GraphicsPageItem::requestRegion(double scale, const QRectF &visible)
{
    if (isEmptyRect(visible) || document->isPageImagePending(page, scale, visible))
        return;
    // From the first paint at a zoom on, the visible part plus a margin, clipped to the page: a
    // page that scrolls in over several steps, or a small pan, needs nothing new.
    const double margin = renderMargin / scale;
    const QRectF wanted = visible.adjusted(-margin, -margin, margin, margin).intersected(pageRect);
    document->requestPage(page, scale, scaleRect(wanted, scale), wanted);
}

void GraphicsPageItem::drawThumbnail(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (document->hasThumbnailImage(page))
        painter->drawImage(pageRect, document->thumbnailImage(page));
}

void GraphicsPageItem::drawWatermark(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QImage image = document->waterTextImage();
    if (image.isNull())
        return;
    const QTransform transform = painter->transform();
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(transform);
    // Tiles of the image's own pixel size, upright, from the item's origin in device pixels.
    const QVector<QRectF> tiles =
        OverlayImages::waterTextTiles(pageRect.size() * lod, QSizeF(image.size()));
    if (tiles.isEmpty())
        return;
    painter->save();
    painter->setOpacity(OverlayImages::kWaterTextOpacity);
    painter->setTransform(QTransform::fromTranslate(transform.dx(), transform.dy()));
    for (const QRectF &tile : tiles)
        painter->drawImage(tile, image);
    painter->restore();
    painter->setOpacity(1.0);
}

QRectF GraphicsPageItem::componentAt(const QPointF &pos)
{
    hoverName = QString();
    QRectF result(0, 0, 0, 0);
    findComponentAt(components, pos, [&](const QRectF &rect, const QString &name) {
        hoverName = name;
        result = rect;
    });
    return result;
}

void GraphicsPageItem::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    const QPointF pos = event->pos();
    const QRectF r = componentAt(pos);
    bool changed = false;
    if (!isEmptyRect(r)) {
        hoverRect = r;
        changed = true;
    } else if (!isEmptyRect(hoverRect)) {
        hoverRect = QRectF(0, 0, 0, 0);
        changed = true;
    }
    if (changed) {
        repaint();
        if (!isEmptyRect(hoverRect)) {
            setToolTip(hoverName);
            setUnderText(true, pos, false, QString());
            return;
        }
    }

    setToolTip(QString());
    if (hasText && document && document->isMouseMoving()) {
        const QPointF p = PdfDocument::mapPointToPdf(pageRect, pos, rotation);
        const QRectF still(lastQueryPoint.x() - kQueryStillDistance,
                           lastQueryPoint.y() - kQueryStillDistance, 2 * kQueryStillDistance,
                           2 * kQueryStillDistance);
        if (still.contains(p))
            return;
        lastQueryPoint = p;
        exitTextArea();
        return;
    }
    setCursor(Qt::ArrowCursor);
}

void GraphicsPageItem::exitTextArea()
{
    link = QString();
    inTextArea = false;
    if (!document)
        return;
    Q_EMIT document->pageExitedTextArea(page);
    document->requestPageUnderText(page, lastQueryPoint);
}

void GraphicsPageItem::setUnderText(bool isUnderText, const QPointF &, bool isUnderWebLink,
                                    const QString &webLink)
{
    if (!isUnderText) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    overWebLink = isUnderWebLink;
    // Clicks look the link up again, so the answer's address is not kept.
    link = QString();
    if (!isUnderWebLink)
        setCursor(Qt::IBeamCursor);
    inTextArea = true;
    if (document)
        Q_EMIT document->pageEnteredTextArea(page);
    if (isUnderWebLink) {
        setCursor(Qt::PointingHandCursor);
        // Where a click would go, before it goes there.
        setToolTip(webLink);
    }
}

void GraphicsPageItem::setLinkTarget(int targetPage)
{
    if (targetPage < 0)
        return;
    setCursor(Qt::PointingHandCursor);
    const QString label =
        document ? document->pageLabel(targetPage) : QString::number(targetPage + 1);
    setToolTip(QCoreApplication::translate("PdfView", "Page %1").arg(label));
}

void GraphicsPageItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QGraphicsRectItem::mousePressEvent(event);
        return;
    }
    if (selectLine(event->pos()))
        return;
    selecting = event->modifiers() == Qt::NoModifier && inTextArea;
    pressPos = event->pos();
    if (selecting && !isEmptyRect(hitRect)) {
        hitRect = QRectF(0, 0, 0, 0);
        repaint();
    }
}

bool GraphicsPageItem::textLayerAtHand(PendingPointer action, const QPointF &pos)
{
    if (document->isTextLayerReady(page))
        return true;
    if (action != PendingPointer::None) {
        pendingPointer = action;
        pendingPos = pos;
    }
    document->requestPageHasText(page);
    return false;
}

void GraphicsPageItem::textLayerArrived()
{
    const PendingPointer action = pendingPointer;
    pendingPointer = PendingPointer::None;
    // Asked once: a layer that did not come is not asked for again for the same click.
    if (action == PendingPointer::None || !document || !document->isTextLayerReady(page))
        return;
    if (action == PendingPointer::Release)
        release(pendingPos);
    else
        doubleClickText(pendingPos);
}

void GraphicsPageItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!selecting || !document)
        return;
    // The moves after the layer arrives select.
    if (!textLayerAtHand(PendingPointer::None, event->pos()))
        return;
    const QPointF from = PdfDocument::mapPointToPdf(pageRect, pressPos, rotation);
    const QPointF to = PdfDocument::mapPointToPdf(pageRect, event->pos(), rotation);
    selectedText = QString();
    const QVector<QRectF> rects = document->selectionRects(page, from, to, &selectedText);
    // An empty answer (the pointer beside the text) leaves the previous selection shown.
    if (!rects.isEmpty())
        selectedRects.clear();
    for (const QRectF &rect : rects) {
        const QRectF q = PdfDocument::mapRectFromPdf(pageRect, rect, rotation);
        bool merged = false;
        for (QRectF &entry : selectedRects) {
            if (entry.contains(q)) {
                entry = q;
                merged = true;
                break;
            }
            if (entry.intersects(q)) {
                entry = entry.united(q);
                merged = true;
                break;
            }
        }
        if (!merged)
            selectedRects.append(q);
    }
    repaint();
    // Last: a host may answer by opening another document, which drops this item.
    if (!selectedText.isEmpty())
        Q_EMIT document->pageSelectedTextChanged(page, selectedText);
}

void GraphicsPageItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    selecting = false;
    if (!document || !textLayerAtHand(PendingPointer::Release, event->pos()))
        return;
    release(event->pos());
}

void GraphicsPageItem::release(const QPointF &pos)
{
    // A click can come before the page's rotation was asked for; without it the point would
    // land elsewhere on the page.
    if (rotation == -1)
        rotation = document->pageRotation(page);
    const QPointF p = PdfDocument::mapPointToPdf(pageRect, pos, rotation);
    bool isLink = false;
    link = QString(); // the engine appends to it: a second click must not repeat the address
    document->pageUnderText(page, p, &isLink, &link);
    const LinkDestination destination =
        isLink ? LinkDestination() : document->linkDestination(page, p);
    // Last: a host may answer by opening another document, which drops this item.
    if (isLink)
        Q_EMIT document->linkClicked(link);
    else if (destination.isValid())
        Q_EMIT document->linkDestinationClicked(destination);
}

bool GraphicsPageItem::selectLine(const QPointF &pos)
{
    const bool triple =
        sinceDoubleClick.isValid() &&
        sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        QLineF(pos, doubleClickPos).length() < kTripleClickDistance;
    sinceDoubleClick.invalidate();
    if (!triple || !document || !textLayerAtHand(PendingPointer::None, pos))
        return false;
    QString line;
    const QRectF r =
        document->selectPageLine(page, PdfDocument::mapPointToPdf(pageRect, pos, rotation), &line);
    if (line.isEmpty())
        return false;
    selecting = false;
    selectedRects = {PdfDocument::mapRectFromPdf(pageRect, r, rotation)};
    selectedText = line;
    repaint();
    Q_EMIT document->pageSelectedTextChanged(page, selectedText);
    return true;
}

void GraphicsPageItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    const QPointF pos = event->pos();
    doubleClickPos = pos;
    sinceDoubleClick.start();
    const bool onComponent =
        findComponentAt(components, pos, [&](const QRectF &rect, const QString &name) {
            selectedRects.clear();
            selectedText = name;
            hitRect = rect;
        });
    if (onComponent) {
        repaint();
        // Last: a host may answer by opening another document, which drops this item.
        if (document)
            Q_EMIT document->componentPadClicked(selectedText);
        return;
    }
    if (!document || !textLayerAtHand(PendingPointer::DoubleClick, pos))
        return;
    doubleClickText(pos);
}

void GraphicsPageItem::doubleClickText(const QPointF &pos)
{
    const QPointF p = PdfDocument::mapPointToPdf(pageRect, pos, rotation);
    bool isLink = false;
    link = QString(); // the engine appends to it
    if (!document->pageUnderText(page, p, &isLink, &link) || isLink)
        return;
    QString word;
    const QRectF r = document->selectPageWord(page, p, &word);
    if (!word.isEmpty()) {
        selectedRects.clear();
        selectedText = word;
        selectedRects.append(PdfDocument::mapRectFromPdf(pageRect, r, rotation));
    }
    repaint();
    // Last: a host may answer by opening another document, which drops this item.
    if (!word.isEmpty())
        Q_EMIT document->pageSelectedTextChanged(page, selectedText);
}

void GraphicsPageItem::keyPressEvent(QKeyEvent *event)
{
    // Nothing selected leaves the clipboard alone: copying nothing would lose what it holds.
    if (event->matches(QKeySequence::Copy) && !selectedText.isEmpty())
        QGuiApplication::clipboard()->setText(selectedText, QClipboard::Clipboard);
    QGraphicsRectItem::keyPressEvent(event);
}
