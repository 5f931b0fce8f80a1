// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef BANDEDRENDERER_H
#define BANDEDRENDERER_H

#include "fpdfengine.h"

#include <QtGlobal>

// Rasterises a recorded page into a bitmap in horizontal bands, drawn by the calling thread
// together with a small pool of threads shared by all documents, so a large region at a deep
// zoom uses every core. Drawing a recording needs no engine lock, and bands of one bitmap do not
// overlap, so the bands need no joining: they are drawn in place.
class BandedRenderer
{
public:
    // Regions of more pixels than this are drawn in bands; smaller ones are not worth the
    // threads' start-up.
    static constexpr qint64 kMinBandedPixels = 4ll << 20;
    // Pixels of one band at least, so that a band is worth handing to a thread.
    static constexpr qint64 kMinBandPixels = 1ll << 20;

    // Draws recording through matrix into the width x height bitmap: in bands when the region
    // is large and more than one thread is allowed, else on the calling thread. flags: the
    // engine's drawing flags (FPDF_THIN_LINES); abort, raised, stops every band.
    static void draw(FPDF_BITMAP bitmap, FPDF_RECORDING recording, const FS_MATRIX &matrix,
                     int width, int height, int flags, FPDF_ABORT abort = nullptr);
    // Draws in exactly bands bands (at least 1, at most the height), by up to threadCount()
    // threads.
    static void drawBands(FPDF_BITMAP bitmap, FPDF_RECORDING recording, const FS_MATRIX &matrix,
                          int width, int height, int bands, int flags, FPDF_ABORT abort = nullptr);

    // The threads a banded render uses, the calling thread included: the core count unless set;
    // never more than it.
    static int threadCount();
    static void setThreadCount(int count);
};

#endif // BANDEDRENDERER_H
