// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfview.h"

#include "accessiblenames.h"
#include "documentdownloader.h"
#include "graphicspageitem.h"
#include "graphicszoomer.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "pdfview_p.h"
#include "printcontroller.h"
#include "searchpanel.h"
#include "toolbaricons.h"
#include "ui_pdfview.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

// Q_INIT_RESOURCE has to be used outside any namespace. The constructor calls this before setupUi
// so the icons are registered before the form asks for them.
static void initResources()
{
    // The icons live in a static library; without this the linker drops them.
    Q_INIT_RESOURCE(icons);
}

namespace {

// The web translation page that translateCurrentText opens, translating into English.
const QString kTranslateBase = QStringLiteral("https://translate.google.com");
const QString kTranslatePath = QStringLiteral("/");
// translateCurrentText fills %1 with text that is already percent-encoded, and arg inserts it
// unchanged.
const QString kTranslateQuery = QStringLiteral("?sl=auto&tl=en&text=%1&op=translate");

// A document goes once control is back in the event loop: the open that replaces it may come
// from a handler of one of its own signals, still running inside it.
QSharedPointer<PdfDocument> sharedDocument(PdfDocument *document)
{
    return QSharedPointer<PdfDocument>(document, &QObject::deleteLater);
}

} // namespace

// The private part is created after setupUi, once the form's widgets exist.
PdfView::PdfView(QWidget *parent) : QWidget(parent), ui(new Ui::PdfView)
{
    initResources();
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PdfView"));
    ui->setupUi(this);
    d = new PdfViewPrivate(this);
    // Last, so that it finds every action the viewer has put into its tool bars.
    new ToolbarIcons(this);
}

PdfView::~PdfView()
{
    delete ui;
}

PdfGraphicsView *PdfView::graphicsView() const
{
    return ui->pdfGraphicsView;
}

// Opens the file as a new document, which replaces the bound one, and binds it. A file that fails
// to open is still bound, so its error text is shown.
void PdfView::setPdfFile(const QString &fileName, const QByteArray &password)
{
    const QSharedPointer<PdfDocument> document =
        sharedDocument(new PdfDocument(fileName, password, this));
    d->setDocument(document);
    bindDocument();
}

void PdfView::setPdfFile(const QByteArray &bytes, const QByteArray &password)
{
    const QSharedPointer<PdfDocument> document =
        sharedDocument(new PdfDocument(bytes, password, this));
    d->setDocument(document);
    bindDocument();
}

// Nothing is bound here. The password is kept for the bytes the downloader hands over later.
void PdfView::setPdfFile(const QUrl &url, const QByteArray &password)
{
    d->password = password;
    d->downloader->start(url);
}

// Runs after d->setDocument for every open. It connects the new document's signals to the
// viewer's, refreshes the page controls and reports the outcome. A document that failed to open
// goes through the same steps and ends with loadFinished(false).
void PdfView::bindDocument()
{
    PdfDocument *document = d->document.data();
    PdfGraphicsView *view = ui->pdfGraphicsView;
    if (document->isNull()) {
        // -1 is the view's code for a failed open.
        view->errorCode = -1;
        // The second line names the cause.
        view->errorText = QStringLiteral("Error:PdfError") + QLatin1Char('\n') +
                          d->loadErrorText(document->loadError());
    } else {
        // No earlier failure outlives a successful open.
        view->errorCode = 0;
        view->errorText.clear();
    }
    // These connections are made again for each document. Qt drops a sender's connections when
    // that document is destroyed.
    connect(document, &PdfDocument::componentPadClicked, this, &PdfView::componentPadClicked);
    connect(document, &PdfDocument::componentPadSelected, this, &PdfView::componentPadSelected);
    // What a search marked, by name, so a host can follow the user's pick.
    connect(
        document, &PdfDocument::componentNameFounded, this,
        [this](int, const QString &componentName) { Q_EMIT componentPadSelected(componentName); });
    // A pad is reported as component and pad joined by a dash, so component R12 with pad 2 gives
    // "R12-2".
    connect(document, &PdfDocument::padNameFounded, this,
            [this](int, const QString &componentName, const QString &padName) {
                Q_EMIT componentPadSelected(componentName + QLatin1Char('-') + padName);
            });
    connect(document, &PdfDocument::searchFinished, this, &PdfView::searchFinished);
    connect(document, &PdfDocument::linkClicked, this, &PdfView::linkClicked);
    connect(document, &PdfDocument::pageSelectedTextChanged, this,
            [this](int, const QString &text) { Q_EMIT selectedTextChanged(text); });
    connect(document, &PdfDocument::loadFinished, this, &PdfView::loadFinished);
    d->updatePageControls();
    // The lambda captures the view, and the timer uses this as its context, so the call is dropped
    // if the viewer is destroyed first.
    QTimer::singleShot(1000, this, [view] { view->viewport()->update(); });
    document->requestDrawSearchResultImage(d->searchResultTooltip);
    // Emitted on the document's own signal, so the connection above forwards it as the viewer's
    // loadFinished. It is true only when errorCode is 0.
    Q_EMIT document->loadFinished(view->errorCode == 0);
}

// error is a QNetworkReply::NetworkError value, and the text is its enum key: TimeoutError is
// shown as "Error:TimeoutError".
void PdfView::showNetworkError(int error)
{
    PdfGraphicsView *view = ui->pdfGraphicsView;
    view->errorCode = error;
    const QMetaEnum names = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    if (error != QNetworkReply::NoError) {
        if (const char *name = names.valueToKey(error))
            view->errorText = QString::fromLatin1(name);
    }
    if (!view->errorText.isEmpty())
        view->errorText.prepend(QStringLiteral("Error:"));
    view->viewport()->update();
}

// search() is given no text of its own, so the text goes into the search box before the search
// starts.
void PdfView::search(const QString &text)
{
    ui->ldtSearch->setText(text);
    d->search->search();
}

void PdfView::setSearchOptions(Qt::CaseSensitivity caseSensitivity, bool wholeWord)
{
    d->search->setOptions(caseSensitivity, wholeWord);
}

QString PdfView::getSearchText() const
{
    return ui->ldtSearch->text();
}

void PdfView::setSearchResultTooltip(const QString &searchResultTooltip)
{
    d->searchResultTooltip = searchResultTooltip;
    // The tooltip is kept so bindDocument can pass it to documents bound later, and it goes to the
    // bound document now.
    if (d->document)
        d->document->requestDrawSearchResultImage(searchResultTooltip);
}

// The operations below emit the action's signal rather than trigger(), so they act even while
// the action is disabled.
void PdfView::zoomIn()
{
    Q_EMIT ui->actZoomIn->triggered(false);
}

void PdfView::zoomOut()
{
    Q_EMIT ui->actZoomOut->triggered(false);
}

void PdfView::nextPage()
{
    Q_EMIT ui->actNextPage->triggered(false);
}

void PdfView::prevPage()
{
    Q_EMIT ui->actPrevPage->triggered(false);
}

void PdfView::rotateLeft()
{
    Q_EMIT ui->actionRotateLeft->triggered(false);
}

void PdfView::rotateRight()
{
    Q_EMIT ui->actionRotateRight->triggered(false);
}

// The value is 1-based, as the page box holds it. setValue clamps it to the box's range before
// jumpPage moves there.
void PdfView::gotoPage(int page)
{
    ui->sbxPageNumber->setValue(page);
    d->jumpPage();
}

void PdfView::setZoomEnabled(bool enabled)
{
    ui->pdfGraphicsView->zoomer()->setZoomEnabled(enabled);
}

void PdfView::addWaterText(const QString &text)
{
    ui->pdfGraphicsView->setWaterText(text);
}

// The point is ignored; only the page is centred.
void PdfView::centerOnPagePos(int page, QPointF)
{
    ui->pdfGraphicsView->centerOnPage(page);
}

void PdfView::addWidget(QWidget *widget)
{
    PdfGraphicsView *view = ui->pdfGraphicsView;
    QGraphicsScene *scene = view->scene();
    // Without a bound document there is no scene to lay the widget on; it stays where it is.
    if (!widget || !scene)
        return;
    // QGraphicsScene::addWidget takes only a widget without a parent, so the widget is detached
    // first.
    widget->setParent(nullptr);
    view->fitOverFirstPage(scene->addWidget(widget));
    view->viewport()->update();
}

void PdfView::copySelectionToclipboard()
{
    // An empty box leaves the clipboard alone: copying nothing would lose what it holds.
    if (!ui->ldtSearch->text().isEmpty())
        QGuiApplication::clipboard()->setText(ui->ldtSearch->text(), QClipboard::Clipboard);
}

void PdfView::translateCurrentText()
{
    // The text is the value of one query item: percent-encoded, so "&", "#" or "=" in it cannot
    // change the request.
    const QString text = QString::fromLatin1(QUrl::toPercentEncoding(ui->ldtSearch->text()));
    const QString address = kTranslateBase + kTranslatePath + kTranslateQuery.arg(text);
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

void PdfView::addMenu(QMenu *menu)
{
    d->menu = menu;
}

QMenu *PdfView::getMenu() const
{
    return d->menu;
}

bool PdfView::isDetached() const
{
    // A viewer without a parent widget is a top-level window of its own.
    return parentWidget() == nullptr;
}

// Sets fixed English texts on the form's labels and tooltips, then has each part that builds texts
// of its own rebuild them in English.
void PdfView::setToolbarLanguageToEnglish()
{
    ui->lblPageNumber->setText(QStringLiteral("PageNumber"));
    ui->actPrevPage->setToolTip(QStringLiteral("PrevPage"));
    ui->actNextPage->setToolTip(QStringLiteral("NextPage"));
    ui->actZoomOut->setToolTip(QStringLiteral("ZoomOut"));
    ui->actZoomIn->setToolTip(QStringLiteral("ZoomIn"));
    ui->actionRotateLeft->setToolTip(QStringLiteral("RotateLeft"));
    ui->actionRotateRight->setToolTip(QStringLiteral("RotateRight"));
    ui->actionFullScreen->setToolTip(QStringLiteral("FullScreen"));
    ui->lblSearch->setText(QStringLiteral("Search:"));
    ui->actSearch->setToolTip(QStringLiteral("Search"));
    ui->actPrevResult->setToolTip(QStringLiteral("PrevResult"));
    ui->actNextResult->setToolTip(QStringLiteral("NextResult"));
    ui->lblNav->setText(QStringLiteral("Navigation bar"));
    ui->actFitWidth->setToolTip(QStringLiteral("FitWidth"));
    ui->actFitPage->setToolTip(QStringLiteral("FitPage"));
    ui->actActualSize->setToolTip(QStringLiteral("ActualSize"));
    d->english = true;
    d->search->setEnglish(true);
    d->addKeysToToolTips();
    d->setOutlineTexts();
    d->setZoomTexts();
    d->updatePageCount();
    d->printController->setEnglish(true);
    d->setThumbnailTexts();
    // This comes last, after the toolbar texts, so the accessible names are in English as well.
    AccessibleNames::apply(this, true);
}

void PdfView::setOutlineVisible(bool visible)
{
    d->actOutline->setChecked(visible);
}

bool PdfView::print()
{
    return d->printController->print();
}

bool PdfView::printTo(QPrinter *printer)
{
    return d->printController->printTo(printer);
}

int PdfView::lastLoadError() const
{
    // Without a document nothing was loaded, so there is no load error.
    return d->document ? d->document->loadError() : PdfDocument::NoError;
}

double PdfView::zoomFactor() const
{
    return ui->pdfGraphicsView->zoomFactor();
}

void PdfView::setZoomFactor(double factor)
{
    ui->pdfGraphicsView->setZoomFactor(factor);
}

int PdfView::zoomMode() const
{
    return ui->pdfGraphicsView->zoomer()->fitMode();
}

void PdfView::setZoomMode(int mode)
{
    // A value outside the range from NoFit to FitPage is ignored, and the fit mode stays as it is.
    if (mode < GraphicsZoomer::NoFit || mode > GraphicsZoomer::FitPage)
        return;
    ui->pdfGraphicsView->zoomer()->setFitMode(static_cast<GraphicsZoomer::FitMode>(mode));
}

void PdfView::setWheelZooms(bool zooms)
{
    ui->pdfGraphicsView->zoomer()->setWheelZooms(zooms);
}

void PdfView::setThinLinesEnhanced(bool enhanced)
{
    ui->pdfGraphicsView->setThinLinesEnhanced(enhanced);
}

int PdfView::currentPage() const
{
    // Pages are 0-based. A view that reports -1 while pages exist is read as page 0, so -1 comes
    // back only when there are no pages.
    return pageCount() > 0 ? qMax(0, ui->pdfGraphicsView->currentPage()) : -1;
}

int PdfView::pageCount() const
{
    return ui->pdfGraphicsView->pageItems().size();
}

void PdfView::goBack()
{
    d->goBack();
}

void PdfView::goForward()
{
    d->goForward();
}

// Keys the viewer handles itself. Each one emits the action's signal, so it works even while the
// action is disabled. Keys not consumed fall through to QWidget's handler, which ignores them so
// they reach the parent.
void PdfView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    switch (event->key()) {
    case Qt::Key_Escape:
        Q_EMIT exitedFullScreen();
        return;
    case Qt::Key_Comma:
        // Only a bare comma or period turns the page; with any modifier the key is passed on.
        if (modifiers == Qt::NoModifier)
            Q_EMIT ui->actPrevPage->triggered(false);
        break;
    case Qt::Key_Period:
        if (modifiers == Qt::NoModifier)
            Q_EMIT ui->actNextPage->triggered(false);
        break;
    case Qt::Key_Plus:
        // Only the keypad's keys act here, with KeypadModifier as the one modifier; the main
        // keyboard's plus and minus fall through.
        if (modifiers == Qt::KeypadModifier)
            Q_EMIT ui->actZoomIn->triggered(false);
        break;
    case Qt::Key_Minus:
        if (modifiers == Qt::KeypadModifier)
            Q_EMIT ui->actZoomOut->triggered(false);
        break;
    case Qt::Key_Asterisk:
        if (modifiers == Qt::KeypadModifier)
            Q_EMIT ui->actionRotateRight->triggered(false);
        break;
    case Qt::Key_Slash:
        if (modifiers == Qt::KeypadModifier)
            Q_EMIT ui->actionRotateLeft->triggered(false);
        break;
    case Qt::Key_Space:
        // A screen down or up, as in every reader.
        if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) {
            QScrollBar *bar = ui->pdfGraphicsView->verticalScrollBar();
            // Moves the vertical bar by its page step, forward without a modifier and back with
            // Shift. The event is accepted and goes no further.
            bar->triggerAction(modifiers == Qt::NoModifier ? QAbstractSlider::SliderPageStepAdd
                                                           : QAbstractSlider::SliderPageStepSub);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Y:
        // Ctrl+Alt+Y flips watermarkVisible and repaints the page view so the change shows at
        // once.
        if (modifiers == (Qt::ControlModifier | Qt::AltModifier)) {
            watermarkVisible = !watermarkVisible;
            ui->pdfGraphicsView->viewport()->update();
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void PdfView::contextMenuEvent(QContextMenuEvent *event)
{
    // exec runs its own event loop until the menu closes. Without a menu nothing opens, but the
    // event is still accepted so it does not reach the parent.
    if (d->menu)
        d->menu->exec(event->globalPos());
    event->accept();
}
