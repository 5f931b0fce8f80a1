// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageoperations.h"

#include "abortflag.h"
#include "bandedrenderer.h"
#include "enginehandle.h"
#include "enginelock.h"
#include "imagebufferpool.h"
#include "logcategories.h"
#include "pdfdocument.h"
#include "pdffilesource.h"
#include "textpagecache.h"

#include <QAtomicInt>
#include <QDebug>

#include <algorithm>
#include <cmath>
#include <vector>

static_assert(int(PageOperations::LoadError::Unknown) == FPDF_ERR_UNKNOWN &&
                  int(PageOperations::LoadError::Format) == FPDF_ERR_FORMAT &&
                  int(PageOperations::LoadError::Password) == FPDF_ERR_PASSWORD &&
                  int(PageOperations::LoadError::Page) == FPDF_ERR_PAGE,
              "load errors are the engine's numbers");

namespace {

// A result row shows this many characters of a hit's line on either side, cut back to whole
// words.
constexpr int kContextChars = 40;

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The words of the hit's line before position start, at most kContextChars of them.
QString contextBefore(const QString &text, int start)
{
    int from = start;
    while (from > 0 && start - from < kContextChars && !isLineEnd(text.at(from - 1)))
        --from;
    // A word cut in two is left out, and so are the spaces in front.
    if (from > 0 && !isLineEnd(text.at(from - 1)) && !text.at(from - 1).isSpace()) {
        while (from < start && !text.at(from).isSpace())
            ++from;
    }
    while (from < start && text.at(from).isSpace())
        ++from;
    return text.mid(from, start - from);
}

// The words of the hit's line after position end, at most kContextChars of them.
QString contextAfter(const QString &text, int end)
{
    int to = end;
    while (to < text.size() && to - end < kContextChars && !isLineEnd(text.at(to)))
        ++to;
    if (to < text.size() && !isLineEnd(text.at(to)) && !text.at(to).isSpace()) {
        while (to > end && !text.at(to - 1).isSpace())
            --to;
    }
    while (to > end && text.at(to - 1).isSpace())
        --to;
    return text.mid(end, to - end);
}

// Text buffers, in UTF-16 units including the terminator.
constexpr int kWordBufferUnits = 1024;
constexpr int kRectTextBufferUnits = 4096;
constexpr unsigned long kLinkBufferBytes = 1024;
constexpr size_t kLabelBufferUnits = 256;

// Text layers kept per document: the pages on screen and a few around them. A page's text takes
// roughly 30 bytes per character, so the byte bound only bites for pages with huge amounts of
// text, such as a dense drawing's thousands of labels.
constexpr int kTextPagesKept = 8;
constexpr qint64 kTextBytesKept = 32ll << 20;

// Every page's label, through the engine's label ranges, which it reads once: linear in the pages.
QStringList readPageLabels(FPDF_DOCUMENT document, int pageCount)
{
    // The last page has a label exactly when some page has one.
    if (pageCount <= 0 || FPDF_GetPageLabel(document, pageCount - 1, nullptr, 0) == 0)
        return QStringList();
    QStringList labels;
    labels.reserve(pageCount);
    std::vector<char16_t> buffer(kLabelBufferUnits);
    for (int page = 0; page < pageCount; ++page) {
        const unsigned long bytes = buffer.size() * sizeof(char16_t);
        unsigned long needed = FPDF_GetPageLabel(document, page, buffer.data(), bytes);
        if (needed > bytes) {
            buffer.resize(needed / sizeof(char16_t));
            needed = FPDF_GetPageLabel(document, page, buffer.data(), needed);
        }
        if (needed >= sizeof(char16_t))
            labels.append(QString::fromUtf16(buffer.data(), int(needed / sizeof(char16_t)) - 1));
        else
            labels.append(QString::number(page + 1));
    }
    return labels;
}

bool isNotText(ushort c)
{
    return c == '\n' || c == '\r' || c == ' ';
}

bool isWordSeparator(ushort c)
{
    return isNotText(c) || c == 0;
}

// Character at index, or false when the engine cannot read it.
bool charAt(FPDF_TEXTPAGE textPage, int index, ushort *c)
{
    ushort buffer[2] = {0, 0};
    if (FPDFText_GetText(textPage, index, 1, buffer) <= 0)
        return false;
    *c = buffer[0];
    return true;
}

QAtomicInt g_timeBudgetMs(PageOperations::kDefaultTimeBudgetMs);

} // namespace

// One run of a page's contents: its abort flag (the caller's, or one of its own) carries the
// time budget and is known to the document, so that closing the document abandons it; a run
// over budget marks its page too complex. A page found too complex, or a document closing,
// starts its runs abandoned.
class PageOperations::Run
{
public:
    Run(const PageOperations *operations, int page, std::shared_ptr<AbortFlag> flag = nullptr)
        : m_operations(operations), m_page(page),
          m_flag(flag ? std::move(flag) : std::make_shared<AbortFlag>())
    {
        m_flag->setTimeout(timeBudget());
        m_flag->setMemoryLimit(kMemoryBudgetBytes);
        QMutexLocker lock(&operations->m_runsMutex);
        if (operations->m_abandoned || operations->m_tooComplexPages.contains(page))
            m_flag->abandon();
        operations->m_runs.push_back(m_flag);
    }
    ~Run()
    {
        m_flag->setTimeout(0);
        QMutexLocker lock(&m_operations->m_runsMutex);
        auto &runs = m_operations->m_runs;
        runs.erase(std::find(runs.begin(), runs.end(), m_flag));
        if (m_flag->reason() == AbortFlag::Reason::OverBudget)
            m_operations->m_tooComplexPages.insert(m_page);
    }

    FPDF_ABORT handle() const { return m_flag->handle(); }
    // What the run made is incomplete and must not be used.
    bool isAbandoned() const { return m_flag->isRaised(); }

private:
    Q_DISABLE_COPY(Run)
    const PageOperations *m_operations;
    int m_page;
    std::shared_ptr<AbortFlag> m_flag;
};

// The opening every page operation shares: the document lock, the page, its text layer when
// asked for, and the page box origin that turns engine page space into user space. Page and
// text come from the document's text cache when it holds the page; a text layer extracted here,
// within the time budget, goes into it. With Access::Cached nothing is loaded and the lock is
// not waited for: the scope is empty unless the cache holds the page and the lock was free.
class PageOperations::PageScope
{
public:
    enum class Access { Page, PageAndText, Cached };
    static Access textAccess(TextSource source)
    {
        return source == TextSource::Cached ? Access::Cached : Access::PageAndText;
    }

    PageScope(const PageOperations *operations, int page, Access access)
        : m_lock(&operations->m_mutex,
                 access == Access::Cached ? EngineLocker::Mode::TryOnly : EngineLocker::Mode::Wait)
    {
        if (!m_lock.isLocked())
            return;
        TextPageCache *cache = operations->m_textPages.get();
        const TextPageCache::Entry *cached = cache->find(page);
        if (cached) {
            m_page = cached->pageHandle;
            m_text = cached->textPage;
        } else if (access != Access::Cached) {
            m_ownPage.reset(FPDF_LoadPage(operations->m_document, page));
            m_page = m_ownPage.get();
            if (access == Access::PageAndText && m_page) {
                const Run run(operations, page);
                FPDF_TEXTPAGE text = FPDFText_LoadPage(m_page, run.handle());
                if (text)
                    m_text = cache->insert(page, m_ownPage.release(), text)->textPage;
            }
        }
        FS_RECTF box = {0, 0, 0, 0};
        if (m_page && FPDF_GetPageBoundingBox(m_page, &box))
            m_origin = QPointF(box.left, box.bottom);
    }

    explicit operator bool() const { return m_page != nullptr; }
    FPDF_PAGE page() const { return m_page; }
    FPDF_TEXTPAGE text() const { return m_text; }
    QPointF origin() const { return m_origin; }
    QPointF toUserSpace(const QPointF &point) const { return point + m_origin; }
    // A user-space rectangle (top above bottom) in engine page space.
    QRectF fromUserSpace(double left, double top, double right, double bottom) const
    {
        return QRectF(left - m_origin.x(), top - m_origin.y(), right - left, bottom - top);
    }

private:
    Q_DISABLE_COPY(PageScope)
    EngineLocker m_lock;           // first in, last out: a page of our own closes under it
    PageHandle m_ownPage{nullptr}; // a page loaded here and not cached
    FPDF_PAGE m_page = nullptr;
    FPDF_TEXTPAGE m_text = nullptr; // borrowed from the cache
    QPointF m_origin;
};

PageOperations::PageOperations()
    : m_textPages(std::make_unique<TextPageCache>(kTextPagesKept, kTextBytesKept))
{
}

PageOperations::~PageOperations()
{
    close();
}

bool PageOperations::load(const QByteArray &pdfData, int size, const QByteArray &password)
{
    // The bytes are kept by the reopening function, which lives until close().
    return load(
        [pdfData, size](FPDF_BYTESTRING passwordBytes) {
            return FPDF_LoadMemDocument(pdfData.constData(), size, passwordBytes);
        },
        password);
}

bool PageOperations::load(const std::shared_ptr<PdfFileSource> &source, const QByteArray &password)
{
    return load(
        [source](FPDF_BYTESTRING passwordBytes) {
            // Without a marker the engine gets no bytes, and the load fails as for an empty
            // block.
            return source->pdfSize() > 0
                       ? FPDF_LoadCustomDocument(source->fileAccess(), passwordBytes)
                       : FPDF_LoadMemDocument(nullptr, 0, passwordBytes);
        },
        password);
}

template <typename Open> bool PageOperations::load(Open openDocument, const QByteArray &password)
{
    // Taken before anything can fail; close() gives it back whatever the outcome.
    EngineLocker::addLibraryUser();
    m_libraryUser = true;
    EngineLocker lock(&m_mutex);

    QByteArray passwordBytes = password.isNull() ? QByteArray("") : password;
    m_document = openDocument(passwordBytes.constData());
    if (!m_document) {
        passwordBytes = QByteArray("");
        m_document = openDocument("");
    }
    // What the document reads stays with it until close().
    m_reopen = [openDocument, passwordBytes] {
        return openDocument(passwordBytes.constData());
    };
    if (!m_document) {
        const FPDF_DWORD error = FPDF_GetLastError();
        m_loadError = LoadError(error);
        qCDebug(lcDocument) << "FPDF_LoadMemDocument Error" << static_cast<quint64>(error);
        return false;
    }

    const int count = FPDF_GetPageCount(m_document);
    m_pageSizes.reserve(count);
    m_pageRotations.reserve(count);
    for (int i = 0; i < count; ++i) {
        // A page whose size cannot be read keeps a (0, 0) size: it still occupies its index.
        FS_SIZEF size = {0, 0};
        FPDF_GetPageSizeByIndexF(m_document, i, &size);
        m_pageSizes.append(QSizeF(size.width, size.height));
        m_pageRotations.append(FPDF_GetPageRotationByIndex(m_document, i));
    }
    m_pageLabels = readPageLabels(m_document, count);
    return true;
}

void PageOperations::close()
{
    {
        EngineLocker lock(&m_drawMutex);
        if (m_drawDocument) {
            FPDF_CloseDocument(m_drawDocument);
            m_drawDocument = nullptr;
        }
    }
    {
        EngineLocker lock(&m_mutex);
        m_textPages->clear();
        if (m_document) {
            FPDF_DOCUMENT old = m_document;
            m_document = nullptr;
            FPDF_CloseDocument(old);
        }
    }
    {
        // The bytes go with the last document reading them.
        EngineLocker lock(&m_drawMutex);
        m_reopen = nullptr;
    }
    if (m_libraryUser) {
        m_libraryUser = false;
        EngineLocker::releaseLibraryUser();
    }
    m_pageSizes.clear();
    m_pageLabels.clear();
    m_pageRotations.clear();
}

bool PageOperations::isOpen() const
{
    return m_document != nullptr;
}

PageOperations::LoadError PageOperations::loadError() const
{
    return m_loadError;
}

int PageOperations::pageCount() const
{
    return m_pageSizes.size();
}

QSizeF PageOperations::pageSize(int page) const
{
    if (page < 0 || page >= m_pageSizes.size())
        return QSizeF(0, 0);
    return m_pageSizes.at(page);
}

void PageOperations::setTimeBudget(int milliseconds)
{
    g_timeBudgetMs.storeRelaxed(milliseconds);
}

int PageOperations::timeBudget()
{
    return g_timeBudgetMs.loadRelaxed();
}

bool PageOperations::isPageTooComplex(int page) const
{
    QMutexLocker lock(&m_runsMutex);
    return m_tooComplexPages.contains(page);
}

void PageOperations::abandonAll()
{
    QMutexLocker lock(&m_runsMutex);
    m_abandoned = true;
    for (const std::shared_ptr<AbortFlag> &run : m_runs)
        run->abandon();
}

QImage PageOperations::renderPageImage(int page, const QRectF &region, double scale,
                                       const QColor &fill, ThinLines thinLines,
                                       const std::shared_ptr<AbortFlag> &abort)
{
    const int flags = FPDF_ANNOT | (thinLines == ThinLines::Enhanced ? FPDF_THIN_LINES : 0);
    const int width = qRound(region.width());
    const int height = qRound(region.height());
    if (width <= 0 || height <= 0 || isPageTooComplex(page))
        return QImage();
    // Held across the straight draw or the recording and the rasterising: the budget is the
    // render's.
    const Run run(this, page, abort);
    const FS_MATRIX matrix = {float(scale),      0, 0, float(scale), float(-region.x()),
                              float(-region.y())};
    QImage image = ImageBufferPool::createImage(width, height, QImage::Format_ARGB32);
    if (image.isNull()) // too large to allocate
        return QImage();
    BitmapHandle bitmap(
        FPDFBitmap_CreateEx(width, height, FPDFBitmap_BGRA, image.bits(), image.bytesPerLine()));
    if (!bitmap)
        return QImage();
    // Filled by the engine, which then knows that an opaque background needs no conversion of
    // its pixels to premultiplied alpha and back.
    FPDFBitmap_FillRect(bitmap, 0, 0, width, height, fill.rgba());
    // A first render draws straight, as MuPDF alone would: the page may never be drawn again,
    // and a recording made now would cost more than it saves. A region large enough for bands
    // is recorded at once: the threads win back more than the recording costs.
    const bool banded = qint64(width) * height > BandedRenderer::kMinBandedPixels &&
                        BandedRenderer::threadCount() > 1;
    bool first = false;
    {
        EngineLocker lock(&m_mutex);
        first = !m_drawnPages.contains(page);
        m_drawnPages.insert(page);
    }
    if (first && !banded) {
        switch (drawStraight(page, region, scale, flags, bitmap, run.handle())) {
        case StraightDraw::Drawn:
            return run.isAbandoned() ? QImage() : image;
        case StraightDraw::NoPage:
            return QImage();
        case StraightDraw::NoDrawingDocument:
            break; // recorded as for a later render
        }
    }
    FPDF_RECORDING recorded = nullptr;
    {
        PageScope scope(this, page, PageScope::Access::Page);
        if (!scope)
            return QImage();
        recorded = FPDF_RecordPage(scope.page(), FPDF_ANNOT, run.handle());
    }
    // A page that loads but cannot be recorded still gives its filled image, as a drawing that
    // fails half way does; an abandoned one gives none.
    const RecordingHandle recording(recorded);
    BandedRenderer::draw(bitmap, recording, matrix, width, height, flags, run.handle());
    return run.isAbandoned() ? QImage() : image;
}

fpdf_document_t *PageOperations::drawingDocument()
{
    if (!m_drawDocument && !m_drawOpenFailed && m_reopen) {
        m_drawDocument = m_reopen();
        m_drawOpenFailed = !m_drawDocument;
    }
    return m_drawDocument;
}

void PageOperations::openDrawingDocument()
{
    EngineLocker lock(&m_drawMutex);
    drawingDocument();
}

PageOperations::StraightDraw PageOperations::drawStraight(int page, const QRectF &region,
                                                          double scale, int flags,
                                                          fpdf_bitmap_t *bitmap,
                                                          fpdf_abort_t *abort)
{
    EngineLocker lock(&m_drawMutex);
    if (!drawingDocument())
        return StraightDraw::NoDrawingDocument;
    PageHandle pageHandle(FPDF_LoadPage(m_drawDocument, page));
    if (!pageHandle)
        return StraightDraw::NoPage;
    const FS_MATRIX matrix = {float(scale),      0, 0, float(scale), float(-region.x()),
                              float(-region.y())};
    const FS_RECTF clip = {0, 0, float(qRound(region.width())), float(qRound(region.height()))};
    FPDF_RenderPageBitmapWithMatrix(bitmap, pageHandle, &matrix, &clip, flags, abort);
    return StraightDraw::Drawn;
}

void PageOperations::recordPage(int page)
{
    if (isPageTooComplex(page))
        return;
    PageScope scope(this, page, PageScope::Access::Page);
    const Run run(this, page);
    if (scope)
        FPDF_CloseRecording(FPDF_RecordPage(scope.page(), FPDF_ANNOT, run.handle()));
}

QImage PageOperations::renderWholePage(int page, double scale, ThinLines thinLines,
                                       const std::shared_ptr<AbortFlag> &abort)
{
    const QSizeF size = pageSize(page);
    return renderPageImage(page, QRectF(0, 0, size.width() * scale, size.height() * scale), scale,
                           Qt::transparent, thinLines, abort);
}

bool PageOperations::pageHasText(int page)
{
    PageScope scope(this, page, PageScope::Access::PageAndText);
    return scope.text() && FPDFText_CountChars(scope.text()) > 0;
}

bool PageOperations::isTextCached(int page) const
{
    const PageScope scope(this, page, PageScope::Access::Cached);
    return scope.text() != nullptr;
}

int PageOperations::pageRotation(int page)
{
    // Read with the sizes: no lock and no page to load, unless the page tree could not tell.
    const int known = page >= 0 && page < m_pageRotations.size() ? m_pageRotations.at(page) : -1;
    if (known >= 0)
        return known * 90;
    PageScope scope(this, page, PageScope::Access::Page);
    if (!scope)
        return -1;
    return FPDFPage_GetRotation(scope.page()) * 90;
}

bool PageOperations::pageUnderText(int page, const QPointF &point, bool *isUnderWebLink,
                                   QString *webLink, TextSource source)
{
    PageScope scope(this, page, PageScope::textAccess(source));
    if (!scope)
        return false;
    FPDF_TEXTPAGE textPage = scope.text();
    const QPointF user = scope.toUserSpace(point);

    bool underText = false;
    const int index =
        FPDFText_GetCharIndexAtPos(textPage, user.x(), user.y(), charToleranceX, charToleranceY);
    if (index >= 0) {
        ushort c = 0;
        charAt(textPage, index, &c);
        if (isNotText(c))
            return false; // white space between words is not text, whatever link covers it
        underText = true;
    }

    if (isUnderWebLink) {
        FPDF_LINK link = FPDFLink_GetLinkAtPoint(scope.page(), user.x(), user.y());
        FPDF_ACTION action = link ? FPDFLink_GetAction(link) : nullptr;
        if (webLink && action && FPDFAction_GetType(action) == PDFACTION_URI) {
            *isUnderWebLink = true;
            char buffer[kLinkBufferBytes] = {};
            // A target that does not fit is not copied: the buffer stays zeroed.
            FPDFAction_GetURIPath(m_document, action, buffer, kLinkBufferBytes);
            webLink->append(QString::fromUtf8(buffer));
        }
    }
    return underText;
}

QRectF PageOperations::selectPageWord(int page, const QPointF &point, QString *text,
                                      TextSource source)
{
    PageScope scope(this, page, PageScope::textAccess(source));
    if (!scope)
        return QRectF();
    FPDF_TEXTPAGE textPage = scope.text();
    const QPointF user = scope.toUserSpace(point);
    const int index =
        FPDFText_GetCharIndexAtPos(textPage, user.x(), user.y(), charToleranceX, charToleranceY);
    ushort c = 0;
    // A point on a separator selects nothing rather than a separator and its neighbour.
    if (index < 0 || !charAt(textPage, index, &c) || isWordSeparator(c))
        return QRectF();

    int start = index;
    for (int i = index;;) {
        charAt(textPage, i, &c);
        if (isWordSeparator(c)) {
            start = i + 1;
            break;
        }
        const int previous = i - 1;
        ushort p = 0;
        if (previous == -1) {
            start = 0;
            qCDebug(lcWorker) << "selectPageWord" << page << -1 << QChar(c);
            break;
        }
        if (!charAt(textPage, previous, &p)) {
            start = i;
            break;
        }
        i = previous;
    }
    int end = index;
    for (ushort next = 0; charAt(textPage, end + 1, &next) && !isWordSeparator(next);)
        ++end;

    ushort buffer[kWordBufferUnits] = {};
    const int count = std::min(end - start + 1, kWordBufferUnits - 1);
    const int written = FPDFText_GetText(textPage, start, count, buffer);
    if (text)
        *text = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer),
                                   std::max(0, written - 1));

    double left = 0, right = 0, bottom = 0, top = 0;
    bool any = false;
    for (int i = start; i <= end; ++i) {
        double l, r, b, t;
        if (!FPDFText_GetCharBox(textPage, i, &l, &r, &b, &t))
            continue;
        left = any ? std::min(left, l) : l;
        right = any ? std::max(right, r) : r;
        bottom = any ? std::min(bottom, b) : b;
        top = any ? std::max(top, t) : t;
        any = true;
    }
    if (!any)
        return QRectF();
    return scope.fromUserSpace(left, top, right, bottom);
}

QRectF PageOperations::selectPageLine(int page, const QPointF &point, QString *text,
                                      TextSource source)
{
    PageScope scope(this, page, PageScope::textAccess(source));
    FPDF_TEXTPAGE textPage = scope ? scope.text() : nullptr;
    const int count = textPage ? FPDFText_CountChars(textPage) : 0;
    if (count <= 0)
        return QRectF();
    const QPointF user = scope.toUserSpace(point);
    const int index =
        FPDFText_GetCharIndexAtPos(textPage, user.x(), user.y(), charToleranceX, charToleranceY);
    if (index < 0)
        return QRectF();

    QVector<ushort> chars(count + 1);
    const int written = FPDFText_GetText(textPage, 0, count, chars.data());
    const int length = std::max(0, written - 1);
    if (index >= length)
        return QRectF();
    const auto isLineBreak = [](ushort c) {
        return c == '\r' || c == '\n';
    };
    int start = index;
    while (start > 0 && !isLineBreak(chars.at(start - 1)))
        --start;
    int end = index;
    while (end + 1 < length && !isLineBreak(chars.at(end + 1)))
        ++end;

    QRectF line;
    const int rects = FPDFText_CountRects(textPage, start, end - start + 1);
    for (int r = 0; r < rects; ++r) {
        double left, top, right, bottom;
        if (FPDFText_GetRect(textPage, r, &left, &top, &right, &bottom))
            line = line.united(QRectF(QPointF(left, bottom), QPointF(right, top)));
    }
    if (line.isEmpty())
        return QRectF();
    if (text)
        *text = QString::fromUtf16(reinterpret_cast<const char16_t *>(chars.constData() + start),
                                   end - start + 1);
    return scope.fromUserSpace(line.left(), line.bottom(), line.right(), line.top());
}

QRectF PageOperations::searchTargetRect(int page, int charIndex, int charCount)
{
    PageScope scope(this, page, PageScope::Access::PageAndText);
    if (!scope)
        return QRectF();
    return hitRect(scope, charIndex, charCount);
}

QRectF PageOperations::hitRect(const PageScope &scope, int charIndex, int charCount)
{
    FPDF_TEXTPAGE textPage = scope.text();
    double l1, r1, b1, t1, l2, r2, b2, t2;
    const bool first = FPDFText_GetCharBox(textPage, charIndex, &l1, &r1, &b1, &t1);
    const bool last = FPDFText_GetCharBox(textPage, charIndex + charCount - 1, &l2, &r2, &b2, &t2);
    if (!first && !last)
        return QRectF();
    if (!first) {
        l1 = l2, r1 = r2, b1 = b2, t1 = t2;
    } else if (!last) {
        l2 = l1, r2 = r1, b2 = b1, t2 = t1;
    }
    return scope.fromUserSpace(std::min(l1, l2), std::max(t1, t2), std::max(r1, r2),
                               std::min(b1, b2));
}

QVector<SearchMatch> PageOperations::describeHits(int page, const QVector<SearchHit> &hits)
{
    QVector<SearchMatch> matches;
    PageScope scope(this, page, PageScope::Access::PageAndText);
    if (!scope || !scope.text())
        return matches;
    FPDF_TEXTPAGE textPage = scope.text();
    const int count = FPDFText_CountChars(textPage);
    QVector<ushort> buffer(std::max(0, count) + 1);
    const int written = count > 0 ? FPDFText_GetText(textPage, 0, count, buffer.data()) : 0;
    const QString pageText = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(buffer.constData()), std::max(0, written - 1));

    matches.reserve(hits.size());
    for (const SearchHit hit : hits) {
        const int first = int(hit >> 32);
        const int length = int(hit & 0xffffffff);
        SearchMatch match;
        match.rect = hitRect(scope, first, length);
        const int start = std::clamp(first, 0, int(pageText.size()));
        const int end = std::clamp(first + length, start, int(pageText.size()));
        match.text = pageText.mid(start, end - start);
        match.before = contextBefore(pageText, start);
        match.after = contextAfter(pageText, end);
        matches.append(match);
    }
    return matches;
}

QVector<QRectF> PageOperations::selectionRects(int page, const QPointF &from, const QPointF &to,
                                               int rotation, QString *text, TextSource source)
{
    QVector<QRectF> rects;
    PageScope scope(this, page, PageScope::textAccess(source));
    if (!scope)
        return rects;
    FPDF_TEXTPAGE textPage = scope.text();
    const QPointF a = scope.toUserSpace(from);
    const QPointF b = scope.toUserSpace(to);
    const int first =
        FPDFText_GetCharIndexAtPos(textPage, a.x(), a.y(), charToleranceX, charToleranceY);
    const int second =
        FPDFText_GetCharIndexAtPos(textPage, b.x(), b.y(), charToleranceX, charToleranceY);
    if (first < 0 || second < 0)
        return rects;

    const int start = std::min(first, second);
    const int count = std::abs(first - second) + 1;
    const int n = FPDFText_CountRects(textPage, start, count);
    const QRectF pageRect(QPointF(0, 0), pageSize(page));
    QRectF previous(0, 0, 0, 0);
    for (int r = 0; r < n; ++r) {
        double left, top, right, bottom;
        if (!FPDFText_GetRect(textPage, r, &left, &top, &right, &bottom))
            continue;
        const QRectF rect = scope.fromUserSpace(left, top, right, bottom);
        rects.append(rect);
        const QRectF current = PdfDocument::mapRectFromPdf(pageRect, rect, rotation);

        ushort buffer[kRectTextBufferUnits] = {};
        const int written = FPDFText_GetBoundedText(textPage, left, top, right, bottom, buffer,
                                                    kRectTextBufferUnits);
        const QString rectText =
            written > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer))
                        : QString();
        if (text) {
            bool newLine = false;
            if (previous.width() > 0 && previous.height() > 0) {
                QRectF moved = current;
                moved.moveCenter(QPointF(previous.center().x(), current.center().y()));
                newLine = !moved.intersects(previous);
            }
            // Underscores drawn as separate runs continue the line they underline.
            if (newLine && rectText != QLatin1String("_") && !text->endsWith(QLatin1Char('_')))
                text->append(QLatin1Char('\n'));
            text->append(rectText);
        }
        previous = current;
    }
    return rects;
}

QVector<SearchHit> PageOperations::findText(int page, const QString &text, int flags)
{
    const unsigned long engineFlags = (flags & MatchCase ? FPDF_MATCHCASE : 0) |
                                      (flags & MatchWholeWord ? FPDF_MATCHWHOLEWORD : 0);
    QVector<SearchHit> hits;
    PageScope scope(this, page, PageScope::Access::PageAndText);
    if (!scope)
        return hits;
    SearchHandle search(FPDFText_FindStart(
        scope.text(), reinterpret_cast<FPDF_WIDESTRING>(text.utf16()), engineFlags, 0));
    while (FPDFText_FindNext(search)) {
        hits.append((SearchHit(FPDFText_GetSchResultIndex(search)) << 32) +
                    FPDFText_GetSchCount(search));
    }
    return hits;
}

QString PageOperations::pageText(int page)
{
    PageScope scope(this, page, PageScope::Access::PageAndText);
    if (!scope)
        return QString();
    FPDF_TEXTPAGE textPage = scope.text();
    const int count = textPage ? FPDFText_CountChars(textPage) : 0;
    if (count <= 0)
        return QLatin1String("");
    QVector<ushort> buffer(count + 1);
    const int written = FPDFText_GetText(textPage, 0, count, buffer.data());
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.constData()),
                              std::max(0, written - 1));
}

LinkDestination PageOperations::linkDestination(int page, const QPointF &point, TextSource source)
{
    // Through the page the text layer keeps: a hover asks this after pageUnderText.
    PageScope scope(this, page,
                    source == TextSource::Cached ? PageScope::Access::Cached
                                                 : PageScope::Access::Page);
    if (!scope)
        return LinkDestination();
    return DocumentNavigation::linkAt(m_document, scope.page(), scope.toUserSpace(point));
}

QVector<DocumentNavigation::Link> PageOperations::pageLinks(int page)
{
    PageScope scope(this, page, PageScope::Access::Page);
    if (!scope)
        return {};
    QVector<DocumentNavigation::Link> links =
        DocumentNavigation::pageLinks(m_document, scope.page());
    for (DocumentNavigation::Link &link : links) {
        const QRectF &r = link.rect;
        link.rect = scope.fromUserSpace(r.left(), r.bottom(), r.right(), r.top());
    }
    return links;
}

bool PageOperations::hasOutline() const
{
    EngineLocker lock(&m_mutex);
    return DocumentNavigation::hasOutline(m_document);
}

QVector<DocumentNavigation::OutlineEntry> PageOperations::outlineChildren(quintptr parent) const
{
    EngineLocker lock(&m_mutex);
    return DocumentNavigation::outlineChildren(m_document, parent);
}

QStringList PageOperations::pageLabels() const
{
    return m_pageLabels;
}

QVector<int> PageOperations::cachedTextPages() const
{
    EngineLocker lock(&m_mutex);
    return m_textPages->pages();
}
