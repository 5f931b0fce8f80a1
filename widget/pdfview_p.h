// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PDFVIEW_P_H
#define PDFVIEW_P_H

#include "jumphistory.h"
#include "linkdestination.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

class OutlineModel;
class PdfDocument;
class PdfView;
class PrintController;
class ThumbnailPanel;
class QAction;
class QLabel;
class QMenu;
class QTimer;
class QTreeView;

class PdfViewPrivate : public QObject
{
    Q_OBJECT
public:
    explicit PdfViewPrivate(PdfView *q);
    ~PdfViewPrivate() override;

    void setDocument(QSharedPointer<PdfDocument> doc);
    void bindSearchResults();
    void buildCompleter();
    void startDownload(const QUrl &url);
    void scrollToPage(int index);
    void updateResultActions(int row);
    // Remembers the place the view is about to leave, for goBack.
    void recordJump();
    void goBack();
    void goForward();
    void followDestination(const LinkDestination &destination);
    // Enter in the search box: a new search showing its first hit, or the next hit of the same.
    void searchFromBox();
    // The search box text with the options, telling one search from another.
    QString searchKey() const;
    void setSearchTexts(bool english);
    QString loadErrorText(int error) const;
    // The page box and page actions act only while pages are shown.
    void updatePageControls();
    // Appends the key of each toolbar action that has one to its tool tip.
    void addKeysToToolTips();
    void createOutlinePanel();
    void setOutlineTexts();
    void bindOutline(const QSharedPointer<PdfDocument> &doc);
    // The thumbnail panel beside the outline; one of the two shows at a time.
    void createThumbnailPanel();
    void setThumbnailTexts();
    // Marks the outline entry of the page (1-based) shown at the viewport's centre.
    void highlightOutlineEntry(int page);

    QNetworkReply *reply = nullptr;
    int networkError = 0;
    QMenu *menu = nullptr; // not owned
    QByteArray password;
    QSharedPointer<PdfDocument> document;
    PdfView *q;
    QString searchResultTooltip;
    int redirectCount = 0;
    // A download that receives nothing for this long fails with a timeout.
    int stallTimeoutMs;
    // A download whose body grows past this many bytes, or announces more, is refused.
    qint64 maxDownloadBytes;
    JumpHistory history;
    // Keys without a toolbar button; they act while the focus is inside the viewer.
    QAction *actBack = nullptr;
    QAction *actForward = nullptr;
    QAction *actFirstPage = nullptr;
    QAction *actLastPage = nullptr;
    QAction *actFind = nullptr;
    // The search options, entries of a menu opened from the search box.
    QAction *actMatchCase = nullptr;
    QAction *actWholeWord = nullptr;
    QMenu *searchOptions = nullptr;
    QLabel *searchStatus = nullptr;
    QString noResultText;
    QString lastSearch; // searchKey() of the last search started
    bool showFirstHit = false;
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
    void focusSearch();

private Q_SLOTS:
    void nextPage();
    void prevPage();
    void downloadFinished();
    void downloadErrored(QNetworkReply::NetworkError err);
    void watchDownload();

private:
    void reportDownloadError(QNetworkReply::NetworkError err);
    // Aborts the current download and reports err for it.
    void abandonDownload(QNetworkReply::NetworkError err);

    QTimer *stallTimer;
    Q_DISABLE_COPY(PdfViewPrivate)
};

#endif // PDFVIEW_P_H
