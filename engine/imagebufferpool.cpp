// SPDX-License-Identifier: AGPL-3.0-or-later
#include "imagebufferpool.h"

#include <QMutex>
#include <QMutexLocker>
#include <QVector>

#include <sys/mman.h>

namespace {

constexpr int kBytesPerPixel = 4;

struct Buffer
{
    uchar *data;
    qint64 capacity;
};

// Pixel buffers are mapped from the system directly rather than taken from malloc: freeing a
// large malloc block raises the allocator's mapping threshold, after which later blocks of that
// size come from its heaps, which it does not give back to the system once they are free.
uchar *allocate(qint64 bytes)
{
    void *data =
        mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data == MAP_FAILED ? nullptr : static_cast<uchar *>(data);
}

void deallocate(uchar *data, qint64 bytes)
{
    if (data)
        munmap(data, size_t(bytes));
}

struct FreeBuffers
{
    // Guards the list; held only for a look-up or an append, and nothing else is locked after
    // it by the same thread.
    QMutex mutex;
    QVector<Buffer> buffers;
    qint64 bytes = 0;

    ~FreeBuffers()
    {
        for (const Buffer &buffer : qAsConst(buffers))
            deallocate(buffer.data, buffer.capacity);
    }
};

// Gone at exit; an image that outlives it frees its own buffer.
Q_GLOBAL_STATIC(FreeBuffers, g_free)

void giveBack(void *info)
{
    auto *buffer = static_cast<Buffer *>(info);
    if (FreeBuffers *pool = g_free()) {
        QMutexLocker lock(&pool->mutex);
        if (pool->bytes + buffer->capacity <= ImageBufferPool::kMaxPooledBytes) {
            pool->buffers.append(*buffer);
            pool->bytes += buffer->capacity;
            buffer->data = nullptr;
        }
    }
    deallocate(buffer->data, buffer->capacity);
    delete buffer;
}

// The smallest free buffer that holds bytes without wasting more than as much again.
uchar *takeFree(qint64 bytes, qint64 *capacity)
{
    FreeBuffers *pool = g_free();
    if (!pool)
        return nullptr;
    QMutexLocker lock(&pool->mutex);
    QVector<Buffer> &buffers = pool->buffers;
    int best = -1;
    for (int i = 0; i < buffers.size(); ++i) {
        const qint64 c = buffers.at(i).capacity;
        if (c >= bytes && c <= 2 * bytes && (best < 0 || c < buffers.at(best).capacity))
            best = i;
    }
    if (best < 0)
        return nullptr;
    const Buffer buffer = buffers.takeAt(best);
    pool->bytes -= buffer.capacity;
    *capacity = buffer.capacity;
    return buffer.data;
}

} // namespace

QImage ImageBufferPool::createImage(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return QImage();
    const qint64 stride = qint64(width) * kBytesPerPixel;
    const qint64 bytes = stride * height;
    if (stride > INT_MAX || bytes > INT_MAX)
        return QImage();
    qint64 capacity = bytes;
    uchar *data = takeFree(bytes, &capacity);
    if (!data)
        data = allocate(bytes);
    if (!data)
        return QImage();
    return QImage(data, width, height, int(stride), format, giveBack, new Buffer{data, capacity});
}

void ImageBufferPool::release()
{
    FreeBuffers *pool = g_free();
    if (!pool)
        return;
    QVector<Buffer> buffers;
    {
        QMutexLocker lock(&pool->mutex);
        buffers.swap(pool->buffers);
        pool->bytes = 0;
    }
    for (const Buffer &buffer : qAsConst(buffers))
        deallocate(buffer.data, buffer.capacity);
}
