// SPDX-License-Identifier: AGPL-3.0-or-later
#include "bandedrenderer.h"

#include <QAtomicInt>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

QAtomicInt g_threadCount(0); // 0: the core count

int coreCount()
{
    return std::max(1, QThread::idealThreadCount());
}

// The helpers of banded renders, apart from the host's global pool: a host's long tasks must
// not hold up a render, nor a render the host's tasks.
QThreadPool &helperPool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace

void BandedRenderer::draw(FPDF_BITMAP bitmap, FPDF_RECORDING recording, const FS_MATRIX &matrix,
                          int width, int height, int flags, FPDF_ABORT abort)
{
    const qint64 pixels = qint64(width) * height;
    const int threads = threadCount();
    if (pixels <= kMinBandedPixels || threads <= 1) {
        drawBands(bitmap, recording, matrix, width, height, 1, flags, abort);
        return;
    }
    // A few bands per thread evens out bands that hold more ink than others.
    constexpr int kBandsPerThread = 4;
    const int bands = int(std::min<qint64>(threads * kBandsPerThread, pixels / kMinBandPixels));
    drawBands(bitmap, recording, matrix, width, height, std::max(bands, threads), flags, abort);
}

void BandedRenderer::drawBands(FPDF_BITMAP bitmap, FPDF_RECORDING recording,
                               const FS_MATRIX &matrix, int width, int height, int bands, int flags,
                               FPDF_ABORT abort)
{
    bands = std::max(1, std::min(bands, height));
    auto drawBand = [&](int band) {
        const int top = int(qint64(height) * band / bands);
        const int bottom = int(qint64(height) * (band + 1) / bands);
        const FS_RECTF clip = {0, float(top), float(width), float(bottom)};
        FPDF_RenderRecordingBitmapWithMatrix(bitmap, recording, &matrix, &clip, flags, abort);
    };
    const int threads = std::min(threadCount(), bands);
    if (threads <= 1) {
        for (int band = 0; band < bands; ++band)
            drawBand(band);
        return;
    }

    // Every thread, the calling one included, takes the next band until none is left.
    QAtomicInt next(0);
    auto work = [&] {
        for (int band = next.fetchAndAddRelaxed(1); band < bands; band = next.fetchAndAddRelaxed(1))
            drawBand(band);
    };
    // The helpers still to finish. Its lock also orders the caller's writes to the bitmap (its
    // fill) before the helpers' drawing, and their drawing before the caller goes on, in a way
    // a thread checker sees, which Qt's pool and semaphores are not.
    struct Join
    {
        std::mutex mutex;
        std::condition_variable finished;
        int pending = 0;
    } join;
    auto helperDone = [&join] {
        std::lock_guard<std::mutex> lock(join.mutex);
        if (--join.pending == 0)
            join.finished.notify_one();
    };
    {
        std::lock_guard<std::mutex> lock(join.mutex);
        join.pending = threads - 1;
    }
    QThreadPool &pool = helperPool();
    pool.setMaxThreadCount(std::max(1, coreCount() - 1));
    std::vector<std::unique_ptr<QRunnable>> helpers;
    for (int helper = 1; helper < threads; ++helper) {
        helpers.emplace_back(QRunnable::create([&] {
            {
                std::lock_guard<std::mutex> lock(join.mutex);
            }
            work();
            helperDone();
        }));
        helpers.back()->setAutoDelete(false);
        pool.start(helpers.back().get());
    }
    work();
    // A helper still waiting for a pool thread (busy with another document's bands) has
    // nothing left to do.
    for (const std::unique_ptr<QRunnable> &helper : helpers) {
        if (pool.tryTake(helper.get()))
            helperDone();
    }
    std::unique_lock<std::mutex> lock(join.mutex);
    join.finished.wait(lock, [&join] { return join.pending == 0; });
}

int BandedRenderer::threadCount()
{
    const int set = g_threadCount.loadRelaxed();
    return set > 0 ? std::min(set, coreCount()) : coreCount();
}

void BandedRenderer::setThreadCount(int count)
{
    g_threadCount.storeRelaxed(std::max(0, count));
}
