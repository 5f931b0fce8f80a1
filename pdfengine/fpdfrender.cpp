// Bitmap and rendering calls of the engine layer.
#include "fpdfengine_p.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using fpdf::logCaught;

namespace {

constexpr int kBytesPerPixel = 4;
constexpr int kAlpha = 3; // byte offset of alpha in BGRA

// MuPDF composites in premultiplied alpha while callers hand over and expect straight alpha, so
// the drawn area is converted on the way in and back on the way out. Opaque pixels are left alone.
void premultiply(fpdf_bitmap_t *bitmap, const fz_irect &area)
{
    for (int y = area.y0; y < area.y1; ++y) {
        unsigned char *p = bitmap->buffer + y * bitmap->stride + area.x0 * kBytesPerPixel;
        for (int x = area.x0; x < area.x1; ++x, p += kBytesPerPixel) {
            const unsigned a = p[kAlpha];
            if (a == 255)
                continue;
            for (int c = 0; c < kAlpha; ++c)
                p[c] = static_cast<unsigned char>((p[c] * a + 127) / 255);
        }
    }
}

void unpremultiply(fpdf_bitmap_t *bitmap, const fz_irect &area)
{
    for (int y = area.y0; y < area.y1; ++y) {
        unsigned char *p = bitmap->buffer + y * bitmap->stride + area.x0 * kBytesPerPixel;
        for (int x = area.x0; x < area.x1; ++x, p += kBytesPerPixel) {
            const unsigned a = p[kAlpha];
            if (a == 255)
                continue;
            for (int c = 0; c < kAlpha; ++c)
                p[c] = a == 0
                           ? 0
                           : static_cast<unsigned char>(std::min(255u, (p[c] * 255 + a / 2) / a));
        }
    }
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

void FPDF_RenderPageBitmapWithMatrix(FPDF_BITMAP bitmap, FPDF_PAGE page, const FS_MATRIX *matrix,
                                     const FS_RECTF *clipping, int flags)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !bitmap || !page)
        return;

    // MuPDF applies the page's own transform (rotation, y flip, crop origin) itself, so only the
    // caller's matrix is passed on.
    fz_matrix ctm = fz_identity;
    if (matrix)
        ctm = fz_make_matrix(matrix->a, matrix->b, matrix->c, matrix->d, matrix->e, matrix->f);

    fz_irect area = fz_make_irect(0, 0, bitmap->width, bitmap->height);
    if (clipping) {
        const fz_irect clip =
            fz_make_irect(static_cast<int>(std::floor(std::min(clipping->left, clipping->right))),
                          static_cast<int>(std::floor(std::min(clipping->top, clipping->bottom))),
                          static_cast<int>(std::ceil(std::max(clipping->left, clipping->right))),
                          static_cast<int>(std::ceil(std::max(clipping->top, clipping->bottom))));
        area = fz_intersect_irect(area, clip);
    }
    if (fz_is_empty_irect(area))
        return;

    premultiply(bitmap, area);
    fz_pixmap *pixmap = nullptr;
    fz_device *device = nullptr;
    fz_var(pixmap);
    fz_var(device);
    fz_try(ctx)
    {
        pixmap = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), bitmap->width, bitmap->height,
                                         nullptr, 1, bitmap->stride, bitmap->buffer);
        device = fz_new_draw_device_with_bbox(ctx, fz_identity, pixmap, &area);
        fz_page *fzPage = reinterpret_cast<fz_page *>(page->page);
        if (flags & FPDF_ANNOT)
            fz_run_page(ctx, fzPage, device, ctm, nullptr);
        else
            fz_run_page_contents(ctx, fzPage, device, ctm, nullptr);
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
    unpremultiply(bitmap, area);
}
