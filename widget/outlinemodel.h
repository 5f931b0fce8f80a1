// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef OUTLINEMODEL_H
#define OUTLINEMODEL_H

#include "documentnavigation.h"

#include <QAbstractItemModel>
#include <QSharedPointer>
#include <QVector>

#include <memory>
#include <vector>

class PdfDocument;

// The document's outline as a tree. Entries below a level are read from the document only when
// a view first asks for them (an expanded entry), so a large outline costs nothing until used.
class OutlineModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role {
        PageRole = Qt::UserRole + 1, // int, 0-based page of the entry's destination, -1 for none
    };

    explicit OutlineModel(QObject *parent = nullptr);
    ~OutlineModel() override;

    // Shows the outline of document (none for null).
    void setDocument(const QSharedPointer<PdfDocument> &document);
    bool isEmpty() const;
    LinkDestination destination(const QModelIndex &index) const;
    // The entry of the loaded ones, in outline order, that last goes to a page at or before
    // page: the entry being read there. Invalid when none does.
    QModelIndex entryForPage(int page) const;

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    struct Node
    {
        DocumentNavigation::OutlineEntry entry;
        Node *parent = nullptr;
        int row = 0;
        bool fetched = false;
        std::vector<std::unique_ptr<Node>> children;
    };

    Node *node(const QModelIndex &index) const;
    void append(Node *parent, const QVector<DocumentNavigation::OutlineEntry> &entries);

    QSharedPointer<PdfDocument> m_document;
    Node m_root;

    Q_DISABLE_COPY(OutlineModel)
};

#endif // OUTLINEMODEL_H
