// SPDX-License-Identifier: AGPL-3.0-or-later
#include "thumbnailmodel.h"

#include "pdfdocument.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {

// Scaled thumbnails kept: a few panels' worth of rows.
constexpr int kScaledKept = 64;
// The box thumbnails are fitted into until setThumbnailSize changes it, in device-independent
// pixels.
const QSize kDefaultSize(96, 128);
// The thin frame around every page, dark enough on white pages, light enough on a dark panel.
const QColor kFrame(128, 128, 128);

} // namespace

// The cache's cost limit is kScaledKept, and each insert costs 1, so at most 64 scaled pixmaps are
// kept and the least recently used are dropped first.
ThumbnailModel::ThumbnailModel(QObject *parent)
    : QAbstractListModel(parent), m_size(kDefaultSize), m_scaled(kScaledKept)
{
}

void ThumbnailModel::setDocument(const QSharedPointer<PdfDocument> &document)
{
    // The reset covers the whole swap, so views drop every row of the old document before any row
    // of the new one is read.
    beginResetModel();
    // Otherwise thumbnails finishing in the old document would repaint rows of the new one.
    if (m_document)
        m_document->disconnect(this);
    m_document = document;
    // Cached pixmaps are keyed by page number; a blank page cached with image key 0 would
    // otherwise match a page of the new document and show the old shape.
    m_scaled.clear();
    if (m_document) {
        connect(m_document.data(), &PdfDocument::thumbnailImageFinished, this,
                &ThumbnailModel::thumbnailArrived);
    }
    endResetModel();
}

void ThumbnailModel::setThumbnailSize(const QSize &size)
{
    m_size = size;
    // Every pixmap was fitted to the old box, so all must be scaled again.
    m_scaled.clear();
    // With no rows, index(0) would be invalid.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
}

void ThumbnailModel::setEnglish(bool english)
{
    m_english = english;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::AccessibleTextRole});
}

int ThumbnailModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children, and no document means no rows.
    return parent.isValid() || !m_document ? 0 : m_document->pageCount();
}

QVariant ThumbnailModel::data(const QModelIndex &index, int role) const
{
    // Also rejects stale indexes past the current page count.
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int page = index.row();
    // Pages go by the names the document gives them.
    const QString label = m_document ? m_document->pageLabel(page) : QString::number(page + 1);
    switch (role) {
    case Qt::DisplayRole:
        return label;
    case Qt::DecorationRole:
        return decoration(page);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignHCenter | Qt::AlignTop);
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return m_english ? QStringLiteral("Page %1").arg(label)
                         : QCoreApplication::translate("PdfView", "第 %1 页").arg(label);
    default:
        return QVariant();
    }
}

QPixmap ThumbnailModel::decoration(int page) const
{
    // Key 0 stands for "no image yet". A blank page cached under 0 stays valid until the store
    // gets an image, whose cache key differs, so the next call scales it.
    const QImage image =
        m_document->hasThumbnailImage(page) ? m_document->thumbnailImage(page) : QImage();
    const qint64 key = image.isNull() ? 0 : image.cacheKey();
    if (const Scaled *scaled = m_scaled.object(page)) {
        if (scaled->imageKey == key)
            return scaled->pixmap;
    }
    // The page's shape fitted into the box, in the screen's pixels.
    const qreal ratio = qApp->devicePixelRatio();
    // Example: a 612×792 page, a 96×128 box and ratio 2 give a 192×256 box, fitted as 192×248. The
    // 1×1 floor keeps a zero-sized page drawable.
    const QSize fitted = m_document->pageSize(page)
                             .scaled(QSizeF(m_size) * ratio, Qt::KeepAspectRatio)
                             .toSize()
                             .expandedTo(QSize(1, 1));
    QPixmap pixmap(fitted);
    // Shows through transparent parts of the image and forms the whole blank page.
    pixmap.fill(m_document->pageBackgroundColor());
    {
        QPainter painter(&pixmap);
        if (!image.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Drawn in device pixels, because the pixel ratio is set only after painting.
            painter.drawImage(QRect(QPoint(0, 0), fitted), image);
        }
        painter.setPen(kFrame);
        // A one-pixel pen outlines one pixel past the rectangle, so shrinking by one keeps the
        // frame inside the pixmap.
        painter.drawRect(QRect(QPoint(0, 0), fitted - QSize(1, 1)));
    }
    pixmap.setDevicePixelRatio(ratio);
    // The cache owns the new Scaled and deletes it on eviction.
    m_scaled.insert(page, new Scaled{key, pixmap});
    return pixmap;
}

void ThumbnailModel::thumbnailArrived(int page)
{
    // Ignores pages outside the current rows, for which index() would be invalid.
    if (page >= 0 && page < rowCount())
        Q_EMIT dataChanged(index(page), index(page), {Qt::DecorationRole});
}
