// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef IMAGEBUFFERPOOL_H
#define IMAGEBUFFERPOOL_H

#include <QImage>

// Pixel buffers for rendered page images, kept warm between renders. A fresh buffer of a few
// megabytes costs a page fault per 4 KiB on first touch, as much as drawing a simple page; a
// buffer handed back by an image that is gone costs nothing. Shared by all documents, bounded in
// bytes, usable from any thread.
class ImageBufferPool
{
public:
    // A 32-bit image of the given size whose pixels come from the pool and go back to it when
    // the last copy of the image is gone; a null image when the memory is not there.
    static QImage createImage(int width, int height, QImage::Format format);

    // Frees every buffer the pool keeps; images still alive give theirs back later as usual.
    static void release();

    // Bytes of free buffers the pool keeps at most.
    static constexpr qint64 kMaxPooledBytes = 96ll << 20;
};

#endif // IMAGEBUFFERPOOL_H
