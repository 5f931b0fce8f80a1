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
// A search sends the rows it found to the result list at most this often after the first ones.
constexpr qint64 kSearchRowBatchMs = 100;
// How long stop() waits for the thread: enough for runs that see their abort flag to unwind,
// short enough that closing a document never feels it.
constexpr unsigned long kStopWaitMs = 50;

// The bubble is one image for all documents; its own lock guards store and reads.
QMutex g_searchResultImageMutex;
QImage g_searchResultImage;

// Equal when the UTF-8 bytes match, ignoring ASCII letter case.
bool sameName(const QByteArray &stored, const QByteArray &typed)
{
    return stored.size() == typed.size() &&
           qstrnicmp(stored.constData(), stored.size(), typed.constData(), typed.size()) == 0;
}

// Whether request a, rendered, would show all of rect of page at scale on that fill.
bool covers(const PageRenderRequest &a, int page, double scale, const QRectF &rect,
            const QColor &fill)
{
    return a.page == page && qFuzzyCompare(a.scale, scale) && a.itemUpdatedRect.contains(rect) &&
           a.fill == fill;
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

private:
    static constexpr unsigned long kExitWaitMs = 1000;
    QMutex m_mutex; // guards m_threads; GUI threads of several hosts' forms may stop workers
    QList<QThread *> m_threads;
};

} // namespace

RenderWorker::RenderWorker(std::shared_ptr<PageOperations> operations)
    : thread(new QThread), operations(std::move(operations))
{
    // The search's rows travel by queued signals.
    qRegisterMetaType<QVector<int>>();
    qRegisterMetaType<QVector<qlonglong>>();
    thread->setObjectName(QStringLiteral("RenderWorker"));
    // The worker goes on its thread as the thread finishes; the thread object with stop().
    connect(thread, &QThread::finished, this, &QObject::deleteLater);
    moveToThread(thread);
    thread->start(QThread::InheritPriority);
}

RenderWorker::~RenderWorker() = default;

bool RenderWorker::enqueueThumbnail(int page, bool quick)
{
    QMutexLocker lock(&mutex);
    if (!isDisplayed(page))
        return false;
    if (pendingThumbnailPages.contains(page)) {
        if (!quick)
            quickThumbnailPages.remove(page);
        return false;
    }
    // On its way already, unless a full one is wanted and a quick one is coming.
    const auto inFlight = thumbnailsInFlight.constFind(page);
    if (inFlight != thumbnailsInFlight.constEnd() && (quick || !inFlight.value()))
        return false;
    pendingThumbnailPages.append(page);
    if (quick)
        quickThumbnailPages.insert(page);
    return true;
}

bool RenderWorker::enqueuePage(const PageRenderRequest &request)
{
    QMutexLocker lock(&mutex);
    if (isPagePendingLocked(request.page, request.scale, request.itemUpdatedRect, request.fill))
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

bool RenderWorker::isPagePending(int page, double scale, const QRectF &rect,
                                 const QColor &fill) const
{
    QMutexLocker lock(&mutex);
    return isPagePendingLocked(page, scale, rect, fill);
}

bool RenderWorker::isPagePendingLocked(int page, double scale, const QRectF &rect,
                                       const QColor &fill) const
{
    // Of a page's queue only the newest request is rendered.
    const auto queued = pageRequests.constFind(page);
    if (queued != pageRequests.constEnd() && !queued->isEmpty() &&
        covers(queued->last(), page, scale, rect, fill))
        return true;
    return std::any_of(inFlight.begin(), inFlight.end(), [&](const PageRenderRequest &request) {
        return covers(request, page, scale, rect, fill);
    });
}

void RenderWorker::thumbnailDelivered(int page)
{
    QMutexLocker lock(&mutex);
    thumbnailsInFlight.remove(page);
}

void RenderWorker::delivered(int page, double scale, const QRectF &itemUpdatedRect)
{
    QMutexLocker lock(&mutex);
    for (int i = 0; i < inFlight.size(); ++i) {
        const PageRenderRequest &r = inFlight.at(i);
        if (r.page == page && qFuzzyCompare(r.scale, scale) &&
            r.itemUpdatedRect == itemUpdatedRect) {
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
    DetachedThreads::instance().add(workerThread);
    return ended;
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
    {
        QMutexLocker lock(&mutex);
        if (pendingThumbnailPages.isEmpty())
            return;
        timer.start();
        // Newest first: the page asked for last is the one the user looks at now.
        page = pendingThumbnailPages.takeLast();
        quick = quickThumbnailPages.remove(page);
        if (!isDisplayed(page))
            return;
        thumbnailsInFlight.insert(page, quick);
        runningThumbnail = page;
        runningThumbnailAbort = std::make_shared<AbortFlag>();
    }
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
        Q_EMIT(this->*signal)(page, image, int(timer.elapsed()));
    };

    const double maxSide = kThumbnailMaxSide;
    const QSizeF size = operations->pageSize(page);
    const double fitScale =
        size.width() > 0 && size.height() > 0
            ? size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).width() / size.width()
            : 1.0;
    if (quick) {
        const QImage image =
            operations->renderWholePage(page, std::min(kQuickThumbnailScale, fitScale), abort);
        finish(&RenderWorker::quickThumbnailFinished, image);
        return;
    }
    QImage image;
    if (size.width() > maxSide || size.height() > maxSide) {
        image = operations->renderWholePage(page, fitScale, abort);
    } else {
        image = operations->renderWholePage(page, 1.0, abort);
        if (timer.restart() > kSlowThumbnailMs && !abort->isRaised())
            image = operations->renderWholePage(page, fitScale, abort);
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
    const QImage image = operations->renderPageImage(request.page, request.renderRect,
                                                     request.scale, request.fill, abort);
    {
        QMutexLocker lock(&mutex);
        runningRenderAbort.reset();
        if (abort->reason() == AbortFlag::Reason::Abandoned) {
            // Nothing is stored for an abandoned render: the region is asked for again when
            // the page is shown at that scale.
            for (int i = 0; i < inFlight.size(); ++i) {
                const PageRenderRequest &r = inFlight.at(i);
                if (r.page == request.page && r.scale == request.scale &&
                    r.itemUpdatedRect == request.itemUpdatedRect) {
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
                        int(timer.elapsed()));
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
    Q_EMIT requestJumpSearchTargetFinished(page, rect, lastSearchText);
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
    if (!searchComponent(text))
        searchPlainText(text, flags);
}

// Looks the text up as "component" or "component-pad"; true when it was answered that way.
bool RenderWorker::searchComponent(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('-'), Qt::SkipEmptyParts, Qt::CaseSensitive);
    if (parts.isEmpty() || parts.size() > 2)
        return false;
    const QByteArray componentName = parts.at(0).toUtf8();

    if (parts.size() == 2) {
        const QByteArray padName = parts.at(1).toUtf8();
        for (const Component &component : components) {
            if (!sameName(component.name, componentName))
                continue;
            for (const Pad &pad : component.pads) {
                if (!sameName(pad.name, padName))
                    continue;
                Q_EMIT searchResultsCleared();
                lastSearchText = QString::fromUtf8(
                    QByteArray(component.name).append('-').append(pad.name).constData());
                Q_EMIT padNameFounded(component.page, QString::fromUtf8(component.name.constData()),
                                      QString::fromUtf8(pad.name.constData()), pad.rect);
                Q_EMIT searchFinished(lastSearchText, true);
                return true;
            }
        }
    }

    // The same component name again shows the next component of that name.
    if (lastSearchText.compare(text, Qt::CaseInsensitive) == 0)
        ++searchRepeatCount;
    else
        searchRepeatCount = 0;

    QVector<int> matches;
    for (int i = 0; i < components.size(); ++i) {
        if (sameName(components.at(i).name, componentName))
            matches.append(i);
    }
    if (matches.isEmpty())
        return false;

    const Component &component = components.at(matches.at(searchRepeatCount % matches.size()));
    Q_EMIT searchResultsCleared();
    lastSearchText = QString::fromUtf8(component.name.constData());
    Q_EMIT componentNameFounded(component.page, QString::fromUtf8(component.name.constData()),
                                component.rect);
    Q_EMIT searchFinished(lastSearchText, true);
    return true;
}

void RenderWorker::searchPlainText(const QString &text, int flags)
{
    // The same search again keeps the results it already produced; a case-sensitive search
    // differs from another by the case of its text.
    const Qt::CaseSensitivity sameText =
        flags & PageOperations::MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (flags == lastSearchFlags && lastSearchText.compare(text, sameText) == 0) {
        Q_EMIT searchResultsFinished();
        return;
    }
    Q_EMIT searchResultsCleared();
    lastSearchText = text;
    lastSearchFlags = flags;

    // The rows of the pages searched since the last batch went out. The first rows go out at
    // once; the rest in batches, one model insertion each, so a document with many hits pays
    // for a few thread hops and list updates instead of one per page.
    QStringList texts;
    QVector<int> pages;
    QVector<qlonglong> hits;
    QElapsedTimer sinceBatch;
    sinceBatch.start();
    bool anyBatch = false;
    auto sendBatch = [&] {
        if (texts.isEmpty())
            return;
        Q_EMIT searchResultsFound(texts, pages, hits);
        texts.clear();
        pages.clear();
        hits.clear();
        anyBatch = true;
        sinceBatch.restart();
    };

    const int pageCount = operations->pageCount();
    for (int page = 0; page < pageCount; ++page) {
        if (thread->isInterruptionRequested() || pendingSearches.loadAcquire() > 0) {
            // Superseded: forget the text so that the same search asked again runs in full.
            // The rows not sent yet go too: the next search clears the list anyway.
            lastSearchText.clear();
            return;
        }
        const QVector<SearchHit> pageHits = operations->findText(page, text, flags);
        if (!pageHits.isEmpty()) {
            // One text for all rows of the page, shared rather than built per hit.
            const QString row = tr("page %1:%2").arg(page + 1).arg(text);
            for (int i = 0; i < pageHits.size(); ++i) {
                texts.append(row);
                pages.append(page);
            }
            hits += pageHits;
        }
        if (!anyBatch || sinceBatch.elapsed() >= kSearchRowBatchMs)
            sendBatch();
    }
    sendBatch();
    Q_EMIT searchResultsFinished();
}
