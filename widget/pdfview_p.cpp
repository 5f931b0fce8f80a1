// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfview_p.h"

#include "accessiblenames.h"
#include "documentdownloader.h"
#include "graphicspageitem.h"
#include "graphicszoomer.h"
#include "outlinemodel.h"
#include "pagespinbox.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "pdfview.h"
#include "printcontroller.h"
#include "searchpanel.h"
#include "thumbnailpanel.h"
#include "ui_pdfview.h"

#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

namespace {

// Looked up when a viewer is made, so that a translator the host installed first applies.
const char kDefaultSearchResultTooltip[] = QT_TRANSLATE_NOOP("PdfView", "搜索到结果");
// Milliseconds that setDocument waits before it scrolls the page view back to its top; a
// single-shot timer owned by this object runs that scroll.
constexpr int kScrollToTopDelayMs = 100;
// Share of extra width that goes to the page view when the splitter grows; the search result pane
// gets kSplitterNavStretch, so a 500 pixel gain splits 300 to 200.
constexpr int kSplitterViewStretch = 3;
constexpr int kSplitterNavStretch = 2;
// Starting widths handed to QSplitter::setSizes; the splitter scales them to the space it really
// has, so only their ratio is certain.
constexpr int kSplitterViewSize = 500;
constexpr int kSplitterNavSize = 100;
// Stretch and starting width used for each side panel, the outline tree and the thumbnail panel
// alike.
constexpr int kSplitterOutlineStretch = 1;
constexpr int kSplitterOutlineSize = 150;
// The largest page number the page box must show in full.
constexpr int kWidestPageNumber = 99999;
// The zooms the zoom box offers, in percent; any other within the limits can be typed.
constexpr int kZoomPresets[] = {50, 75, 100, 125, 150, 200, 300, 400};
// The widest zoom the box must show in full.
const QString kWidestZoomText = QStringLiteral("6400%");

} // namespace

// Builds the viewer's behaviour on the widgets that q->ui already holds, so ui must be set up
// before this runs; SearchPanel is given that ui too. The order matters: the find action must
// exist before addKeysToToolTips reads its key, the outline panel before the thumbnail panel that
// groups its action, and zoomBox and search before setDocumentControlsEnabled touches them.
PdfViewPrivate::PdfViewPrivate(PdfView *q)
    : QObject(q), q(q),
      searchResultTooltip(QCoreApplication::translate("PdfView", kDefaultSearchResultTooltip)),
      downloader(new DocumentDownloader(this)), search(new SearchPanel(q->ui, q))
{
    Ui::PdfView *ui = q->ui;
    // The page box is as wide as five digits need in its own font and style.
    ui->sbxPageNumber->setRange(0, kWidestPageNumber);
    // The width is measured while the range still allows 99999 and then fixed, so it does not
    // shrink once the range is narrowed; qMax keeps any larger minimum width.
    ui->sbxPageNumber->setFixedWidth(
        qMax(ui->sbxPageNumber->minimumWidth(), ui->sbxPageNumber->sizeHint().width()));
    // 0 to 0 marks "no document"; setDocument widens it to 1 through the page count.
    ui->sbxPageNumber->setRange(0, 0);
    connect(ui->actionFullScreen, &QAction::triggered, q, &PdfView::enteredFullScreen);
    connect(ui->actNextPage, &QAction::triggered, this, &PdfViewPrivate::nextPage);
    connect(ui->actPrevPage, &QAction::triggered, this, &PdfViewPrivate::prevPage);
    // Only finished edits can jump, and pageBoxEdited filters out those that land on the page
    // already shown.
    connect(ui->sbxPageNumber, &QSpinBox::editingFinished, this, &PdfViewPrivate::pageBoxEdited);
    // Each value change, typed or written by the view, refreshes the next and previous page
    // buttons.
    connect(ui->sbxPageNumber, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &PdfViewPrivate::updatePageControls);
    // The view writes its page into the box as it scrolls; that fires valueChanged but not
    // editingFinished, so scrolling alone is never recorded as a jump.
    connect(ui->pdfGraphicsView, &PdfGraphicsView::pageChanged, ui->sbxPageNumber,
            &QSpinBox::setValue);
    // The page-label text " (n of m)" shows the current page, so it is redrawn on each page
    // change.
    connect(ui->pdfGraphicsView, &PdfGraphicsView::currentPageChanged, this,
            &PdfViewPrivate::updatePageCount);
    connect(ui->pdfGraphicsView, &PdfGraphicsView::currentPageChanged, q,
            &PdfView::currentPageChanged);
    // Each zoom action does what its icon and text say; keypad plus and minus follow them.
    connect(ui->actZoomIn, &QAction::triggered, this, [this] {
        // The zoom keeps the centre of the view's geometry rectangle as its fixed point.
        PdfGraphicsView *view = this->q->ui->pdfGraphicsView;
        view->zoomer()->zoomIn(view->geometry().center());
    });
    connect(ui->actZoomOut, &QAction::triggered, this, [this] {
        PdfGraphicsView *view = this->q->ui->pdfGraphicsView;
        view->zoomer()->zoomOut(view->geometry().center());
    });
    connect(ui->actFitWidth, &QAction::triggered, this,
            [this] { this->q->setZoomMode(GraphicsZoomer::FitWidth); });
    connect(ui->actFitPage, &QAction::triggered, this,
            [this] { this->q->setZoomMode(GraphicsZoomer::FitPage); });
    // 1.0 is 100 %, the real size.
    connect(ui->actActualSize, &QAction::triggered, this, [this] { this->q->setZoomFactor(1.0); });
    connect(ui->actionRotateLeft, &QAction::triggered, ui->pdfGraphicsView,
            &PdfGraphicsView::rotateLeft);
    connect(ui->actionRotateRight, &QAction::triggered, ui->pdfGraphicsView,
            &PdfGraphicsView::rotateRight);
    // Closing hides the search result pane only; the search itself is left alone.
    connect(ui->actionClose, &QAction::triggered, ui->navWidget, &QWidget::hide);

    connect(downloader, &DocumentDownloader::progress, q, &PdfView::downloadProgress);
    connect(downloader, &DocumentDownloader::errored, q, &PdfView::downloadErrored);
    // The body is paired with the password member, the one kept for the download, so the receiver
    // gets both in one signal.
    connect(downloader, &DocumentDownloader::finished, q,
            [this](const QByteArray &bytes) { Q_EMIT this->q->downloadFinished(bytes, password); });
    // A chosen search result goes through showHit, which records the jump first.
    connect(search, &SearchPanel::hitChosen, this, &PdfViewPrivate::showHit);

    // Every jump can be undone: links, outline entries, search results and the page box.
    auto addKey = [this](const QKeySequence &key, auto slot) {
        auto *action = new QAction(this->q);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        this->q->addAction(action);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    actBack = addKey(QKeySequence(Qt::ALT | Qt::Key_Left), &PdfViewPrivate::goBack);
    actForward = addKey(QKeySequence(Qt::ALT | Qt::Key_Right), &PdfViewPrivate::goForward);
    actFirstPage = addKey(QKeySequence(Qt::Key_Home), &PdfViewPrivate::firstPage);
    actLastPage = addKey(QKeySequence(Qt::Key_End), &PdfViewPrivate::lastPage);
    // Find moves the focus to the search box instead of running a search.
    actFind = addKey(QKeySequence(QKeySequence::Find), [this] { search->focusSearch(); });
    ui->actNextResult->setShortcut(QKeySequence(Qt::Key_F3));
    ui->actPrevResult->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    // Zoom in answers to the platform's standard key and to Ctrl+=.
    ui->actZoomIn->setShortcuts(
        {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    ui->actZoomOut->setShortcut(QKeySequence(QKeySequence::ZoomOut));
    ui->actFitWidth->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    // The toolbar's own actions get the same narrow context and are added to the viewer, so their
    // keys act within the viewer as well as through their buttons.
    const QList<QAction *> keyed = {ui->actNextResult, ui->actPrevResult, ui->actZoomIn,
                                    ui->actZoomOut, ui->actFitWidth};
    for (QAction *action : keyed)
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    q->addActions(keyed);
    // Runs after every key above is set, because the tooltips are built from those keys.
    createZoomControls();
    addKeysToToolTips();
    // The mouse's back and forward buttons, over the pages.
    ui->pdfGraphicsView->viewport()->installEventFilter(this);

    // At this point the splitter holds only the page view (0) and the result pane (1); the two
    // side panels inserted later at index 0 shift these and reset all factors.
    ui->splitter->setStretchFactor(0, kSplitterViewStretch);
    ui->splitter->setStretchFactor(1, kSplitterNavStretch);
    ui->splitter->setSizes({kSplitterViewSize, kSplitterNavSize});
    // The result pane starts hidden; searching is expected to show it.
    ui->navWidget->hide();
    createOutlinePanel();

    // The print action sits on the first toolbar and is refreshed after each loadFinished, whether
    // the open succeeded or not.
    printController = new PrintController(ui->pdfGraphicsView, q);
    ui->toolBar1->addAction(printController->action());
    connect(q, &PdfView::loadFinished, printController, &PrintController::updateAction);
    createThumbnailPanel();
    AccessibleNames::apply(q, false);
    // Zoom, rotation, full screen, search and the page box stay disabled until a document is
    // shown.
    setDocumentControlsEnabled(false);
}

PdfViewPrivate::~PdfViewPrivate()
{
    // Drops this viewer's reference only; other holders of the shared document keep it alive.
    document.clear();
}

// Takes a non-null pointer, since doc->isNull() is called on it; a null document stands for a
// failed open.
void PdfViewPrivate::setDocument(QSharedPointer<PdfDocument> doc)
{
    // The replaced document goes only once control is back in the event loop; what its worker
    // still sends meanwhile must not reach the host as news of the new one.
    if (document)
        document->disconnect(q);
    // Only connections from the old document to the public viewer are cut; those to this object,
    // such as recordJump and followDestination, stay while it lives.
    document = doc;
    Ui::PdfView *ui = q->ui;
    // History positions refer to the old pages, so they are dropped only when a usable document
    // replaces them.
    if (!doc->isNull()) {
        history.clear();
        // A component or pad hit moves the view when it arrives: the way back is recorded by
        // connections made before the page view's own.
        connect(doc.data(), &PdfDocument::componentNameFounded, this, &PdfViewPrivate::recordJump);
        connect(doc.data(), &PdfDocument::padNameFounded, this, &PdfViewPrivate::recordJump);
        ui->pdfGraphicsView->setDocument(doc);
        bindOutline(doc);
        ui->sbxPageNumber->setDocument(doc);
        thumbnailPanel->setDocument(doc);
        // Thumbnails can be opened only when the document has at least one page.
        actThumbnails->setEnabled(doc->pageCount() > 0);
        ui->sbxPageNumber->setRange(1, doc->pageCount());
        connect(doc.data(), &PdfDocument::linkDestinationClicked, this,
                &PdfViewPrivate::followDestination);
    }
    // A failed open leaves the pages shown before, which stay searchable and can be paged.
    const QSharedPointer<PdfDocument> shown = ui->pdfGraphicsView->document();
    // The view keeps its old document after a failed open, so search is rebound only when the view
    // really took the new one.
    if (shown == doc)
        search->setDocument(doc);
    // Controls follow what is shown, not the outcome of this open: a failed open over a shown
    // document leaves them enabled.
    setDocumentControlsEnabled(shown != nullptr);
    updatePageCount();
    QTimer::singleShot(kScrollToTopDelayMs, this,
                       [this] { q->ui->pdfGraphicsView->verticalScrollBar()->setValue(0); });
}

// On disable the page box is detached and set back to 0 to 0; the page buttons are then recomputed
// from the view's page items, not from this flag.
void PdfViewPrivate::setDocumentControlsEnabled(bool enabled)
{
    Ui::PdfView *ui = q->ui;
    for (QAction *action :
         {ui->actZoomIn, ui->actZoomOut, ui->actFitWidth, ui->actFitPage, ui->actActualSize,
          ui->actionRotateLeft, ui->actionRotateRight, ui->actionFullScreen})
        action->setEnabled(enabled);
    zoomBox->setEnabled(enabled);
    search->setSearchEnabled(enabled);
    if (!enabled) {
        ui->sbxPageNumber->setDocument(nullptr);
        ui->sbxPageNumber->setRange(0, 0);
    }
    updatePageControls();
}

// Three cases: no pages clears the label; without page labels it reads " / 12"; with labels it
// reads " (3 of 12)", the current 0-based page plus one, as the box may then show a label instead
// of the number.
void PdfViewPrivate::updatePageCount()
{
    QLabel *label = q->ui->lblPageCount;
    const QSharedPointer<PdfDocument> shown = q->ui->pdfGraphicsView->document();
    const int count = shown ? shown->pageCount() : 0;
    if (count == 0) {
        label->clear();
        return;
    }
    if (!shown->hasPageLabels()) {
        label->setText(QStringLiteral(" / ") + QString::number(count));
        return;
    }
    // currentPage is -1 without pages; clamping keeps the label at page 1 instead of 0.
    const int current = qMax(0, q->ui->pdfGraphicsView->currentPage());
    label->setText(
        english ? QStringLiteral(" (%1 of %2)").arg(current + 1).arg(count)
                : QCoreApplication::translate("PdfView", " (%1 / %2)").arg(current + 1).arg(count));
}

// Records the jump before moving, so Back returns to where the user was.
void PdfViewPrivate::showHit(int page, qlonglong hit, const QRectF &rect)
{
    recordJump();
    if (rect.isNull()) {
        // A hit without a rectangle is not located yet; its 64-bit id carries two ints, the high
        // and low 32 bits, so hit = (5 << 32) | 7 passes 5 and 7 to the document, which then moves
        // the view.
        q->ui->pdfGraphicsView->document()->requestJumpSearchTarget(page, int(hit >> 32),
                                                                    int(hit & 0xffffffff));
        return;
    }
    q->ui->pdfGraphicsView->markHit(page, rect, true);
}

// The box holds a 1-based page; with 10 page items, page 10 disables Next and page 1 disables
// Previous, and no items disable all three.
void PdfViewPrivate::updatePageControls()
{
    Ui::PdfView *ui = q->ui;
    const int count = ui->pdfGraphicsView->pageItems().size();
    const int value = ui->sbxPageNumber->value();
    ui->sbxPageNumber->setEnabled(count > 0);
    ui->actNextPage->setEnabled(count > 0 && value < count);
    ui->actPrevPage->setEnabled(count > 0 && value >= 2);
}

// Appends each action's key in portable form, so "Next result" becomes "Next result (F3)"; calling
// it twice would append the key twice.
void PdfViewPrivate::addKeysToToolTips()
{
    Ui::PdfView *ui = q->ui;
    const QList<QPair<QAction *, QKeySequence>> keys = {
        {ui->actSearch, actFind->shortcut()},
        {ui->actNextResult, ui->actNextResult->shortcut()},
        {ui->actPrevResult, ui->actPrevResult->shortcut()},
        {ui->actFitWidth, ui->actFitWidth->shortcut()}};
    for (const auto &key : keys) {
        key.first->setToolTip(key.first->toolTip() + QStringLiteral(" (") +
                              key.second.toString(QKeySequence::PortableText) + QLatin1Char(')'));
    }
}

// Presets carry their factor as item data, 150 % as 1.5; NoInsert keeps typed values out of the
// list.
void PdfViewPrivate::createZoomControls()
{
    Ui::PdfView *ui = q->ui;
    zoomBox = new QComboBox(q);
    zoomBox->setObjectName(QStringLiteral("cbxZoom"));
    zoomBox->setEditable(true);
    zoomBox->setInsertPolicy(QComboBox::NoInsert);
    for (const int percent : kZoomPresets)
        zoomBox->addItem(QString::number(percent) + QLatin1Char('%'), percent / 100.0);
    zoomBox->lineEdit()->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\s*\\d{0,4}([.,]\\d{0,2})?\\s*%?\\s*")), zoomBox));
    zoomBox->setMinimumContentsLength(kWidestZoomText.size());
    zoomBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The box sits just before the Fit Width action on the first toolbar.
    ui->toolBar1->insertWidget(ui->actFitWidth, zoomBox);
    connect(zoomBox->lineEdit(), &QLineEdit::returnPressed, this, &PdfViewPrivate::applyTypedZoom);
    connect(zoomBox, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { q->setZoomFactor(zoomBox->itemData(index).toDouble()); });
    connect(ui->pdfGraphicsView, &PdfGraphicsView::zoomChanged, this, &PdfViewPrivate::showZoom);
    connect(ui->pdfGraphicsView, &PdfGraphicsView::zoomChanged, q, &PdfView::zoomChanged);
    setZoomTexts();
    showZoom(ui->pdfGraphicsView->zoomFactor());
}

// Sets only the tooltip; the items need no translation.
void PdfViewPrivate::setZoomTexts()
{
    const QString text =
        english ? QStringLiteral("Zoom") : QCoreApplication::translate("PdfView", "缩放");
    zoomBox->setToolTip(text);
}

void PdfViewPrivate::showZoom(double factor)
{
    // Shows the factor as a whole percent: 0.333 becomes "33%", 1.255 becomes "126%".
    zoomBox->setEditText(QString::number(qRound(factor * 100)) + QLatin1Char('%'));
}

// "125,5 %" loses its percent sign, gets a point for the comma, and is read as 125.5, giving a
// factor of 1.255; empty text, "0" or unreadable text changes nothing.
void PdfViewPrivate::applyTypedZoom()
{
    QString text = zoomBox->currentText();
    text.remove(QLatin1Char('%'));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double percent = text.trimmed().toDouble(&ok);
    if (ok && percent > 0)
        q->setZoomFactor(percent / 100.0);
    // Shows what was applied: the typed value within the limits, or the zoom before.
    showZoom(q->ui->pdfGraphicsView->zoomFactor());
}

// Takes a 0-based index; indexes outside the page items are ignored, so lastPage on an empty view
// does nothing.
void PdfViewPrivate::scrollToPage(int index)
{
    PdfGraphicsView *view = q->ui->pdfGraphicsView;
    const QList<GraphicsPageItem *> pages = view->pageItems();
    if (index < 0 || index >= pages.size())
        return;
    const QRectF page = pages.at(index)->sceneBoundingRect();
    // The visible scene rectangle supplies the horizontal centre to keep and the half height
    // needed to bring the page top up to the viewport top.
    const QRectF visible =
        view->mapToScene(QRect(0, 0, view->viewport()->width(), view->viewport()->height()))
            .boundingRect();
    // The page's top edge comes to the top of the viewport; the horizontal position stays.
    view->centerOn(visible.x() + visible.width() / 2, page.top() + visible.height() / 2);
}

// The box's 1-based current page equals the 0-based index of the next page: value 3 scrolls to
// index 3, page 4.
void PdfViewPrivate::nextPage()
{
    const int value = q->ui->sbxPageNumber->value();
    if (!document || value >= document->pageCount())
        return;
    scrollToPage(value);
}

void PdfViewPrivate::prevPage()
{
    const int value = q->ui->sbxPageNumber->value();
    // Value 3 scrolls to index 1, page 2; page 1 stays put.
    if (value > 1)
        scrollToPage(value - 2);
}

void PdfViewPrivate::jumpPage()
{
    const int value = q->ui->sbxPageNumber->value();
    // Below 1 only with the 0 to 0 range, that is with no document.
    if (value < 1)
        return;
    recordJump();
    scrollToPage(value - 1);
}

// Compares against the 1-based form of the view's 0-based centre page.
void PdfViewPrivate::pageBoxEdited()
{
    // The box also reports an edit when it merely loses the focus; the page already shown is
    // no jump.
    if (q->ui->sbxPageNumber->value() != q->ui->pdfGraphicsView->centrePosition().page + 1)
        jumpPage();
}

QString PdfViewPrivate::loadErrorText(int error) const
{
    // Any code other than the file and password errors gets the "not a PDF or damaged" text.
    switch (error) {
    case PdfDocument::FileError:
        return english ? QStringLiteral("The file does not exist or cannot be read")
                       : QCoreApplication::translate("PdfView", "文件不存在或无法读取");
    case PdfDocument::PasswordError:
        return english ? QStringLiteral("A password is needed, or the password is wrong")
                       : QCoreApplication::translate("PdfView", "需要密码或密码错误");
    default:
        return english ? QStringLiteral("Not a PDF file, or the file is damaged")
                       : QCoreApplication::translate("PdfView", "不是 PDF 文件或文件已损坏");
    }
}

// The tree is created without a parent and is reparented when inserted into the splitter at index
// 0, which moves the page view to 1 and the result pane to 2, so all three factors and sizes are
// set again.
void PdfViewPrivate::createOutlinePanel()
{
    Ui::PdfView *ui = q->ui;
    outlineModel = new OutlineModel(this);
    outlineTree = new QTreeView;
    outlineTree->setObjectName(QStringLiteral("tvwOutline"));
    outlineTree->setHeaderHidden(true);
    outlineTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outlineTree->setModel(outlineModel);
    outlineTree->hide();
    // Left of the pages; the splitter keeps the panel's share when the window grows.
    ui->splitter->insertWidget(0, outlineTree);
    ui->splitter->setStretchFactor(0, kSplitterOutlineStretch);
    ui->splitter->setStretchFactor(1, kSplitterViewStretch);
    ui->splitter->setStretchFactor(2, kSplitterNavStretch);
    ui->splitter->setSizes({kSplitterOutlineSize, kSplitterViewSize, kSplitterNavSize});

    actOutline = new QAction(QIcon(QStringLiteral(":/icon/outline.png")), QString(), q);
    actOutline->setObjectName(QStringLiteral("actOutline"));
    actOutline->setCheckable(true);
    // Starts disabled; bindOutline enables it once a document has entries.
    actOutline->setEnabled(false);
    ui->toolBar1->insertAction(ui->actPrevPage, actOutline);
    setOutlineTexts();
    connect(actOutline, &QAction::toggled, this, [this](bool shown) {
        // Checking the action shows the tree only when there are entries, then marks the entry for
        // the page in the box.
        outlineTree->setVisible(shown && !outlineModel->isEmpty());
        if (outlineTree->isVisible())
            highlightOutlineEntry(q->ui->sbxPageNumber->value());
    });
    connect(outlineTree, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        const LinkDestination destination = outlineModel->destination(index);
        // Outline clicks go through followDestination, so they can be undone with Back.
        if (destination.isValid())
            followDestination(destination);
    });
    // The highlighted entry follows the page shown while the tree is visible.
    connect(ui->pdfGraphicsView, &PdfGraphicsView::pageChanged, this,
            &PdfViewPrivate::highlightOutlineEntry);
}

void PdfViewPrivate::setOutlineTexts()
{
    const QString text =
        english ? QStringLiteral("Outline") : QCoreApplication::translate("PdfView", "目录");
    actOutline->setText(text);
    actOutline->setToolTip(text);
}

// The tree is shown only when the action is checked and the new document has entries, so the
// user's choice carries over to the next document.
void PdfViewPrivate::bindOutline(const QSharedPointer<PdfDocument> &doc)
{
    outlineModel->setDocument(doc);
    // Without an outline there is nothing to open.
    const bool hasOutline = !outlineModel->isEmpty();
    actOutline->setEnabled(hasOutline);
    outlineTree->setVisible(hasOutline && actOutline->isChecked());
}

// Inserted at index 0 again, giving four panes: thumbnails, outline, page view, result pane; the
// factors and sizes are reset for all four.
void PdfViewPrivate::createThumbnailPanel()
{
    Ui::PdfView *ui = q->ui;
    thumbnailPanel = new ThumbnailPanel;
    thumbnailPanel->hide();
    ui->splitter->insertWidget(0, thumbnailPanel);
    ui->splitter->setStretchFactor(0, kSplitterOutlineStretch);
    ui->splitter->setStretchFactor(1, kSplitterOutlineStretch);
    ui->splitter->setStretchFactor(2, kSplitterViewStretch);
    ui->splitter->setStretchFactor(3, kSplitterNavStretch);
    ui->splitter->setSizes(
        {kSplitterOutlineSize, kSplitterOutlineSize, kSplitterViewSize, kSplitterNavSize});

    actThumbnails = new QAction(QIcon(QStringLiteral(":/icon/thumbnails.png")), QString(), q);
    actThumbnails->setObjectName(QStringLiteral("actThumbnails"));
    actThumbnails->setCheckable(true);
    actThumbnails->setEnabled(false);
    ui->toolBar1->insertAction(ui->actPrevPage, actThumbnails);
    // Opening one side panel closes the other; both may be closed.
    auto *panels = new QActionGroup(this);
    // At most one of the two panel actions is checked, and unchecking the checked one is allowed.
    panels->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    panels->addAction(actOutline);
    panels->addAction(actThumbnails);
    setThumbnailTexts();
    connect(actThumbnails, &QAction::toggled, thumbnailPanel, &QWidget::setVisible);
    // pageChanged gives a 1-based page; the panel takes a 0-based one.
    connect(ui->pdfGraphicsView, &PdfGraphicsView::pageChanged, thumbnailPanel,
            [this](int page) { thumbnailPanel->setCurrentPage(page - 1); });
    // The panel's page is already 0-based, as scrollToPage expects; the jump is recorded first.
    connect(thumbnailPanel, &ThumbnailPanel::pageActivated, this, [this](int page) {
        recordJump();
        scrollToPage(page);
    });
}

void PdfViewPrivate::setThumbnailTexts()
{
    const QString text =
        english ? QStringLiteral("Thumbnails") : QCoreApplication::translate("PdfView", "缩略图");
    actThumbnails->setText(text);
    actThumbnails->setToolTip(text);
    // The panel gets the same language choice as the action texts.
    thumbnailPanel->setEnglish(english);
}

// The page is 1-based and is converted for the model; a hidden tree is skipped, and showing it
// catches up through the toggle handler.
void PdfViewPrivate::highlightOutlineEntry(int page)
{
    if (!outlineTree->isVisible())
        return;
    const QModelIndex entry = outlineModel->entryForPage(page - 1);
    // The current index is set only when it differs.
    if (entry.isValid() && entry != outlineTree->currentIndex())
        outlineTree->setCurrentIndex(entry);
}

void PdfViewPrivate::firstPage()
{
    scrollToPage(0);
}

void PdfViewPrivate::lastPage()
{
    // With no pages this passes -1, which scrollToPage ignores.
    scrollToPage(q->ui->pdfGraphicsView->pageItems().size() - 1);
}

// Must run before the view moves, since it stores the centre position that Back should return to.
void PdfViewPrivate::recordJump()
{
    history.record(q->ui->pdfGraphicsView->centrePosition());
}

void PdfViewPrivate::goBack()
{
    PdfGraphicsView *view = q->ui->pdfGraphicsView;
    // Nothing happens when history has no earlier position; the current centre is passed to
    // history along with the move.
    if (history.canGoBack())
        view->showPosition(history.back(view->centrePosition()));
}

void PdfViewPrivate::goForward()
{
    PdfGraphicsView *view = q->ui->pdfGraphicsView;
    if (history.canGoForward())
        view->showPosition(history.forward(view->centrePosition()));
}

// Link clicks and outline entries both land here, so each is recorded before the view moves.
void PdfViewPrivate::followDestination(const LinkDestination &destination)
{
    recordJump();
    q->ui->pdfGraphicsView->showDestination(destination);
}

// Watches the page view's viewport; the mouse's back and forward presses are consumed so the view
// does not also handle them, and every other event passes on unchanged.
bool PdfViewPrivate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        if (button == Qt::BackButton || button == Qt::ForwardButton) {
            if (button == Qt::BackButton)
                goBack();
            else
                goForward();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
