// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PAGEOPERATIONS_H
#define PAGEOPERATIONS_H

#include "documentnavigation.h"
#include "linkdestination.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class AbortFlag;
class PdfFileSource;
class TextPageCache;
struct fpdf_abort_t;
struct fpdf_bitmap_t;
struct fpdf_document_t;

// A search hit: first character index in the high 32 bits, character count in the low 32 bits.
using SearchHit = qlonglong;

// Where a search hit lies on its page (engine page space) and the words around it.
struct SearchMatch
{
    QRectF rect;
    QString before; // the words before the hit on its line, a few at most
    QString text;   // the hit as the page has it
    QString after;  // the words after the hit
};

// The engine work of one open document: it owns the engine document, its lock, the page sizes
// and the text of the latest pages used, and every operation that reads a page goes through it.
// Callable from any thread (the GUI thread and the document's worker); each operation takes the
// document lock itself, only around the engine work that needs the document (enginelock.h), and
// answers neutrally for a page it cannot load. Points and rectangles are in engine page space.
class PageOperations
{
public:
    // Why a load failed; the values are the engine's error numbers.
    enum class LoadError : unsigned long {
        None = 0,
        Unknown = 1,
        File = 2,
        Format = 3,
        Password = 4,
        Security = 5,
        Page = 6,
    };

    PageOperations();
    ~PageOperations();

    // Opens the first size bytes of pdfData, which this object shares until close(). The
    // password is tried first, then the empty one. Called once; false when the engine refused
    // both, loadError() tells why. Takes a library reference whatever the outcome.
    bool load(const QByteArray &pdfData, int size, const QByteArray &password);
    // The same for a file read in place, which this object shares until close().
    bool load(const std::shared_ptr<PdfFileSource> &source, const QByteArray &password);
    // Closes the engine document and gives the library reference back; nothing may use this
    // object concurrently. Safe to call twice.
    void close();

    bool isOpen() const;
    LoadError loadError() const;
    int pageCount() const;
    // (0, 0) for a page outside the document.
    QSizeF pageSize(int page) const;

    // How strokes thinner than one device pixel are drawn: one pixel wide, so that they stay
    // visible on screen, or at their exact width, as a printout wants them.
    enum class ThinLines { Enhanced, Exact };
    // Every run of a page's contents (drawing, recording, replaying, text extraction) may take
    // this long; a page that takes longer is too complex: its run is abandoned and every later
    // operation on it answers neutrally at once. For all documents of the process.
    static constexpr int kDefaultTimeBudgetMs = 5000;
    // Engine memory one run may hold at once (per thread of a banded draw); a page that wants
    // more is too complex as well.
    static constexpr qint64 kMemoryBudgetBytes = 2ll << 30;
    static void setTimeBudget(int milliseconds);
    static int timeBudget();
    // Whether a run on the page went over budget.
    bool isPageTooComplex(int page) const;
    // Abandons every run in progress and every one started later: the document is closing.
    // Any thread; the runs' callers get neutral answers.
    void abandonAll();

    // The first render of a page draws it straight, at the engine's own cost, from a second
    // opening of the document with a lock of its own, so no query waits for it; later ones
    // record the page (once) under the document lock and rasterise the recording off the lock,
    // in bands when the region is large. abort, when given, lets the caller abandon the render;
    // a null image then, as for a page too complex.
    QImage renderPageImage(int page, const QRectF &region, double scale, const QColor &fill,
                           ThinLines thinLines = ThinLines::Enhanced,
                           const std::shared_ptr<AbortFlag> &abort = nullptr);
    // Records the page for the renders to come, unless it is recorded already; for an idle
    // worker after a first render.
    void recordPage(int page);
    // Opens the drawing document of first renders now, for a thread with time to spare before
    // the first render, which would otherwise open it.
    void openDrawingDocument();
    QImage renderWholePage(int page, double scale, ThinLines thinLines = ThinLines::Enhanced,
                           const std::shared_ptr<AbortFlag> &abort = nullptr);
    bool pageHasText(int page);
    // Whether the page's text layer is at hand: the text queries with TextSource::Cached answer
    // from it without running the page.
    bool isTextCached(int page) const;
    int pageRotation(int page);
    // Where the text queries get a page's text layer: extracted when not cached (on a thread
    // that may run a page), or only from the cache (the GUI thread, which never runs one:
    // without a cached layer they answer as beside any text).
    enum class TextSource { Extract, Cached };
    bool pageUnderText(int page, const QPointF &point, bool *isUnderWebLink, QString *webLink,
                       TextSource source = TextSource::Extract);
    QRectF selectPageWord(int page, const QPointF &point, QString *text,
                          TextSource source = TextSource::Extract);
    // The line under point as a triple click selects it: its rectangle (top-left at the line's
    // top, height negative, as selectPageWord gives it) and text; empty beside any text.
    QRectF selectPageLine(int page, const QPointF &point, QString *text,
                          TextSource source = TextSource::Extract);
    QRectF searchTargetRect(int page, int charIndex, int charCount);
    // rotation: the page's rotation as last reported, which decides where lines break in text.
    QVector<QRectF> selectionRects(int page, const QPointF &from, const QPointF &to, int rotation,
                                   QString *text, TextSource source = TextSource::Extract);
    // Search options, or-ed together in findText's flags.
    enum SearchFlag { MatchCase = 0x1, MatchWholeWord = 0x2 };
    QVector<SearchHit> findText(int page, const QString &text, int flags = 0);
    // The place and surrounding words of each of a page's hits, in the same order; empty when
    // the page cannot be loaded.
    QVector<SearchMatch> describeHits(int page, const QVector<SearchHit> &hits);
    // The page's whole text layer, lines joined by "\r\n"; null when the page cannot be loaded.
    QString pageText(int page);

    // Where the internal link under point goes; invalid for no link or one leaving the document.
    LinkDestination linkDestination(int page, const QPointF &point,
                                    TextSource source = TextSource::Extract);
    // Every link of the page in drawing order, its rectangle in engine page space as
    // selectPageWord gives one (top-left at the top, height negative).
    QVector<DocumentNavigation::Link> pageLinks(int page);
    bool hasOutline() const;
    // The outline entries below parent, the top level for 0.
    QVector<DocumentNavigation::OutlineEntry> outlineChildren(quintptr parent) const;
    // Every page's label, read once at load; a page before the first labelled one has its page
    // number. Empty when the document labels no page.
    QStringList pageLabels() const;

    // The pages whose text is cached, most recently used first.
    QVector<int> cachedTextPages() const;

    double charToleranceX = 3.0; // points around a character that still hit it
    double charToleranceY = 3.0;

private:
    class PageScope;
    class Run;

    // The rectangle from the first to the last character of a hit, in engine page space.
    static QRectF hitRect(const PageScope &scope, int charIndex, int charCount);

    // The load's work; openDocument(password) opens the engine document.
    template <typename Open> bool load(Open openDocument, const QByteArray &password);
    enum class StraightDraw { Drawn, NoPage, NoDrawingDocument };
    // Draws region of page at scale straight into bitmap (the region's size) from the drawing
    // document, opening that on first use. The bitmap is untouched when the page or the drawing
    // document cannot be opened.
    StraightDraw drawStraight(int page, const QRectF &region, double scale, int flags,
                              fpdf_bitmap_t *bitmap, fpdf_abort_t *abort);
    // The drawing document, opened on the first call; null when it cannot be opened. The
    // caller holds m_drawMutex.
    fpdf_document_t *drawingDocument();

    Q_DISABLE_COPY(PageOperations)
    mutable QMutex m_mutex; // the document lock
    fpdf_document_t *m_document = nullptr;
    std::unique_ptr<TextPageCache> m_textPages; // guarded by m_mutex
    QSet<int> m_drawnPages;                     // pages rendered at least once; guarded by m_mutex
    // The drawing document: the same bytes opened again for straight first renders, which hold
    // its lock, never the document lock, while they draw.
    QMutex m_drawMutex;
    fpdf_document_t *m_drawDocument = nullptr; // guarded by m_drawMutex
    bool m_drawOpenFailed = false;             // guarded by m_drawMutex
    // Opens the bytes again with the password that opened them; written by load only.
    std::function<fpdf_document_t *()> m_reopen;
    QList<QSizeF> m_pageSizes; // written by load only, before any other thread uses this object
    QStringList m_pageLabels;  // as m_pageSizes
    // Quarter turns per page, -1 where the page tree could not tell; written as m_pageSizes.
    QVector<int> m_pageRotations;
    // The runs in progress and the pages found too complex. Taken alone, briefly, by any thread,
    // also while the document or drawing lock is held.
    mutable QMutex m_runsMutex;
    mutable std::vector<std::shared_ptr<AbortFlag>> m_runs; // guarded by m_runsMutex
    mutable QSet<int> m_tooComplexPages;                    // guarded by m_runsMutex
    bool m_abandoned = false;                               // guarded by m_runsMutex
    LoadError m_loadError = LoadError::None;
    bool m_libraryUser = false;
};

#endif // PAGEOPERATIONS_H
