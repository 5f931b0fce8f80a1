// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PDFVIEW_P_H
#define PDFVIEW_P_H

#include "jumphistory.h"
#include "linkdestination.h"

#include <QByteArray>
#include <QObject>
#include <QRectF>
#include <QSharedPointer>
#include <QString>

class DocumentDownloader;
class OutlineModel;
class PdfDocument;
class PdfView;
class PrintController;
class ThumbnailPanel;
class QAction;
class QComboBox;
class QMenu;
class QTreeView;
class SearchPanel;

class PdfViewPrivate : public QObject
{
    Q_OBJECT
public:
    explicit PdfViewPrivate(PdfView *q);
    ~PdfViewPrivate() override;

    void setDocument(QSharedPointer<PdfDocument> doc);
    void scrollToPage(int index);
    // Remembers the place the view is about to leave, for goBack.
    void recordJump();
    void goBack();
    void goForward();
    void followDestination(const LinkDestination &destination);
    // A hit chosen from the result list: recorded as a jump and shown at once.
    void showHit(int page, qlonglong hit, const QRectF &rect);
    QString loadErrorText(int error) const;
    // The page box and page actions act only while pages are shown.
    void updatePageControls();
    // The page count beside the page box: "/ N", or "(n of N)" where pages have labels.
    void updatePageCount();
    // Every control that needs a document acts only while one is shown.
    void setDocumentControlsEnabled(bool enabled);
    // Appends the key of each toolbar action that has one to its tool tip.
    void addKeysToToolTips();
    void createZoomControls();
    void setZoomTexts();
    // Shows factor in the zoom box, as a whole percentage.
    void showZoom(double factor);
    // Applies a zoom typed into the zoom box, or puts the current one back.
    void applyTypedZoom();
    void createOutlinePanel();
    void setOutlineTexts();
    void bindOutline(const QSharedPointer<PdfDocument> &doc);
    // The thumbnail panel beside the outline; one of the two shows at a time.
    void createThumbnailPanel();
    void setThumbnailTexts();
    // Marks the outline entry of the page (1-based) shown at the viewport's centre.
    void highlightOutlineEntry(int page);

    QMenu *menu = nullptr; // not owned
    QByteArray password;
    QSharedPointer<PdfDocument> document;
    PdfView *q;
    QString searchResultTooltip;
    DocumentDownloader *downloader;
    SearchPanel *search;
    JumpHistory history;
    // Keys without a toolbar button; they act while the focus is inside the viewer.
    QAction *actBack = nullptr;
    QAction *actForward = nullptr;
    QAction *actFirstPage = nullptr;
    QAction *actLastPage = nullptr;
    QAction *actFind = nullptr;
    QComboBox *zoomBox = nullptr;
    bool english = false; // texts switched to English
    OutlineModel *outlineModel = nullptr;
    QTreeView *outlineTree = nullptr;
    QAction *actOutline = nullptr;
    PrintController *printController = nullptr;
    ThumbnailPanel *thumbnailPanel = nullptr;
    QAction *actThumbnails = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

public Q_SLOTS:
    void jumpPage();
    void pageBoxEdited();
    void firstPage();
    void lastPage();

private Q_SLOTS:
    void nextPage();
    void prevPage();

private:
    Q_DISABLE_COPY(PdfViewPrivate)
};

#endif // PDFVIEW_P_H
