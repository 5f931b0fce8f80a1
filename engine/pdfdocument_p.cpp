#include "pdfdocument_p.h"

#include "enginehandle.h"
#include "enginelock.h"
#include "imagebufferpool.h"
#include "pdfdocument.h"
#include "pdfsearchlistmodel.h"
#include "renderworker.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

const QByteArray kEofMarker = QByteArrayLiteral("%%EOF");

// Text buffers, in UTF-16 units including the terminator.
constexpr int kWordBufferUnits = 1024;
constexpr int kRectTextBufferUnits = 4096;
constexpr unsigned long kLinkBufferBytes = 1024;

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

QPointF toUserSpace(FPDF_PAGE page, const QPointF &point)
{
    FS_RECTF box = {0, 0, 0, 0};
    FPDF_GetPageBoundingBox(page, &box);
    return QPointF(point.x() + box.left, point.y() + box.bottom);
}

QPointF pageOrigin(FPDF_PAGE page)
{
    FS_RECTF box = {0, 0, 0, 0};
    FPDF_GetPageBoundingBox(page, &box);
    return QPointF(box.left, box.bottom);
}

double screenLogicalDpi()
{
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    const QScreen *screen = app ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->logicalDotsPerInch() : 0.0;
}

} // namespace

PdfDocumentPrivate::PdfDocumentPrivate(PdfDocument *q) : QObject(q), q(q)
{
    worker = new RenderWorker(this);
    connect(worker, &RenderWorker::thumbnailImageFinished, this,
            &PdfDocumentPrivate::onThumbnailImageFinished);
    connect(worker, &RenderWorker::pageRendered, this, &PdfDocumentPrivate::onPageRendered);
    connect(worker, &RenderWorker::pageTestHasTextFinished, q,
            &PdfDocument::pageTestHasTextFinished);
    connect(worker, &RenderWorker::requestJumpSearchTargetFinished, q,
            &PdfDocument::requestJumpSearchTargetFinished);
    connect(worker, &RenderWorker::pageGetRotationFinished, this,
            &PdfDocumentPrivate::onPageRotation);
    connect(worker, &RenderWorker::requestPageUnderTextFinished, q,
            &PdfDocument::requestPageUnderTextFinished);
    connect(worker, &RenderWorker::pageLinkTargetFinished, q, &PdfDocument::pageLinkTargetFinished);
    searchModel = new PdfSearchListModel(this);
}

PdfDocumentPrivate::~PdfDocumentPrivate()
{
    // The worker reads this object and the engine document: stop it first, and without the
    // engine lock, since a running slot may be waiting for that lock.
    worker->stop();
    {
        EngineLocker lock;
        if (document) {
            FPDF_DOCUMENT old = document;
            document = nullptr;
            FPDF_CloseDocument(old);
        }
        EngineLocker::releaseLibraryUser();
        qDeleteAll(thumbnails);
        thumbnails.clear();
        qDeleteAll(pageImages);
        pageImages.clear();
        trailerData.clear();
        pdfData.clear();
        pdfSize = 0;
        rotations.clear();
        pageSizes.clear();
        displayPages.clear();
        components.clear();
        waterTextImage = QImage();
    }
    delete worker;
}

void PdfDocumentPrivate::load(const QByteArray &data)
{
    EngineLocker lock;
    // Taken before anything can fail; the destructor gives it back whatever the outcome.
    EngineLocker::addLibraryUser();

    const int eof = data.lastIndexOf(kEofMarker);
    if (eof >= 0) {
        const int end = eof + kEofMarker.size();
        trailerData = data.mid(end);
        // The input itself, shared rather than copied: the engine is handed only its first
        // pdfSize bytes, which is all a large file's split would otherwise have to copy.
        pdfData = data;
        pdfSize = end;
    }
    if (trailerData.size() >= kMinComponentIndexSize)
        components = readComponentIndex(trailerData);

    qDebug() << "PdfDocumentPrivate logicalDotsPerInch" << screenLogicalDpi();

    // The engine reads pdfData in place; it stays unchanged until the document is closed.
    const QByteArray passwordBytes = password.isNull() ? QByteArray("") : password;
    document = FPDF_LoadMemDocument(pdfData.constData(), pdfSize, passwordBytes.constData());
    if (!document)
        document = FPDF_LoadMemDocument(pdfData.constData(), pdfSize, "");
    if (!document) {
        const FPDF_DWORD error = FPDF_GetLastError();
        qDebug() << "FPDF_LoadMemDocument Error" << static_cast<quint64>(error);
        loadError = error == FPDF_ERR_PASSWORD ? PdfDocument::PasswordError
                    : error == FPDF_ERR_FILE   ? PdfDocument::FileError
                                               : PdfDocument::FormatError;
        return;
    }

    const int count = FPDF_GetPageCount(document);
    rotations.reserve(count);
    for (int i = 0; i < count; ++i) {
        // A page whose size cannot be read keeps a (0, 0) size: it still occupies its index.
        FS_SIZEF size = {0, 0};
        FPDF_GetPageSizeByIndexF(document, i, &size);
        rotations.append(0);
        pageSizes.append(QSizeF(size.width, size.height));
    }
}

QImage PdfDocumentPrivate::renderPageImage(int page, const QRectF &region, double scale,
                                           const QColor &fill)
{
    EngineLocker lock;
    PageHandle pageHandle(FPDF_LoadPage(document, page));
    if (!pageHandle)
        return QImage();
    const int width = qRound(region.width());
    const int height = qRound(region.height());
    if (width <= 0 || height <= 0)
        return QImage();
    QImage image = ImageBufferPool::createImage(width, height, QImage::Format_ARGB32);
    if (image.isNull()) // too large to allocate
        return QImage();
    image.fill(fill);

    // The engine draws straight into the image's pixels.
    BitmapHandle bitmap(
        FPDFBitmap_CreateEx(width, height, FPDFBitmap_BGRA, image.bits(), image.bytesPerLine()));
    if (!bitmap)
        return QImage();
    const FS_MATRIX matrix = {float(scale),      0, 0, float(scale), float(-region.x()),
                              float(-region.y())};
    const FS_RECTF clip = {0, 0, float(region.width()), float(region.height())};
    FPDF_RenderPageBitmapWithMatrix(bitmap, pageHandle, &matrix, &clip, FPDF_ANNOT);
    return image;
}

QImage PdfDocumentPrivate::renderWholePage(int page, double scale)
{
    const QSizeF size = q->pageSize(page);
    return renderPageImage(page, QRectF(0, 0, size.width() * scale, size.height() * scale), scale,
                           Qt::transparent);
}

bool PdfDocumentPrivate::pageHasText(int page)
{
    EngineLocker lock;
    PageHandle pageHandle(FPDF_LoadPage(document, page));
    if (!pageHandle)
        return false;
    TextPageHandle textPage(FPDFText_LoadPage(pageHandle));
    return textPage && FPDFText_CountChars(textPage) > 0;
}

int PdfDocumentPrivate::pageRotation(int page)
{
    EngineLocker lock;
    PageHandle pageHandle(FPDF_LoadPage(document, page));
    if (!pageHandle)
        return -1;
    return FPDFPage_GetRotation(pageHandle) * 90;
}

bool PdfDocumentPrivate::pageUnderText(int page, const QPointF &point, bool *isUnderWebLink,
                                       QString *webLink)
{
    EngineLocker lock;
    PageHandle pageHandle(FPDF_LoadPage(document, page));
    if (!pageHandle)
        return false;
    TextPageHandle textPage(FPDFText_LoadPage(pageHandle));
    const QPointF user = toUserSpace(pageHandle, point);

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
        FPDF_LINK link = FPDFLink_GetLinkAtPoint(pageHandle, user.x(), user.y());
        FPDF_ACTION action = link ? FPDFLink_GetAction(link) : nullptr;
        if (webLink && action && FPDFAction_GetType(action) == PDFACTION_URI) {
            *isUnderWebLink = true;
            char buffer[kLinkBufferBytes] = {};
            // A target that does not fit is not copied: the buffer stays zeroed.
            FPDFAction_GetURIPath(document, action, buffer, kLinkBufferBytes);
            webLink->append(QString::fromUtf8(buffer));
        }
    }
    return underText;
}

QRectF PdfDocumentPrivate::selectPageWord(int page, const QPointF &point, QString *text)
{
    EngineLocker lock;
    PageHandle pageHandle(FPDF_LoadPage(document, page));
    if (!pageHandle)
        return QRectF();
    TextPageHandle textPage(FPDFText_LoadPage(pageHandle));
    const QPointF user = toUserSpace(pageHandle, point);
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
            qDebug() << "selectPageWord" << page << -1 << QChar(c);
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
        *text = QString::fromUtf16(buffer, std::max(0, written - 1));

    const QPointF origin = pageOrigin(pageHandle);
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
    return QRectF(left - origin.x(), top - origin.y(), right - left, bottom - top);
}

QRectF PdfDocumentPrivate::searchTargetRect(int page, int charIndex, int charCount)
{
    EngineLocker lock;
    PageHandle pageHandle(FPDF_LoadPage(document, page));
    if (!pageHandle)
        return QRectF();
    TextPageHandle textPage(FPDFText_LoadPage(pageHandle));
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
    const QPointF origin = pageOrigin(pageHandle);
    const double left = std::min(l1, l2), right = std::max(r1, r2);
    const double top = std::max(t1, t2), bottom = std::min(b1, b2);
    return QRectF(left - origin.x(), top - origin.y(), right - left, bottom - top);
}

QVector<QRectF> PdfDocumentPrivate::selectionRects(int page, const QPointF &from, const QPointF &to,
                                                   QString *text)
{
    EngineLocker lock;
    QVector<QRectF> rects;
    PageHandle pageHandle(FPDF_LoadPage(document, page));
    if (!pageHandle)
        return rects;
    TextPageHandle textPage(FPDFText_LoadPage(pageHandle));
    const QPointF a = toUserSpace(pageHandle, from);
    const QPointF b = toUserSpace(pageHandle, to);
    const int first =
        FPDFText_GetCharIndexAtPos(textPage, a.x(), a.y(), charToleranceX, charToleranceY);
    const int second =
        FPDFText_GetCharIndexAtPos(textPage, b.x(), b.y(), charToleranceX, charToleranceY);
    if (first < 0 || second < 0)
        return rects;

    const int start = std::min(first, second);
    const int count = std::abs(first - second) + 1;
    const int n = FPDFText_CountRects(textPage, start, count);
    const QPointF origin = pageOrigin(pageHandle);
    const QSizeF size = q->pageSize(page);
    const QRectF pageRect(QPointF(0, 0), size);
    const int rotation = page >= 0 && page < rotations.size() ? rotations.at(page) : 0;
    QRectF previous(0, 0, 0, 0);
    for (int r = 0; r < n; ++r) {
        double left, top, right, bottom;
        if (!FPDFText_GetRect(textPage, r, &left, &top, &right, &bottom))
            continue;
        const QRectF rect(left - origin.x(), top - origin.y(), right - left, bottom - top);
        rects.append(rect);
        const QRectF current = PdfDocument::mapRectFromPdf(pageRect, rect, rotation);

        ushort buffer[kRectTextBufferUnits] = {};
        const int written = FPDFText_GetBoundedText(textPage, left, top, right, bottom, buffer,
                                                    kRectTextBufferUnits);
        const QString rectText = written > 0 ? QString::fromUtf16(buffer) : QString();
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

QVector<SearchHit> PdfDocumentPrivate::findText(int page, const QString &text, unsigned long flags)
{
    EngineLocker lock;
    QVector<SearchHit> hits;
    PageHandle pageHandle(FPDF_LoadPage(document, page));
    if (!pageHandle)
        return hits;
    TextPageHandle textPage(FPDFText_LoadPage(pageHandle));
    SearchHandle search(
        FPDFText_FindStart(textPage, reinterpret_cast<FPDF_WIDESTRING>(text.utf16()), flags, 0));
    while (FPDFText_FindNext(search)) {
        hits.append((SearchHit(FPDFText_GetSchResultIndex(search)) << 32) +
                    FPDFText_GetSchCount(search));
    }
    return hits;
}

ThumbnailEntry *PdfDocumentPrivate::thumbnailEntry(int page) const
{
    for (ThumbnailEntry *entry : thumbnails) {
        if (entry->page == page)
            return entry;
    }
    return nullptr;
}

PageImageEntry *PdfDocumentPrivate::pageImageEntry(int page) const
{
    for (PageImageEntry *entry : pageImages) {
        if (entry->page == page)
            return entry;
    }
    return nullptr;
}

void PdfDocumentPrivate::onThumbnailImageFinished(int page, QImage image, int time)
{
    if (ThumbnailEntry *entry = thumbnailEntry(page)) {
        entry->image = image;
    } else {
        thumbnails.prepend(new ThumbnailEntry{page, image});
    }
    // Eviction is by creation order: whatever stands beyond the capacity goes.
    while (thumbnails.size() > maxThumbnails)
        delete thumbnails.takeLast();
    Q_EMIT q->thumbnailImageFinished(page, image, time);
}

void PdfDocumentPrivate::onPageRendered(int page, QRectF itemUpdatedRect, double scale,
                                        QImage image, int time)
{
    PageImageEntry *entry = pageImageEntry(page);
    if (!entry) {
        entry = new PageImageEntry;
        pageImages.prepend(entry);
    }
    entry->page = page;
    entry->image = image;
    entry->itemUpdatedRect = itemUpdatedRect;
    entry->scale = scale;
    while (pageImages.size() > maxPageImages)
        delete pageImages.takeLast();
    Q_EMIT q->pageRendered(page, image, time);
}

void PdfDocumentPrivate::onPageRotation(int page, int rotation)
{
    if (page >= 0 && page < rotations.size())
        rotations[page] = rotation;
    Q_EMIT q->pageGetRotationFinished(page, rotation);
}

QString PdfDocumentPrivate::pageText(int page)
{
    EngineLocker lock;
    PageHandle pageHandle(FPDF_LoadPage(document, page));
    if (!pageHandle)
        return QString();
    TextPageHandle textPage(FPDFText_LoadPage(pageHandle));
    const int count = textPage ? FPDFText_CountChars(textPage) : 0;
    if (count <= 0)
        return QLatin1String("");
    QVector<ushort> buffer(count + 1);
    const int written = FPDFText_GetText(textPage, 0, count, buffer.data());
    return QString::fromUtf16(buffer.constData(), std::max(0, written - 1));
}
