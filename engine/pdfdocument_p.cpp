// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfdocument_p.h"

#include "logcategories.h"
#include "pdfdocument.h"
#include "pdffilesource.h"
#include "pdfsearchlistmodel.h"
#include "renderworker.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

const QByteArray kEofMarker = QByteArrayLiteral("%%EOF");
// Bytes after the last "%%EOF" (a component index, or anything appended) up to which the input is
// shared with the caller rather than its PDF part copied.
constexpr int kMaxSharedTrailerBytes = 1 << 20;

// Bytes the image caches keep for pages off screen; the images of the pages on screen are kept
// whatever their size, since each is bounded by the region a page item asks for.
constexpr qint64 kThumbnailCacheBytes = 64ll << 20;
constexpr qint64 kPageImageCacheBytes = 128ll << 20;

// Evicts by creation order, oldest first, the entries beyond the capacity or the byte budget.
// The capacity grows to one entry more than the pages on screen, and their entries are never
// evicted: pages shown together must not push each other out and render again on every repaint.
template <typename Entry>
void evict(QList<Entry *> *entries, int capacity, qint64 budgetBytes, const QList<int> &displayed)
{
    const int keep = std::max(capacity, int(displayed.size()) + 1);
    qint64 bytes = 0;
    for (const Entry *entry : qAsConst(*entries))
        bytes += entry->image.sizeInBytes();
    for (int i = entries->size() - 1; i >= 0 && (entries->size() > keep || bytes > budgetBytes);
         --i) {
        if (displayed.contains(entries->at(i)->page))
            continue;
        bytes -= entries->at(i)->image.sizeInBytes();
        delete entries->takeAt(i);
    }
}

int loadErrorOf(PageOperations::LoadError error)
{
    switch (error) {
    case PageOperations::LoadError::None:
        return PdfDocument::NoError;
    case PageOperations::LoadError::File:
        return PdfDocument::FileError;
    case PageOperations::LoadError::Password:
        return PdfDocument::PasswordError;
    default:
        return PdfDocument::FormatError;
    }
}

double screenLogicalDpi()
{
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    const QScreen *screen = app ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->logicalDotsPerInch() : 0.0;
}

} // namespace

PdfDocumentPrivate::PdfDocumentPrivate(PdfDocument *q)
    : QObject(q), operations(std::make_shared<PageOperations>()), q(q)
{
    worker = new RenderWorker(operations);
    connect(worker, &RenderWorker::thumbnailImageFinished, this,
            &PdfDocumentPrivate::onThumbnailImageFinished);
    connect(worker, &RenderWorker::pageRendered, this, &PdfDocumentPrivate::onPageRendered);
    connect(worker, &RenderWorker::quickThumbnailFinished, this,
            &PdfDocumentPrivate::onQuickThumbnailFinished);
    connect(worker, &RenderWorker::pageTestHasTextFinished, q,
            &PdfDocument::pageTestHasTextFinished);
    connect(worker, &RenderWorker::requestJumpSearchTargetFinished, q,
            &PdfDocument::requestJumpSearchTargetFinished);
    connect(worker, &RenderWorker::pageGetRotationFinished, this,
            &PdfDocumentPrivate::onPageRotation);
    connect(worker, &RenderWorker::requestPageUnderTextFinished, q,
            &PdfDocument::requestPageUnderTextFinished);
    connect(worker, &RenderWorker::pageLinkTargetFinished, q, &PdfDocument::pageLinkTargetFinished);
    connect(worker, &RenderWorker::pageRenderAbandoned, q, &PdfDocument::pageRenderAbandoned);
    connect(worker, &RenderWorker::componentNameFounded, q, &PdfDocument::componentNameFounded);
    connect(worker, &RenderWorker::padNameFounded, q, &PdfDocument::padNameFounded);
    connect(worker, &RenderWorker::searchFinished, q, &PdfDocument::searchFinished);
    searchModel = new PdfSearchListModel(this);
    connect(worker, &RenderWorker::searchResultsCleared, searchModel,
            &PdfSearchListModel::clearResults);
    connect(worker, &RenderWorker::searchResultsFound, searchModel,
            [model = searchModel](const QStringList &texts, const QVector<int> &pages,
                                  const QVector<qlonglong> &hits, const QVector<QRectF> &rects,
                                  const QVector<QStringList> &contexts) {
                model->appendResults(texts, pages, hits, rects, contexts);
            });
    connect(worker, &RenderWorker::searchResultsFinished, searchModel,
            &PdfSearchListModel::finishResults);
}

PdfDocumentPrivate::~PdfDocumentPrivate()
{
    // Without any engine lock, since a running slot may be waiting for one. The worker's runs
    // are abandoned; a worker that has not unwound yet keeps the engine work it shares, which
    // closes when the worker lets go of it. Its late answers reach nothing: their receivers
    // are gone.
    worker->stop();
    worker = nullptr;
    operations.reset();
    qDeleteAll(thumbnails);
    thumbnails.clear();
    qDeleteAll(pageImages);
    pageImages.clear();
    pdfData.clear();
    pdfSize = 0;
    rotations.clear();
    displayPages.clear();
    components.clear();
}

PdfDocumentPrivate *PdfDocumentPrivate::get(PdfDocument *document)
{
    return document->d;
}

void PdfDocumentPrivate::load(const QByteArray &data)
{
    const int eof = data.lastIndexOf(kEofMarker);
    if (eof >= 0) {
        const int end = eof + kEofMarker.size();
        const QByteArray trailer =
            QByteArray::fromRawData(data.constData() + end, data.size() - end);
        if (trailer.size() >= kMinComponentIndexSize)
            components = readComponentIndex(trailer);
        // The input itself, shared rather than copied: the engine is handed only its first
        // pdfSize bytes. Unless what follows them is large: then the PDF part is copied, so
        // that those bytes are not kept for the document's life.
        pdfData =
            data.size() - end > kMaxSharedTrailerBytes ? QByteArray(data.constData(), end) : data;
        pdfSize = end;
    }

    qCDebug(lcDocument) << "PdfDocumentPrivate logicalDotsPerInch" << screenLogicalDpi();

    // The engine reads pdfData in place; the operations keep it until they close.
    if (operations->load(pdfData, pdfSize, password))
        loaded();
    else
        loadError = loadErrorOf(operations->loadError());
}

void PdfDocumentPrivate::loaded()
{
    rotations.fill(0, operations->pageCount());
    worker->setComponents(components);
    QMetaObject::invokeMethod(
        worker, [worker = worker] { worker->prepareFirstRenders(); }, Qt::QueuedConnection);
}

void PdfDocumentPrivate::loadFile(const QString &fileName)
{
    const auto fileSource = std::make_shared<PdfFileSource>(fileName);
    const QByteArray trailer = fileSource->trailer();
    if (trailer.size() >= kMinComponentIndexSize)
        components = readComponentIndex(trailer);

    qCDebug(lcDocument) << "PdfDocumentPrivate logicalDotsPerInch" << screenLogicalDpi();

    if (operations->load(fileSource, password))
        loaded();
    else
        loadError = fileSource->isReadable() ? loadErrorOf(operations->loadError())
                                             : PdfDocument::FileError;
}

ThumbnailEntry *PdfDocumentPrivate::thumbnailEntry(int page) const
{
    for (ThumbnailEntry *entry : thumbnails) {
        if (entry->page == page)
            return entry;
    }
    return nullptr;
}

PageImageEntry *PdfDocumentPrivate::pageImageEntry(int page) const
{
    for (PageImageEntry *entry : pageImages) {
        if (entry->page == page)
            return entry;
    }
    return nullptr;
}

void PdfDocumentPrivate::onThumbnailImageFinished(int page, QImage image, int time,
                                                  bool drawnEnhanced)
{
    // Drawn before the setting changed: its replacement has been asked for since.
    if (drawnEnhanced != thinLinesEnhanced) {
        worker->thumbnailDelivered(page, drawnEnhanced);
        return;
    }
    storeThumbnail(page, image, false);
    Q_EMIT q->thumbnailImageFinished(page, image, time);
}

void PdfDocumentPrivate::onQuickThumbnailFinished(int page, const QImage &image, int time,
                                                  bool drawnEnhanced)
{
    // A full thumbnail that came first is not replaced by a coarser one, and none is kept that
    // was drawn before the setting changed.
    const ThumbnailEntry *entry = thumbnailEntry(page);
    if ((entry && !entry->quick && !entry->image.isNull()) || drawnEnhanced != thinLinesEnhanced) {
        worker->thumbnailDelivered(page, drawnEnhanced);
        return;
    }
    storeThumbnail(page, image, true);
    Q_EMIT q->thumbnailImageFinished(page, image, time);
}

void PdfDocumentPrivate::publishDisplayPages()
{
    QList<int> pages = viewPages;
    for (int page : qAsConst(panelPages)) {
        if (!pages.contains(page))
            pages.append(page);
    }
    displayPages = pages;
    worker->setDisplayPages(pages);
}

void PdfDocumentPrivate::storeThumbnail(int page, const QImage &image, bool quick)
{
    worker->thumbnailDelivered(page, thinLinesEnhanced);
    if (image.isNull()) {
        thumbnailsOnHold.insert(page);
        logRenderFailure(page);
    } else {
        thumbnailsOnHold.remove(page);
    }
    if (ThumbnailEntry *entry = thumbnailEntry(page)) {
        entry->image = image;
        entry->quick = quick;
    } else {
        thumbnails.prepend(new ThumbnailEntry{page, image, quick});
    }
    // Only the GUI thread writes displayPages, so reading it here needs no lock.
    evict(&thumbnails, maxThumbnails, kThumbnailCacheBytes, displayPages);
}

void PdfDocumentPrivate::onPageRendered(int page, QRectF itemUpdatedRect, double scale,
                                        QImage image, int time, bool drawnEnhanced)
{
    // Drawn before the setting changed: the next paint asks for the page again.
    if (drawnEnhanced != thinLinesEnhanced) {
        worker->delivered(page, scale, itemUpdatedRect, drawnEnhanced);
        return;
    }
    PageImageEntry *entry = pageImageEntry(page);
    if (!entry) {
        entry = new PageImageEntry;
        pageImages.prepend(entry);
    }
    if (image.isNull())
        logRenderFailure(page);
    entry->page = page;
    entry->image = image;
    entry->itemUpdatedRect = itemUpdatedRect;
    entry->scale = scale;
    entry->thinLinesEnhanced = thinLinesEnhanced;
    // Only the view shows page images; the panel's pages do not keep them.
    evict(&pageImages, maxPageImages, kPageImageCacheBytes, viewPages);
    // Stored: from now on the cache, not the worker, answers for this region.
    worker->delivered(page, scale, itemUpdatedRect, thinLinesEnhanced);
    Q_EMIT q->pageRendered(page, image, time);
}

void PdfDocumentPrivate::onPageRotation(int page, int rotation)
{
    if (page >= 0 && page < rotations.size())
        rotations[page] = rotation;
    Q_EMIT q->pageGetRotationFinished(page, rotation);
}

void PdfDocumentPrivate::logRenderFailure(int page)
{
    // Once per page: the view asks again on later zoom steps and scrolls, which fail alike.
    if (loggedRenderFailures.contains(page))
        return;
    loggedRenderFailures.insert(page);
    qCDebug(lcDocument) << "page" << page << "rendered to nothing";
}
