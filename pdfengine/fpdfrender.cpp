// SPDX-License-Identifier: AGPL-3.0-or-later
// Bitmap and rendering calls of the engine layer.
#include "fpdfengine_p.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using fpdf::logCaught;

namespace {

constexpr int kBytesPerPixel = 4;

// Recorded page drawings kept per document: the pages around the one on screen. Each holds the
// page's drawing operations; fonts and images stay in the shared resource store.
constexpr size_t kRecordingsPerDocument = 8;

// Records what runs through a page with run into a new display list. Throws on failure, and
// when the run was abandoned: an incomplete recording must never be replayed as the page.
template <typename Run>
fz_display_list *record(fz_context *ctx, fz_page *page, Run run, fpdf::Cookie &cookie)
{
    fz_display_list *list = fz_new_display_list(ctx, fz_bound_page(ctx, page));
    fz_device *device = nullptr;
    fz_var(device);
    fz_try(ctx)
    {
        device = fz_new_list_device(ctx, list);
        run(ctx, page, device, fz_identity, cookie.get());
        fz_close_device(ctx, device);
        if (cookie.isAborted())
            fz_throw(ctx, FZ_ERROR_ABORT, "recording abandoned");
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
    }
    fz_catch(ctx)
    {
        fz_drop_display_list(ctx, list);
        fz_rethrow(ctx);
    }
    return list;
}

void runAnnotations(fz_context *ctx, fz_page *page, fz_device *device, fz_matrix ctm,
                    fz_cookie *cookie)
{
    fz_run_page_annots(ctx, page, device, ctm, cookie);
    fz_run_page_widgets(ctx, page, device, ctm, cookie);
}

// The page's cache entry, most recently used first, with what flags asks for recorded. Throws on
// failure; the cache then holds what was recorded before.
CachedRecording &cachedRecording(fz_context *ctx, fpdf_page_t *page, int flags,
                                 fpdf::Cookie &cookie)
{
    std::deque<CachedRecording> &recordings = page->document->recordings;
    auto it =
        std::find_if(recordings.begin(), recordings.end(),
                     [page](const CachedRecording &entry) { return entry.page == page->index; });
    fz_page *fzPage = reinterpret_cast<fz_page *>(page->page);
    if (it == recordings.end()) {
        fz_display_list *contents = record(ctx, fzPage, fz_run_page_contents, cookie);
        recordings.push_front({page->index, contents, nullptr});
        while (recordings.size() > kRecordingsPerDocument) {
            fz_drop_display_list(ctx, recordings.back().contents);
            fz_drop_display_list(ctx, recordings.back().annotations);
            recordings.pop_back();
        }
    } else if (it != recordings.begin()) {
        const CachedRecording hit = *it;
        recordings.erase(it);
        recordings.push_front(hit);
    }
    CachedRecording &entry = recordings.front();
    if ((flags & FPDF_ANNOT) && !entry.annotations)
        entry.annotations = record(ctx, fzPage, runAnnotations, cookie);
    return entry;
}

// MuPDF composites in premultiplied alpha while callers hand over and expect straight alpha, so
// the drawn area is converted on the way in and back on the way out. Opaque and fully clear
// pixels read the same either way and are skipped: for the usual opaque or clear fills both
// passes are a quick scan.
//
// Pixels looked at together, four at a time in vector registers: a block with nothing to
// convert, the common case even on rows of text, costs little more than reading it. Written
// with vector types because the compiler does not vectorise these loops at -O2.
constexpr int kBlockPixels = 16;
using Pixels = uint32_t __attribute__((vector_size(16)));
constexpr int kVectorPixels = sizeof(Pixels) / sizeof(uint32_t);

inline Pixels loadPixels(const uint32_t *pixels)
{
    Pixels vector;
    std::memcpy(&vector, pixels, sizeof vector);
    return vector;
}

inline bool blockNeedsConversion(const uint32_t *block)
{
    Pixels any = {};
    for (int i = 0; i < kBlockPixels; i += kVectorPixels) {
        const Pixels pixels = loadPixels(block + i);
        any |= Pixels((pixels >> 24) != 255) & Pixels(pixels != 0);
    }
    return (any[0] | any[1] | any[2] | any[3]) != 0;
}

inline bool blockIsOpaque(const uint32_t *block)
{
    Pixels all = ~Pixels{};
    for (int i = 0; i < kBlockPixels; i += kVectorPixels)
        all &= loadPixels(block + i);
    return ((all[0] & all[1] & all[2] & all[3]) >> 24) == 0xFF;
}

bool rowIsOpaque(const uint32_t *row, int begin, int end)
{
    int x = begin;
    for (; x + kBlockPixels <= end; x += kBlockPixels) {
        if (!blockIsOpaque(row + x))
            return false;
    }
    for (; x < end; ++x) {
        if (row[x] >> 24 != 0xFF)
            return false;
    }
    return true;
}

using Floats = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));

// The integer quotients numerator / divisor of numerators below 2^24. Those are exact in single
// precision, and a quotient that is not whole is at least 1/255 away from the next integer, far
// more than the division's rounding error, so the truncated float quotient is the integer one.
inline Ints quotients(Ints numerator, Floats divisor)
{
    return __builtin_convertvector(__builtin_convertvector(numerator, Floats) / divisor, Ints);
}

// Four pixels converted together, as integer arithmetic rounds each channel: to premultiplied
// (c * a + 127) / 255, to straight min(255, (c * 255 + a / 2) / a), 0 where a is 0. Opaque and
// clear pixels come out as they went in, so a block is converted whole once any pixel of it needs
// it.
template <bool toPremultiplied> inline Pixels convertVector(Pixels pixels)
{
    const Pixels a = pixels >> 24;
    // Clear pixels are divided by 1 and masked out at the end.
    const Floats divisor = toPremultiplied
                               ? Floats{} + 255.0f
                               : __builtin_convertvector(Ints(a) - Ints(a == 0), Floats);
    Pixels converted = a << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const Pixels c = (pixels >> shift) & 0xFF;
        if (toPremultiplied) {
            converted |= Pixels(quotients(Ints(c * a + 127), divisor)) << shift;
        } else {
            const Ints straight = quotients(Ints(c * 255 + (a >> 1)), divisor);
            converted |= (Pixels(straight > 255 ? 255 : straight) & Pixels(a != 0)) << shift;
        }
    }
    return converted;
}

template <bool toPremultiplied> void convertBlock(uint32_t *block)
{
    for (int i = 0; i < kBlockPixels; i += kVectorPixels) {
        const Pixels converted = convertVector<toPremultiplied>(loadPixels(block + i));
        std::memcpy(block + i, &converted, sizeof converted);
    }
}

// The pixels past a row's last whole block, through a block of their own padded with clear
// pixels, which never make it need converting.
template <bool toPremultiplied> void convertTail(uint32_t *pixels, int count)
{
    uint32_t block[kBlockPixels] = {};
    std::memcpy(block, pixels, sizeof(uint32_t) * size_t(count));
    if (!blockNeedsConversion(block))
        return;
    convertBlock<toPremultiplied>(block);
    std::memcpy(pixels, block, sizeof(uint32_t) * size_t(count));
}

// Converts the area; returns whether every pixel in it was opaque, which drawing keeps so. Kept
// out of line: inlined into the render's setjmp frame its locals could be clobbered.
template <bool toPremultiplied>
[[gnu::noinline]] bool convert(fpdf_bitmap_t *bitmap, const fz_irect &area)
{
    bool opaque = true;
    for (int y = area.y0; y < area.y1; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(bitmap->buffer + size_t(y) * bitmap->stride);
        if (opaque && rowIsOpaque(row, area.x0, area.x1))
            continue;
        opaque = false;
        int x = area.x0;
        for (; x + kBlockPixels <= area.x1; x += kBlockPixels) {
            if (blockNeedsConversion(row + x))
                convertBlock<toPremultiplied>(row + x);
        }
        if (x < area.x1)
            convertTail<toPremultiplied>(row + x, area.x1 - x);
    }
    return opaque;
}

// Returns whether the area was opaque throughout, so that nothing needs converting back.
bool premultiply(fpdf_bitmap_t *bitmap, const fz_irect &area)
{
    return convert<true>(bitmap, area);
}

void unpremultiply(fpdf_bitmap_t *bitmap, const fz_irect &area)
{
    convert<false>(bitmap, area);
}

fz_matrix toMatrix(const FS_MATRIX *matrix)
{
    return matrix ? fz_make_matrix(matrix->a, matrix->b, matrix->c, matrix->d, matrix->e, matrix->f)
                  : fz_identity;
}

// The bitmap's pixels within clipping.
fz_irect clippedArea(const fpdf_bitmap_t *bitmap, const FS_RECTF *clipping)
{
    fz_irect area = fz_make_irect(0, 0, bitmap->width, bitmap->height);
    if (clipping) {
        const fz_irect clip =
            fz_make_irect(static_cast<int>(std::floor(std::min(clipping->left, clipping->right))),
                          static_cast<int>(std::floor(std::min(clipping->top, clipping->bottom))),
                          static_cast<int>(std::ceil(std::max(clipping->left, clipping->right))),
                          static_cast<int>(std::ceil(std::max(clipping->top, clipping->bottom))));
        area = fz_intersect_irect(area, clip);
    }
    return area;
}

// Sets how the calling thread's context strokes lines for the drawing to come. The setting lives
// in the context, which belongs to this thread alone, and every drawing sets it afresh.
void setThinLines(fz_context *ctx, int flags)
{
    // One device pixel: the narrowest stroke that still covers a whole pixel somewhere.
    constexpr float kThinLineWidth = 1.0f;
    fz_set_graphics_min_line_width(ctx, (flags & FPDF_THIN_LINES) ? kThinLineWidth : 0.0f);
}

// Whether the document holds the page's recording with what flags asks for.
bool isRecorded(const fpdf_page_t *page, int flags)
{
    for (const CachedRecording &entry : page->document->recordings) {
        if (entry.page == page->index)
            return !(flags & FPDF_ANNOT) || entry.annotations;
    }
    return false;
}

} // namespace

FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void *first_scan, int stride)
{
    if (width <= 0 || height <= 0 || format != FPDFBitmap_BGRA)
        return nullptr;
    const long long minStride = static_cast<long long>(width) * kBytesPerPixel;
    auto *bitmap = new fpdf_bitmap_t;
    bitmap->width = width;
    bitmap->height = height;
    if (first_scan) {
        if (stride < minStride) {
            delete bitmap;
            return nullptr;
        }
        bitmap->stride = stride;
        bitmap->buffer = static_cast<unsigned char *>(first_scan);
    } else {
        if (minStride * height > static_cast<long long>(INT32_MAX)) {
            delete bitmap;
            return nullptr;
        }
        bitmap->stride = static_cast<int>(minStride);
        bitmap->buffer = static_cast<unsigned char *>(std::calloc(height, bitmap->stride));
        bitmap->owned = true;
        if (!bitmap->buffer) {
            delete bitmap;
            return nullptr;
        }
    }
    return bitmap;
}

void FPDFBitmap_Destroy(FPDF_BITMAP bitmap)
{
    if (!bitmap)
        return;
    if (bitmap->owned)
        std::free(bitmap->buffer);
    delete bitmap;
}

void FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                         FPDF_DWORD color)
{
    if (!bitmap || width <= 0 || height <= 0)
        return;
    const long long right = std::min<long long>(bitmap->width, (long long)left + width);
    const long long bottom = std::min<long long>(bitmap->height, (long long)top + height);
    const int x0 = std::max(0, left);
    const int y0 = std::max(0, top);
    if (x0 >= right || y0 >= bottom)
        return;
    // A pixel in memory is B, G, R, A: the colour as one little-endian 32-bit word.
    const uint32_t pixel = color;
    for (int y = y0; y < bottom; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(bitmap->buffer + size_t(y) * bitmap->stride);
        std::fill(row + x0, row + right, pixel);
    }
    const bool whole = x0 == 0 && y0 == 0 && right == bitmap->width && bottom == bitmap->height;
    if (whole)
        bitmap->opaque = color >> 24 == 0xFF;
    else if (color >> 24 != 0xFF)
        bitmap->opaque = false;
}

namespace fpdf {

void rasterise(fz_context *ctx, const fpdf_recording_t *recording, fpdf_bitmap_t *bitmap,
               fz_matrix ctm, const fz_irect &area, fz_cookie *cookie)
{
    fz_pixmap *pixmap = nullptr;
    fz_device *device = nullptr;
    fz_var(pixmap);
    fz_var(device);
    fz_try(ctx)
    {
        pixmap = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), bitmap->width, bitmap->height,
                                         nullptr, 1, bitmap->stride, bitmap->buffer);
        device = fz_new_draw_device_with_bbox(ctx, fz_identity, pixmap, &area);
        // Only what lands inside the area is rasterised.
        const fz_rect scissor = fz_rect_from_irect(area);
        fz_run_display_list(ctx, recording->contents, device, ctm, scissor, cookie);
        if (recording->annotations)
            fz_run_display_list(ctx, recording->annotations, device, ctm, scissor, cookie);
        fz_close_device(ctx, device);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
}

} // namespace fpdf

FPDF_RECORDING FPDF_RecordPage(FPDF_PAGE page, int flags, FPDF_ABORT abort)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !page)
        return nullptr;
    fpdf::Cookie cookie(abort);
    fz_display_list *contents = nullptr;
    fz_display_list *annotations = nullptr;
    fz_var(contents);
    fz_var(annotations);
    fz_try(ctx)
    {
        const CachedRecording &entry = cachedRecording(ctx, page, flags, cookie);
        contents = fz_keep_display_list(ctx, entry.contents);
        if (flags & FPDF_ANNOT)
            annotations = fz_keep_display_list(ctx, entry.annotations);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDF_RecordPage");
        return nullptr;
    }
    auto *recording = new fpdf_recording_t;
    recording->contents = contents;
    recording->annotations = annotations;
    return recording;
}

void FPDF_CloseRecording(FPDF_RECORDING recording)
{
    if (!recording)
        return;
    if (fz_context *ctx = fpdf::context()) {
        fz_drop_display_list(ctx, recording->contents);
        fz_drop_display_list(ctx, recording->annotations);
    }
    delete recording;
}

void FPDF_RenderRecordingBitmapWithMatrix(FPDF_BITMAP bitmap, FPDF_RECORDING recording,
                                          const FS_MATRIX *matrix, const FS_RECTF *clipping,
                                          int flags, FPDF_ABORT abort)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !bitmap || !recording)
        return;

    // The recording is in displayed page space (rotation, y flip and crop origin applied), so
    // only the caller's matrix is added.
    const fz_matrix ctm = toMatrix(matrix);
    const fz_irect area = clippedArea(bitmap, clipping);
    if (fz_is_empty_irect(area))
        return;

    setThinLines(ctx, flags);
    const bool opaque = bitmap->opaque || premultiply(bitmap, area);
    fpdf::Cookie cookie(abort);
    fz_try(ctx)
    {
        fpdf::rasterise(ctx, recording, bitmap, ctm, area, cookie.get());
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDF_RenderRecordingBitmapWithMatrix");
    }
    // Drawing over opaque pixels leaves them opaque: the usual page on its background needs no
    // second pass.
    if (!opaque)
        unpremultiply(bitmap, area);
}

void FPDF_RenderPageBitmapWithMatrix(FPDF_BITMAP bitmap, FPDF_PAGE page, const FS_MATRIX *matrix,
                                     const FS_RECTF *clipping, int flags, FPDF_ABORT abort)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !bitmap || !page)
        return;
    // A page recorded already is replayed, which skips reading and interpreting it again.
    if (isRecorded(page, flags)) {
        FPDF_RECORDING recording = FPDF_RecordPage(page, flags, abort);
        FPDF_RenderRecordingBitmapWithMatrix(bitmap, recording, matrix, clipping, flags, abort);
        FPDF_CloseRecording(recording);
        return;
    }
    // Otherwise it is drawn straight: a recording costs more than the drawing it saves when no
    // second render follows.
    const fz_irect area = clippedArea(bitmap, clipping);
    if (fz_is_empty_irect(area))
        return;
    const fz_matrix ctm = toMatrix(matrix);
    fz_page *fzPage = reinterpret_cast<fz_page *>(page->page);
    setThinLines(ctx, flags);
    const bool opaque = bitmap->opaque || premultiply(bitmap, area);
    fpdf::Cookie cookie(abort);
    fz_pixmap *pixmap = nullptr;
    fz_device *device = nullptr;
    fz_var(pixmap);
    fz_var(device);
    fz_try(ctx)
    {
        pixmap = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), bitmap->width, bitmap->height,
                                         nullptr, 1, bitmap->stride, bitmap->buffer);
        device = fz_new_draw_device_with_bbox(ctx, fz_identity, pixmap, &area);
        fz_run_page_contents(ctx, fzPage, device, ctm, cookie.get());
        if (flags & FPDF_ANNOT)
            runAnnotations(ctx, fzPage, device, ctm, cookie.get());
        fz_close_device(ctx, device);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDF_RenderPageBitmapWithMatrix");
    }
    if (!opaque)
        unpremultiply(bitmap, area);
}
