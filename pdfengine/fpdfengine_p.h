// SPDX-License-Identifier: AGPL-3.0-or-later
// Internal structures of the engine layer; included only by pdfengine/ sources.
#ifndef FPDFENGINE_P_H
#define FPDFENGINE_P_H

#include "fpdfengine.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace fpdf {

// The calling thread's engine context, cloned from the library's on first use, so that
// threads run engine calls side by side; null outside FPDF_InitLibrary/FPDF_DestroyLibrary.
fz_context *context();

// Reports an exception caught at the layer's boundary to the engine's debug log.
void logCaught(fz_context *ctx, const char *where);

// The recorded contents of a page (annotations aside) borrowed from the document's cache, or
// null when the page has not been recorded.
fz_display_list *recordedContents(fpdf_page_t *page);

// Draws a recording into the pixels of area (premultiplied) through ctm, on ctx; cookie (may be
// null) can stop it. Reads only the
// recording, which never changes once made, so any number of threads may rasterise one
// recording at once, each with its own context and area, and no document lock is needed.
// Throws on failure.
void rasterise(fz_context *ctx, const fpdf_recording_t *recording, fpdf_bitmap_t *bitmap,
               fz_matrix ctm, const fz_irect &area, fz_cookie *cookie);

// Runs a page through a device: its contents, and with withAnnotations its annotations and form
// widgets too; cookie (may be null) can stop it. Throws on failure.
void runPage(fz_context *ctx, fpdf_page_t *page, fz_device *device, fz_matrix ctm,
             bool withAnnotations, fz_cookie *cookie);

// Makes the optional content membership dictionaries a page uses (in its resources, its form
// XObjects and its annotations) show or hide their content as their visibility expression or
// policy says, by rewriting each, in the document in memory, to an equivalent MuPDF evaluates
// correctly. Throws on failure.
void settleMemberships(fz_context *ctx, pdf_page *page);

// When the document's form asks for new appearances (/NeedAppearances), regenerates the
// appearance of the page's text and choice fields from their values, in memory. Throws on
// failure.
void regenerateFieldAppearances(fz_context *ctx, pdf_page *page);

// Drops every recorded drawing of a document.
void dropRecordings(fz_context *ctx, fpdf_document_t *document);

// The page tree mapped to object numbers by page index, built on first use: a document that only
// draws pages (the second opening for first renders) never pays for the walk. Empty when the
// tree could not be mapped.
const std::vector<int> &pageObjectNumbers(fz_context *ctx, fpdf_document_t *document);

// The page dictionary of page_index, through the layer's own page map where it holds the page,
// else through the page tree; the caller drops it. Throws on failure.
pdf_obj *pageObjectByIndex(fz_context *ctx, fpdf_document_t *document, int page_index);

// The page box and page transform of page_index, read from its page dictionary alone (no
// contents or annotations): through the layer's own page map where it holds the page, else
// through the page tree. Throws on failure.
void pageTransformByIndex(fz_context *ctx, fpdf_document_t *document, int page_index, fz_rect *box,
                          fz_matrix *ctm);

// The engine objects behind the handles that borrow them from the document.
inline pdf_obj *object(fpdf_link_t *link)
{
    return reinterpret_cast<pdf_obj *>(link);
}
inline pdf_obj *object(fpdf_action_t *action)
{
    return reinterpret_cast<pdf_obj *>(action);
}
inline pdf_obj *object(fpdf_dest_t *dest)
{
    return reinterpret_cast<pdf_obj *>(dest);
}
inline pdf_obj *object(fpdf_bookmark_t *bookmark)
{
    return reinterpret_cast<pdf_obj *>(bookmark);
}

// Raises an abort flag with reason unless it is up already, and every cookie of the runs using
// it.
void raise(fpdf_abort_t *abort, int reason);

// The cookie of one run that takes an abort flag (which may be null): raised with the flag,
// whenever that happens during the run. One per run, since MuPDF writes its progress into it.
class Cookie
{
public:
    explicit Cookie(fpdf_abort_t *abort);
    ~Cookie();
    Cookie(const Cookie &) = delete;
    Cookie &operator=(const Cookie &) = delete;

    fz_cookie *get() { return &m_cookie; }
    // Whether the run was told to stop: what it made is incomplete.
    bool isAborted() const;

private:
    fpdf_abort_t *m_abort;
    fz_cookie m_cookie = {};
    // The run this one is nested in on this thread, and the bytes it had counted.
    fpdf_abort_t *m_outerAbort;
    long long m_outerBytes;
};

// MuPDF's allocator for the library's context: the system's, counting what each thread's run
// holds so that a run's memory limit can stop it.
const fz_alloc_context *allocator();

// Normalises a /Rotate value the way the renderer does: the nearest quarter turn in 0..270.
int normalizedRotation(int degrees);

} // namespace fpdf

// A page's drawing recorded once and replayed for every later render of that page: a zoom step
// or a scroll back then costs only the rasterising, not parsing and interpreting the page again.
// Contents and annotations are recorded apart, so that text extraction reuses the contents
// whichever way the page was rendered.
struct CachedRecording
{
    int page;
    fz_display_list *contents;
    fz_display_list *annotations; // annotations and widgets; null until a render asks for them
};

struct fpdf_recording_t
{
    fz_display_list *contents = nullptr;    // kept
    fz_display_list *annotations = nullptr; // kept; null when recorded without them
};

// The pages from start up to the next range's start share one label style.
struct PageLabelRange
{
    int start = 0;          // page index of the range's first page
    char style = 0;         // 'D', 'R', 'r', 'A' or 'a'; 0 for the prefix alone
    std::int64_t first = 1; // number of the range's first page
    std::u16string prefix;
};

struct fpdf_document_t
{
    pdf_document *doc = nullptr;
    std::deque<CachedRecording> recordings; // most recently used first
    fz_stream *stream = nullptr;            // reads the caller's bytes in place
    // Per page index, when the page tree could be mapped; see pageObjectNumbers().
    std::vector<int> pageObjectNumbers;
    bool pageMapPending = false; // the map may be built and has not been yet
    int pageCount = 0;           // what the page tree can justify, never just what it declares
    // The page label ranges by start, read from the catalog on the first label asked for.
    std::vector<PageLabelRange> pageLabelRanges;
    bool pageLabelsRead = false;
    // The pages whose memberships and field appearances have been settled, by index.
    std::vector<bool> pagesPrepared;
};

struct fpdf_abort_t
{
    std::atomic<unsigned long> memoryLimit{0}; // bytes, 0 for none
    std::mutex mutex;                          // guards the fields below
    int reason = FPDF_ABORT_NONE;              // FPDF_ABORT_*
    std::vector<fz_cookie *> cookies;          // of the runs using the flag now
};

struct fpdf_page_t
{
    fpdf_document_t *document = nullptr;
    pdf_page *page = nullptr;
    int index = -1;
    fz_rect box;          // crop box within the media box, page space
    fz_matrix ctm;        // page space -> displayed page space (points, y down, origin top-left)
    float userUnit = 1.0; // points per unit of the page's user space (/UserUnit)
    int rotation = 0;     // quarter turns
};

struct fpdf_bitmap_t
{
    int width = 0;
    int height = 0;
    int stride = 0;
    unsigned char *buffer = nullptr;
    bool owned = false;
    // Filled whole with an opaque colour by FPDFBitmap_FillRect: drawing keeps every pixel
    // opaque, so nothing needs converting between straight and premultiplied alpha.
    bool opaque = false;
};

struct fpdf_textpage_t
{
    struct CharInfo
    {
        fz_rect box; // page space, y up; empty for generated line breaks
        int line = -1;
        bool hasBox = false;
    };
    struct RectF
    {
        double left, top, right, bottom;
    };

    fpdf_page_t *page = nullptr;
    std::vector<unsigned short> text; // one entry per UTF-16 unit
    std::vector<CharInfo> chars;      // parallel to text
    std::vector<RectF> rects;         // filled by FPDFText_CountRects
};

struct fpdf_schhandle_t
{
    struct Match
    {
        int index;
        int count;
    };
    std::vector<Match> matches;
    int current = -1;
};

#endif // FPDFENGINE_P_H
