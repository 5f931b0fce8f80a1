// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef THUMBNAILMODEL_H
#define THUMBNAILMODEL_H

#include <QAbstractListModel>
#include <QCache>
#include <QPixmap>
#include <QSharedPointer>
#include <QSize>

class PdfDocument;

// One row per page of a document: its number, and as decoration its thumbnail from the
// document's thumbnail store, fitted into a box, or a blank page of its shape while the store
// has none. Reads only; asking for thumbnails is the panel's.
class ThumbnailModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ThumbnailModel(QObject *parent = nullptr);

    // Shows the pages of document (none for null).
    void setDocument(const QSharedPointer<PdfDocument> &document);
    QSharedPointer<PdfDocument> document() const { return m_document; }
    // The box thumbnails are fitted into, in device-independent pixels.
    void setThumbnailSize(const QSize &size);
    QSize thumbnailSize() const { return m_size; }
    void setEnglish(bool english);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void thumbnailArrived(int page);
    QPixmap decoration(int page) const;

    struct Scaled
    {
        qint64 imageKey; // the store's image this was scaled from
        QPixmap pixmap;
    };

    QSharedPointer<PdfDocument> m_document;
    QSize m_size;
    bool m_english = false;
    // Scaled thumbnails of the rows painted lately, so a repaint scales nothing again.
    mutable QCache<int, Scaled> m_scaled;

    Q_DISABLE_COPY(ThumbnailModel)
};

#endif // THUMBNAILMODEL_H
