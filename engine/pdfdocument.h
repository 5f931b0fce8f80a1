// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PDFDOCUMENT_H
#define PDFDOCUMENT_H

#include "documentnavigation.h"
#include "linkdestination.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

class PageOperations;
class PdfDocumentPrivate;
class PdfSearchListModel;
struct Component;

// One open PDF. Opening happens in the constructor; a document that failed to open has no
// pages and isNull() is true. Slow work (rendering, pointer queries, search, overlay images) is
// routed to the document's worker thread and answered by the signals below; the synchronous
// queries run on the calling thread through the document's page operations.
class PdfDocument : public QObject
{
    Q_OBJECT
public:
    // Why an open failed.
    enum LoadError {
        NoError,
        FileError,     // the file does not exist or cannot be read
        FormatError,   // not a PDF, or damaged beyond opening
        PasswordError, // a password is needed, or the one given is wrong
    };

    PdfDocument(const QByteArray &data, const QByteArray &password, QObject *parent = nullptr);
    PdfDocument(const QString &fileName, const QByteArray &password, QObject *parent = nullptr);
    ~PdfDocument() override;

    bool isNull() const;
    LoadError loadError() const;
    int pageCount() const;
    QSizeF pageSize(int page) const;
    // The engine work of this document, shared with its worker; lives as long as the document.
    PageOperations *pageOperations() const;

    // Displayed page coordinates (points, origin top-left of the page as shown, y down) to
    // engine page space (points from the lower-left corner of the page box, y up), and back.
    static QPointF mapPointToPdf(const QRectF &pageRect, const QPointF &point, int rotation);
    static QRectF mapRectFromPdf(const QRectF &pageRect, const QRectF &rect, int rotation);

    // Requests answered on the worker thread.
    void requestThumbnailImage(int page);
    // A low-resolution thumbnail for a page that has none, cheap enough for pages flown past;
    // it stands in until requestThumbnailImage replaces it with the full one.
    void requestQuickThumbnail(int page);
    void requestPage(int page, double scale, const QRectF &renderRect,
                     const QRectF &itemUpdatedRect);
    void requestPageUnderText(int page, const QPointF &point);
    void requestSearch(const QString &text,
                       Qt::CaseSensitivity caseSensitivity = Qt::CaseInsensitive,
                       bool wholeWord = false);
    void requestPageHasText(int page);
    void requestPageRotation(int page);
    void requestJumpSearchTarget(int page, int charIndex, int charCount);
    void requestDrawWaterTextImage(const QString &text);
    void requestDrawSearchResultImage(const QString &tooltip);

    // Synchronous engine queries; points and rectangles in engine page space.
    bool pageHasText(int page);
    int pageRotation(int page);
    // Whether the page's text layer is at hand and the document free to read it now, so that
    // the pointer queries below answer at once without running the page; the GUI thread asks
    // this first and else brings the layer with requestPageHasText (pageTestHasTextFinished).
    bool isTextLayerReady(int page) const;
    bool pageUnderText(int page, const QPointF &point, bool *isUnderWebLink, QString *webLink);
    QRectF selectPageWord(int page, const QPointF &point, QString *text);
    QRectF selectPageLine(int page, const QPointF &point, QString *text);
    QVector<QRectF> selectionRects(int page, const QPointF &from, const QPointF &to, QString *text);
    // Whether drawing or reading the page took longer than the engine allows: it is shown with
    // a message instead, and queries about it give up.
    bool isPageTooComplex(int page) const;
    QImage renderPageImage(int page, const QRectF &region, double scale);
    QImage renderPageImage(int page, double scale, const QRectF &region);
    QImage renderWholePage(int page, double scale);
    // Where the internal link under point goes; invalid for no link or a web link.
    LinkDestination linkDestination(int page, const QPointF &point);
    // The outline: top-level entries for parent 0, else the children of the entry parent.
    bool hasOutline() const;
    QVector<DocumentNavigation::OutlineEntry> outlineChildren(quintptr parent) const;
    // Page labels, read at load. pageLabel gives the page's label, or its page number counted
    // from 1 when the document has none or the page is outside it. pageForLabel gives the first
    // page labelled label, matched exactly and then ignoring case; -1 when none is, and always
    // for a document without labels: page numbers are the caller's to interpret.
    bool hasPageLabels() const;
    QString pageLabel(int page) const;
    int pageForLabel(const QString &label) const;

    // The image store and shared state, for the GUI thread.
    bool hasThumbnailImage(int page) const;
    QImage thumbnailImage(int page) const;
    bool isThumbnailQuick(int page) const;
    bool hasPageImage(int page) const;
    QImage pageImage(int page) const;
    QRectF pageImageRect(int page) const;
    double pageImageScale(int page) const;
    // Whether an image of the page at scale covering rect (page points) is already queued or
    // on its way: asking again would render the same pixels twice.
    bool isPageImagePending(int page, double scale, const QRectF &rect) const;
    // Whether the page's image was drawn with another thin-line setting than the current one: it
    // stands in until the page is asked for again.
    bool isPageImageOutdated(int page) const;
    void setDisplayPages(const QList<int> &pages);
    // The pages a thumbnail panel shows: their thumbnails are served and kept as those of the
    // pages on screen are; no other page's thumbnail is rendered for the panel.
    void setThumbnailPanelPages(const QList<int> &pages);
    QColor pageBackgroundColor() const;
    void setPageBackgroundColor(const QColor &color);
    // Strokes thinner than one device pixel are drawn one pixel wide (true, the default) or at
    // their exact width. Every render asked for from then on is drawn so; the thumbnails drawn
    // the other way are dropped, and the page images are asked for again at the next paint.
    bool thinLinesEnhanced() const;
    void setThinLinesEnhanced(bool enhanced);
    bool isMouseMoving() const;
    void setMouseMoving(bool moving);
    QImage waterTextImage() const;
    // The text of the last requestDrawWaterTextImage: the watermark the pages show.
    QString waterText() const;
    QImage searchResultImage() const;
    PdfSearchListModel *searchListModel() const;
    QList<Component> pageComponents(int page) const;
    QList<Component> components() const;

Q_SIGNALS:
    void thumbnailImageFinished(int page, QImage image, int time);
    void pageRendered(int page, QImage image, int time);
    void pageTestHasTextFinished(int page, bool hasText);
    void pageGetRotationFinished(int page, int rotation);
    void pageEnteredTextArea(int page);
    void pageExitedTextArea(int page);
    void pageSelectedTextChanged(int page, QString text);
    void requestJumpSearchTargetFinished(int page, QRectF rect, QString text);
    void requestPageUnderTextFinished(int page, QPointF p, bool isUnderText, bool isUnderWebLink,
                                      QString webLink);
    // Follows each answer to requestPageUnderText: the page an internal link under p goes to,
    // -1 for none.
    void pageLinkTargetFinished(int page, QPointF p, int targetPage);
    void linkDestinationClicked(LinkDestination destination);
    void componentNameFounded(int page, QString componentName, QRectF rect);
    void padNameFounded(int page, QString componentName, QString padName, QRectF rect);
    void componentPadClicked(QString text);
    void componentPadSelected(QString text);
    void searchFinished(QString text, bool success);
    void linkClicked(QString link);
    void selectedTextChanged(QString text);
    void loadFinished(bool success);
    void downFinished();
    // A render no longer wanted (its page left the screen, or another zoom replaced it) was
    // abandoned before its end.
    void pageRenderAbandoned(int page, double scale);

private:
    Q_DISABLE_COPY(PdfDocument)
    friend class PdfDocumentPrivate;
    PdfDocumentPrivate *d;
};

#endif // PDFDOCUMENT_H
