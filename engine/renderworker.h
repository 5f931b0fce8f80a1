// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef RENDERWORKER_H
#define RENDERWORKER_H

#include "component.h"
#include "documentsearch.h"

#include <QAtomicInt>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class AbortFlag;
class PageOperations;
class QThread;

// One queued request for a piece of a page image.
struct PageRenderRequest
{
    int page;
    double scale;                  // pixels per page point
    QRectF renderRect;             // pixels of the page scaled by scale, origin top-left
    QRectF itemUpdatedRect;        // the same region in page points
    QColor fill;                   // the page background when the request was made
    bool thinLinesEnhanced = true; // strokes thinner than a pixel drawn one pixel wide
};

// One queued pointer query; point in engine page space.
struct UnderTextQuery
{
    int page;
    QPointF point;
};

// The slow engine work of one document, on a thread of its own. Requests arrive as queued
// invocations of the slots; stale work is coalesced: the newest request of a page wins,
// pages that left the screen are skipped, only the newest pointer query is answered. A render
// of a page that leaves the screen, or at a zoom that was replaced, is abandoned at once.
// Everything the worker reads it owns or shares (the engine work of the document), and its
// answers leave only by its own signals, so the document may go before the worker has unwound.
class RenderWorker : public QObject
{
    Q_OBJECT
public:
    explicit RenderWorker(std::shared_ptr<PageOperations> operations);
    ~RenderWorker() override;

    // Producer side, called on the GUI thread; each holds the mutex only for the append.
    // Queues page for a thumbnail unless it is queued already or not displayed; returns whether
    // it was queued (and the slot must be invoked). A quick thumbnail is a low-resolution one,
    // answered by quickThumbnailFinished; a full request for a page queued as quick upgrades it.
    // thinLinesEnhanced is the drawing setting it is wanted with: one on its way with the other
    // setting does not stand in for it.
    bool enqueueThumbnail(int page, bool thinLinesEnhanced, bool quick = false);
    // Queues a render unless a request of the page at the same scale, fill and thin-line
    // setting that covers the region is already queued or on its way (a page repaints several
    // times before its image arrives); returns whether it was queued.
    bool enqueuePage(const PageRenderRequest &request);
    // Whether a request of the page at that scale, fill and thin-line setting covering rect
    // (page points) is queued or on its way: taken for rendering and not yet delivered.
    bool isPagePending(int page, double scale, const QRectF &rect, const QColor &fill,
                       bool thinLinesEnhanced) const;
    // The GUI thread has taken the thumbnail of page drawn with that thin-line setting: it is no
    // longer on its way.
    void thumbnailDelivered(int page, bool thinLinesEnhanced);
    // The GUI thread has taken the answer to the request of that page, scale, itemUpdatedRect
    // and thin-line setting: it is no longer on its way.
    void delivered(int page, double scale, const QRectF &itemUpdatedRect, bool thinLinesEnhanced);
    // Whether a render of page at scale is under way now.
    bool isRendering(int page, double scale) const;
    void enqueueUnderText(const UnderTextQuery &query);
    void setDisplayPages(const QList<int> &pages);
    QImage waterTextImage() const;
    // Announces a search request about to be posted; a running text search that sees a newer
    // one waiting stops at the next page.
    void supersedeSearches();

    // The component index the searches look names up in; set before the first search.
    void setComponents(const QList<Component> &components);

    // Empties the queues and ends the thread's event loop: posted invocations are dropped, a
    // running slot returns as soon as its engine run sees the document's runs abandoned. Waits
    // for that only briefly: true when the thread has ended. Either way the worker and its
    // thread delete themselves once the thread has ended; the caller no longer uses either.
    bool stop();

    // The search-result bubble shared by all documents.
    static QImage searchResultImage();
    // Waits up to msecs for each stopped worker still unwinding to end, and frees it; for a
    // process about to account for its memory, such as a fuzzer between inputs.
    static void waitForStoppedWorkers(unsigned long msecs);

Q_SIGNALS:
    // Each image names the thin-line setting it was drawn with.
    void thumbnailImageFinished(int page, QImage image, int time, bool thinLinesEnhanced);
    void quickThumbnailFinished(int page, QImage image, int time, bool thinLinesEnhanced);
    void pageRendered(int page, QRectF itemUpdatedRect, double scale, QImage image, int time,
                      bool thinLinesEnhanced);
    void pageTestHasTextFinished(int page, bool hasText);
    void pageGetRotationFinished(int page, int rotation);
    void requestJumpSearchTargetFinished(int page, QRectF rect, QString text);
    void requestPageUnderTextFinished(int page, QPointF p, bool isUnderText, bool isUnderWebLink,
                                      QString webLink);
    void pageLinkTargetFinished(int page, QPointF p, int targetPage);
    // A render that was no longer wanted stopped before its end: its page left the screen or a
    // request at another scale replaced it.
    void pageRenderAbandoned(int page, double scale);
    // The search's answers, for the document and its result model.
    void componentNameFounded(int page, QString componentName, QRectF rect);
    void padNameFounded(int page, QString componentName, QString padName, QRectF rect);
    void searchFinished(QString text, bool success);
    void searchResultsCleared();
    // Parallel lists: a row's text, page, hit, place on the page and words around it.
    void searchResultsFound(QStringList texts, QVector<int> pages, QVector<qlonglong> hits,
                            QVector<QRectF> rects, QVector<QStringList> contexts);
    void searchResultsFinished();

public Q_SLOTS:
    void requestThumbnailImage();
    void requestPage(int page);
    void requestPageHasText(int page);
    void requestPageRotation(int page);
    // Opens the drawing document of first renders while the host is still laying pages out.
    void prepareFirstRenders();
    // flags: PageOperations::SearchFlag values.
    void requestSearch(QString text, int flags = 0);
    void requestJumpSearchTarget(int page, int charIndex, int charCount);
    void requestPageUnderText();
    void requestDrawWaterTextImage(QString text);
    void requestDrawSearchResultImage(QString tooltip);

private:
    bool isDisplayed(int page) const; // caller holds mutex
    // A page's first render draws it without recording it; once nothing else waits, the worker
    // records a page whose sharp image it drew while the page is still on screen, so zoom steps
    // replay the recording. A thumbnail needs no such step: the sharp image after it is the
    // page's second render, which records it.
    void recordWhenIdle(int page);
    bool isPagePendingLocked(int page, double scale, const QRectF &rect, const QColor &fill,
                             bool thinLinesEnhanced) const;
    // Abandons the render under way when its page is not displayed or a request at another
    // scale came for it; caller holds mutex.
    void abandonUnwantedRender();

    QHash<int, QVector<PageRenderRequest>> pageRequests;
    QVector<int> pendingThumbnailPages;
    QSet<int> quickThumbnailPages; // the pages of pendingThumbnailPages wanted quick
    // The thin-line setting of each page of pendingThumbnailPages, the newest asked for.
    QHash<int, bool> thumbnailThinLines;
    // A thumbnail taken for rendering and not yet stored.
    struct ThumbnailInFlight
    {
        bool quick;
        bool thinLinesEnhanced;
    };
    QHash<int, ThumbnailInFlight> thumbnailsInFlight;
    QVector<UnderTextQuery> underTextQueries;
    // Requests taken for rendering whose images the GUI thread has not stored yet.
    QVector<PageRenderRequest> inFlight;
    // Guards the three queues, displayPages, the watermark tile and the render under way between
    // the GUI thread and this worker's thread. Held only for those short accesses, never
    // together with the engine lock and never across an engine call or a signal.
    mutable QMutex mutex;
    QThread *thread;
    // The document's engine work, shared: the worker may outlive the document.
    std::shared_ptr<PageOperations> operations;
    QList<int> displayPages;
    QImage waterText;
    // The render and thumbnail under way and their abort flags; flags null when none.
    PageRenderRequest runningRender;
    std::shared_ptr<AbortFlag> runningRenderAbort;
    int runningThumbnail = -1;
    std::shared_ptr<AbortFlag> runningThumbnailAbort;
    QList<Component> components; // written before the first search
    QAtomicInt pendingSearches;  // search requests posted and not yet started
    DocumentSearch search;       // worker thread only

    Q_DISABLE_COPY(RenderWorker)
};

#endif // RENDERWORKER_H
