// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfview_p.h"

#include "accessiblenames.h"
#include "component.h"
#include "graphicspageitem.h"
#include "graphicszoomer.h"
#include "logcategories.h"
#include "outlinemodel.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "pdfsearchlistmodel.h"
#include "pdfview.h"
#include "printcontroller.h"
#include "thumbnailpanel.h"
#include "ui_pdfview.h"

#include <QActionGroup>
#include <QCompleter>
#include <QCoreApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QScrollBar>
#include <QStringListModel>
#include <QTimer>
#include <QTreeView>

#include <utility>

namespace {

const QString kDefaultSearchResultTooltip = QString::fromUtf8("搜索到结果");
constexpr int kScrollToTopDelayMs = 100;
constexpr int kSplitterViewStretch = 3;
constexpr int kSplitterNavStretch = 2;
constexpr int kSplitterViewSize = 500;
constexpr int kSplitterNavSize = 100;
constexpr int kSplitterOutlineStretch = 1;
constexpr int kSplitterOutlineSize = 150;
// Consecutive redirects one download may follow; the next one fails the download.
constexpr int kMaxRedirects = 20;
// A server that stops sending, or sends more than a document can be, holds neither the view nor
// the host's memory.
constexpr int kDownloadStallMs = 30000;
constexpr qint64 kMaxDownloadBytes = qint64(1) << 30;
const QString kErrorBodyFile = QStringLiteral("error.html");
// The largest page number the page box must show in full.
constexpr int kWidestPageNumber = 99999;

// One network manager for every viewer of the process; released with the application, which
// it must not outlive. A host whose application object is itself static has it destroyed after
// the holder: the holder then is gone and there is nothing left to release.
Q_GLOBAL_STATIC(QSharedPointer<QNetworkAccessManager>, g_networkManager)

QSharedPointer<QNetworkAccessManager> &networkManager()
{
    return *g_networkManager();
}

void releaseNetworkManager()
{
    if (QSharedPointer<QNetworkAccessManager> *manager = g_networkManager())
        manager->reset();
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

PdfViewPrivate::PdfViewPrivate(PdfView *q)
    : QObject(q), q(q), searchResultTooltip(kDefaultSearchResultTooltip),
      stallTimeoutMs(kDownloadStallMs), maxDownloadBytes(kMaxDownloadBytes),
      stallTimer(new QTimer(this))
{
    stallTimer->setSingleShot(true);
    connect(stallTimer, &QTimer::timeout, this, [this] {
        if (reply)
            abandonDownload(QNetworkReply::TimeoutError);
    });
    if (!networkManager()) {
        networkManager().reset(new QNetworkAccessManager);
        qAddPostRoutine(releaseNetworkManager);
    }

    Ui::PdfView *ui = q->ui;
    // The page box is as wide as five digits need in its own font and style.
    ui->sbxPageNumber->setRange(0, kWidestPageNumber);
    ui->sbxPageNumber->setFixedWidth(
        qMax(ui->sbxPageNumber->minimumWidth(), ui->sbxPageNumber->sizeHint().width()));
    ui->sbxPageNumber->setRange(0, 0);
    connect(ui->actionFullScreen, &QAction::triggered, q, &PdfView::enteredFullScreen);
    connect(ui->actNextPage, &QAction::triggered, this, &PdfViewPrivate::nextPage);
    connect(ui->actPrevPage, &QAction::triggered, this, &PdfViewPrivate::prevPage);
    connect(ui->sbxPageNumber, &QSpinBox::editingFinished, this, &PdfViewPrivate::pageBoxEdited);
    connect(ui->sbxPageNumber, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &PdfViewPrivate::updatePageControls);
    connect(ui->pdfGraphicsView, &PdfGraphicsView::pageChanged, ui->sbxPageNumber,
            &QSpinBox::setValue);
    // Each zoom action does what its icon and text say; keypad plus and minus follow them.
    connect(ui->actZoomIn, &QAction::triggered, this, [this] {
        PdfGraphicsView *view = this->q->ui->pdfGraphicsView;
        view->zoomer()->zoomIn(view->geometry().center());
    });
    connect(ui->actZoomOut, &QAction::triggered, this, [this] {
        PdfGraphicsView *view = this->q->ui->pdfGraphicsView;
        view->zoomer()->zoomOut(view->geometry().center());
    });
    connect(ui->actionRotateLeft, &QAction::triggered, ui->pdfGraphicsView,
            &PdfGraphicsView::rotateLeft);
    connect(ui->actionRotateRight, &QAction::triggered, ui->pdfGraphicsView,
            &PdfGraphicsView::rotateRight);
    connect(ui->actionClose, &QAction::triggered, ui->navWidget, &QWidget::hide);
    connect(ui->ldtSearch, &QLineEdit::returnPressed, this, &PdfViewPrivate::searchFromBox);
    connect(ui->actSearch, &QAction::triggered, this, [this] {
        const QString text = this->q->ui->ldtSearch->text();
        if (text.isEmpty() || !document)
            return;
        const Qt::CaseSensitivity caseSensitivity =
            actMatchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
        document->requestSearch(text, caseSensitivity, actWholeWord->isChecked());
        lastSearch = searchKey();
        searchStatus->hide();
        this->q->ui->navWidget->show();
    });

    // The search options, in a small menu opened from the search box.
    actMatchCase = new QAction(q);
    actMatchCase->setObjectName(QStringLiteral("actMatchCase"));
    actMatchCase->setCheckable(true);
    actWholeWord = new QAction(q);
    actWholeWord->setObjectName(QStringLiteral("actWholeWord"));
    actWholeWord->setCheckable(true);
    searchOptions = new QMenu(q);
    searchOptions->setObjectName(QStringLiteral("searchOptions"));
    searchOptions->addActions({actMatchCase, actWholeWord});
    QAction *options = ui->ldtSearch->addAction(QIcon(QStringLiteral(":/icon/search.png")),
                                                QLineEdit::LeadingPosition);
    options->setObjectName(QStringLiteral("actSearchOptions"));
    connect(options, &QAction::triggered, this, [this] {
        QLineEdit *edit = this->q->ui->ldtSearch;
        searchOptions->popup(edit->mapToGlobal(QPoint(0, edit->height())));
    });
    // Says so when a search found nothing.
    searchStatus = new QLabel(ui->navWidget);
    searchStatus->setObjectName(QStringLiteral("lblSearchStatus"));
    searchStatus->setWordWrap(true);
    searchStatus->hide();
    ui->verticalLayout->addWidget(searchStatus);
    setSearchTexts(false);

    // The result list's handlers act on whatever model is bound, so they are connected once.
    connect(ui->lvwSearchResult, &QListView::clicked, this, [this](const QModelIndex &index) {
        updateResultActions(index.row());
        if (!document || !index.isValid())
            return;
        const int page = index.data(PdfSearchListModel::PageRole).toInt();
        const qlonglong hit = index.data(PdfSearchListModel::HitRole).toLongLong();
        document->requestJumpSearchTarget(page, int(hit >> 32), int(hit & 0xffffffff));
    });
    connect(ui->actPrevResult, &QAction::triggered, this, [this] {
        QListView *list = this->q->ui->lvwSearchResult;
        const QModelIndex current = list->currentIndex();
        const QModelIndex above = current.sibling(current.row() - 1, 0);
        if (above.isValid())
            list->setCurrentIndex(above);
        updateResultActions(list->currentIndex().row());
        Q_EMIT list->clicked(list->currentIndex());
    });
    connect(ui->actNextResult, &QAction::triggered, this, [this] {
        QListView *list = this->q->ui->lvwSearchResult;
        const QModelIndex current = list->currentIndex();
        const QModelIndex below =
            current.isValid() ? current.sibling(current.row() + 1, 0)
                              : (list->model() ? list->model()->index(0, 0) : QModelIndex());
        if (below.isValid())
            list->setCurrentIndex(below);
        updateResultActions(list->currentIndex().row());
        Q_EMIT list->clicked(list->currentIndex());
    });

    // Every jump can be undone: links, outline entries, search results and the page box.
    connect(ui->lvwSearchResult, &QListView::clicked, this, &PdfViewPrivate::recordJump);
    auto addKey = [this](const QKeySequence &key, void (PdfViewPrivate::*slot)()) {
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
    actFind = addKey(QKeySequence(QKeySequence::Find), &PdfViewPrivate::focusSearch);
    ui->actNextResult->setShortcut(QKeySequence(Qt::Key_F3));
    ui->actNextResult->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ui->actPrevResult->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    ui->actPrevResult->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    q->addActions({ui->actNextResult, ui->actPrevResult});
    addKeysToToolTips();
    // The mouse's back and forward buttons, over the pages.
    ui->pdfGraphicsView->viewport()->installEventFilter(this);

    updatePageControls();
    ui->splitter->setStretchFactor(0, kSplitterViewStretch);
    ui->splitter->setStretchFactor(1, kSplitterNavStretch);
    ui->splitter->setSizes({kSplitterViewSize, kSplitterNavSize});
    ui->navWidget->hide();
    createOutlinePanel();

    printController = new PrintController(ui->pdfGraphicsView, q);
    ui->toolBar1->addAction(printController->action());
    connect(q, &PdfView::loadFinished, printController, &PrintController::updateAction);
    createThumbnailPanel();
    AccessibleNames::apply(q, false);
}

PdfViewPrivate::~PdfViewPrivate()
{
    document.clear();
    if (reply) {
        // abort() reports the cancellation synchronously; cut the reply loose first so it
        // reaches neither this half-destroyed object nor its view.
        QNetworkReply *running = std::exchange(reply, nullptr);
        running->disconnect(this);
        running->disconnect(q);
        if (running->isRunning()) {
            running->abort();
            running->close();
        }
        running->deleteLater();
    }
}

void PdfViewPrivate::updateResultActions(int row)
{
    const QAbstractItemModel *model = q->ui->lvwSearchResult->model();
    q->ui->actPrevResult->setEnabled(model && model->index(row - 1, 0).isValid());
    q->ui->actNextResult->setEnabled(model && model->index(row + 1, 0).isValid());
}

void PdfViewPrivate::setDocument(QSharedPointer<PdfDocument> doc)
{
    // The replaced document goes only once control is back in the event loop; what its worker
    // still sends meanwhile must not reach the host as news of the new one.
    if (document)
        document->disconnect(q);
    document = doc;
    Ui::PdfView *ui = q->ui;
    if (!doc->isNull()) {
        history.clear();
        // A component or pad hit moves the view when it arrives: the way back is recorded by
        // connections made before the page view's own.
        connect(doc.data(), &PdfDocument::componentNameFounded, this, &PdfViewPrivate::recordJump);
        connect(doc.data(), &PdfDocument::padNameFounded, this, &PdfViewPrivate::recordJump);
        ui->pdfGraphicsView->setDocument(doc);
        bindOutline(doc);
        thumbnailPanel->setDocument(doc);
        actThumbnails->setEnabled(doc->pageCount() > 0);
        ui->sbxPageNumber->setRange(1, doc->pageCount());
        ui->lblPageCount->setText(QStringLiteral(" / ") + QString::number(doc->pageCount()));
        connect(doc.data(), &PdfDocument::pageSelectedTextChanged, ui->ldtSearch,
                [ui](int, const QString &text) { ui->ldtSearch->setText(text); });
        connect(doc.data(), &PdfDocument::componentNameFounded, ui->navWidget, &QWidget::hide);
        connect(doc.data(), &PdfDocument::padNameFounded, ui->navWidget, &QWidget::hide);
        // A component or pad hit answers the search; no text hit is to be shown for it.
        connect(doc.data(), &PdfDocument::componentNameFounded, this,
                [this] { showFirstHit = false; });
        connect(doc.data(), &PdfDocument::padNameFounded, this, [this] { showFirstHit = false; });
        connect(doc.data(), &PdfDocument::linkDestinationClicked, this,
                &PdfViewPrivate::followDestination);
    }
    bindSearchResults();
    QTimer::singleShot(kScrollToTopDelayMs, this,
                       [this] { q->ui->pdfGraphicsView->verticalScrollBar()->setValue(0); });
}

void PdfViewPrivate::bindSearchResults()
{
    QListView *list = q->ui->lvwSearchResult;
    PdfSearchListModel *model = document->searchListModel();
    QItemSelectionModel *oldSelection = list->selectionModel();
    list->setModel(model);
    if (oldSelection && oldSelection != list->selectionModel())
        oldSelection->deleteLater();
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        q->ui->actPrevResult->setEnabled(false);
        q->ui->actNextResult->setEnabled(false);
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this, model] {
        q->ui->actPrevResult->setEnabled(false);
        q->ui->actNextResult->setEnabled(model->rowCount() >= 1);
        if (showFirstHit) {
            showFirstHit = false;
            q->ui->lvwSearchResult->setCurrentIndex(QModelIndex());
            Q_EMIT q->ui->actNextResult->triggered(false);
        }
    });
    connect(model, &PdfSearchListModel::resultsFinished, this, [this, model] {
        showFirstHit = false;
        if (model->rowCount() > 0)
            return;
        searchStatus->setText(noResultText.arg(lastSearch.section(QLatin1Char('\n'), 0, 0)));
        searchStatus->show();
    });
}

void PdfViewPrivate::buildCompleter()
{
    QStringList words;
    const QList<Component> components = document->components();
    for (const Component &component : components) {
        // Names end at their first zero byte.
        const QString name = QString::fromUtf8(component.name.constData());
        words.append(name);
        for (const Pad &pad : component.pads)
            words.append(name + QLatin1Char('-') + QString::fromUtf8(pad.name.constData()));
    }
    QLineEdit *edit = q->ui->ldtSearch;
    // QLineEdit may itself delete a replaced completer that is its child (Qt 5.15 does):
    // guarded, so the old one goes exactly once.
    QPointer<QCompleter> old = edit->completer();
    auto *completer = new QCompleter(edit);
    completer->setModel(new QStringListModel(words, completer));
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    edit->setCompleter(completer);
    delete old.data();
}

void PdfViewPrivate::scrollToPage(int index)
{
    PdfGraphicsView *view = q->ui->pdfGraphicsView;
    const QList<GraphicsPageItem *> pages = view->pageItems();
    if (index < 0 || index >= pages.size())
        return;
    const QRectF page = pages.at(index)->sceneBoundingRect();
    const QRectF visible =
        view->mapToScene(QRect(0, 0, view->viewport()->width(), view->viewport()->height()))
            .boundingRect();
    // The page's top edge comes to the top of the viewport; the horizontal position stays.
    view->centerOn(visible.x() + visible.width() / 2, page.top() + visible.height() / 2);
}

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
    if (value > 1)
        scrollToPage(value - 2);
}

void PdfViewPrivate::jumpPage()
{
    const int value = q->ui->sbxPageNumber->value();
    if (value < 1)
        return;
    recordJump();
    scrollToPage(value - 1);
}

void PdfViewPrivate::pageBoxEdited()
{
    // The box also reports an edit when it merely loses the focus; the page already shown is
    // no jump.
    if (q->ui->sbxPageNumber->value() != q->ui->pdfGraphicsView->centrePosition().page + 1)
        jumpPage();
}

QString PdfViewPrivate::searchKey() const
{
    return q->ui->ldtSearch->text() + QLatin1Char('\n') +
           QString::number(actMatchCase->isChecked()) + QString::number(actWholeWord->isChecked());
}

void PdfViewPrivate::searchFromBox()
{
    QListView *list = q->ui->lvwSearchResult;
    // Enter again on the same search shows its next hit, after the last the first again.
    if (searchKey() == lastSearch && list->model() && list->model()->rowCount() > 0) {
        const QModelIndex current = list->currentIndex();
        if (current.isValid() && !current.sibling(current.row() + 1, 0).isValid())
            list->setCurrentIndex(QModelIndex());
        Q_EMIT q->ui->actNextResult->triggered(false);
        return;
    }
    showFirstHit = true;
    Q_EMIT q->ui->actSearch->triggered(false);
}

void PdfViewPrivate::setSearchTexts(bool english)
{
    if (english) {
        actMatchCase->setText(QStringLiteral("Match case"));
        actWholeWord->setText(QStringLiteral("Whole words"));
        noResultText = QStringLiteral("No results for \"%1\"");
    } else {
        actMatchCase->setText(QCoreApplication::translate("PdfView", "区分大小写"));
        actWholeWord->setText(QCoreApplication::translate("PdfView", "全字匹配"));
        noResultText = QCoreApplication::translate("PdfView", "未找到“%1”");
    }
}

QString PdfViewPrivate::loadErrorText(int error) const
{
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

void PdfViewPrivate::updatePageControls()
{
    Ui::PdfView *ui = q->ui;
    const int count = ui->pdfGraphicsView->pageItems().size();
    const int value = ui->sbxPageNumber->value();
    ui->sbxPageNumber->setEnabled(count > 0);
    ui->actNextPage->setEnabled(count > 0 && value < count);
    ui->actPrevPage->setEnabled(count > 0 && value >= 2);
}

void PdfViewPrivate::addKeysToToolTips()
{
    Ui::PdfView *ui = q->ui;
    const QList<QPair<QAction *, QKeySequence>> keys = {
        {ui->actSearch, actFind->shortcut()},
        {ui->actNextResult, ui->actNextResult->shortcut()},
        {ui->actPrevResult, ui->actPrevResult->shortcut()}};
    for (const auto &key : keys) {
        key.first->setToolTip(key.first->toolTip() + QStringLiteral(" (") +
                              key.second.toString(QKeySequence::PortableText) + QLatin1Char(')'));
    }
}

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
    actOutline->setEnabled(false);
    ui->toolBar1->insertAction(ui->actPrevPage, actOutline);
    setOutlineTexts();
    connect(actOutline, &QAction::toggled, this, [this](bool shown) {
        outlineTree->setVisible(shown && !outlineModel->isEmpty());
        if (outlineTree->isVisible())
            highlightOutlineEntry(q->ui->sbxPageNumber->value());
    });
    connect(outlineTree, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        const LinkDestination destination = outlineModel->destination(index);
        if (destination.isValid())
            followDestination(destination);
    });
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

void PdfViewPrivate::bindOutline(const QSharedPointer<PdfDocument> &doc)
{
    outlineModel->setDocument(doc);
    // Without an outline there is nothing to open.
    const bool hasOutline = !outlineModel->isEmpty();
    actOutline->setEnabled(hasOutline);
    outlineTree->setVisible(hasOutline && actOutline->isChecked());
}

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
    panels->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    panels->addAction(actOutline);
    panels->addAction(actThumbnails);
    setThumbnailTexts();
    connect(actThumbnails, &QAction::toggled, thumbnailPanel, &QWidget::setVisible);
    connect(ui->pdfGraphicsView, &PdfGraphicsView::pageChanged, thumbnailPanel,
            [this](int page) { thumbnailPanel->setCurrentPage(page - 1); });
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
    thumbnailPanel->setEnglish(english);
}

void PdfViewPrivate::highlightOutlineEntry(int page)
{
    if (!outlineTree->isVisible())
        return;
    const QModelIndex entry = outlineModel->entryForPage(page - 1);
    if (entry.isValid() && entry != outlineTree->currentIndex())
        outlineTree->setCurrentIndex(entry);
}

void PdfViewPrivate::firstPage()
{
    scrollToPage(0);
}

void PdfViewPrivate::lastPage()
{
    scrollToPage(q->ui->pdfGraphicsView->pageItems().size() - 1);
}

void PdfViewPrivate::focusSearch()
{
    q->ui->ldtSearch->setFocus(Qt::ShortcutFocusReason);
    q->ui->ldtSearch->selectAll();
}

void PdfViewPrivate::recordJump()
{
    history.record(q->ui->pdfGraphicsView->centrePosition());
}

void PdfViewPrivate::goBack()
{
    PdfGraphicsView *view = q->ui->pdfGraphicsView;
    if (history.canGoBack())
        view->showPosition(history.back(view->centrePosition()));
}

void PdfViewPrivate::goForward()
{
    PdfGraphicsView *view = q->ui->pdfGraphicsView;
    if (history.canGoForward())
        view->showPosition(history.forward(view->centrePosition()));
}

void PdfViewPrivate::followDestination(const LinkDestination &destination)
{
    recordJump();
    q->ui->pdfGraphicsView->showDestination(destination);
}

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

void PdfViewPrivate::startDownload(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects are followed here, counted and resolved as the viewer decides (Qt 6 would
    // otherwise follow them itself).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    reply = networkManager()->get(request);
    connect(reply, &QNetworkReply::downloadProgress, q, &PdfView::downloadProgress);
    connect(reply, &QNetworkReply::finished, this, &PdfViewPrivate::downloadFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &PdfViewPrivate::downloadErrored);
    connect(reply, &QNetworkReply::metaDataChanged, this, &PdfViewPrivate::watchDownload);
    connect(reply, &QNetworkReply::readyRead, this, &PdfViewPrivate::watchDownload);
    stallTimer->start(stallTimeoutMs);
}

void PdfViewPrivate::watchDownload()
{
    // A superseded download is no longer watched.
    if (!reply || sender() != reply)
        return;
    // Nothing reads the body before it is complete, so what is available is what arrived.
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > maxDownloadBytes || reply->bytesAvailable() > maxDownloadBytes) {
        abandonDownload(QNetworkReply::UnknownContentError);
        return;
    }
    stallTimer->start(stallTimeoutMs);
}

void PdfViewPrivate::abandonDownload(QNetworkReply::NetworkError err)
{
    stallTimer->stop();
    // abort() reports the cancellation synchronously; cut the reply loose first so only err is
    // reported, and nothing of its body is kept.
    QNetworkReply *running = std::exchange(reply, nullptr);
    running->disconnect(this);
    running->disconnect(q);
    running->abort();
    running->deleteLater();
    reportDownloadError(err);
}

void PdfViewPrivate::downloadErrored(QNetworkReply::NetworkError err)
{
    // A superseded download reports nothing.
    if (sender() && sender() != reply)
        return;
    reportDownloadError(err);
}

void PdfViewPrivate::reportDownloadError(QNetworkReply::NetworkError err)
{
    networkError = err;
    Q_EMIT q->downloadErrored(int(err));
}

void PdfViewPrivate::downloadFinished()
{
    auto *finished = qobject_cast<QNetworkReply *>(sender());
    if (!finished)
        return;
    finished->deleteLater();
    // A download started later replaced this one (and may already be done); only the newest
    // reply is read, but every reply is released.
    if (finished != reply)
        return;
    reply = nullptr;
    stallTimer->stop();

    const int status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qCDebug(lcDownload) << "finished" << finished->error() << status;

    if (finished->error() == QNetworkReply::NoError && isRedirect(status)) {
        const QString target =
            finished->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().toString();
        qCDebug(lcDownload) << "Redirection" << target;
        // Relative targets are resolved against the address that answered.
        const QUrl next = finished->url().resolved(QUrl(target));
        if (++redirectCount > kMaxRedirects) {
            reportDownloadError(QNetworkReply::TooManyRedirectsError);
            return;
        }
        // Only web addresses are followed: a server must not point the viewer at a local file
        // or another protocol.
        if (!isWebScheme(next.scheme())) {
            reportDownloadError(QNetworkReply::ProtocolUnknownError);
            return;
        }
        if (finished->url().scheme() == QLatin1String("https") &&
            next.scheme() == QLatin1String("http")) {
            reportDownloadError(QNetworkReply::InsecureRedirectError);
            return;
        }
        startDownload(next);
        return;
    }

    if (!finished->isOpen())
        return;
    const QByteArray bytes = finished->readAll();
    if (networkError != 0) {
        // Keep the server's answer for whoever investigates the failure.
        QFile file(kErrorBodyFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            file.write(bytes);
            file.close();
        }
        return;
    }
    Q_EMIT q->downloadFinished(bytes, password);
}
