#include "pdfdocument_p.h"

#include "logcategories.h"
#include "pdfdocument.h"
#include "pdfsearchlistmodel.h"
#include "renderworker.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

const QByteArray kEofMarker = QByteArrayLiteral("%%EOF");

double screenLogicalDpi()
{
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    const QScreen *screen = app ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->logicalDotsPerInch() : 0.0;
}

} // namespace

PdfDocumentPrivate::PdfDocumentPrivate(PdfDocument *q) : QObject(q), q(q)
{
    worker = new RenderWorker(this);
    connect(worker, &RenderWorker::thumbnailImageFinished, this,
            &PdfDocumentPrivate::onThumbnailImageFinished);
    connect(worker, &RenderWorker::pageRendered, this, &PdfDocumentPrivate::onPageRendered);
    connect(worker, &RenderWorker::pageTestHasTextFinished, q,
            &PdfDocument::pageTestHasTextFinished);
    connect(worker, &RenderWorker::requestJumpSearchTargetFinished, q,
            &PdfDocument::requestJumpSearchTargetFinished);
    connect(worker, &RenderWorker::pageGetRotationFinished, this,
            &PdfDocumentPrivate::onPageRotation);
    connect(worker, &RenderWorker::requestPageUnderTextFinished, q,
            &PdfDocument::requestPageUnderTextFinished);
    connect(worker, &RenderWorker::pageLinkTargetFinished, q, &PdfDocument::pageLinkTargetFinished);
    searchModel = new PdfSearchListModel(this);
}

PdfDocumentPrivate::~PdfDocumentPrivate()
{
    // The worker reads this object and the engine document: stop it first, and without any
    // engine lock, since a running slot may be waiting for one.
    worker->stop();
    operations.close();
    qDeleteAll(thumbnails);
    thumbnails.clear();
    qDeleteAll(pageImages);
    pageImages.clear();
    trailerData.clear();
    pdfData.clear();
    pdfSize = 0;
    rotations.clear();
    displayPages.clear();
    components.clear();
    waterTextImage = QImage();
    delete worker;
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
        trailerData = data.mid(end);
        // The input itself, shared rather than copied: the engine is handed only its first
        // pdfSize bytes, which is all a large file's split would otherwise have to copy.
        pdfData = data;
        pdfSize = end;
    }
    if (trailerData.size() >= kMinComponentIndexSize)
        components = readComponentIndex(trailerData);

    qCDebug(lcDocument) << "PdfDocumentPrivate logicalDotsPerInch" << screenLogicalDpi();

    // The engine reads pdfData in place; it stays unchanged until the document is closed.
    if (operations.load(pdfData, pdfSize, password))
        rotations.fill(0, operations.pageCount());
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

void PdfDocumentPrivate::onThumbnailImageFinished(int page, QImage image, int time)
{
    if (image.isNull()) {
        thumbnailsOnHold.insert(page);
        logRenderFailure(page);
    } else {
        thumbnailsOnHold.remove(page);
    }
    if (ThumbnailEntry *entry = thumbnailEntry(page)) {
        entry->image = image;
    } else {
        thumbnails.prepend(new ThumbnailEntry{page, image});
    }
    // Eviction is by creation order: whatever stands beyond the capacity goes.
    while (thumbnails.size() > maxThumbnails)
        delete thumbnails.takeLast();
    Q_EMIT q->thumbnailImageFinished(page, image, time);
}

void PdfDocumentPrivate::onPageRendered(int page, QRectF itemUpdatedRect, double scale,
                                        QImage image, int time)
{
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
    while (pageImages.size() > maxPageImages)
        delete pageImages.takeLast();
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
