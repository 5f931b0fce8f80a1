// SPDX-License-Identifier: AGPL-3.0-or-later
#include "renderworker.h"

#include "abortflag.h"
#include "overlayimages.h"
#include "pageoperations.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

namespace {

// A render at scale 1.0 slower than this marks a heavy page, whose thumbnail is then rendered
// at the largest size allowed.
constexpr qint64 kSlowThumbnailMs = 150;
// Pixels of a thumbnail's longer side at most.
constexpr double kThumbnailMaxSide = 3000.0;
// Pixels per point of a quick thumbnail: coarse, but a page flown past shows its layout, and
// drawing it costs little more than reading the page.
constexpr double kQuickThumbnailScale = 0.25;
// How long stop() waits for the thread: enough for runs that see their abort flag to unwind,
// short enough that closing a document never feels it.
constexpr unsigned long kStopWaitMs = 50;

// The bubble is one image for all documents; its own lock guards store and reads.
QMutex g_searchResultImageMutex;
QImage g_searchResultImage;

// Whether request a, rendered, would show all of rect of page at scale on that fill, drawn with
// that thin-line setting.
bool covers(const PageRenderRequest &a, int page, double scale, const QRectF &rect,
            const QColor &fill, bool thinLinesEnhanced)
{
    return a.page == page && qFuzzyCompare(a.scale, scale) && a.itemUpdatedRect.contains(rect) &&
           a.fill == fill && a.thinLinesEnhanced == thinLinesEnhanced;
}

PageOperations::ThinLines thinLines(bool enhanced)
{
    return enhanced ? PageOperations::ThinLines::Enhanced : PageOperations::ThinLines::Exact;
}

// The threads of stopped workers: each is deleted once it has ended, by a later stop() or when
// the process ends, so none is waited for by the document that started it.
class DetachedThreads
{
public:
    static DetachedThreads &instance()
    {
        static DetachedThreads threads;
        return threads;
    }
    ~DetachedThreads()
    {
        // The process is ending: a thread still inside a run that cannot be abandoned is left.
        for (QThread *thread : qAsConst(m_threads)) {
            if (thread->wait(kExitWaitMs))
                delete thread;
        }
    }
    void add(QThread *thread)
    {
        QMutexLocker lock(&m_mutex);
        m_threads.append(thread);
        for (int i = m_threads.size() - 1; i >= 0; --i) {
            if (m_threads.at(i)->isFinished() && m_threads.at(i)->wait(0))
                delete m_threads.takeAt(i);
        }
    }

    // Waits up to msecs for each thread left running to end, and frees those that did.
    void waitForAll(unsigned long msecs)
    {
        QMutexLocker lock(&m_mutex);
        for (int i = m_threads.size() - 1; i >= 0; --i) {
            if (m_threads.at(i)->wait(msecs))
                delete m_threads.takeAt(i);
        }
    }

private:
    static constexpr unsigned long kExitWaitMs = 1000;
    QMutex m_mutex; // guards m_threads; GUI threads of several hosts' forms may stop workers
    QList<QThread *> m_threads;
};

} // namespace

RenderWorker::RenderWorker(std::shared_ptr<PageOperations> operations)
    : thread(new QThread), operations(std::move(operations)),
      // A newer search waiting, or the document closing, ends a running one at the next page.
      search(this, &components, [this] {
          return thread->isInterruptionRequested() || pendingSearches.loadAcquire() > 0;
      })
{
    // The search's rows travel by queued signals.
    qRegisterMetaType<QVector<int>>();
    qRegisterMetaType<QVector<qlonglong>>();
    qRegisterMetaType<QVector<QRectF>>();
    qRegisterMetaType<QVector<QStringList>>();
    thread->setObjectName(QStringLiteral("RenderWorker"));
    // The worker goes on its thread as the thread finishes, with no slot of it running; the
    // thread object with stop(). Deleted at once rather than later: a process without an event
    // loop of its own (a tool, a fuzzer) would never deliver a later deletion.
    connect(
        thread, &QThread::finished, this, [this] { delete this; }, Qt::DirectConnection);
    moveToThread(thread);
    thread->start(QThread::InheritPriority);
}

RenderWorker::~RenderWorker() = default;

bool RenderWorker::enqueueThumbnail(int page, bool thinLinesEnhanced, bool quick)
{
    QMutexLocker lock(&mutex);
    if (!isDisplayed(page))
        return false;
    if (pendingThumbnailPages.contains(page)) {
        if (!quick)
            quickThumbnailPages.remove(page);
        thumbnailThinLines.insert(page, thinLinesEnhanced);
        return false;
    }
    // On its way already with this setting, unless a full one is wanted and a quick one is
    // coming.
    const auto inFlight = thumbnailsInFlight.constFind(page);
    if (inFlight != thumbnailsInFlight.constEnd() &&
        inFlight->thinLinesEnhanced == thinLinesEnhanced && (quick || !inFlight->quick))
        return false;
    pendingThumbnailPages.append(page);
    thumbnailThinLines.insert(page, thinLinesEnhanced);
    if (quick)
        quickThumbnailPages.insert(page);
    return true;
}

bool RenderWorker::enqueuePage(const PageRenderRequest &request)
{
    QMutexLocker lock(&mutex);
    if (isPagePendingLocked(request.page, request.scale, request.itemUpdatedRect, request.fill,
                            request.thinLinesEnhanced))
        return false;
    pageRequests[request.page].append(request);
    abandonUnwantedRender();
    return true;
}

void RenderWorker::abandonUnwantedRender()
{
    if (runningRenderAbort) {
        const int page = runningRender.page;
        const auto queued = pageRequests.constFind(page);
        const bool replaced = queued != pageRequests.constEnd() && !queued->isEmpty() &&
                              !qFuzzyCompare(queued->last().scale, runningRender.scale);
        if (replaced || !isDisplayed(page))
            runningRenderAbort->abandon();
    }
    if (runningThumbnailAbort && !isDisplayed(runningThumbnail))
        runningThumbnailAbort->abandon();
}

bool RenderWorker::isPagePending(int page, double scale, const QRectF &rect, const QColor &fill,
                                 bool thinLinesEnhanced) const
{
    QMutexLocker lock(&mutex);
    return isPagePendingLocked(page, scale, rect, fill, thinLinesEnhanced);
}

bool RenderWorker::isPagePendingLocked(int page, double scale, const QRectF &rect,
                                       const QColor &fill, bool thinLinesEnhanced) const
{
    // Of a page's queue only the newest request is rendered.
    const auto queued = pageRequests.constFind(page);
    if (queued != pageRequests.constEnd() && !queued->isEmpty() &&
        covers(queued->last(), page, scale, rect, fill, thinLinesEnhanced))
        return true;
    return std::any_of(inFlight.begin(), inFlight.end(), [&](const PageRenderRequest &request) {
        return covers(request, page, scale, rect, fill, thinLinesEnhanced);
    });
}

void RenderWorker::thumbnailDelivered(int page, bool thinLinesEnhanced)
{
    QMutexLocker lock(&mutex);
    // A thumbnail with the other setting may have been asked for since, and be on its way now.
    const auto inFlight = thumbnailsInFlight.constFind(page);
    if (inFlight != thumbnailsInFlight.constEnd() &&
        inFlight->thinLinesEnhanced == thinLinesEnhanced)
        thumbnailsInFlight.erase(inFlight);
}

void RenderWorker::delivered(int page, double scale, const QRectF &itemUpdatedRect,
                             bool thinLinesEnhanced)
{
    QMutexLocker lock(&mutex);
    for (int i = 0; i < inFlight.size(); ++i) {
        const PageRenderRequest &r = inFlight.at(i);
        if (r.page == page && qFuzzyCompare(r.scale, scale) &&
            r.itemUpdatedRect == itemUpdatedRect && r.thinLinesEnhanced == thinLinesEnhanced) {
            inFlight.remove(i);
            return;
        }
    }
}

bool RenderWorker::isRendering(int page, double scale) const
{
    QMutexLocker lock(&mutex);
    return runningRenderAbort && runningRender.page == page &&
           qFuzzyCompare(runningRender.scale, scale);
}

void RenderWorker::enqueueUnderText(const UnderTextQuery &query)
{
    QMutexLocker lock(&mutex);
    underTextQueries.append(query);
}

void RenderWorker::setDisplayPages(const QList<int> &pages)
{
    QMutexLocker lock(&mutex);
    displayPages = pages;
    abandonUnwantedRender();
}

QImage RenderWorker::waterTextImage() const
{
    QMutexLocker lock(&mutex);
    return waterText;
}

void RenderWorker::setComponents(const QList<Component> &components)
{
    this->components = components;
}

void RenderWorker::supersedeSearches()
{
    pendingSearches.ref();
}

bool RenderWorker::stop()
{
    {
        QMutexLocker lock(&mutex);
        pageRequests.clear();
        pendingThumbnailPages.clear();
        quickThumbnailPages.clear();
        thumbnailThinLines.clear();
        thumbnailsInFlight.clear();
        underTextQueries.clear();
        inFlight.clear();
    }
    // Invocations that carry their data as arguments (a search, say) are still posted: the
    // interruption request makes every slot return at once and a running search stop at the
    // next page. Every run of the document stops at its next check, the one under way included.
    operations->abandonAll();
    QThread *const workerThread = thread;
    workerThread->requestInterruption();
    workerThread->quit();
    // From here on this object may be gone: the thread deletes it as it ends.
    const bool ended = workerThread->wait(kStopWaitMs);
    // A thread that has ended goes now; one still inside a run is left to end on its own.
    if (ended)
        delete workerThread;
    else
        DetachedThreads::instance().add(workerThread);
    return ended;
}

void RenderWorker::waitForStoppedWorkers(unsigned long msecs)
{
    DetachedThreads::instance().waitForAll(msecs);
}

QImage RenderWorker::searchResultImage()
{
    QMutexLocker lock(&g_searchResultImageMutex);
    return g_searchResultImage;
}

bool RenderWorker::isDisplayed(int page) const
{
    return displayPages.contains(page);
}

void RenderWorker::requestThumbnailImage()
{
    if (thread->isInterruptionRequested())
        return;
    QElapsedTimer timer;
    int page;
    bool quick;
    bool enhanced;
    {
        QMutexLocker lock(&mutex);
        if (pendingThumbnailPages.isEmpty())
            return;
        timer.start();
        // Newest first: the page asked for last is the one the user looks at now.
        page = pendingThumbnailPages.takeLast();
        quick = quickThumbnailPages.remove(page);
        enhanced = thumbnailThinLines.take(page);
        if (!isDisplayed(page))
            return;
        thumbnailsInFlight.insert(page, {quick, enhanced});
        runningThumbnail = page;
        runningThumbnailAbort = std::make_shared<AbortFlag>();
    }
    const PageOperations::ThinLines lines = thinLines(enhanced);
    const std::shared_ptr<AbortFlag> abort = runningThumbnailAbort;
    // An abandoned thumbnail is not stored: the page is asked for again when it comes back.
    auto finish = [&](auto signal, const QImage &image) {
        {
            QMutexLocker lock(&mutex);
            runningThumbnail = -1;
            runningThumbnailAbort.reset();
            if (abort->reason() == AbortFlag::Reason::Abandoned) {
                thumbnailsInFlight.remove(page);
                return;
            }
        }
        Q_EMIT(this->*signal)(page, image, int(timer.elapsed()), enhanced);
    };

    const double maxSide = kThumbnailMaxSide;
    const QSizeF size = operations->pageSize(page);
    const double fitScale =
        size.width() > 0 && size.height() > 0
            ? size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).width() / size.width()
            : 1.0;
    if (quick) {
        const QImage image = operations->renderWholePage(
            page, std::min(kQuickThumbnailScale, fitScale), lines, abort);
        finish(&RenderWorker::quickThumbnailFinished, image);
        return;
    }
    QImage image;
    if (size.width() > maxSide || size.height() > maxSide) {
        image = operations->renderWholePage(page, fitScale, lines, abort);
    } else {
        image = operations->renderWholePage(page, 1.0, lines, abort);
        if (timer.restart() > kSlowThumbnailMs && !abort->isRaised())
            image = operations->renderWholePage(page, fitScale, lines, abort);
    }
    finish(&RenderWorker::thumbnailImageFinished, image);
}

void RenderWorker::requestPage(int page)
{
    if (thread->isInterruptionRequested())
        return;
    PageRenderRequest request;
    {
        QMutexLocker lock(&mutex);
        auto it = pageRequests.find(page);
        if (it == pageRequests.end() || it->isEmpty())
            return;
        request = it->takeLast();
        // A page that scrolled away is skipped; its older requests stay for the invocations
        // still to come, which will find the page's state then.
        if (!isDisplayed(request.page))
            return;
        // Only the newest request of a page is worth rendering.
        pageRequests.erase(it);
        inFlight.append(request);
        runningRender = request;
        runningRenderAbort = std::make_shared<AbortFlag>();
    }
    const std::shared_ptr<AbortFlag> abort = runningRenderAbort;
    QElapsedTimer timer;
    timer.start();
    const QImage image =
        operations->renderPageImage(request.page, request.renderRect, request.scale, request.fill,
                                    thinLines(request.thinLinesEnhanced), abort);
    {
        QMutexLocker lock(&mutex);
        runningRenderAbort.reset();
        if (abort->reason() == AbortFlag::Reason::Abandoned) {
            // Nothing is stored for an abandoned render: the region is asked for again when
            // the page is shown at that scale.
            for (int i = 0; i < inFlight.size(); ++i) {
                const PageRenderRequest &r = inFlight.at(i);
                if (r.page == request.page && r.scale == request.scale &&
                    r.itemUpdatedRect == request.itemUpdatedRect &&
                    r.thinLinesEnhanced == request.thinLinesEnhanced) {
                    inFlight.remove(i);
                    break;
                }
            }
        }
    }
    if (abort->reason() == AbortFlag::Reason::Abandoned) {
        Q_EMIT pageRenderAbandoned(request.page, request.scale);
        return;
    }
    Q_EMIT pageRendered(request.page, request.itemUpdatedRect, request.scale, image,
                        int(timer.elapsed()), request.thinLinesEnhanced);
    recordWhenIdle(request.page);
}

void RenderWorker::recordWhenIdle(int page)
{
    // Posted behind everything queued now: it runs once the worker has nothing else to do.
    QMetaObject::invokeMethod(
        this,
        [this, page] {
            if (thread->isInterruptionRequested())
                return;
            {
                QMutexLocker lock(&mutex);
                const bool waiting =
                    !pendingThumbnailPages.isEmpty() || !underTextQueries.isEmpty() ||
                    std::any_of(pageRequests.begin(), pageRequests.end(),
                                [](const QVector<PageRenderRequest> &q) { return !q.isEmpty(); });
                // New work comes first, and a page that left the screen is not worth it.
                if (waiting || !isDisplayed(page))
                    return;
            }
            operations->recordPage(page);
        },
        Qt::QueuedConnection);
}

void RenderWorker::prepareFirstRenders()
{
    if (!thread->isInterruptionRequested())
        operations->openDrawingDocument();
}

void RenderWorker::requestPageHasText(int page)
{
    if (thread->isInterruptionRequested())
        return;
    Q_EMIT pageTestHasTextFinished(page, operations->pageHasText(page));
}

void RenderWorker::requestPageRotation(int page)
{
    if (thread->isInterruptionRequested())
        return;
    Q_EMIT pageGetRotationFinished(page, operations->pageRotation(page));
}

void RenderWorker::requestJumpSearchTarget(int page, int charIndex, int charCount)
{
    if (thread->isInterruptionRequested())
        return;
    const QRectF rect = operations->searchTargetRect(page, charIndex, charCount);
    Q_EMIT requestJumpSearchTargetFinished(page, rect, search.lastText());
}

void RenderWorker::requestPageUnderText()
{
    if (thread->isInterruptionRequested())
        return;
    UnderTextQuery query;
    {
        QMutexLocker lock(&mutex);
        if (underTextQueries.isEmpty())
            return;
        // Only where the pointer is now matters.
        query = underTextQueries.takeLast();
        underTextQueries.clear();
    }
    bool isUnderWebLink = false;
    QString webLink;
    const bool isUnderText =
        operations->pageUnderText(query.page, query.point, &isUnderWebLink, &webLink);
    const LinkDestination target =
        isUnderWebLink ? LinkDestination() : operations->linkDestination(query.page, query.point);
    Q_EMIT requestPageUnderTextFinished(query.page, query.point, isUnderText, isUnderWebLink,
                                        webLink);
    Q_EMIT pageLinkTargetFinished(query.page, query.point, target.page);
}

void RenderWorker::requestDrawWaterTextImage(QString text)
{
    if (thread->isInterruptionRequested())
        return;
    const QImage image = OverlayImages::drawWaterTextImage(text);
    QMutexLocker lock(&mutex);
    waterText = image;
}

void RenderWorker::requestDrawSearchResultImage(QString tooltip)
{
    if (thread->isInterruptionRequested())
        return;
    const QImage image = OverlayImages::drawSearchResultImage(tooltip);
    QMutexLocker lock(&g_searchResultImageMutex);
    g_searchResultImage = image;
}

void RenderWorker::requestSearch(QString text, int flags)
{
    // Requests posted through the document were announced; a direct invocation was not.
    if (pendingSearches.loadAcquire() > 0)
        pendingSearches.deref();
    if (thread->isInterruptionRequested())
        return;
    search.run(operations.get(), text, flags);
}
