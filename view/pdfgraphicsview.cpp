// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfgraphicsview.h"

#include "graphicspageitem.h"
#include "graphicszoomer.h"
#include "pageviewaccessible.h"
#include "pdfdocument.h"
#include "pdfsearchlistmodel.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QtNumeric>

#include <algorithm>

namespace {

// After binding, the view waits for the layout to settle before it centres page 1.
constexpr int kAfterBindingMs = 50;
// After a rotation, the fit waits for the scroll bars to follow the new scene rectangle.
constexpr int kAfterRotationMs = 20;
constexpr double kMinScale = 1.0;
constexpr double kPointsPerInch = 72.0;
constexpr double kMaxScale = 100.0;
constexpr int kErrorFontPointSize = 16;
// A dragged slider that has not moved for this long has stopped: the pages in view then get
// their sharp images.
constexpr int kFlyingRestMs = 150;

bool isEmptyRect(const QRectF &r)
{
    return r.width() <= 0 || r.height() <= 0;
}

} // namespace

PdfGraphicsView::PdfGraphicsView(QWidget *parent)
    : QGraphicsView(parent), m_zoomer(new GraphicsZoomer(this)), m_restTimer(new QTimer(this))
{
    PageViewAccessible::install();
    m_zoomer->setPanEnabled(true);
    m_zoomer->setZoomEnabled(true);
    m_zoomer->setZoomModifiers(Qt::NoModifier);
    m_zoomer->setPanButton(Qt::LeftButton);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &PdfGraphicsView::scanDisplayPages);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &PdfGraphicsView::scanDisplayPages);
    m_restTimer->setSingleShot(true);
    m_restTimer->setInterval(kFlyingRestMs);
    connect(m_restTimer, &QTimer::timeout, this, &PdfGraphicsView::land);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &PdfGraphicsView::land);
    connect(m_zoomer, &GraphicsZoomer::scaleChanged, this,
            [this] { Q_EMIT zoomChanged(zoomFactor()); });
    // Emitted before the value changes and the visible pages are scanned.
    connect(verticalScrollBar(), &QScrollBar::sliderMoved, this, [this](int position) {
        m_flying = true;
        m_flightStep = position - verticalScrollBar()->value();
        m_restTimer->start();
    });
}

PdfGraphicsView::~PdfGraphicsView() = default;

QSharedPointer<PdfDocument> PdfGraphicsView::document() const
{
    return m_document;
}

void PdfGraphicsView::setWaterText(const QString &text)
{
    m_waterText = text;
}

bool PdfGraphicsView::thinLinesEnhanced() const
{
    return m_thinLinesEnhanced;
}

void PdfGraphicsView::setThinLinesEnhanced(bool enhanced)
{
    if (m_thinLinesEnhanced == enhanced)
        return;
    m_thinLinesEnhanced = enhanced;
    if (m_document) {
        m_document->setThinLinesEnhanced(enhanced);
        viewport()->update();
    }
}

GraphicsZoomer *PdfGraphicsView::zoomer() const
{
    return m_zoomer;
}

QList<GraphicsPageItem *> PdfGraphicsView::pageItems() const
{
    return m_pageItems;
}

GraphicsPageItem *PdfGraphicsView::item(int page) const
{
    return page >= 0 && page < m_pageItems.size() ? m_pageItems.at(page) : nullptr;
}

void PdfGraphicsView::setDocument(const QSharedPointer<PdfDocument> &document)
{
    // Late answers of an earlier document must not reach the new pages.
    if (m_document)
        m_document->disconnect(this);
    m_document = document;
    PdfDocument *doc = document.data();
    doc->setThinLinesEnhanced(m_thinLinesEnhanced);
    if (!m_waterText.isEmpty())
        doc->requestDrawWaterTextImage(m_waterText);

    connect(doc, &PdfDocument::componentNameFounded, this,
            &PdfGraphicsView::onComponentNameFounded);
    connect(doc, &PdfDocument::padNameFounded, this, &PdfGraphicsView::onPadNameFounded);
    connect(doc, &PdfDocument::thumbnailImageFinished, this, &PdfGraphicsView::onPageChanged);
    connect(doc, &PdfDocument::pageRendered, this, &PdfGraphicsView::onPageChanged);
    connect(doc, &PdfDocument::pageTestHasTextFinished, this, [this](int page, bool hasText) {
        GraphicsPageItem *pageItem = item(page);
        if (!pageItem)
            return;
        pageItem->hasText = hasText;
        // One page with text makes the view assume text on the pages not asked yet.
        for (GraphicsPageItem *other : qAsConst(m_pageItems)) {
            if (hasText && !other->textTestRequested) {
                other->textTestRequested = true;
                other->hasText = true;
            }
        }
        // Last: a click waiting for the text may make the host open another document.
        pageItem->textLayerArrived();
    });
    bindSearchMarks();
    connect(doc, &PdfDocument::requestJumpSearchTargetFinished, this,
            [this](int page, QRectF rect, QString) { markHit(page, rect, true); });
    connect(doc, &PdfDocument::pageGetRotationFinished, this, [this](int page, int rotation) {
        if (GraphicsPageItem *pageItem = item(page))
            pageItem->rotation = rotation;
    });
    // A drag over text selects instead of panning.
    connect(doc, &PdfDocument::pageEnteredTextArea, this, [this](int page) {
        if (item(page))
            m_zoomer->setPanEnabled(false);
    });
    connect(doc, &PdfDocument::pageExitedTextArea, this, [this](int page) {
        if (item(page))
            m_zoomer->setPanEnabled(true);
    });
    connect(doc, &PdfDocument::requestPageUnderTextFinished, this,
            [this](int page, QPointF p, bool isUnderText, bool isUnderWebLink, QString webLink) {
                if (GraphicsPageItem *pageItem = item(page))
                    pageItem->setUnderText(isUnderText, p, isUnderWebLink, webLink);
            });
    connect(doc, &PdfDocument::pageLinkTargetFinished, this, [this](int page, QPointF, int target) {
        if (GraphicsPageItem *pageItem = item(page))
            pageItem->setLinkTarget(target);
    });

    const int count = doc->pageCount();
    double maxW = 0;
    double maxH = 0;
    for (int i = 0; i < count; ++i) {
        const QSizeF size = doc->pageSize(i);
        maxW = qMax(maxW, size.width());
        maxH = qMax(maxH, size.height());
    }

    QGraphicsScene *oldScene = scene();
    auto *newScene = new QGraphicsScene(this);
    m_pageItems.clear();
    m_rotation = 0;
    double y = m_pageSpacing;
    for (int i = 0; i < count; ++i) {
        const QSizeF size = doc->pageSize(i);
        auto *pageItem = new GraphicsPageItem(i, QRectF(QPointF(0, 0), size),
                                              QPointF((maxW - size.width()) / 2, y));
        pageItem->document = doc;
        pageItem->components = doc->pageComponents(i);
        m_pageItems.append(pageItem);
        newScene->addItem(pageItem);
        y += size.height() + m_pageSpacing;
    }
    newScene->setBackgroundBrush(QBrush(Qt::lightGray, Qt::SolidPattern));
    newScene->setSceneRect(QRectF(0, m_pageSpacing, maxW, y - m_pageSpacing));
    // The rectangle of an earlier rotation must not outlive its pages.
    setSceneRect(QRectF());
    setScene(newScene);
    if (oldScene && oldScene->parent() == this) {
        // Widgets laid over the pages belong to the host: they stay with the view.
        const QList<QGraphicsItem *> oldItems = oldScene->items();
        for (QGraphicsItem *oldItem : oldItems) {
            auto *proxy = qgraphicsitem_cast<QGraphicsProxyWidget *>(oldItem);
            if (!proxy || oldItem->parentItem())
                continue;
            newScene->addItem(proxy);
            fitOverFirstPage(proxy);
        }
        // The old pages may be inside their own event handler (this binding answers one of the
        // signals they emit): they go once control is back in the event loop.
        oldScene->deleteLater();
    }

    m_zoomer->setMaxPageHeight(maxH);
    m_zoomer->setMaxPageWidth(maxW);
    m_zoomer->setLimits(GraphicsZoomer::ScaleLimits, kMinScale, kMaxScale);

    QTimer::singleShot(kAfterBindingMs, this, [this] {
        if (!m_pageItems.isEmpty())
            centerOn(m_pageItems.first()->sceneBoundingRect().center());
        scanDisplayPages();
        viewport()->update();
    });
}

void PdfGraphicsView::land()
{
    m_restTimer->stop();
    if (!m_flying)
        return;
    m_flying = false;
    // The pages in view repaint and ask for what they skipped while flying.
    viewport()->update();
}

QList<int> PdfGraphicsView::pagesAhead(const QList<int> &onScreen) const
{
    if (!m_flying || m_flightStep == 0)
        return {};
    // Where the viewport will be after another step like the last one.
    const QRect next = viewport()->geometry().translated(0, m_flightStep);
    QList<int> ahead;
    for (QGraphicsItem *candidate : items(next, Qt::IntersectsItemShape)) {
        if (candidate->type() != GraphicsPageItem::Type)
            continue;
        const int page = static_cast<GraphicsPageItem *>(candidate)->page;
        if (!onScreen.contains(page))
            ahead.append(page);
    }
    // The worker serves the newest thumbnail request first: the nearest page is asked last.
    std::sort(ahead.begin(), ahead.end());
    if (m_flightStep > 0)
        std::reverse(ahead.begin(), ahead.end());
    return ahead;
}

void PdfGraphicsView::fitOverFirstPage(QGraphicsProxyWidget *proxy) const
{
    const QWidget *widget = proxy ? proxy->widget() : nullptr;
    if (!widget || m_pageItems.isEmpty() || widget->width() <= 0)
        return;
    const QRectF first = m_pageItems.first()->sceneBoundingRect();
    const QSizeF fitted = QSizeF(widget->size()).scaled(first.size(), Qt::KeepAspectRatio);
    proxy->setScale(fitted.width() / widget->width());
    proxy->setPos(first.topLeft());
}

void PdfGraphicsView::scanDisplayPages()
{
    QList<int> pages;
    const QList<QGraphicsItem *> visible = items(viewport()->geometry(), Qt::IntersectsItemShape);
    for (QGraphicsItem *candidate : visible) {
        if (candidate->type() == GraphicsPageItem::Type)
            pages.append(static_cast<GraphicsPageItem *>(candidate)->page);
    }
    const QList<int> ahead = pagesAhead(pages);
    if (m_document) {
        m_document->setDisplayPages(pages + ahead);
        for (int page : ahead)
            m_document->requestQuickThumbnail(page);
    }

    QGraphicsItem *centre = itemAt(viewport()->geometry().center());
    if (centre && centre->type() == GraphicsPageItem::Type) {
        const int page = static_cast<GraphicsPageItem *>(centre)->page;
        Q_EMIT pageChanged(page + 1);
        if (page != m_currentPage) {
            m_currentPage = page;
            Q_EMIT currentPageChanged(page);
        }
    }
}

PdfGraphicsView::PagePosition PdfGraphicsView::centrePosition() const
{
    // The page under the viewport's centre, or the nearest one when the centre is in a gap.
    const QPointF centre = mapToScene(viewport()->rect().center());
    PagePosition anchor;
    double nearest = 0;
    for (GraphicsPageItem *pageItem : qAsConst(m_pageItems)) {
        const QRectF bounds = pageItem->sceneBoundingRect();
        const double distance = bounds.contains(centre) ? 0.0
                                                        : qMin(qAbs(bounds.top() - centre.y()),
                                                               qAbs(bounds.bottom() - centre.y()));
        if (anchor.page < 0 || distance < nearest) {
            anchor.page = pageItem->page;
            anchor.point = pageItem->mapFromScene(centre);
            nearest = distance;
        }
        if (distance == 0.0)
            break;
    }
    return anchor;
}

void PdfGraphicsView::showPosition(const PagePosition &position)
{
    if (GraphicsPageItem *pageItem = item(position.page))
        centerOn(pageItem->mapToScene(position.point));
}

void PdfGraphicsView::showDestination(const LinkDestination &destination)
{
    GraphicsPageItem *pageItem = item(destination.page);
    if (!pageItem)
        return;
    if (pageItem->rotation == -1 && m_document)
        pageItem->rotation = m_document->pageRotation(destination.page);
    const QRectF visible = mapToScene(viewport()->rect()).boundingRect();
    double left = visible.left();
    double top = pageItem->sceneBoundingRect().top();
    if (destination.hasX || destination.hasY) {
        const QRectF spot = PdfDocument::mapRectFromPdf(
            pageItem->boundingRect(), QRectF(destination.point, QSizeF(0, 0)), pageItem->rotation);
        const QPointF scenePoint = pageItem->mapToScene(spot.topLeft());
        if (destination.hasX)
            left = scenePoint.x();
        if (destination.hasY)
            top = scenePoint.y();
    }
    centerOn(left + visible.width() / 2, top + visible.height() / 2);
}

void PdfGraphicsView::setPageRotation(int rotation)
{
    // The place being read stays at the viewport's centre: a rotation moves every page below
    // the first and the fit afterwards changes the zoom.
    const PagePosition anchor = centrePosition();
    m_rotation = rotation;
    QRectF bounds;
    GraphicsPageItem *previous = nullptr;
    for (GraphicsPageItem *pageItem : qAsConst(m_pageItems)) {
        pageItem->setTransformOriginPoint(pageItem->rect().center());
        pageItem->setRotation(rotation);
        if (previous) {
            const double shift = previous->sceneBoundingRect().bottom() -
                                 pageItem->sceneBoundingRect().top() + m_pageSpacing;
            pageItem->moveBy(0, shift);
        }
        bounds = bounds.united(pageItem->sceneBoundingRect());
        previous = pageItem;
    }
    setSceneRect(bounds);
    showPosition(anchor);
    QTimer::singleShot(kAfterRotationMs, this, [this, anchor] {
        m_zoomer->refit();
        showPosition(anchor);
    });
}

void PdfGraphicsView::rotateLeft()
{
    setPageRotation((m_rotation + 270) % 360);
}

void PdfGraphicsView::rotateRight()
{
    setPageRotation((m_rotation + 90) % 360);
}

double PdfGraphicsView::zoomFactor() const
{
    // A point is 1/72 inch; at 100 % it covers as many pixels as the screen gives it.
    return transform().m11() * kPointsPerInch / logicalDpiX();
}

void PdfGraphicsView::setZoomFactor(double factor)
{
    if (!qIsFinite(factor))
        return;
    factor = qBound(kMinZoomFactor, factor, kMaxZoomFactor);
    m_zoomer->setScale(factor * logicalDpiX() / kPointsPerInch);
}

void PdfGraphicsView::bindSearchMarks()
{
    const PdfSearchListModel *model = m_document->searchListModel();
    connect(model, &QAbstractItemModel::modelReset, this, &PdfGraphicsView::clearSearchMarks);
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this, model](const QModelIndex &, int first, int last) {
                QSet<GraphicsPageItem *> changed;
                for (int row = first; row <= last; ++row) {
                    const QModelIndex index = model->index(row, 0);
                    const QRectF rect = index.data(PdfSearchListModel::RectRole).toRectF();
                    GraphicsPageItem *pageItem =
                        item(index.data(PdfSearchListModel::PageRole).toInt());
                    if (!pageItem || isEmptyRect(rect.normalized()))
                        continue;
                    if (pageItem->rotation == -1)
                        pageItem->rotation = m_document->pageRotation(pageItem->page);
                    pageItem->searchMarks.append(PdfDocument::mapRectFromPdf(
                        pageItem->boundingRect(), rect, pageItem->rotation));
                    changed.insert(pageItem);
                }
                for (GraphicsPageItem *pageItem : qAsConst(changed))
                    pageItem->update();
            });
}

void PdfGraphicsView::clearSearchMarks()
{
    for (GraphicsPageItem *pageItem : qAsConst(m_pageItems)) {
        if (pageItem->searchMarks.isEmpty() && isEmptyRect(pageItem->hitRect))
            continue;
        pageItem->searchMarks.clear();
        pageItem->hitRect = QRectF(0, 0, 0, 0);
        pageItem->update();
    }
}

void PdfGraphicsView::centerOnPage(int page)
{
    if (GraphicsPageItem *pageItem = item(page))
        centerOn(pageItem->sceneBoundingRect().center());
}

void PdfGraphicsView::markHit(int page, const QRectF &rect, bool fromPdf)
{
    // A hit removes every text selection and every older hit.
    for (GraphicsPageItem *pageItem : qAsConst(m_pageItems)) {
        const bool shown = !isEmptyRect(pageItem->hitRect) || !pageItem->selectedRects.isEmpty();
        pageItem->hitRect = QRectF(0, 0, 0, 0);
        pageItem->selectedRects.clear();
        if (shown)
            pageItem->update();
    }
    GraphicsPageItem *pageItem = item(page);
    if (!pageItem)
        return;
    if (pageItem->rotation == -1 && m_document)
        pageItem->rotation = m_document->pageRotation(page);
    QRectF target = rect;
    if (fromPdf)
        target = PdfDocument::mapRectFromPdf(pageItem->boundingRect(), rect, pageItem->rotation);
    // A component index is outside input: a rectangle of NaN or infinity cannot be shown or
    // centred on.
    if (!qIsFinite(target.x()) || !qIsFinite(target.y()) || !qIsFinite(target.width()) ||
        !qIsFinite(target.height()))
        return;
    pageItem->hitRect = target;
    centerOn(pageItem->mapToScene(target.center()));
    pageItem->update();
}

void PdfGraphicsView::onComponentNameFounded(int page, QString, QRectF rect)
{
    markHit(page, rect, false);
}

void PdfGraphicsView::onPadNameFounded(int page, QString, QString, QRectF rect)
{
    markHit(page, rect, false);
}

void PdfGraphicsView::onPageChanged(int page, QImage, int)
{
    if (GraphicsPageItem *pageItem = item(page))
        pageItem->update();
}

void PdfGraphicsView::mousePressEvent(QMouseEvent *event)
{
    // Right presses belong to the viewer's context menu; selections stay.
    if (event->button() == Qt::RightButton)
        return;
    for (GraphicsPageItem *pageItem : qAsConst(m_pageItems)) {
        if (pageItem->selectedRects.isEmpty())
            continue;
        pageItem->selectedText = QString();
        pageItem->selectedRects.clear();
        pageItem->update();
    }
    if (m_document)
        Q_EMIT m_document->pageSelectedTextChanged(-1, QString());
    QGraphicsView::mousePressEvent(event);
}

void PdfGraphicsView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_document) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    // Page items query the text engine only for hovers that come from a real pointer move. The
    // move may end in another document being bound: the flag goes back on the one it was set on.
    const QSharedPointer<PdfDocument> document = m_document;
    document->setMouseMoving(true);
    QGraphicsView::mouseMoveEvent(event);
    document->setMouseMoving(false);
}

void PdfGraphicsView::paintEvent(QPaintEvent *event)
{
    QGraphicsView::paintEvent(event);
    if (errorText.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setFont(QFont(QStringLiteral("Arial"), kErrorFontPointSize));
    painter.drawText(viewport()->geometry(), Qt::AlignHCenter | Qt::AlignVCenter, errorText);
}
