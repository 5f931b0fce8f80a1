// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfdocument.h"

#include "enginelock.h"
#include "imagebufferpool.h"
#include "pdfdocument_p.h"
#include "renderworker.h"

#include <QMetaObject>

#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// A range given by two values, from the smaller to the larger.
void normalizedRange(double a, double b, double *start, double *extent)
{
    *start = std::min(a, b);
    *extent = std::abs(a - b);
}

} // namespace

// The password is stored on the private part before load(data) runs; the open itself happens in
// this constructor, so a failure shows only later through isNull() and loadError().
PdfDocument::PdfDocument(const QByteArray &data, const QByteArray &password, QObject *parent)
    : QObject(parent), d(new PdfDocumentPrivate(this))
{
    d->password = password;
    d->load(data);
}

// As the byte-array constructor, but the open reads the named file through loadFile.
PdfDocument::PdfDocument(const QString &fileName, const QByteArray &password, QObject *parent)
    : QObject(parent), d(new PdfDocumentPrivate(this))
{
    d->password = password;
    d->loadFile(fileName);
}

PdfDocument::~PdfDocument()
{
    // The private part is a child, but it must be gone before the QObject base: its teardown
    // stops the worker, which forwards into this object's signals.
    delete d;
    // With the last document of the process gone, the engine library has been released with its
    // resource store and glyph cache; a host that keeps running also gets back the warm pixel
    // buffers and the free pages the worker threads' allocations leave in the allocator.
    if (EngineLocker::libraryUsers() == 0) {
        ImageBufferPool::release();
#ifdef __GLIBC__
        // malloc_trim(0) asks glibc to hand back as much free heap memory as it can, keeping no
        // spare padding at the top of the heap.
        malloc_trim(0);
#endif
    }
}

bool PdfDocument::isNull() const
{
    // True for any document whose open failed, since the page operations never reached the open
    // state.
    return !d->operations->isOpen();
}

PdfDocument::LoadError PdfDocument::loadError() const
{
    // Converted by value, with no mapping: the number kept by the private part must already be one
    // of this enum's values.
    return LoadError(d->loadError);
}

int PdfDocument::pageCount() const
{
    return d->operations->pageCount();
}

QSizeF PdfDocument::pageSize(int page) const
{
    // (0, 0) for a page outside the document, as PageOperations answers it.
    return d->operations->pageSize(page);
}

PageOperations *PdfDocument::pageOperations() const
{
    // The pointer is owned by the private part; callers must not keep it past the document.
    return d->operations.get();
}

// Rotation 0 only flips y: with pageRect 612 x 792, point (100, 50) becomes (100, 742). At 270 the
// same point becomes (|50 - 792|, |100 - 612|) = (742, 512). Any rotation other than the four
// multiples of 90 returns the point unchanged.
QPointF PdfDocument::mapPointToPdf(const QRectF &pageRect, const QPointF &point, int rotation)
{
    const double w = pageRect.width();
    const double h = pageRect.height();
    const double x = point.x();
    const double y = point.y();
    switch (rotation) {
    case 0:
        return QPointF(x, h - y);
    case 90:
        return QPointF(y, x);
    case 180:
        return QPointF(std::abs(x - w), std::abs(y));
    case 270:
        return QPointF(std::abs(y - h), std::abs(x - w));
    default:
        return point;
    }
}

// Each case maps the rectangle's two edges separately and rebuilds it with normalizedRange, so the
// result has a non-negative width and height even for an engine rectangle with negative height;
// other rotations return rect unchanged.
QRectF PdfDocument::mapRectFromPdf(const QRectF &pageRect, const QRectF &rect, int rotation)
{
    const double w = pageRect.width();
    const double h = pageRect.height();
    const double x1 = rect.x();
    const double y1 = rect.y();
    const double x2 = rect.x() + rect.width();
    const double y2 = rect.y() + rect.height();
    double x = 0, y = 0, width = 0, height = 0;
    switch (rotation) {
    case 0:
        x = x1;
        // At rotation 0 the width is kept as given, not normalized; only the vertical edges are
        // flipped and sorted.
        width = x2 - x1;
        // Example: h = 792 and rect (100, 700, 50, -12) give y1 = 700, y2 = 688, flipped to 92 and
        // 104, so y = 92 and height = 12: the result is (100, 92, 50, 12).
        normalizedRange(h - y1, h - y2, &y, &height);
        break;
    case 90:
        // At 90 the axes swap: the engine's y range becomes the shown x range and its x range the
        // shown y range.
        normalizedRange(y1, y2, &x, &width);
        normalizedRange(x1, x2, &y, &height);
        break;
    case 180:
        normalizedRange(w - x1, w - x2, &x, &width);
        normalizedRange(y1, y2, &y, &height);
        break;
    case 270:
        // The absolute values keep the mapped edges positive before sorting them into start and
        // extent.
        normalizedRange(std::abs(w - y1), std::abs(w - y2), &x, &width);
        normalizedRange(std::abs(h - x1), std::abs(h - x2), &y, &height);
        break;
    default:
        return rect;
    }
    return QRectF(x, y, width, height);
}

void PdfDocument::requestThumbnailImage(int page)
{
    // A page whose thumbnail came back empty is asked again only once the view has moved on
    // (requestPage below): asking on every repaint would render it in a loop.
    if (d->thumbnailsOnHold.contains(page))
        return;
    RenderWorker *worker = d->worker;
    // The thin-line setting is taken now, so a later change reaches only later requests; the
    // queued call carries no page, which travels through the worker's queue instead.
    if (worker->enqueueThumbnail(page, d->thinLinesEnhanced))
        QMetaObject::invokeMethod(
            worker, [worker] { worker->requestThumbnailImage(); }, Qt::QueuedConnection);
}

void PdfDocument::requestQuickThumbnail(int page)
{
    // Any thumbnail, even one that came back empty, is as good as a quick one.
    if (d->thumbnailEntry(page) || d->thumbnailsOnHold.contains(page))
        return;
    RenderWorker *worker = d->worker;
    // The trailing true is the only difference from requestThumbnailImage's enqueue.
    if (worker->enqueueThumbnail(page, d->thinLinesEnhanced, true))
        QMetaObject::invokeMethod(
            worker, [worker] { worker->requestThumbnailImage(); }, Qt::QueuedConnection);
}

void PdfDocument::requestPage(int page, double scale, const QRectF &renderRect,
                              const QRectF &itemUpdatedRect)
{
    const PageImageEntry *entry = d->pageImageEntry(page);
    // An image drawn with the other thin-line setting never counts as cached: the page is rendered
    // again.
    if (entry && entry->thinLinesEnhanced == d->thinLinesEnhanced) {
        const QRectF &cached = entry->itemUpdatedRect;
        // Scale 1.0 is excluded below, so a cached image at scale 1.0 is requested again even for
        // the same region.
        const bool sameRegion = qFuzzyCompare(entry->scale, scale) &&
                                qFuzzyCompare(cached.x(), itemUpdatedRect.x()) &&
                                qFuzzyCompare(cached.y(), itemUpdatedRect.y()) &&
                                qFuzzyCompare(cached.width(), itemUpdatedRect.width()) &&
                                qFuzzyCompare(cached.height(), itemUpdatedRect.height());
        // The cached image already shows that region at that scale.
        if (sameRegion && !entry->image.isNull() && !qFuzzyCompare(scale, 1.0))
            return;
        // That region rendered to nothing (a page the engine cannot draw) and would again: the
        // repaint that follows every answer would otherwise render it in a loop.
        if (sameRegion && entry->image.isNull())
            return;
    }
    // The fill and the thin-line setting are the GUI's now: a later change reaches only later
    // requests.
    const PageRenderRequest request{
        page, scale, renderRect, itemUpdatedRect, d->pageBackgroundColor, d->thinLinesEnhanced};
    RenderWorker *worker = d->worker;
    // When the worker refuses the request nothing else happens: no wake-up is queued and the
    // page's thumbnail hold stays.
    if (!worker->enqueuePage(request))
        return;
    // A new region or scale is a zoom step or scroll: a failed thumbnail may render now.
    d->thumbnailsOnHold.remove(page);
    QMetaObject::invokeMethod(
        worker, [worker, page] { worker->requestPage(page); }, Qt::QueuedConnection);
}

void PdfDocument::requestPageUnderText(int page, const QPointF &point)
{
    RenderWorker *worker = d->worker;
    // Every call both queues the query and wakes the worker; there is no check for a duplicate
    // query.
    worker->enqueueUnderText(UnderTextQuery{page, point});
    QMetaObject::invokeMethod(
        worker, [worker] { worker->requestPageUnderText(); }, Qt::QueuedConnection);
}

void PdfDocument::requestSearch(const QString &text, Qt::CaseSensitivity caseSensitivity,
                                bool wholeWord)
{
    // Example: Qt::CaseSensitive with wholeWord true gives 0x1 | 0x2 = 3; the defaults give 0.
    const int flags = (caseSensitivity == Qt::CaseSensitive ? PageOperations::MatchCase : 0) |
                      (wholeWord ? PageOperations::MatchWholeWord : 0);
    RenderWorker *worker = d->worker;
    // Called here on the calling thread, before the new search is queued, not inside the queued
    // call.
    worker->supersedeSearches();
    QMetaObject::invokeMethod(
        worker, [worker, text, flags] { worker->requestSearch(text, flags); },
        Qt::QueuedConnection);
}

void PdfDocument::requestPageHasText(int page)
{
    RenderWorker *worker = d->worker;
    QMetaObject::invokeMethod(
        worker, [worker, page] { worker->requestPageHasText(page); }, Qt::QueuedConnection);
}

void PdfDocument::requestPageRotation(int page)
{
    RenderWorker *worker = d->worker;
    QMetaObject::invokeMethod(
        worker, [worker, page] { worker->requestPageRotation(page); }, Qt::QueuedConnection);
}

void PdfDocument::requestJumpSearchTarget(int page, int charIndex, int charCount)
{
    RenderWorker *worker = d->worker;
    QMetaObject::invokeMethod(
        worker,
        [worker, page, charIndex, charCount] {
            worker->requestJumpSearchTarget(page, charIndex, charCount);
        },
        Qt::QueuedConnection);
}

void PdfDocument::requestDrawWaterTextImage(const QString &text)
{
    // Stored at once on this side, so waterText() returns the new text before the worker has drawn
    // its image.
    d->waterText = text;
    RenderWorker *worker = d->worker;
    QMetaObject::invokeMethod(
        worker, [worker, text] { worker->requestDrawWaterTextImage(text); }, Qt::QueuedConnection);
}

void PdfDocument::requestDrawSearchResultImage(const QString &tooltip)
{
    RenderWorker *worker = d->worker;
    QMetaObject::invokeMethod(
        worker, [worker, tooltip] { worker->requestDrawSearchResultImage(tooltip); },
        Qt::QueuedConnection);
}

bool PdfDocument::pageHasText(int page)
{
    // Runs on the calling thread with the page operations' defaults and takes the document lock
    // there.
    return d->operations->pageHasText(page);
}

int PdfDocument::pageRotation(int page)
{
    return d->operations->pageRotation(page);
}

bool PdfDocument::isTextLayerReady(int page) const
{
    return d->operations->isTextCached(page);
}

bool PdfDocument::pageUnderText(int page, const QPointF &point, bool *isUnderWebLink,
                                QString *webLink)
{
    // No TextSource is passed, so the default Extract applies: without a cached layer the calling
    // thread extracts the text, possibly running the page; isTextLayerReady tells beforehand
    // whether that is needed.
    return d->operations->pageUnderText(page, point, isUnderWebLink, webLink);
}

QRectF PdfDocument::selectPageWord(int page, const QPointF &point, QString *text)
{
    return d->operations->selectPageWord(page, point, text);
}

QVector<QRectF> PdfDocument::selectionRects(int page, const QPointF &from, const QPointF &to,
                                            QString *text)
{
    // The rotation last recorded for the page decides where lines break; 0 when none is recorded.
    const int rotation = d->rotations.value(page, 0);
    return d->operations->selectionRects(page, from, to, rotation, text);
}

bool PdfDocument::isPageTooComplex(int page) const
{
    return d->operations->isPageTooComplex(page);
}

QImage PdfDocument::renderPageImage(int page, const QRectF &region, double scale)
{
    // Both overloads differ only in argument order; both draw on a transparent fill, not on the
    // page background colour that requestPage sends.
    return d->operations->renderPageImage(page, region, scale, Qt::transparent, d->thinLines());
}

QImage PdfDocument::renderPageImage(int page, double scale, const QRectF &region)
{
    return d->operations->renderPageImage(page, region, scale, Qt::transparent, d->thinLines());
}

QImage PdfDocument::renderWholePage(int page, double scale)
{
    return d->operations->renderWholePage(page, scale, d->thinLines());
}

QRectF PdfDocument::selectPageLine(int page, const QPointF &point, QString *text)
{
    return d->operations->selectPageLine(page, point, text);
}

LinkDestination PdfDocument::linkDestination(int page, const QPointF &point)
{
    return d->operations->linkDestination(page, point);
}

bool PdfDocument::hasOutline() const
{
    return d->operations->hasOutline();
}

QVector<DocumentNavigation::OutlineEntry> PdfDocument::outlineChildren(quintptr parent) const
{
    return d->operations->outlineChildren(parent);
}

bool PdfDocument::hasPageLabels() const
{
    return !d->operations->pageLabels().isEmpty();
}

QString PdfDocument::pageLabel(int page) const
{
    // Example: labels {"i", "ii", "", "1"} give "ii" for page 1, "3" for page 2 with its empty
    // label, and "11" for page 10, outside the list.
    const QStringList labels = d->operations->pageLabels();
    // A range may name its pages with nothing at all; a page is never shown nameless.
    const QString label = page >= 0 && page < labels.size() ? labels.at(page) : QString();
    return label.isEmpty() ? QString::number(page + 1) : label;
}

int PdfDocument::pageForLabel(const QString &label) const
{
    // With labels {"A-1", "a-1"}, "a-1" finds page 1 by the exact pass, while "IV" in {"iv"} finds
    // page 0 only in the case-insensitive pass; the first match in page order wins.
    const QStringList labels = d->operations->pageLabels();
    const int exact = labels.indexOf(label);
    if (exact >= 0)
        return exact;
    for (int page = 0; page < labels.size(); ++page) {
        if (labels.at(page).compare(label, Qt::CaseInsensitive) == 0)
            return page;
    }
    return -1;
}

bool PdfDocument::hasThumbnailImage(int page) const
{
    // An entry whose image is null is a thumbnail that came back empty: this answers false, yet
    // requestQuickThumbnail still treats the page as served.
    const ThumbnailEntry *entry = d->thumbnailEntry(page);
    return entry && !entry->image.isNull();
}

QImage PdfDocument::thumbnailImage(int page) const
{
    const ThumbnailEntry *entry = d->thumbnailEntry(page);
    return entry ? entry->image : QImage();
}

bool PdfDocument::isThumbnailQuick(int page) const
{
    const ThumbnailEntry *entry = d->thumbnailEntry(page);
    return entry && entry->quick;
}

bool PdfDocument::hasPageImage(int page) const
{
    const PageImageEntry *entry = d->pageImageEntry(page);
    return entry && !entry->image.isNull();
}

QImage PdfDocument::pageImage(int page) const
{
    const PageImageEntry *entry = d->pageImageEntry(page);
    return entry ? entry->image : QImage();
}

QRectF PdfDocument::pageImageRect(int page) const
{
    const PageImageEntry *entry = d->pageImageEntry(page);
    // An empty rectangle at the origin and, below, a scale of 0.0 stand for a page without an
    // image.
    return entry ? entry->itemUpdatedRect : QRectF(0, 0, 0, 0);
}

double PdfDocument::pageImageScale(int page) const
{
    const PageImageEntry *entry = d->pageImageEntry(page);
    return entry ? entry->scale : 0.0;
}

bool PdfDocument::isPageImagePending(int page, double scale, const QRectF &rect) const
{
    // Compared against the current background colour and thin-line setting, so a request made
    // before either changed does not count as pending.
    return d->worker->isPagePending(page, scale, rect, d->pageBackgroundColor,
                                    d->thinLinesEnhanced);
}

bool PdfDocument::isPageImageOutdated(int page) const
{
    const PageImageEntry *entry = d->pageImageEntry(page);
    // False for a page with no image at all.
    return entry && entry->thinLinesEnhanced != d->thinLinesEnhanced;
}

void PdfDocument::setDisplayPages(const QList<int> &pages)
{
    d->viewPages = pages;
    // Both page lists are kept separately and published together, so changing one republishes the
    // other as it stands.
    d->publishDisplayPages();
}

void PdfDocument::setThumbnailPanelPages(const QList<int> &pages)
{
    d->panelPages = pages;
    d->publishDisplayPages();
}

QColor PdfDocument::pageBackgroundColor() const
{
    return d->pageBackgroundColor;
}

void PdfDocument::setPageBackgroundColor(const QColor &color)
{
    // Only later requests use the new colour; images already drawn keep the old one and no render
    // is asked for here.
    d->pageBackgroundColor = color;
}

bool PdfDocument::thinLinesEnhanced() const
{
    return d->thinLinesEnhanced;
}

void PdfDocument::setThinLinesEnhanced(bool enhanced)
{
    // Returning early on an unchanged setting keeps the thumbnails from being dropped for nothing.
    if (d->thinLinesEnhanced == enhanced)
        return;
    d->thinLinesEnhanced = enhanced;
    // Thumbnails are asked for only when a page has none; page images are compared at paint.
    qDeleteAll(d->thumbnails);
    d->thumbnails.clear();
    d->thumbnailsOnHold.clear();
}

bool PdfDocument::isMouseMoving() const
{
    return d->mouseMoving;
}

void PdfDocument::setMouseMoving(bool moving)
{
    d->mouseMoving = moving;
}

QImage PdfDocument::waterTextImage() const
{
    return d->worker->waterTextImage();
}

QString PdfDocument::waterText() const
{
    return d->waterText;
}

QImage PdfDocument::searchResultImage() const
{
    // Read through RenderWorker itself, not through this document's worker.
    return RenderWorker::searchResultImage();
}

PdfSearchListModel *PdfDocument::searchListModel() const
{
    return d->searchModel;
}

QList<Component> PdfDocument::pageComponents(int page) const
{
    QList<Component> result;
    // A linear scan over every component, keeping their stored order.
    for (const Component &component : qAsConst(d->components)) {
        if (component.page == page)
            result.append(component);
    }
    return result;
}

QList<Component> PdfDocument::components() const
{
    return d->components;
}
