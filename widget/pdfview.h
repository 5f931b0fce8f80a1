// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PDFVIEW_H
#define PDFVIEW_H

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QWidget>

class PdfGraphicsView;
class PdfViewPrivate;
class QMenu;
class QPrinter;
class QUrl;

namespace Ui {
class PdfView;
}

// The complete viewer: toolbar row, page view, search result panel, keys, context menu.
class PdfView : public QWidget
{
    Q_OBJECT
public:
    explicit PdfView(QWidget *parent = nullptr);
    ~PdfView() override;

    // Opening; the outcome arrives as loadFinished before these return.
    void setPdfFile(const QString &fileName, const QByteArray &password);
    void setPdfFile(const QByteArray &bytes, const QByteArray &password);
    // Starts a download; its body is handed out with downloadFinished.
    void setPdfFile(const QUrl &url, const QByteArray &password);
    void bindDocument();
    void showNetworkError(int error);

    void search(const QString &text);
    // The options of the search box's menu, used by every later search.
    void setSearchOptions(Qt::CaseSensitivity caseSensitivity, bool wholeWord);
    QString getSearchText() const;
    void setSearchResultTooltip(const QString &searchResultTooltip);

    void zoomIn();
    void zoomOut();
    void nextPage();
    void prevPage();
    void rotateLeft();
    void rotateRight();
    void gotoPage(int page);
    void setZoomEnabled(bool enabled);
    void addWaterText(const QString &text);
    void centerOnPagePos(int page, QPointF pos);
    void addWidget(QWidget *widget);
    void copySelectionToclipboard();
    void translateCurrentText();
    void addMenu(QMenu *menu);
    QMenu *getMenu() const;
    bool isDetached() const;
    void setToolbarLanguageToEnglish();
    void goBack();
    void goForward();
    // Why the last open failed; NoError after a successful one.
    int lastLoadError() const;
    // Shows or hides the outline panel; a document without an outline shows none.
    void setOutlineVisible(bool visible);
    // Print with the print dialog, or straight on printer; both return when the print has
    // ended, true when every sheet was printed.
    bool print();
    bool printTo(QPrinter *printer);

    // The zoom as a fraction of the real size (1.0 is 100 %), and what it follows: a
    // GraphicsZoomer::FitMode (no fit, the page width, the whole page).
    double zoomFactor() const;
    void setZoomFactor(double factor);
    int zoomMode() const;
    void setZoomMode(int mode);
    // False: the plain wheel scrolls and Ctrl+wheel zooms.
    void setWheelZooms(bool zooms);
    void setThinLinesEnhanced(bool enhanced);
    // The page at the centre (0-based, -1 without pages) and the number of pages shown.
    int currentPage() const;
    int pageCount() const;

    PdfGraphicsView *graphicsView() const;

Q_SIGNALS:
    void enteredFullScreen();
    void exitedFullScreen();
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void downloadFinished(QByteArray bytes, QByteArray password);
    void downloadErrored(int error);
    void componentPadClicked(QString text);
    void componentPadSelected(QString text);
    void searchFinished(QString text, bool success);
    void linkClicked(QString link);
    void selectedTextChanged(QString text);
    void loadFinished(bool success);
    void currentPageChanged(int page);
    void zoomChanged(double factor);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    Q_DISABLE_COPY(PdfView)
    friend class PdfViewPrivate;
    Ui::PdfView *ui;
    PdfViewPrivate *d;
};

#endif // PDFVIEW_H
