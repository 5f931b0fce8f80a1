// SPDX-License-Identifier: AGPL-3.0-or-later
// Opens arbitrary bytes through the engine layer and exercises the first pages: sizes, a small
// render, the text layer, hit tests, selection rectangles, links and a search.
#include "fpdfengine.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Only the first two pages are visited, which bounds the work done for each input.
constexpr int kPagesToVisit = 2;
constexpr int kBitmapSide = 48;

void visitPage(FPDF_DOCUMENT document, int index)
{
    FS_SIZEF size;
    FPDF_GetPageSizeByIndexF(document, index, &size);
    unsigned char label[64];
    FPDF_GetPageLabel(document, index, label, sizeof label);
    FPDF_PAGE page = FPDF_LoadPage(document, index);
    // A page that fails to load is skipped after the size and label queries, which need no page
    // handle.
    if (!page)
        return;
    FS_RECTF box;
    FPDF_GetPageBoundingBox(page, &box);
    FPDFPage_GetRotation(page);

    // The vector owns the pixels; the bitmap only wraps them with a stride of four bytes per BGRA
    // pixel. The bitmap is destroyed before the vector goes out of scope.
    std::vector<unsigned char> pixels(kBitmapSide * kBitmapSide * 4, 0);
    FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(kBitmapSide, kBitmapSide, FPDFBitmap_BGRA,
                                             pixels.data(), kBitmapSide * 4);
    // A scale of 0.05 shrinks the page toward the 48-pixel bitmap, and the clip keeps drawing
    // inside it.
    const FS_MATRIX matrix = {0.05f, 0, 0, 0.05f, 0, 0};
    const FS_RECTF clip = {0, 0, kBitmapSide, kBitmapSide};
    FPDF_RenderPageBitmapWithMatrix(bitmap, page, &matrix, &clip, FPDF_ANNOT, nullptr);
    FPDFBitmap_Destroy(bitmap);

    // The centre of the bounding box is the point for the character hit test and the link lookup.
    const double cx = (box.left + box.right) / 2;
    const double cy = (box.top + box.bottom) / 2;
    FPDF_TEXTPAGE text = FPDFText_LoadPage(page, nullptr);
    if (text) {
        const int count = FPDFText_CountChars(text);
        // One extra element leaves room for the terminator, and a zero or negative count still
        // gets a one-element buffer.
        std::vector<unsigned short> buffer(count > 0 ? count + 1 : 1);
        FPDFText_GetText(text, 0, count, buffer.data());
        // Tolerance of 3 units on each axis around the centre.
        const int at = FPDFText_GetCharIndexAtPos(text, cx, cy, 3, 3);
        double l, r, b, t;
        FPDFText_GetCharBox(text, at, &l, &r, &b, &t);
        const int rects = FPDFText_CountRects(text, 0, count);
        for (int i = 0; i < rects; ++i) {
            if (FPDFText_GetRect(text, i, &l, &t, &r, &b)) {
                unsigned short bounded[256];
                FPDFText_GetBoundedText(text, l, t, r, b, bounded, 256);
            }
        }
        // Null-terminated UTF-16 query "a e", searched with no flags from index 0.
        const unsigned short query[] = {'a', ' ', 'e', 0};
        FPDF_SCHHANDLE search = FPDFText_FindStart(text, query, 0, 0);
        while (FPDFText_FindNext(search)) {
            FPDFText_GetSchResultIndex(search);
            FPDFText_GetSchCount(search);
        }
        FPDFText_FindClose(search);
        FPDFText_ClosePage(text);
    }

    FPDF_LINK link = FPDFLink_GetLinkAtPoint(page, cx, cy);
    FPDF_ACTION action = FPDFLink_GetAction(link);
    if (FPDFAction_GetType(action) == PDFACTION_URI) {
        char uri[64];
        FPDFAction_GetURIPath(document, action, uri, sizeof uri);
    }
    FPDF_ClosePage(page);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The static initialiser runs FPDF_InitLibrary once, on the first input only; the library is
    // never destroyed.
    static const bool initialised = (FPDF_InitLibrary(), true);
    (void)initialised;
    FPDF_DOCUMENT document = FPDF_LoadMemDocument(data, static_cast<int>(size), "");
    if (!document)
        return 0;
    const int pages = FPDF_GetPageCount(document);
    for (int i = 0; i < pages && i < kPagesToVisit; ++i)
        visitPage(document, i);
    FPDF_CloseDocument(document);
    return 0;
}
