// SPDX-License-Identifier: AGPL-3.0-or-later
// Library, document and page calls of the engine layer.
#include "fpdfengine_p.h"

#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

// Off by default: the engine's own warnings about damaged files are noise for a host.
Q_LOGGING_CATEGORY(lcEngine, "pdfview.engine", QtWarningMsg)

namespace {

// Bytes of decoded fonts, images and other resources MuPDF may keep between renders, shared by
// all documents; repeated renders of a page reuse them instead of decoding again.
constexpr size_t kResourceStoreBytes = 256u << 20;

// The library's context, the template of every thread's own; guarded by g_contextMutex. It
// runs no engine work itself.
fz_context *g_context = nullptr;
std::mutex g_contextMutex;
// Counts library starts, so that a thread finds its context made for an earlier one stale.
std::atomic<unsigned> g_generation{0};
// Per thread: loads run on whichever thread opens a document.
thread_local FPDF_DWORD t_lastError = FPDF_ERR_SUCCESS;

// A lock for holds of a few instructions taken very often: MuPDF takes its allocator lock around
// every allocation and every reference count change, and its glyph cache lock around every
// glyph drawn, so a mutex's call and bookkeeping there cost a tenth of a page's drawing. It
// spins briefly, then yields, so a holder that lost its core is not spun against.
class SpinLock
{
public:
    void lock()
    {
        constexpr int kSpinsBeforeYield = 64;
        int spins = 0;
        while (m_locked.exchange(true, std::memory_order_acquire)) {
            while (m_locked.load(std::memory_order_relaxed)) {
                if (++spins > kSpinsBeforeYield)
                    std::this_thread::yield();
            }
        }
    }
    void unlock() { m_locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_locked{false};
};

// MuPDF's own locks around what contexts share (allocator and resource store, font engine, glyph
// cache). They live for the whole process, since contexts may be dropped late at thread exit.
// The font engine's lock is held for whole glyph renderings, so waiters sleep on it.
SpinLock g_allocLock;
std::mutex g_fontEngineLock;
SpinLock g_glyphCacheLock;
static_assert(FZ_LOCK_MAX == 3, "every lock MuPDF asks for has a lock of its own here");

void lockEngine(void *, int lock)
{
    switch (lock) {
    case FZ_LOCK_ALLOC:
        g_allocLock.lock();
        break;
    case FZ_LOCK_FREETYPE:
        g_fontEngineLock.lock();
        break;
    default:
        g_glyphCacheLock.lock();
        break;
    }
}

void unlockEngine(void *, int lock)
{
    switch (lock) {
    case FZ_LOCK_ALLOC:
        g_allocLock.unlock();
        break;
    case FZ_LOCK_FREETYPE:
        g_fontEngineLock.unlock();
        break;
    default:
        g_glyphCacheLock.unlock();
        break;
    }
}

// The calling thread's context; dropped when the thread ends or finds it stale.
struct ThreadContext
{
    fz_context *ctx = nullptr;
    unsigned generation = 0;

    ~ThreadContext() { reset(); }
    void reset()
    {
        fz_drop_context(ctx);
        ctx = nullptr;
    }
};

thread_local ThreadContext t_context;

// The smallest page object ("<</Type/Page>>") is longer than this: a document cannot hold more
// pages than its bytes divided by it, whatever its page tree declares.
constexpr int kMinPageObjectBytes = 14;
// Bytes a document read through FPDF_LoadCustomDocument asks its reader for at a time: objects
// are small and scattered, image streams long and read in order.
constexpr unsigned long kFileReadBlock = 16u << 10;

// Page trees deeper than this are damaged or hostile; real ones are a few levels deep.
constexpr int kMaxPageTreeDepth = 64;

// Appends the object number of every page leaf under a page tree node, in page order, until
// numbers holds limit entries. Each object of the tree is visited once, whatever refers to it
// again: a cycle ends there, and kids shared to declare more pages than the file holds count
// once, so the walk and the map are bounded by the objects really present. visited has an entry
// per object number of the document.
void mapPageObjects(fz_context *ctx, pdf_obj *node, int depth, size_t limit,
                    std::vector<char> *visited, std::vector<int> *numbers)
{
    if (numbers->size() >= limit || depth > kMaxPageTreeDepth || !pdf_is_dict(ctx, node))
        return;
    const int number = pdf_to_num(ctx, node);
    if (number > 0) {
        if (size_t(number) >= visited->size() || (*visited)[size_t(number)])
            return;
        (*visited)[size_t(number)] = 1;
    }
    pdf_obj *kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    if (pdf_is_array(ctx, kids)) {
        const int n = pdf_array_len(ctx, kids);
        for (int i = 0; i < n && numbers->size() < limit; ++i)
            mapPageObjects(ctx, pdf_array_get(ctx, kids, i), depth + 1, limit, visited, numbers);
    } else {
        numbers->push_back(number);
    }
}

// Maps the document's page tree in one walk, at most limit pages. Throws on failure.
std::vector<int> mapPageTree(fz_context *ctx, pdf_document *doc, size_t limit)
{
    std::vector<char> visited(size_t(std::max(0, pdf_xref_len(ctx, doc))));
    std::vector<int> numbers;
    pdf_obj *root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    mapPageObjects(ctx, root, 0, limit, &visited, &numbers);
    return numbers;
}

// The page count, checked against the bytes: a declared count the file cannot hold is replaced
// by the pages really present, mapped in one walk into map, so no caller allocates for pages
// that do not exist. declaredIsJustified tells whether the declared count stood (and the map is
// still to be made).
int justifiedPageCount(fz_context *ctx, pdf_document *doc, int size, bool *declaredIsJustified,
                       std::vector<int> *map)
{
    const int declared = pdf_count_pages(ctx, doc);
    *declaredIsJustified = declared > 0 && declared <= size / kMinPageObjectBytes;
    if (declared <= 0)
        return 0;
    if (*declaredIsJustified)
        return declared;
    *map = mapPageTree(ctx, doc, size_t(declared));
    return int(map->size());
}

void engineError(void *, const char *message)
{
    qCDebug(lcEngine, "error: %s", message);
}

void engineWarning(void *, const char *message)
{
    qCDebug(lcEngine, "warning: %s", message);
}

} // namespace

namespace fpdf {

fz_context *context()
{
    const unsigned generation = g_generation.load(std::memory_order_acquire);
    if (t_context.ctx && t_context.generation == generation)
        return t_context.ctx;
    t_context.reset();
    std::lock_guard<std::mutex> lock(g_contextMutex);
    if (!g_context)
        return nullptr;
    t_context.ctx = fz_clone_context(g_context);
    t_context.generation = g_generation.load(std::memory_order_relaxed);
    return t_context.ctx;
}

void logCaught(fz_context *ctx, const char *where)
{
    qCDebug(lcEngine, "%s: %s", where, fz_caught_message(ctx));
}

fz_display_list *recordedContents(fpdf_page_t *page)
{
    for (const CachedRecording &entry : page->document->recordings) {
        if (entry.page == page->index)
            return entry.contents;
    }
    return nullptr;
}

void runPage(fz_context *ctx, fpdf_page_t *page, fz_device *device, fz_matrix ctm,
             bool withAnnotations, fz_cookie *cookie)
{
    fz_page *fzPage = reinterpret_cast<fz_page *>(page->page);
    if (withAnnotations)
        fz_run_page(ctx, fzPage, device, ctm, cookie);
    else
        fz_run_page_contents(ctx, fzPage, device, ctm, cookie);
}

void dropRecordings(fz_context *ctx, fpdf_document_t *document)
{
    for (const CachedRecording &cached : document->recordings) {
        fz_drop_display_list(ctx, cached.contents);
        fz_drop_display_list(ctx, cached.annotations);
    }
    document->recordings.clear();
}

const std::vector<int> &pageObjectNumbers(fz_context *ctx, fpdf_document_t *document)
{
    // Page size lookups by index become constant time; without the map a flat tree of thousands
    // of pages costs a scan per lookup. The map is sized by the declared count, so only a count
    // the bytes can justify gets one. MuPDF's own map (pdf_load_page_tree) is not used: while it
    // is loaded, every page lookup, pdf_load_page's included, leaks a reference to the page
    // object, so no page dictionary of the document was ever freed.
    if (document->pageMapPending) {
        document->pageMapPending = false;
        fz_try(ctx)
        {
            document->pageObjectNumbers =
                mapPageTree(ctx, document->doc, static_cast<size_t>(document->pageCount));
        }
        fz_catch(ctx)
        {
            logCaught(ctx, "page map");
            document->pageObjectNumbers.clear();
        }
    }
    return document->pageObjectNumbers;
}

pdf_obj *pageObjectByIndex(fz_context *ctx, fpdf_document_t *document, int page_index)
{
    const std::vector<int> &map = pageObjectNumbers(ctx, document);
    const size_t index = static_cast<size_t>(page_index);
    return index < map.size() && map[index] > 0
               ? pdf_load_object(ctx, document->doc, map[index])
               : pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, document->doc, page_index));
}

void pageTransformByIndex(fz_context *ctx, fpdf_document_t *document, int page_index, fz_rect *box,
                          fz_matrix *ctm)
{
    pdf_obj *pageObject = pageObjectByIndex(ctx, document, page_index);
    fz_try(ctx)
    {
        pdf_page_obj_transform(ctx, pageObject, box, ctm);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, pageObject);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
}

int normalizedRotation(int degrees)
{
    int r = degrees % 360;
    if (r < 0)
        r += 360;
    r = 90 * ((r + 45) / 90);
    return r >= 360 ? 0 : r;
}

} // namespace fpdf

using fpdf::logCaught;

void FPDF_InitLibrary(void)
{
    std::lock_guard<std::mutex> lock(g_contextMutex);
    if (g_context)
        return;
    static const fz_locks_context locks = {nullptr, lockEngine, unlockEngine};
    g_context = fz_new_context(fpdf::allocator(), &locks, kResourceStoreBytes);
    if (!g_context)
        return;
    // Clones inherit the callbacks.
    fz_set_error_callback(g_context, engineError, nullptr);
    fz_set_warning_callback(g_context, engineWarning, nullptr);
    g_generation.fetch_add(1, std::memory_order_release);
}

void FPDF_DestroyLibrary(void)
{
    {
        std::lock_guard<std::mutex> lock(g_contextMutex);
        if (!g_context)
            return;
        fz_drop_context(g_context);
        g_context = nullptr;
        g_generation.fetch_add(1, std::memory_order_release);
    }
    // The shared resources go with the last context; other threads' contexts go when their
    // threads end or next reach for one.
    t_context.reset();
}

FPDF_DWORD FPDF_GetLastError(void)
{
    return t_lastError;
}

namespace {

// Opens a document over the stream open(ctx) makes, which reads size bytes; sets t_lastError.
template <typename Open>
FPDF_DOCUMENT loadDocument(fz_context *ctx, Open open, int size, FPDF_BYTESTRING password)
{
    fz_var(ctx);

    fz_stream *stream = nullptr;
    pdf_document *doc = nullptr;
    FPDF_DWORD error = FPDF_ERR_SUCCESS;
    int pageCount = 0;
    bool countIsDeclared = false;
    std::vector<int> pageMap;
    fz_var(countIsDeclared);
    fz_var(stream);
    fz_var(doc);
    fz_var(error);
    fz_var(pageCount);
    fz_try(ctx)
    {
        stream = open(ctx);
        doc = pdf_open_document_with_stream(ctx, stream);
        // An empty user password is tried by the open itself; here the caller's password is
        // tried as user and as owner password.
        if (pdf_needs_password(ctx, doc) &&
            !pdf_authenticate_password(ctx, doc, password ? password : "")) {
            error = FPDF_ERR_PASSWORD;
        } else {
            // A file whose page tree cannot be read at all is not a usable document.
            pageCount = justifiedPageCount(ctx, doc, size, &countIsDeclared, &pageMap);
        }
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDF_LoadMemDocument");
        const char *message = fz_caught_message(ctx);
        error = (std::strstr(message, "encrypt") || std::strstr(message, "security"))
                    ? FPDF_ERR_SECURITY
                    : FPDF_ERR_FORMAT;
    }

    if (error != FPDF_ERR_SUCCESS) {
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
        t_lastError = error;
        return nullptr;
    }

    auto *document = new fpdf_document_t;
    fz_var(document);
    document->doc = doc;
    document->stream = stream;
    document->pageCount = pageCount;
    document->pageMapPending = countIsDeclared;
    document->pageObjectNumbers = std::move(pageMap);
    t_lastError = FPDF_ERR_SUCCESS;
    return document;
}

// The state of a stream over an FPDF_FILEACCESS: the reader and the block read last.
struct FileAccessState
{
    FPDF_FILEACCESS access;
    unsigned char buffer[kFileReadBlock];
};

// Reads a whole block whatever the caller asks for (often a single byte).
int nextFileBlock(fz_context *ctx, fz_stream *stream, size_t)
{
    auto *state = static_cast<FileAccessState *>(stream->state);
    const unsigned long length = state->access.m_FileLen;
    const auto position = static_cast<unsigned long>(stream->pos);
    if (position >= length)
        return EOF;
    const unsigned long n = std::min<unsigned long>(sizeof(state->buffer), length - position);
    if (!state->access.m_GetBlock(state->access.m_Param, position, state->buffer, n))
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read the document's bytes at %lu", position);
    stream->rp = state->buffer;
    stream->wp = state->buffer + n;
    stream->pos += static_cast<int64_t>(n);
    return *stream->rp++;
}

void seekFileBlock(fz_context *, fz_stream *stream, int64_t offset, int whence)
{
    auto *state = static_cast<FileAccessState *>(stream->state);
    const auto length = static_cast<int64_t>(state->access.m_FileLen);
    int64_t position = offset;
    if (whence == SEEK_CUR)
        position += stream->pos - (stream->wp - stream->rp);
    else if (whence == SEEK_END)
        position += length;
    position = std::max<int64_t>(0, std::min(position, length));
    // Objects are read by jumping around the file: a jump within the block read last costs
    // nothing. stream->pos is the file offset of wp.
    const int64_t bufferStart = stream->pos - (stream->wp - state->buffer);
    if (position >= bufferStart && position <= stream->pos) {
        stream->rp = stream->wp - (stream->pos - position);
        return;
    }
    stream->pos = position;
    stream->rp = stream->wp = state->buffer;
}

void dropFileBlock(fz_context *ctx, void *state)
{
    fz_free(ctx, state);
}

// Settles what the page's drawing depends on and MuPDF leaves as the file has it: optional
// content memberships and stale field appearances. Once per page and document: what it changes
// stays in the document. A failure leaves the page as the file has it.
void prepare(fz_context *ctx, fpdf_document_t *document, pdf_page *page, int index)
{
    std::vector<bool> &prepared = document->pagesPrepared;
    if (index < int(prepared.size()) && prepared[size_t(index)])
        return;
    if (index >= int(prepared.size()))
        prepared.resize(size_t(index) + 1);
    prepared[size_t(index)] = true;
    fz_try(ctx)
    {
        fpdf::settleMemberships(ctx, page);
        fpdf::regenerateFieldAppearances(ctx, page);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDF_LoadPage preparing the page");
    }
}

} // namespace

FPDF_DOCUMENT FPDF_LoadMemDocument(const void *data_buf, int size, FPDF_BYTESTRING password)
{
    fz_context *ctx = fpdf::context();
    if (!ctx) {
        t_lastError = FPDF_ERR_UNKNOWN;
        return nullptr;
    }
    if (!data_buf || size <= 0) {
        t_lastError = FPDF_ERR_FORMAT;
        return nullptr;
    }
    return loadDocument(
        ctx,
        [&](fz_context *c) {
            return fz_open_memory(c, static_cast<const unsigned char *>(data_buf), size);
        },
        size, password);
}

FPDF_DOCUMENT FPDF_LoadCustomDocument(FPDF_FILEACCESS *file_access, FPDF_BYTESTRING password)
{
    fz_context *ctx = fpdf::context();
    if (!ctx) {
        t_lastError = FPDF_ERR_UNKNOWN;
        return nullptr;
    }
    if (!file_access || !file_access->m_GetBlock || file_access->m_FileLen == 0 ||
        file_access->m_FileLen > static_cast<unsigned long>(INT_MAX)) {
        t_lastError = FPDF_ERR_FORMAT;
        return nullptr;
    }
    const FPDF_FILEACCESS access = *file_access;
    return loadDocument(
        ctx,
        [&](fz_context *c) {
            auto *state = static_cast<FileAccessState *>(fz_malloc(c, sizeof(FileAccessState)));
            state->access = access;
            fz_stream *stream = fz_new_stream(c, state, nextFileBlock, dropFileBlock);
            stream->seek = seekFileBlock;
            return stream;
        },
        static_cast<int>(access.m_FileLen), password);
}

void FPDF_CloseDocument(FPDF_DOCUMENT document)
{
    fz_context *ctx = fpdf::context();
    if (!document)
        return;
    if (ctx) {
        fpdf::dropRecordings(ctx, document);
        pdf_drop_document(ctx, document->doc);
        fz_drop_stream(ctx, document->stream);
    }
    delete document;
}

int FPDF_GetPageCount(FPDF_DOCUMENT document)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !document)
        return 0;
    // A declared count the bytes could hold may still exceed the pages the tree leads to (a
    // cycle, a wrong /Count): the map, made on this first call, tells.
    const std::vector<int> &map = fpdf::pageObjectNumbers(ctx, document);
    if (!map.empty() && map.size() < size_t(document->pageCount))
        document->pageCount = int(map.size());
    return document->pageCount;
}

FPDF_BOOL FPDF_GetPageSizeByIndexF(FPDF_DOCUMENT document, int page_index, FS_SIZEF *size)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !document || !size || page_index < 0)
        return false;
    FPDF_BOOL ok = false;
    fz_var(ok);
    fz_try(ctx)
    {
        // The same transform the renderer uses, without parsing contents or annotations.
        fz_rect box;
        fz_matrix ctm;
        fpdf::pageTransformByIndex(ctx, document, page_index, &box, &ctm);
        const fz_rect displayed = fz_transform_rect(box, ctm);
        size->width = displayed.x1 - displayed.x0;
        size->height = displayed.y1 - displayed.y0;
        ok = true;
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDF_GetPageSizeByIndexF");
    }
    return ok;
}

int FPDF_GetPageRotationByIndex(FPDF_DOCUMENT document, int page_index)
{
    fz_context *ctx = fpdf::context();
    if (!ctx || !document || page_index < 0 || page_index >= document->pageCount)
        return -1;
    int rotation = -1;
    fz_var(rotation);
    fz_try(ctx)
    {
        pdf_obj *pageObject = fpdf::pageObjectByIndex(ctx, document, page_index);
        const int degrees =
            pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pageObject, PDF_NAME(Rotate)));
        pdf_drop_obj(ctx, pageObject);
        rotation = fpdf::normalizedRotation(degrees) / 90;
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDF_GetPageRotationByIndex");
    }
    return rotation;
}

FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index)
{
    fz_context *ctx = fpdf::context();
    // Past the pages the tree leads to, MuPDF may still find one through a /Count.
    if (!ctx || !document || page_index < 0 || page_index >= FPDF_GetPageCount(document))
        return nullptr;
    pdf_page *page = nullptr;
    fz_rect box = fz_empty_rect;
    fz_matrix ctm = fz_identity;
    int rotate = 0;
    fz_var(page);
    fz_var(box);
    fz_var(ctm);
    fz_var(rotate);
    fz_try(ctx)
    {
        page = pdf_load_page(ctx, document->doc, page_index);
        pdf_page_transform(ctx, page, &box, &ctm);
        rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Rotate)));
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "FPDF_LoadPage");
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(page));
        return nullptr;
    }
    prepare(ctx, document, page, page_index);
    // The page transform scales user space by /UserUnit; page space takes that scale, so text,
    // links and hit tests come out in the points the page is displayed and rendered in.
    float unit = fz_matrix_expansion(ctm);
    if (!(unit > 0) || !std::isfinite(unit))
        unit = 1;
    auto *result = new fpdf_page_t;
    result->document = document;
    result->page = page;
    result->index = page_index;
    result->box = fz_transform_rect(box, fz_scale(unit, unit));
    result->ctm = fz_concat(fz_scale(1 / unit, 1 / unit), ctm);
    result->userUnit = unit;
    result->rotation = fpdf::normalizedRotation(rotate) / 90;
    return result;
}

void FPDF_ClosePage(FPDF_PAGE page)
{
    fz_context *ctx = fpdf::context();
    if (!page)
        return;
    if (ctx)
        fz_drop_page(ctx, reinterpret_cast<fz_page *>(page->page));
    delete page;
}

FPDF_BOOL FPDF_GetPageBoundingBox(FPDF_PAGE page, FS_RECTF *rect)
{
    if (!page || !rect)
        return false;
    rect->left = page->box.x0;
    rect->bottom = page->box.y0;
    rect->right = page->box.x1;
    rect->top = page->box.y1;
    return true;
}

int FPDFPage_GetRotation(FPDF_PAGE page)
{
    return page ? page->rotation : -1;
}
