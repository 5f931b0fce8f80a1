// SPDX-License-Identifier: AGPL-3.0-or-later
#include "outlinemodel.h"

#include "pdfdocument.h"

#include <functional>

OutlineModel::OutlineModel(QObject *parent) : QAbstractItemModel(parent) {}

OutlineModel::~OutlineModel() = default;

void OutlineModel::setDocument(const QSharedPointer<PdfDocument> &document)
{
    // This is a reset, not a row removal, because the clear below destroys every node and with it
    // whatever any index points at.
    beginResetModel();
    m_document = document;
    m_root.children.clear();
    // The top level is read at once: it tells whether there is an outline at all.
    m_root.fetched = true;
    if (m_document)
        append(&m_root, m_document->outlineChildren(0));
    endResetModel();
}

bool OutlineModel::isEmpty() const
{
    return m_root.children.empty();
}

// row records each child's position under its parent, which index, parent and entryForPage rely on
// to build indexes without searching.
void OutlineModel::append(Node *parent, const QVector<DocumentNavigation::OutlineEntry> &entries)
{
    for (const DocumentNavigation::OutlineEntry &entry : entries) {
        auto child = std::make_unique<Node>();
        child->entry = entry;
        child->parent = parent;
        child->row = int(parent->children.size());
        parent->children.push_back(std::move(child));
    }
}

OutlineModel::Node *OutlineModel::node(const QModelIndex &index) const
{
    // The invalid index stands for the root, so index, rowCount and hasChildren treat the top
    // level like the children of any node. Internal pointers hold only until the next reset.
    return index.isValid() ? static_cast<Node *>(index.internalPointer())
                           : const_cast<Node *>(&m_root);
}

LinkDestination OutlineModel::destination(const QModelIndex &index) const
{
    return index.isValid() ? node(index)->entry.destination : LinkDestination();
}

// Walks depth-first over loaded nodes only, in outline order. Each entry whose page is known and
// not past page overwrites found, so the last match wins. For example, entries to pages 0, 4 and 9
// with page 6 give the entry to page 4. Children that have not been fetched are never looked at.
QModelIndex OutlineModel::entryForPage(int page) const
{
    const Node *found = nullptr;
    std::function<void(const Node *)> walk = [&](const Node *parent) {
        for (const auto &child : parent->children) {
            // A page of -1 means the entry has no destination page, and it never matches.
            const int target = child->entry.destination.page;
            if (target >= 0 && target <= page)
                found = child.get();
            walk(child.get());
        }
    };
    walk(&m_root);
    return found ? createIndex(found->row, 0, const_cast<Node *>(found)) : QModelIndex();
}

QModelIndex OutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *owner = node(parent);
    if (column != 0 || row < 0 || row >= int(owner->children.size()))
        return QModelIndex();
    return createIndex(row, 0, owner->children[size_t(row)].get());
}

QModelIndex OutlineModel::parent(const QModelIndex &child) const
{
    const Node *owner = child.isValid() ? node(child)->parent : nullptr;
    // A top-level node has the root as its parent, and the root has no index of its own.
    if (!owner || owner == &m_root)
        return QModelIndex();
    return createIndex(owner->row, 0, const_cast<Node *>(owner));
}

int OutlineModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children; an index in any other column counts none.
    return parent.column() > 0 ? 0 : int(node(parent)->children.size());
}

int OutlineModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant OutlineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const DocumentNavigation::OutlineEntry &entry = node(index)->entry;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return entry.title;
    case PageRole:
        return entry.destination.page;
    default:
        return QVariant();
    }
}

bool OutlineModel::hasChildren(const QModelIndex &parent) const
{
    const Node *owner = node(parent);
    // Before fetching, the entry's own flag tells a view whether to draw an expander. After
    // fetching, the loaded list decides, so an entry that claimed children but had none stops
    // showing one.
    return owner->fetched ? !owner->children.empty() : owner->entry.hasChildren;
}

bool OutlineModel::canFetchMore(const QModelIndex &parent) const
{
    // setDocument always marks the root fetched, so only a valid index can fetch more.
    return parent.isValid() && !node(parent)->fetched;
}

void OutlineModel::fetchMore(const QModelIndex &parent)
{
    Node *owner = node(parent);
    if (owner->fetched)
        return;
    const QVector<DocumentNavigation::OutlineEntry> entries =
        m_document ? m_document->outlineChildren(owner->entry.id)
                   : QVector<DocumentNavigation::OutlineEntry>();
    // Marked fetched before the early return, so an entry with no children is never read again.
    owner->fetched = true;
    if (entries.isEmpty())
        return;
    // The new rows start at 0 because an unfetched node has no children yet.
    beginInsertRows(parent, 0, entries.size() - 1);
    append(owner, entries);
    endInsertRows();
}
