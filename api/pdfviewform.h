// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PDFVIEWFORM_H
#define PDFVIEWFORM_H

#include "pdfviewform_export.h"

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <QWidget>

class PdfViewFormPrivate;
class QMenu;
class QPrinter;

// An embeddable PDF viewer: a continuously scrolling, zoomable column of pages with a toolbar,
// text search with a result list, text selection, links, watermark, rotation and full screen.
// Open a document with loadFromFile, loadFromMemory or setPdfFile; the outcome arrives as
// loadFinished. All calls belong on the GUI thread.
class PDFVIEWFORM_EXPORT PdfViewForm : public QWidget
{
    Q_OBJECT
public:
    // Why the last open of a file or of bytes failed; NoError after a successful one.
    enum LoadError {
        NoError,
        FileError,     // the file does not exist or cannot be read
        FormatError,   // not a PDF, or damaged beyond opening
        PasswordError, // a password is needed, or the one given is wrong
    };
    Q_ENUM(LoadError)

    // What the zoom follows as the window or the pages change: nothing (the zoom chosen
    // stays), the width of the widest page, or the whole largest page. A zoom step by the user
    // ends a fit.
    enum ZoomMode {
        CustomZoom,
        FitWidth,
        FitPage,
    };
    Q_ENUM(ZoomMode)

    explicit PdfViewForm(QWidget *parent = nullptr);
    ~PdfViewForm() override;

    void setPdfFile(const QString &fileName, const QByteArray &password);
    void setPdfFile(const QByteArray &data, const QByteArray &password);
    // Downloads the document; progress shows in the form's progress bar.
    void setPdfFile(const QUrl &url, const QByteArray &password);
    void setToolbarLanguageToEnglish();
    LoadError lastLoadError() const;
    // The zoom as a fraction of the pages' real size on this screen: 1.0 is 100 %.
    double zoomFactor() const;
    ZoomMode zoomMode() const;
    // The page at the centre of the view, 0-based; -1 while no document is shown.
    int currentPage() const;
    // The pages of the document shown; 0 while none is.
    int pageCount() const;

public Q_SLOTS:
    // caseSensitivity and isMatchWholeWord become the options of the search box's menu.
    void searchText(const QString &text, Qt::CaseSensitivity caseSensitivity = Qt::CaseInsensitive,
                    bool isMatchWholeWord = false);
    bool searchKey(const QString &key);
    void searchComponentName(const QString &text);
    void searchPadName(const QString &componentName, const QString &padName);
    void searchPadName(const QString &componentPadName);
    // Always true: a failed open is reported as loadFinished(false). The error pointers are
    // never written.
    bool loadFromFile(const QString &fileName, const QString &password = QStringLiteral(""),
                      int *errorNumber = nullptr, const QString *errorString = nullptr);
    bool loadFromMemory(const QByteArray &mem, const QString &password = QStringLiteral(""),
                        int *errorNumber = nullptr, const QString *errorString = nullptr);
    void centerOnPagePos(int page, QPointF pos);
    void setSearchText(const QString &text, bool isSearchNow = false, bool isShowSearchList = false,
                       bool isLocateFirstResult = false);
    void addWaterText(const QString &text);
    void addMenu(QMenu *menu);
    QMenu *getMenu();
    void gotoPage(int page);
    void zoomIn();
    void zoomOut();
    void nextPage();
    void prevPage();
    void copySelectionToclipboard();
    void translateCurrentText();
    QString getSearchText();
    void rotateLeft();
    void rotateRight();
    void setZoomEnabled(bool enabled);
    // Lays widget over the first page, at its top-left corner and as large as fits with its
    // aspect ratio kept; needs an open document. The form takes the widget: it stays over the
    // first page across later opens and is deleted with the form, unless the host deletes it
    // first.
    void addWidget(QWidget *widget);
    void fullScreen();
    void setSearchResultTooltip(const QString &searchResultTooltip);
    // Back to the place the last jump (a link, an outline entry, a search result, the page
    // box) left, and forward again.
    void goBack();
    void goForward();
    // Shows or hides the outline panel; a document without an outline shows none.
    void setOutlineVisible(bool visible);
    // Zooms to factor (1.0 is 100 %, kept within 10 % .. 6400 %) and ends any fit mode.
    void setZoomFactor(double factor);
    void setZoomMode(PdfViewForm::ZoomMode mode);
    // True (the default): the plain wheel zooms about the pointer, as drawing viewers do.
    // False: the plain wheel scrolls, Shift+wheel sideways, and Ctrl+wheel zooms.
    void setWheelZooms(bool zooms);
    // Opens the print dialog and prints the document as shown (rotation and watermark
    // included, search marks left out) on the printer chosen there. Each page fills the
    // printable area of a sheet turned to the page's orientation. Returns when the print has
    // ended: true when every sheet was printed, false for a closed dialog, nothing to print, a
    // print already running, a cancel or a failure. The pages are rendered on a thread of their
    // own; meanwhile the viewer keeps painting and a progress dialog can cancel.
    bool print();
    // The same without the print dialog: prints on printer as its settings say (page ranges or
    // the current page, copies, page order; its resolution, at most 600 dpi).
    bool printTo(QPrinter *printer);
    // True (the default): lines thinner than one screen pixel are drawn one pixel wide, so
    // hairlines and traces stay visible at any zoom. False: every line is drawn at its exact
    // width, a hairline as a faint one. The pages shown are drawn again.
    void setThinLinesEnhanced(bool enhanced);
    // How long drawing or reading one page may take, in milliseconds, before the page is shown
    // as too complex to display and left alone; for every form of the process. 0 or less lets
    // pages take as long as they need. Default 5000.
    void setPageTimeBudget(int milliseconds);

Q_SIGNALS:
    void componentPadClicked(QString text);
    void componentPadSelected(QString text);
    void searchFinished(QString text, bool success);
    void linkClicked(QString link);
    void selectedTextChanged(QString text);
    void loadFinished(bool success);
    // The page at the centre of the view changed; 0-based.
    void currentPageChanged(int page);
    void zoomChanged(double factor);

private:
    Q_DISABLE_COPY(PdfViewForm)
    PdfViewFormPrivate *d;
};

#endif // PDFVIEWFORM_H
