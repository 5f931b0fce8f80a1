#include "imagebufferpool.h"

#include <QMutex>
#include <QMutexLocker>
#include <QVector>

#include <cstdlib>

namespace {

constexpr int kBytesPerPixel = 4;

struct Buffer
{
    uchar *data;
    qint64 capacity;
};

// Guards the free list; held only for a look-up or an append, never while anything else is
// locked by the same thread after it.
QMutex g_mutex;
QVector<Buffer> g_free;
qint64 g_freeBytes = 0;

void giveBack(void *info)
{
    auto *buffer = static_cast<Buffer *>(info);
    {
        QMutexLocker lock(&g_mutex);
        if (g_freeBytes + buffer->capacity <= ImageBufferPool::kMaxPooledBytes) {
            g_free.append(*buffer);
            g_freeBytes += buffer->capacity;
            buffer->data = nullptr;
        }
    }
    std::free(buffer->data);
    delete buffer;
}

// The smallest free buffer that holds bytes without wasting more than as much again.
uchar *takeFree(qint64 bytes, qint64 *capacity)
{
    QMutexLocker lock(&g_mutex);
    int best = -1;
    for (int i = 0; i < g_free.size(); ++i) {
        const qint64 c = g_free.at(i).capacity;
        if (c >= bytes && c <= 2 * bytes && (best < 0 || c < g_free.at(best).capacity))
            best = i;
    }
    if (best < 0)
        return nullptr;
    const Buffer buffer = g_free.takeAt(best);
    g_freeBytes -= buffer.capacity;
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
        data = static_cast<uchar *>(std::malloc(size_t(bytes)));
    if (!data)
        return QImage();
    return QImage(data, width, height, int(stride), format, giveBack, new Buffer{data, capacity});
}
