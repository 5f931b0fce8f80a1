#ifndef PDFDOCUMENT_P_H
#define PDFDOCUMENT_P_H

#include "component.h"
#include "fpdfengine.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QVector>

class PdfDocument;
class PdfSearchListModel;
class RenderWorker;

struct ThumbnailEntry
{
    int page = -1;
    QImage image;
};

struct PageImageEntry
{
    int page = -1;
    double scale = 0.0;
    QImage image;
    QRectF itemUpdatedRect;
};

// A search hit: first character index in the high 32 bits, character count in the low 32 bits.
using SearchHit = qlonglong;

class PdfDocumentPrivate : public QObject
{
    Q_OBJECT
public:
    explicit PdfDocumentPrivate(PdfDocument *q);
    ~PdfDocumentPrivate() override;

    void load(const QByteArray &data);

    // Engine operations. Each takes the engine lock for its whole run, may be called from the
    // GUI thread or the worker thread, and answers neutrally for a page it cannot load. Points
    // and rectangles are in engine page space.
    QImage renderPageImage(int page, const QRectF &region, double scale, const QColor &fill);
    QImage renderWholePage(int page, double scale);
    bool pageHasText(int page);
    int pageRotation(int page);
    bool pageUnderText(int page, const QPointF &point, bool *isUnderWebLink, QString *webLink);
    QRectF selectPageWord(int page, const QPointF &point, QString *text);
    QRectF searchTargetRect(int page, int charIndex, int charCount);
    QVector<QRectF> selectionRects(int page, const QPointF &from, const QPointF &to, QString *text);
    // flags: the engine's FPDF_MATCHCASE and FPDF_MATCHWHOLEWORD.
    QVector<SearchHit> findText(int page, const QString &text, unsigned long flags = 0);
    // The page's whole text layer, lines joined by "\r\n"; null when the page cannot be loaded.
    QString pageText(int page);

    // Cache lookups: the first entry of the page, or null.
    ThumbnailEntry *thumbnailEntry(int page) const;
    PageImageEntry *pageImageEntry(int page) const;

    // Field order follows the document's data model; the worker reads several of them.
    QVector<int> rotations;
    QList<QSizeF> pageSizes;
    QByteArray pdfData; // the input; its first pdfSize bytes end with the last "%%EOF"
    int pdfSize = 0;
    QByteArray trailerData;
    QByteArray password;
    FPDF_DOCUMENT document = nullptr;
    int loadError = 0;       // PdfDocument::LoadError of the open
    QList<int> displayPages; // guarded by the worker's mutex
    QList<ThumbnailEntry *> thumbnails;
    QList<PageImageEntry *> pageImages;
    RenderWorker *worker = nullptr;
    PdfDocument *q;
    int maxThumbnails = 4;
    int maxPageImages = 3;
    double thumbnailMaxSize = 3000.0;
    QColor pageBackgroundColor = Qt::white;
    PdfSearchListModel *searchModel = nullptr;
    QList<Component> components;
    bool mouseMoving = false;
    double charToleranceX = 3.0;
    double charToleranceY = 3.0;
    QImage waterTextImage; // guarded by the worker's mutex

private Q_SLOTS:
    void onThumbnailImageFinished(int page, QImage image, int time);
    void onPageRendered(int page, QRectF itemUpdatedRect, double scale, QImage image, int time);

private:
    void onPageRotation(int page, int rotation);
    Q_DISABLE_COPY(PdfDocumentPrivate)
};

#endif // PDFDOCUMENT_P_H
