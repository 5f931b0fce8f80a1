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

    explicit PdfViewForm(QWidget *parent = nullptr);
    ~PdfViewForm() override;

    void setPdfFile(const QString &fileName, const QByteArray &password);
    void setPdfFile(const QByteArray &data, const QByteArray &password);
    // Downloads the document; progress shows in the form's progress bar.
    void setPdfFile(const QUrl &url, const QByteArray &password);
    void setToolbarLanguageToEnglish();
    LoadError lastLoadError() const;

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

private:
    Q_DISABLE_COPY(PdfViewForm)
    PdfViewFormPrivate *d;
};

#endif // PDFVIEWFORM_H
