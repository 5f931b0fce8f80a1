// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef SEARCHRESULTDELEGATE_H
#define SEARCHRESULTDELEGATE_H

#include <QSharedPointer>
#include <QStyledItemDelegate>

class PdfDocument;

// Draws a search result row as its page label followed by the words around the hit, the hit
// itself in bold; rows without context keep their plain text.
class SearchResultDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SearchResultDelegate(QObject *parent = nullptr);

    // The document whose page labels the rows show.
    void setDocument(const QSharedPointer<PdfDocument> &document);
    // The row's text as drawn: label, then the context with the hit between the marks.
    QString rowText(const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QString labelText(const QModelIndex &index) const;

    QWeakPointer<PdfDocument> m_document;
    Q_DISABLE_COPY(SearchResultDelegate)
};

#endif // SEARCHRESULTDELEGATE_H
