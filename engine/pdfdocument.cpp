#include "pdfdocument.h"

#include "lineselection.h"
#include "pdfdocument_p.h"
#include "renderworker.h"

#include <QFile>
#include <QMetaObject>

#include <cmath>

namespace {

QByteArray readWholeFile(const QString &fileName, bool *readable)
{
    QFile file(fileName);
    *readable = file.open(QIODevice::ReadOnly);
    if (!*readable)
        return QByteArray();
    QByteArray bytes = file.readAll();
    file.close();
    return bytes;
}

// A range given by two values, from the smaller to the larger.
void normalizedRange(double a, double b, double *start, double *extent)
{
    *start = std::min(a, b);
    *extent = std::abs(a - b);
}

} // namespace

PdfDocument::PdfDocument(const QByteArray &data, const QByteArray &password, QObject *parent)
    : QObject(parent), d(new PdfDocumentPrivate(this))
{
    d->password = password;
    d->load(data);
}

PdfDocument::PdfDocument(const QString &fileName, const QByteArray &password, QObject *parent)
    : QObject(parent), d(new PdfDocumentPrivate(this))
{
    d->password = password;
    bool readable = false;
    d->load(readWholeFile(fileName, &readable));
    if (!readable)
        d->loadError = FileError;
}

PdfDocument::~PdfDocument()
{
    // The private part is a child, but it must be gone before the QObject base: its teardown
    // stops the worker, which forwards into this object's signals.
    delete d;
}

bool PdfDocument::isNull() const
{
    return d->document == nullptr;
}

PdfDocument::LoadError PdfDocument::loadError() const
{
    return LoadError(d->loadError);
}

int PdfDocument::pageCount() const
{
    return d->pageSizes.size();
}

QSizeF PdfDocument::pageSize(int page) const
{
    if (page < 0 || page >= d->pageSizes.size())
        return QSizeF(0, 0);
    return d->pageSizes.at(page);
}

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
        width = x2 - x1;
        normalizedRange(h - y1, h - y2, &y, &height);
        break;
    case 90:
        normalizedRange(y1, y2, &x, &width);
        normalizedRange(x1, x2, &y, &height);
        break;
    case 180:
        normalizedRange(w - x1, w - x2, &x, &width);
        normalizedRange(y1, y2, &y, &height);
        break;
    case 270:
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
    // A page whose thumbnail came back empty cannot be drawn; asking again on every repaint
    // would render it in a loop.
    if (const ThumbnailEntry *entry = d->thumbnailEntry(page)) {
        if (entry->image.isNull())
            return;
    }
    if (d->worker->enqueueThumbnail(page))
        QMetaObject::invokeMethod(d->worker, "requestThumbnailImage", Qt::QueuedConnection);
}

void PdfDocument::requestPage(int page, double scale, const QRectF &renderRect,
                              const QRectF &itemUpdatedRect)
{
    if (const PageImageEntry *entry = d->pageImageEntry(page)) {
        const QRectF &cached = entry->itemUpdatedRect;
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
    if (!d->worker->enqueuePage(PageRenderRequest{page, scale, renderRect, itemUpdatedRect}))
        return;
    QMetaObject::invokeMethod(d->worker, "requestPage", Qt::QueuedConnection, Q_ARG(int, page));
}

void PdfDocument::requestPageUnderText(int page, const QPointF &point)
{
    d->worker->enqueueUnderText(UnderTextQuery{page, point});
    QMetaObject::invokeMethod(d->worker, "requestPageUnderText", Qt::QueuedConnection);
}

void PdfDocument::requestSearch(const QString &text, Qt::CaseSensitivity caseSensitivity,
                                bool wholeWord)
{
    const int flags = (caseSensitivity == Qt::CaseSensitive ? FPDF_MATCHCASE : 0) |
                      (wholeWord ? FPDF_MATCHWHOLEWORD : 0);
    d->worker->supersedeSearches();
    QMetaObject::invokeMethod(d->worker, "requestSearch", Qt::QueuedConnection,
                              Q_ARG(QString, text), Q_ARG(int, flags));
}

void PdfDocument::requestPageHasText(int page)
{
    QMetaObject::invokeMethod(d->worker, "requestPageHasText", Qt::QueuedConnection,
                              Q_ARG(int, page));
}

void PdfDocument::requestPageRotation(int page)
{
    QMetaObject::invokeMethod(d->worker, "requestPageRotation", Qt::QueuedConnection,
                              Q_ARG(int, page));
}

void PdfDocument::requestJumpSearchTarget(int page, int charIndex, int charCount)
{
    QMetaObject::invokeMethod(d->worker, "requestJumpSearchTarget", Qt::QueuedConnection,
                              Q_ARG(int, page), Q_ARG(int, charIndex), Q_ARG(int, charCount));
}

void PdfDocument::requestDrawWaterTextImage(const QString &text)
{
    QMetaObject::invokeMethod(d->worker, "requestDrawWaterTextImage", Qt::QueuedConnection,
                              Q_ARG(QString, text));
}

void PdfDocument::requestDrawSearchResultImage(const QString &tooltip)
{
    QMetaObject::invokeMethod(d->worker, "requestDrawSearchResultImage", Qt::QueuedConnection,
                              Q_ARG(QString, tooltip));
}

bool PdfDocument::pageHasText(int page)
{
    return d->pageHasText(page);
}

int PdfDocument::pageRotation(int page)
{
    return d->pageRotation(page);
}

bool PdfDocument::pageUnderText(int page, const QPointF &point, bool *isUnderWebLink,
                                QString *webLink)
{
    return d->pageUnderText(page, point, isUnderWebLink, webLink);
}

QRectF PdfDocument::selectPageWord(int page, const QPointF &point, QString *text)
{
    return d->selectPageWord(page, point, text);
}

QVector<QRectF> PdfDocument::selectionRects(int page, const QPointF &from, const QPointF &to,
                                            QString *text)
{
    return d->selectionRects(page, from, to, text);
}

QImage PdfDocument::renderPageImage(int page, const QRectF &region, double scale)
{
    return d->renderPageImage(page, region, scale, Qt::transparent);
}

QImage PdfDocument::renderPageImage(int page, double scale, const QRectF &region)
{
    return d->renderPageImage(page, region, scale, Qt::transparent);
}

QImage PdfDocument::renderWholePage(int page, double scale)
{
    return d->renderWholePage(page, scale);
}

QRectF PdfDocument::selectPageLine(int page, const QPointF &point, QString *text)
{
    return LineSelection::lineAt(d->document, page, point, text, d->charToleranceX,
                                 d->charToleranceY);
}

LinkDestination PdfDocument::linkDestination(int page, const QPointF &point)
{
    return DocumentNavigation::linkAt(d->document, page, point);
}

bool PdfDocument::hasOutline() const
{
    return DocumentNavigation::hasOutline(d->document);
}

QVector<DocumentNavigation::OutlineEntry> PdfDocument::outlineChildren(quintptr parent) const
{
    return DocumentNavigation::outlineChildren(d->document, parent);
}

bool PdfDocument::hasThumbnailImage(int page) const
{
    const ThumbnailEntry *entry = d->thumbnailEntry(page);
    return entry && !entry->image.isNull();
}

QImage PdfDocument::thumbnailImage(int page) const
{
    const ThumbnailEntry *entry = d->thumbnailEntry(page);
    return entry ? entry->image : QImage();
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
    return entry ? entry->itemUpdatedRect : QRectF(0, 0, 0, 0);
}

double PdfDocument::pageImageScale(int page) const
{
    const PageImageEntry *entry = d->pageImageEntry(page);
    return entry ? entry->scale : 0.0;
}

void PdfDocument::setDisplayPages(const QList<int> &pages)
{
    d->worker->setDisplayPages(pages);
}

QColor PdfDocument::pageBackgroundColor() const
{
    return d->pageBackgroundColor;
}

void PdfDocument::setPageBackgroundColor(const QColor &color)
{
    d->pageBackgroundColor = color;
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

QImage PdfDocument::searchResultImage() const
{
    return RenderWorker::searchResultImage();
}

PdfSearchListModel *PdfDocument::searchListModel() const
{
    return d->searchModel;
}

QList<Component> PdfDocument::pageComponents(int page) const
{
    QList<Component> result;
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
