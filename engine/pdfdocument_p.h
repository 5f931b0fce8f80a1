// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PDFDOCUMENT_P_H
#define PDFDOCUMENT_P_H

#include "component.h"
#include "pageoperations.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QVector>

#include <memory>

class PdfDocument;
class PdfFileSource;
class PdfSearchListModel;
class RenderWorker;

struct ThumbnailEntry
{
    int page = -1;
    QImage image;
    bool quick = false; // a low-resolution stand-in until the full thumbnail replaces it
};

struct PageImageEntry
{
    int page = -1;
    double scale = 0.0;
    QImage image;
    QRectF itemUpdatedRect;
    bool thinLinesEnhanced = true; // the setting it was drawn with
};

class PdfDocumentPrivate : public QObject
{
    Q_OBJECT
public:
    explicit PdfDocumentPrivate(PdfDocument *q);
    ~PdfDocumentPrivate() override;

    static PdfDocumentPrivate *get(PdfDocument *document);

    void load(const QByteArray &data);
    // Opens the file read in place (PdfFileSource) instead of a copy of its bytes.
    void loadFile(const QString &fileName);
    // After a successful load: the per-page state, and the worker's head start on first renders.
    void loaded();
    // Hands the worker the pages whose images are wanted: the view's and the panel's.
    void publishDisplayPages();

    // Cache lookups: the first entry of the page, or null.
    ThumbnailEntry *thumbnailEntry(int page) const;
    PageImageEntry *pageImageEntry(int page) const;

    // Field order follows the document's data model; the worker reads several of them.
    QVector<int> rotations;
    QByteArray pdfData; // the PDF part of the input, ending with the last "%%EOF"
    int pdfSize = 0;
    QByteArray password;
    // The engine document, its page sizes and every operation on its pages; shared with the
    // worker, which calls it directly and may hold it after the document is gone.
    std::shared_ptr<PageOperations> operations;
    int loadError = 0;       // PdfDocument::LoadError of the open
    QList<int> displayPages; // the GUI thread's copy, for the caches' eviction
    // The two lists displayPages joins: the page view's pages first, then the thumbnail panel's.
    // GUI thread only.
    QList<int> viewPages;
    QList<int> panelPages;
    QList<ThumbnailEntry *> thumbnails;
    QList<PageImageEntry *> pageImages;
    RenderWorker *worker = nullptr;
    PdfDocument *q;
    int maxThumbnails = 4;
    int maxPageImages = 3;
    QColor pageBackgroundColor = Qt::white;
    bool thinLinesEnhanced = true; // GUI thread only; travels inside each render request
    PageOperations::ThinLines thinLines() const
    {
        return thinLinesEnhanced ? PageOperations::ThinLines::Enhanced
                                 : PageOperations::ThinLines::Exact;
    }
    PdfSearchListModel *searchModel = nullptr;
    QList<Component> components;
    bool mouseMoving = false;
    QString waterText; // the text of the watermark the worker draws; GUI thread only
    // Pages whose thumbnail came back empty; asked again only once the view has moved on.
    QSet<int> thumbnailsOnHold;
    // Pages whose empty render has been logged.
    QSet<int> loggedRenderFailures;

private Q_SLOTS:
    void onThumbnailImageFinished(int page, QImage image, int time, bool drawnEnhanced);
    void onPageRendered(int page, QRectF itemUpdatedRect, double scale, QImage image, int time,
                        bool drawnEnhanced);

private:
    void onQuickThumbnailFinished(int page, const QImage &image, int time, bool drawnEnhanced);
    void storeThumbnail(int page, const QImage &image, bool quick);
    void onPageRotation(int page, int rotation);
    void logRenderFailure(int page);
    Q_DISABLE_COPY(PdfDocumentPrivate)
};

#endif // PDFDOCUMENT_P_H
