// SPDX-License-Identifier: AGPL-3.0-or-later
// The PDF engine interface of the viewer: a small C-shaped API over MuPDF.
//
// Rules shared by every call:
// - Threads: every thread that calls in gets an engine context of its own, so calls on
//   different documents run side by side. A document and everything loaded from it (pages, text
//   pages, searches, links) is used by one thread at a time: the caller holds that document's
//   lock (engine/enginelock.h) around every call that takes one of these handles, and around
//   FPDF_CloseDocument. Bitmaps and recordings belong to no document: rasterising a recording
//   needs no lock, and several threads may rasterise one recording at once.
// - FPDF_InitLibrary and FPDF_DestroyLibrary are called under the library lock, with no document
//   open; FPDF_LoadMemDocument needs the library started and no lock.
// - Handles are opaque and nest: document > page > text page / search. A page, text page or
//   search handle must be closed before its parent. Link and action handles are borrowed from
//   their page and die with it. A recording outlives its page and its document.
// - Nothing here throws or prints: engine failures become the neutral result of the call.
// - Page space is PDF user space in points: unrotated, y upwards, scaled by the page's
//   /UserUnit, so one unit is one point of the displayed page at every call that takes or
//   returns page-space coordinates.
#ifndef FPDFENGINE_H
#define FPDFENGINE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fpdf_document_t *FPDF_DOCUMENT;
typedef struct fpdf_page_t *FPDF_PAGE;
typedef struct fpdf_bitmap_t *FPDF_BITMAP;
typedef struct fpdf_recording_t *FPDF_RECORDING;
typedef struct fpdf_textpage_t *FPDF_TEXTPAGE;
typedef struct fpdf_schhandle_t *FPDF_SCHHANDLE;
typedef struct fpdf_link_t *FPDF_LINK;
typedef struct fpdf_action_t *FPDF_ACTION;
typedef struct fpdf_dest_t *FPDF_DEST;
typedef struct fpdf_bookmark_t *FPDF_BOOKMARK;
typedef struct fpdf_abort_t *FPDF_ABORT;

typedef int FPDF_BOOL;
typedef unsigned long FPDF_DWORD;
typedef const char *FPDF_BYTESTRING;
// NUL-terminated UTF-16 in host byte order.
typedef const unsigned short *FPDF_WIDESTRING;

typedef struct FS_MATRIX_
{
    float a, b, c, d, e, f;
} FS_MATRIX;

typedef struct FS_RECTF_
{
    float left, top, right, bottom;
} FS_RECTF;

typedef struct FS_SIZEF_
{
    float width, height;
} FS_SIZEF;

// Error numbers of FPDF_GetLastError.
#define FPDF_ERR_SUCCESS 0
#define FPDF_ERR_UNKNOWN 1
#define FPDF_ERR_FILE 2
#define FPDF_ERR_FORMAT 3
#define FPDF_ERR_PASSWORD 4
#define FPDF_ERR_SECURITY 5
#define FPDF_ERR_PAGE 6

// Render flags.
#define FPDF_ANNOT 0x01
// Strokes thinner than one device pixel are drawn one device pixel wide, so hairlines and rules
// stay visible at any zoom; without it every stroke covers exactly its width.
#define FPDF_THIN_LINES 0x02

// Bitmap formats: only 32-bit BGRA, straight (non-premultiplied) alpha, which is the byte
// layout of QImage::Format_ARGB32 on little-endian hosts.
#define FPDFBitmap_BGRA 4

// Search flags.
#define FPDF_MATCHCASE 0x00000001
#define FPDF_MATCHWHOLEWORD 0x00000002
#define FPDF_CONSECUTIVE 0x00000004

// Action types.
#define PDFACTION_UNSUPPORTED 0
#define PDFACTION_GOTO 1
#define PDFACTION_REMOTEGOTO 2
#define PDFACTION_URI 3
#define PDFACTION_LAUNCH 4
#define PDFACTION_EMBEDDEDGOTO 5

// Why a run was abandoned (FPDF_GetAbortReason).
#define FPDF_ABORT_NONE 0
#define FPDF_ABORT_REQUESTED 1 // FPDF_Abort: the result is no longer wanted
#define FPDF_ABORT_TIMEOUT 2   // the time set by FPDF_SetAbortTimeout ran out
#define FPDF_ABORT_MEMORY 3    // a run wanted more than FPDF_SetAbortMemoryLimit allows

// Creates the engine context. Call once before any other function; calling it again while the
// library is initialised does nothing.
void FPDF_InitLibrary(void);

// Drops the engine context. Every document must be closed before.
void FPDF_DestroyLibrary(void);

// Opens the PDF held in data_buf without copying it: the caller keeps the bytes alive and
// unchanged until FPDF_CloseDocument. password (NUL-terminated, may be NULL) is tried as user
// and as owner password. Returns NULL on failure and sets the error FPDF_GetLastError reports.
FPDF_DOCUMENT FPDF_LoadMemDocument(const void *data_buf, int size, FPDF_BYTESTRING password);

// A document read in place from wherever the caller keeps it (a file, say), block by block as
// the engine needs them. m_GetBlock copies size bytes from position into buffer and returns
// nonzero, or returns 0 when they cannot be read (the engine call then fails cleanly).
typedef struct FPDF_FILEACCESS_
{
    unsigned long m_FileLen;
    int (*m_GetBlock)(void *param, unsigned long position, unsigned char *buffer,
                      unsigned long size);
    void *m_Param;
} FPDF_FILEACCESS;

// Opens the document that file_access reads, as FPDF_LoadMemDocument does. The reader is copied;
// what its m_Param points at must stay valid until FPDF_CloseDocument, and m_GetBlock is called
// only by engine calls on this document. Documents up to INT_MAX bytes.
FPDF_DOCUMENT FPDF_LoadCustomDocument(FPDF_FILEACCESS *file_access, FPDF_BYTESTRING password);

// The error of the calling thread's last failed load (FPDF_ERR_*), FPDF_ERR_SUCCESS after a
// successful one.
FPDF_DWORD FPDF_GetLastError(void);

// Releases a document and everything it caches. NULL is ignored.
void FPDF_CloseDocument(FPDF_DOCUMENT document);

// Number of pages the page tree leads to (each page object counted once, whatever /Count
// says), 0 for NULL or a document without a readable page tree. The first call maps the tree
// in one walk, which later lookups by index use.
int FPDF_GetPageCount(FPDF_DOCUMENT document);

// Displayed size in points (crop box within the media box, /Rotate applied) of a page, read from
// the page tree without loading the page. Returns false and leaves size untouched on failure.
FPDF_BOOL FPDF_GetPageSizeByIndexF(FPDF_DOCUMENT document, int page_index, FS_SIZEF *size);

// The page's /Rotate in quarter turns clockwise (0 to 3) as FPDFPage_GetRotation gives it, read
// from the page tree without loading the page; -1 on failure.
int FPDF_GetPageRotationByIndex(FPDF_DOCUMENT document, int page_index);

// Loads a page; NULL when the index is out of range or the page cannot be parsed.
FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);

// Releases a page. NULL is ignored.
void FPDF_ClosePage(FPDF_PAGE page);

// The crop box clipped to the media box, in page space (top > bottom).
FPDF_BOOL FPDF_GetPageBoundingBox(FPDF_PAGE page, FS_RECTF *rect);

// The page's /Rotate in quarter turns clockwise: 0, 1, 2 or 3; -1 for NULL.
int FPDFPage_GetRotation(FPDF_PAGE page);

// Wraps first_scan (stride bytes per line) as a bitmap without copying; with first_scan NULL the
// bitmap owns a zeroed buffer of its own. Only FPDFBitmap_BGRA is supported. NULL on failure.
FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void *first_scan, int stride);

// Releases the bitmap; a wrapped buffer stays with its owner.
void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);

// Fills the rectangle (clipped to the bitmap) with color, 0xAARRGGBB in straight alpha. A bitmap
// filled whole with an opaque colour is then drawn on without converting its pixels to and from
// premultiplied alpha; so the caller writes no pixel of its own between the fill and the draws.
void FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                         FPDF_DWORD color);

// Draws the page over the bitmap's pixels. The page is laid out as displayed (rotation applied,
// origin top-left, y down, in points), then transformed by matrix; nothing is drawn outside
// clipping (bitmap pixels). flags FPDF_ANNOT adds annotations and form widgets, FPDF_THIN_LINES
// widens hairlines. A page whose recording the document holds is replayed from it; any other is
// drawn straight, unrecorded. A run abandoned through abort leaves the bitmap partly drawn.
void FPDF_RenderPageBitmapWithMatrix(FPDF_BITMAP bitmap, FPDF_PAGE page, const FS_MATRIX *matrix,
                                     const FS_RECTF *clipping, int flags, FPDF_ABORT abort);

// The page's drawing, recorded once (the document keeps the recordings of its latest pages) and
// then drawn any number of times by FPDF_RenderRecordingBitmapWithMatrix, without the document.
// flags as for FPDF_RenderPageBitmapWithMatrix; FPDF_THIN_LINES is the drawing's, not the
// recording's, and is passed to FPDF_RenderRecordingBitmapWithMatrix. The caller owns the result
// and closes it with FPDF_CloseRecording, from any thread; NULL when the page cannot be recorded
// or abort was raised (nothing of an abandoned recording is kept).
FPDF_RECORDING FPDF_RecordPage(FPDF_PAGE page, int flags, FPDF_ABORT abort);
void FPDF_CloseRecording(FPDF_RECORDING recording);

// FPDF_RenderPageBitmapWithMatrix for a recorded page; of flags only FPDF_THIN_LINES counts (the
// annotations are those recorded). Takes no lock and touches no document: threads may draw one
// recording at once, into one bitmap too when their clips do not overlap. A run abandoned
// through abort leaves the bitmap partly drawn.
void FPDF_RenderRecordingBitmapWithMatrix(FPDF_BITMAP bitmap, FPDF_RECORDING recording,
                                          const FS_MATRIX *matrix, const FS_RECTF *clipping,
                                          int flags, FPDF_ABORT abort);

// Abort flags. The calls that run a page's contents (drawing, recording, replaying a recording,
// text extraction) take one, or NULL to run to the end. The engine checks it as it goes; a run
// that finds it raised stops within a few operations, draws or extracts no more and fails as
// its call documents. A flag may be shared by several runs on several threads at once. Needs no
// lock and no started library.
//
// A new flag, not raised; NULL when out of memory.
FPDF_ABORT FPDF_CreateAbort(void);
// Releases the flag; no run may still use it. NULL is ignored.
void FPDF_DestroyAbort(FPDF_ABORT abort);
// Raises the flag, from any thread. The first reason given stays.
void FPDF_Abort(FPDF_ABORT abort);
// Raises the flag with FPDF_ABORT_TIMEOUT once milliseconds have passed from now; 0 or less
// cancels a timeout set before. The engine's own timer thread raises it, so a run that never
// returns to its caller is stopped too.
void FPDF_SetAbortTimeout(FPDF_ABORT abort, int milliseconds);
// Raises the flag with FPDF_ABORT_MEMORY when a run taking it wants to hold more than bytes of
// engine memory at once (counted per thread: each band of a banded draw has the limit); the
// allocation that would pass the limit fails. 0 sets no limit.
void FPDF_SetAbortMemoryLimit(FPDF_ABORT abort, unsigned long bytes);
// FPDF_ABORT_NONE while the flag is down, else why it was raised.
int FPDF_GetAbortReason(FPDF_ABORT abort);

// The text layer of a page: one character per UTF-16 unit in reading order, with generated
// spaces between words set apart without one and generated "\r\n" between lines. NULL on
// failure or when abort was raised. Must be closed before its page.
FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page, FPDF_ABORT abort);
void FPDFText_ClosePage(FPDF_TEXTPAGE text_page);

// Number of characters, -1 for NULL.
int FPDFText_CountChars(FPDF_TEXTPAGE text_page);

// Bytes of memory the text page holds, for callers that bound a cache of them; 0 for NULL.
unsigned long FPDFText_GetByteSize(FPDF_TEXTPAGE text_page);

// The character whose box holds the page-space point, else the nearest one whose box lies within
// the tolerances, else -1. Generated line breaks are never found.
int FPDFText_GetCharIndexAtPos(FPDF_TEXTPAGE text_page, double x, double y, double xTolerance,
                               double yTolerance);

// Copies count characters from start_index into result and terminates it; result needs room for
// count + 1 units. Returns the units written including the terminator, 0 when nothing is valid.
int FPDFText_GetText(FPDF_TEXTPAGE text_page, int start_index, int count, unsigned short *result);

// The box of one character in page space. False for a generated line break or a bad index.
FPDF_BOOL FPDFText_GetCharBox(FPDF_TEXTPAGE text_page, int index, double *left, double *right,
                              double *bottom, double *top);

// Computes one rectangle per run of boxed characters of one line within the range (count -1
// means to the end) and returns their number; FPDFText_GetRect reads them.
int FPDFText_CountRects(FPDF_TEXTPAGE text_page, int start_index, int count);
FPDF_BOOL FPDFText_GetRect(FPDF_TEXTPAGE text_page, int rect_index, double *left, double *top,
                           double *right, double *bottom);

// The characters whose box centre lies inside the rectangle, in text order. Writes at most
// buflen - 1 units and a terminator; returns the units written without the terminator, or the
// units needed when buffer is NULL.
int FPDFText_GetBoundedText(FPDF_TEXTPAGE text_page, double left, double top, double right,
                            double bottom, unsigned short *buffer, int buflen);

// Starts a search. Without FPDF_MATCHCASE case is ignored by Unicode case folding; without
// FPDF_MATCHWHOLEWORD matches may lie inside words. A run of white space in findwhat matches any
// run of white space (line breaks included). NULL for an empty query.
FPDF_SCHHANDLE FPDFText_FindStart(FPDF_TEXTPAGE text_page, FPDF_WIDESTRING findwhat,
                                  unsigned long flags, int start_index);
FPDF_BOOL FPDFText_FindNext(FPDF_SCHHANDLE handle);
FPDF_BOOL FPDFText_FindPrev(FPDF_SCHHANDLE handle);
// First character index and character count of the current match.
int FPDFText_GetSchResultIndex(FPDF_SCHHANDLE handle);
int FPDFText_GetSchCount(FPDF_SCHHANDLE handle);
void FPDFText_FindClose(FPDF_SCHHANDLE handle);

// The link annotation under a page-space point, NULL when there is none.
FPDF_LINK FPDFLink_GetLinkAtPoint(FPDF_PAGE page, double x, double y);

// Walks the page's link annotations in drawing order: the first one from *start_pos on goes to
// *link_annot and *start_pos moves past it. False when none is left. Start with *start_pos 0.
FPDF_BOOL FPDFLink_Enumerate(FPDF_PAGE page, int *start_pos, FPDF_LINK *link_annot);

// The link's rectangle on page, in page space (as FPDFLink_GetLinkAtPoint takes points). False
// and rect untouched when it has none.
FPDF_BOOL FPDFLink_GetRectOnPage(FPDF_PAGE page, FPDF_LINK link_annot, FS_RECTF *rect);

// The link's action, NULL when it has none (a plain destination, for instance).
FPDF_ACTION FPDFLink_GetAction(FPDF_LINK link);

// PDFACTION_* from the action's own type.
unsigned long FPDFAction_GetType(FPDF_ACTION action);

// Copies a URI action's target with its terminating NUL into buffer when buflen is large enough
// and returns that length; writes nothing when the buffer is too small. 0 for other actions.
unsigned long FPDFAction_GetURIPath(FPDF_DOCUMENT document, FPDF_ACTION action, void *buffer,
                                    unsigned long buflen);

// The destination a link goes to inside the document: its /Dest, or the destination of its GoTo
// action; named destinations are looked up. NULL when the link goes nowhere in the document.
// Destination handles are borrowed from the document and die with it.
FPDF_DEST FPDFLink_GetDest(FPDF_DOCUMENT document, FPDF_LINK link);

// The destination of a GoTo action, named destinations looked up; NULL for other actions.
FPDF_DEST FPDFAction_GetDest(FPDF_DOCUMENT document, FPDF_ACTION action);

// The page box of FPDF_GetPageBoundingBox, read from the page tree without loading the page, so
// destinations on many pages can be placed cheaply. False and rect untouched on failure.
FPDF_BOOL FPDF_GetPageBoundingBoxByIndex(FPDF_DOCUMENT document, int page_index, FS_RECTF *rect);

// The page index a destination points at, -1 when it names no page of the document.
int FPDFDest_GetDestPageIndex(FPDF_DOCUMENT document, FPDF_DEST dest);

// The position a destination gives on its page, in page space: hasXVal and hasYVal tell which
// of x and y it fixes (a /Fit destination fixes none, /FitH only y), hasZoomVal whether an /XYZ
// destination gives a zoom. False for NULL or a destination without a view.
FPDF_BOOL FPDFDest_GetLocationInPage(FPDF_DEST dest, FPDF_BOOL *hasXVal, FPDF_BOOL *hasYVal,
                                     FPDF_BOOL *hasZoomVal, float *x, float *y, float *zoom);

// Outline entries. With bookmark NULL, the first top-level entry; else the entry's first child.
// NULL when there is none. Bookmark handles are borrowed from the document and die with it; the
// same entry always yields the same handle, so a caller can recognise a loop in a damaged
// outline.
FPDF_BOOKMARK FPDFBookmark_GetFirstChild(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);

// The entry after bookmark on the same level, NULL after the last.
FPDF_BOOKMARK FPDFBookmark_GetNextSibling(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);

// Copies the entry's title as UTF-16LE with a terminating NUL into buffer when buflen (in bytes)
// is large enough and returns the bytes needed; writes nothing when the buffer is too small.
unsigned long FPDFBookmark_GetTitle(FPDF_BOOKMARK bookmark, void *buffer, unsigned long buflen);

// The entry's /Dest, or the destination of its GoTo action, named destinations looked up; NULL
// when it goes nowhere in the document.
FPDF_DEST FPDFBookmark_GetDest(FPDF_DOCUMENT document, FPDF_BOOKMARK bookmark);

// The entry's action, NULL when it has none.
FPDF_ACTION FPDFBookmark_GetAction(FPDF_BOOKMARK bookmark);

// The page's label from the document's /PageLabels: the prefix of the range that holds the
// page, then the page's number in the range's style (decimal, roman or letters), cut at 128
// UTF-16 units. Copies it as UTF-16LE with a terminating NUL into buffer when buflen (in bytes)
// is large enough and returns the bytes needed; writes nothing when the buffer is too small.
// 0 when no range holds the page, for a page outside the document and on failure. The ranges are
// read on the first call, so later calls cost a lookup. The caller holds the document lock.
unsigned long FPDF_GetPageLabel(FPDF_DOCUMENT document, int page_index, void *buffer,
                                unsigned long buflen);

#ifdef __cplusplus
}
#endif

#endif // FPDFENGINE_H
