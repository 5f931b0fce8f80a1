#ifndef PAGEOPERATIONS_H
#define PAGEOPERATIONS_H

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

class PdfFileSource;
struct fpdf_document_t;

// A search hit: first character index in the high 32 bits, character count in the low 32 bits.
using SearchHit = qlonglong;

// The engine work of one open document: it owns the engine document and the page sizes, and
// every operation that reads a page goes through it. Callable from the GUI thread and from the
// document's worker thread; each operation takes the engine lock itself and answers neutrally
// for a page it cannot load. Points and rectangles are in engine page space.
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

    // Opens the first size bytes of pdfData, which must stay alive and unchanged until close().
    // The password is tried first, then the empty one. Called once; false when the engine
    // refused both, loadError() tells why. Takes a library reference whatever the outcome.
    bool load(const QByteArray &pdfData, int size, const QByteArray &password);
    // The same for a file read in place; the source must stay alive until close().
    bool load(PdfFileSource *source, const QByteArray &password);
    // Closes the engine document and gives the library reference back; nothing may use this
    // object concurrently. Safe to call twice.
    void close();

    bool isOpen() const;
    LoadError loadError() const;
    int pageCount() const;
    // (0, 0) for a page outside the document.
    QSizeF pageSize(int page) const;

    QImage renderPageImage(int page, const QRectF &region, double scale, const QColor &fill);
    QImage renderWholePage(int page, double scale);
    bool pageHasText(int page);
    int pageRotation(int page);
    bool pageUnderText(int page, const QPointF &point, bool *isUnderWebLink, QString *webLink);
    QRectF selectPageWord(int page, const QPointF &point, QString *text);
    QRectF searchTargetRect(int page, int charIndex, int charCount);
    // rotation: the page's rotation as last reported, which decides where lines break in text.
    QVector<QRectF> selectionRects(int page, const QPointF &from, const QPointF &to, int rotation,
                                   QString *text);
    QVector<SearchHit> findText(int page, const QString &text);
    // The page's whole text layer, lines joined by "\r\n"; null when the page cannot be loaded.
    QString pageText(int page);

    double charToleranceX = 3.0; // points around a character that still hit it
    double charToleranceY = 3.0;

private:
    class PageScope;

    // The load's work; openDocument(password) opens the engine document.
    template <typename Open> bool load(Open openDocument, const QByteArray &password);

    Q_DISABLE_COPY(PageOperations)
    fpdf_document_t *m_document = nullptr;
    QList<QSizeF> m_pageSizes; // written by load only, before any other thread uses this object
    LoadError m_loadError = LoadError::None;
    bool m_libraryUser = false;
};

#endif // PAGEOPERATIONS_H
