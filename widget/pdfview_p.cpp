#include "pdfview_p.h"

#include "component.h"
#include "graphicspageitem.h"
#include "graphicszoomer.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "pdfsearchlistmodel.h"
#include "pdfview.h"
#include "ui_pdfview.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QItemSelectionModel>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QScrollBar>
#include <QStringListModel>
#include <QTimer>

#include <utility>

namespace {

const QString kDefaultSearchResultTooltip = QString::fromUtf8("搜索到结果");
constexpr int kScrollToTopDelayMs = 100;
constexpr int kSplitterViewStretch = 3;
constexpr int kSplitterNavStretch = 2;
constexpr int kSplitterViewSize = 500;
constexpr int kSplitterNavSize = 100;
// Consecutive redirects one download may follow; the next one fails the download.
constexpr int kMaxRedirects = 20;
// A server that stops sending, or sends more than a document can be, holds neither the view nor
// the host's memory.
constexpr int kDownloadStallMs = 30000;
constexpr qint64 kMaxDownloadBytes = qint64(1) << 30;
const QString kErrorBodyFile = QStringLiteral("error.html");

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
    connect(ui->actionFullScreen, &QAction::triggered, q, &PdfView::enteredFullScreen);
    connect(ui->actNextPage, &QAction::triggered, this, &PdfViewPrivate::nextPage);
    connect(ui->actPrevPage, &QAction::triggered, this, &PdfViewPrivate::prevPage);
    connect(ui->sbxPageNumber, &QSpinBox::editingFinished, this, &PdfViewPrivate::jumpPage);
    connect(ui->sbxPageNumber, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this](int value) {
                if (!this->q->ui->pdfGraphicsView->document())
                    return;
                const int count = this->q->ui->pdfGraphicsView->document()->pageCount();
                this->q->ui->actNextPage->setEnabled(value < count);
                this->q->ui->actPrevPage->setEnabled(value >= 2);
            });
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
    connect(ui->ldtSearch, &QLineEdit::returnPressed, this,
            [this] { Q_EMIT this->q->ui->actSearch->triggered(false); });
    connect(ui->actSearch, &QAction::triggered, this, [this] {
        const QString text = this->q->ui->ldtSearch->text();
        if (text.isEmpty() || !document)
            return;
        document->requestSearch(text);
        this->q->ui->navWidget->show();
    });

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

    ui->splitter->setStretchFactor(0, kSplitterViewStretch);
    ui->splitter->setStretchFactor(1, kSplitterNavStretch);
    ui->splitter->setSizes({kSplitterViewSize, kSplitterNavSize});
    ui->navWidget->hide();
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
        ui->pdfGraphicsView->setDocument(doc);
        ui->sbxPageNumber->setRange(1, doc->pageCount());
        ui->lblPageCount->setText(QStringLiteral(" / ") + QString::number(doc->pageCount()));
        connect(doc.data(), &PdfDocument::pageSelectedTextChanged, ui->ldtSearch,
                [ui](int, const QString &text) { ui->ldtSearch->setText(text); });
        connect(doc.data(), &PdfDocument::componentNameFounded, ui->navWidget, &QWidget::hide);
        connect(doc.data(), &PdfDocument::padNameFounded, ui->navWidget, &QWidget::hide);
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
    });
}

void PdfViewPrivate::buildCompleter()
{
    QStringList words;
    const QList<Component> components = document->components();
    for (const Component &component : components) {
        // Names end at their first zero byte.
        const QString name = QString::fromUtf8(component.name);
        words.append(name);
        for (const Pad &pad : component.pads)
            words.append(name + QLatin1Char('-') + QString::fromUtf8(pad.name));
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
    if (value >= 1)
        scrollToPage(value - 1);
}

void PdfViewPrivate::startDownload(const QUrl &url)
{
    reply = networkManager()->get(QNetworkRequest(url));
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
    qDebug() << "finished" << finished->error() << status;

    if (finished->error() == QNetworkReply::NoError && isRedirect(status)) {
        const QString target =
            finished->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().toString();
        qDebug() << "Redirection" << target;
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
