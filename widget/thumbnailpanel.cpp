// SPDX-License-Identifier: AGPL-3.0-or-later
#include "thumbnailpanel.h"

#include "pdfdocument.h"
#include "thumbnailmodel.h"

#include <QKeyEvent>
#include <QScrollBar>

namespace {

// Room around each thumbnail and for its page number below it.
constexpr int kSpacing = 6;
constexpr int kNumberHeight = 20;

} // namespace

// The model is a child of the panel, so the panel owns it.
ThumbnailPanel::ThumbnailPanel(QWidget *parent)
    : QListView(parent), m_model(new ThumbnailModel(this))
{
    setObjectName(QStringLiteral("lvwThumbnails"));
    setViewMode(QListView::IconMode);
    // With IconMode, top-to-bottom flow and no wrapping, the items form a single column.
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every row is as large as the box: the layout never asks a row for its size.
    setUniformItemSizes(true);
    setSpacing(kSpacing);
    const QSize box = m_model->thumbnailSize();
    setIconSize(box);
    // Example: the default 96×128 box gives a 108×154 grid cell.
    setGridSize(QSize(box.width() + 2 * kSpacing, box.height() + kNumberHeight + kSpacing));
    // Wide enough for one grid column, the vertical scroll bar and the frame on both sides.
    setMinimumWidth(gridSize().width() + verticalScrollBar()->sizeHint().width() +
                    2 * frameWidth());
    setModel(m_model);
    connect(this, &QListView::clicked, this,
            [this](const QModelIndex &index) { Q_EMIT pageActivated(index.row()); });
}

ThumbnailPanel::~ThumbnailPanel()
{
    // The document must not keep serving a panel that is gone.
    if (m_model->document())
        m_model->document()->setThumbnailPanelPages({});
}

void ThumbnailPanel::setDocument(const QSharedPointer<PdfDocument> &document)
{
    // Must run before the model switches, while the old document is still reachable.
    if (m_model->document())
        m_model->document()->setThumbnailPanelPages({});
    // Clearing it means the new document is told the visible pages even when the page list matches
    // the old one.
    m_published.clear();
    m_model->setDocument(document);
    publishVisiblePages();
}

void ThumbnailPanel::setCurrentPage(int page)
{
    const QModelIndex index = m_model->index(page);
    // Returning early when the page is already current means repeated calls don't pull the view
    // back after the user has scrolled away.
    if (!index.isValid() || index == currentIndex())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

QList<int> ThumbnailPanel::visiblePages() const
{
    QList<int> pages;
    // Empty while hidden, so publishing tells the document the panel shows nothing.
    if (!isVisible())
        return pages;
    const QRect area = viewport()->rect();
    // Rows lie top to bottom: start at the first one the top edge meets, or just below it.
    QModelIndex first;
    // The top edge can fall in the spacing between rows, where indexAt finds nothing. Probing
    // every kSpacing pixels down the centre finds the next row, because rows are taller than that
    // step.
    for (int y = area.top(); y <= area.bottom() && !first.isValid(); y += kSpacing)
        first = indexAt(QPoint(area.center().x(), y));
    for (int row = first.isValid() ? first.row() : 0; row < m_model->rowCount(); ++row) {
        const QRect rect = visualRect(m_model->index(row));
        // Rows lie top to bottom, so once one row starts below the viewport, no later row can be
        // in view.
        if (rect.top() > area.bottom())
            break;
        if (rect.intersects(area))
            pages.append(row);
    }
    return pages;
}

void ThumbnailPanel::setEnglish(bool english)
{
    m_model->setEnglish(english);
}

void ThumbnailPanel::publishVisiblePages()
{
    const QSharedPointer<PdfDocument> document = m_model->document();
    if (!document)
        return;
    const QList<int> pages = visiblePages();
    // Small scrolls often keep the same pages, so the document is told only when the list changes.
    if (pages != m_published) {
        m_published = pages;
        document->setThumbnailPanelPages(pages);
    }
    // Runs on every call, so pages whose thumbnails are still missing are asked for again.
    for (int page : pages) {
        if (!document->hasThumbnailImage(page))
            document->requestQuickThumbnail(page);
    }
}

void ThumbnailPanel::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    if (currentIndex().isValid())
        scrollTo(currentIndex());
    publishVisiblePages();
}

void ThumbnailPanel::hideEvent(QHideEvent *event)
{
    QListView::hideEvent(event);
    // Once hidden, the visible list is empty, so the document learns that the panel shows no
    // pages.
    publishVisiblePages();
}

void ThumbnailPanel::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Resizing and scrolling both change which rows lie in the viewport.
    publishVisiblePages();
}

void ThumbnailPanel::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    publishVisiblePages();
}

void ThumbnailPanel::keyPressEvent(QKeyEvent *event)
{
    // Enter activates the current page, as a click does. Every other key goes to the list view for
    // navigation.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        Q_EMIT pageActivated(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}
