// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfviewform.h"

#include "graphicszoomer.h"
#include "logcategories.h"
#include "pageoperations.h"
#include "pdfdocument.h"
#include "pdfview.h"
#include "pdfviewform_p.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// The password travels with the bytes but never into a log.
const char kHiddenPassword[] = "<hidden>";

} // namespace

// The view fills the form edge to edge and the progress bar sits below it. Connecting the view's
// signals straight to the form's signals re-emits them with the same arguments, so a host connects
// to the form rather than to the inner view.
PdfViewFormPrivate::PdfViewFormPrivate(PdfViewForm *q) : QObject(q), q(q)
{
    auto *layout = new QVBoxLayout(q);
    q->setLayout(layout);
    pdfView = new PdfView(q);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pdfView);

    connect(pdfView, &PdfView::componentPadClicked, q, &PdfViewForm::componentPadClicked);
    connect(pdfView, &PdfView::componentPadSelected, q, &PdfViewForm::componentPadSelected);
    connect(pdfView, &PdfView::searchFinished, q, &PdfViewForm::searchFinished);
    connect(pdfView, &PdfView::linkClicked, q, &PdfViewForm::linkClicked);
    connect(pdfView, &PdfView::selectedTextChanged, q, &PdfViewForm::selectedTextChanged);
    connect(pdfView, &PdfView::loadFinished, q, &PdfViewForm::loadFinished);
    connect(pdfView, &PdfView::currentPageChanged, q, &PdfViewForm::currentPageChanged);
    connect(pdfView, &PdfView::zoomChanged, q, &PdfViewForm::zoomChanged);
    // This is a second connection to the same signal; it only logs and does not replace the
    // forwarding above.
    connect(pdfView, &PdfView::loadFinished, q, [] {
        qCDebug(lcViewer) << "PdfViewForm"
                          << "loadFinished";
    });

    // The bar stays visible until a document is set from a file or bytes, or until a download
    // finishes or fails; only the URL path feeds it progress.
    progressBar = new QProgressBar(q);
    progressBar->setAlignment(Qt::AlignCenter);
    layout->addWidget(progressBar);

    // Each report sets the range and value again, so 300 of 1200 bytes shows 25 %.
    connect(pdfView, &PdfView::downloadProgress, this,
            [this](qlonglong bytesReceived, qlonglong bytesTotal) {
                // An unknown total (-1) turns the bar into a busy indicator.
                progressBar->setRange(0, int(bytesTotal));
                progressBar->setValue(int(bytesReceived));
            });
    // Only the byte count and a placeholder are logged; the password goes to the view alone. The
    // bar is hidden before the bytes are opened.
    connect(pdfView, &PdfView::downloadFinished, this,
            [this](const QByteArray &bytes, const QByteArray &password) {
                qCDebug(lcDownload)
                    << "PdfView downloadFinished" << bytes.size() << kHiddenPassword;
                progressBar->hide();
                pdfView->setPdfFile(bytes, password);
            });
    // No document is set on failure; the view shows the error code and the bar disappears.
    connect(pdfView, &PdfView::downloadErrored, this, [this](int error) {
        qCDebug(lcDownload) << "PdfView downloadErrored" << error;
        pdfView->showNetworkError(error);
        progressBar->hide();
    });
    // The view's own full-screen signals drive both moves, so fullScreen() below and the view's
    // button take the same path.
    connect(pdfView, &PdfView::enteredFullScreen, this, &PdfViewFormPrivate::enterFullScreen);
    connect(pdfView, &PdfView::exitedFullScreen, this, &PdfViewFormPrivate::exitFullScreen);
}

// Clearing the parent makes the view a top-level window. Changing window flags hides a widget in
// Qt, so showFullScreen must come after setWindowFlag. The focus call lets keys reach the detached
// window.
void PdfViewFormPrivate::enterFullScreen()
{
    // The full-screen button toggles: a detached view goes back into the form.
    if (!pdfView->parentWidget()) {
        exitFullScreen();
        return;
    }
    // From here the form no longer owns the view; the form's destructor deletes it in this state.
    pdfView->setParent(nullptr);
    pdfView->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    pdfView->showFullScreen();
    pdfView->setFocus(Qt::OtherFocusReason);
}

// removeWidget first keeps the layout from listing the view twice when it is added again.
// Reparenting to q must precede addWidget.
void PdfViewFormPrivate::exitFullScreen()
{
    // Back at the end of the form's layout (moving it there if it never left).
    q->layout()->removeWidget(pdfView);
    pdfView->setParent(q);
    q->layout()->addWidget(pdfView);
    // Clearing the flag hides the widget again, which is why show() follows.
    pdfView->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    pdfView->show();
}

// The private object is a QObject child of the form and is destroyed with it. Its constructor
// builds the view and the bar.
PdfViewForm::PdfViewForm(QWidget *parent) : QWidget(parent), d(new PdfViewFormPrivate(this)) {}

// While embedded, the view is a child widget and Qt deletes it with the form.
PdfViewForm::~PdfViewForm()
{
    // A full-screen view has no parent to take it down with the form.
    if (!d->pdfView->parentWidget())
        d->pdfView->deleteLater();
}

// No download happens here, so the bar is hidden at once.
void PdfViewForm::setPdfFile(const QString &fileName, const QByteArray &password)
{
    d->pdfView->setPdfFile(fileName, password);
    d->progressBar->hide();
}

void PdfViewForm::setPdfFile(const QByteArray &data, const QByteArray &password)
{
    d->pdfView->setPdfFile(data, password);
    d->progressBar->hide();
}

// The bar stays shown. The downloadFinished handler later hides it and opens the received bytes
// with this password.
void PdfViewForm::setPdfFile(const QUrl &url, const QByteArray &password)
{
    d->pdfView->setPdfFile(url, password);
}

void PdfViewForm::setToolbarLanguageToEnglish()
{
    d->pdfView->setToolbarLanguageToEnglish();
}

// The options are set before the search starts, so this search already uses them.
void PdfViewForm::searchText(const QString &text, Qt::CaseSensitivity caseSensitivity,
                             bool isMatchWholeWord)
{
    d->pdfView->setSearchOptions(caseSensitivity, isMatchWholeWord);
    d->pdfView->search(text);
}

// Returns true whether or not the key is found; the outcome arrives through searchFinished.
bool PdfViewForm::searchKey(const QString &key)
{
    d->pdfView->search(key);
    return true;
}

void PdfViewForm::searchComponentName(const QString &text)
{
    d->pdfView->search(text);
}

// Component "U1" and pad "3" search for "U1-3".
void PdfViewForm::searchPadName(const QString &componentName, const QString &padName)
{
    d->pdfView->search(componentName + QLatin1Char('-') + padName);
}

void PdfViewForm::searchPadName(const QString &componentPadName)
{
    searchComponentName(componentPadName);
}

// The QString password reaches the view as UTF-8 bytes. True only means the open was started;
// loadFinished reports the result.
bool PdfViewForm::loadFromFile(const QString &fileName, const QString &password, int *,
                               const QString *)
{
    setPdfFile(fileName, password.toUtf8());
    return true;
}

bool PdfViewForm::loadFromMemory(const QByteArray &mem, const QString &password, int *,
                                 const QString *)
{
    setPdfFile(mem, password.toUtf8());
    return true;
}

void PdfViewForm::centerOnPagePos(int page, QPointF pos)
{
    d->pdfView->centerOnPagePos(page, pos);
}

// Only the text is used: the three flags are ignored and the search always runs at once.
void PdfViewForm::setSearchText(const QString &text, bool, bool, bool)
{
    d->pdfView->search(text);
}

void PdfViewForm::addWaterText(const QString &text)
{
    d->pdfView->addWaterText(text);
}

void PdfViewForm::addMenu(QMenu *menu)
{
    d->pdfView->addMenu(menu);
}

QMenu *PdfViewForm::getMenu()
{
    return d->pdfView->getMenu();
}

void PdfViewForm::gotoPage(int page)
{
    d->pdfView->gotoPage(page);
}

void PdfViewForm::zoomIn()
{
    d->pdfView->zoomIn();
}

void PdfViewForm::zoomOut()
{
    d->pdfView->zoomOut();
}

void PdfViewForm::nextPage()
{
    d->pdfView->nextPage();
}

void PdfViewForm::prevPage()
{
    d->pdfView->prevPage();
}

void PdfViewForm::copySelectionToclipboard()
{
    d->pdfView->copySelectionToclipboard();
}

void PdfViewForm::translateCurrentText()
{
    d->pdfView->translateCurrentText();
}

QString PdfViewForm::getSearchText()
{
    return d->pdfView->getSearchText();
}

void PdfViewForm::rotateLeft()
{
    d->pdfView->rotateLeft();
}

void PdfViewForm::rotateRight()
{
    d->pdfView->rotateRight();
}

void PdfViewForm::setZoomEnabled(bool enabled)
{
    d->pdfView->setZoomEnabled(enabled);
}

void PdfViewForm::addWidget(QWidget *widget)
{
    d->pdfView->addWidget(widget);
}

// Emitting the view's signals reuses the handlers connected in the private constructor: a detached
// view goes back into the form, an embedded one goes full screen.
void PdfViewForm::fullScreen()
{
    if (d->pdfView->isDetached())
        Q_EMIT d->pdfView->exitedFullScreen();
    else
        Q_EMIT d->pdfView->enteredFullScreen();
}

void PdfViewForm::setSearchResultTooltip(const QString &searchResultTooltip)
{
    d->pdfView->setSearchResultTooltip(searchResultTooltip);
}

void PdfViewForm::goBack()
{
    d->pdfView->goBack();
}

void PdfViewForm::goForward()
{
    d->pdfView->goForward();
}

void PdfViewForm::setOutlineVisible(bool visible)
{
    d->pdfView->setOutlineVisible(visible);
}

double PdfViewForm::zoomFactor() const
{
    return d->pdfView->zoomFactor();
}

// The cast is valid because the static_assert below checks that both enums use the same numbers.
PdfViewForm::ZoomMode PdfViewForm::zoomMode() const
{
    return static_cast<ZoomMode>(d->pdfView->zoomMode());
}

void PdfViewForm::setZoomFactor(double factor)
{
    d->pdfView->setZoomFactor(factor);
}

// The form's mode is handed to the view as it stands, relying on the same matching numbering.
void PdfViewForm::setZoomMode(ZoomMode mode)
{
    d->pdfView->setZoomMode(mode);
}

void PdfViewForm::setWheelZooms(bool zooms)
{
    d->pdfView->setWheelZooms(zooms);
}

void PdfViewForm::setThinLinesEnhanced(bool enhanced)
{
    d->pdfView->setThinLinesEnhanced(enhanced);
}

int PdfViewForm::currentPage() const
{
    return d->pdfView->currentPage();
}

int PdfViewForm::pageCount() const
{
    return d->pdfView->pageCount();
}

// The zoom modes are the view's fit modes, numbered alike.
static_assert(int(PdfViewForm::CustomZoom) == int(GraphicsZoomer::NoFit) &&
                  int(PdfViewForm::FitWidth) == int(GraphicsZoomer::FitWidth) &&
                  int(PdfViewForm::FitPage) == int(GraphicsZoomer::FitPage),
              "zoom modes and fit modes must match");

bool PdfViewForm::print()
{
    return d->pdfView->print();
}

bool PdfViewForm::printTo(QPrinter *printer)
{
    return d->pdfView->printTo(printer);
}

// The view reports the document's causes, numbered as these.
static_assert(int(PdfViewForm::NoError) == int(PdfDocument::NoError) &&
                  int(PdfViewForm::FileError) == int(PdfDocument::FileError) &&
                  int(PdfViewForm::FormatError) == int(PdfDocument::FormatError) &&
                  int(PdfViewForm::PasswordError) == int(PdfDocument::PasswordError),
              "load error numbers differ");

// The document's error number converts directly, as the static_assert above guarantees.
PdfViewForm::LoadError PdfViewForm::lastLoadError() const
{
    return LoadError(d->pdfView->lastLoadError());
}

// The budget is set on PageOperations as a whole, not through d. It changes every form in the
// process, not only this one.
void PdfViewForm::setPageTimeBudget(int milliseconds)
{
    PageOperations::setTimeBudget(milliseconds);
}
