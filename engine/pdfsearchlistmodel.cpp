// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfsearchlistmodel.h"

#include <QMetaType>
#include <QPair>

#include <algorithm>

PdfSearchListModel::PdfSearchListModel(QObject *parent) : QAbstractListModel(parent)
{
    // appendResults() is invoked queued from the search thread; its hit list must be copyable
    // by the meta-type system before the first such call.
    qRegisterMetaType<QVector<qlonglong>>();
}

// Every row count and row check goes by texts; the hit, page, place and context lists can be
// shorter, so data() checks each against its own length.
bool PdfSearchListModel::isRowInRange(int row) const
{
    return row >= 0 && row < texts.size();
}

// Only column 0 exists. A sibling is given only for a valid index and a row that exists; anything
// else yields an invalid index.
QModelIndex PdfSearchListModel::sibling(int row, int column, const QModelIndex &idx) const
{
    if (!idx.isValid() || column != 0 || !isRowInRange(row))
        return QModelIndex();
    return createIndex(row, 0);
}

// A flat list: a valid parent has no children, and only the root reports the rows.
int PdfSearchListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : texts.size();
}

QVariant PdfSearchListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (!isRowInRange(row))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return texts.at(row);
    // Rows added through setStringList() carry none either, since it replaces only the texts.
    case HitRole:
        // Rows added through insertRows() carry no hit.
        return row < hits.size() ? QVariant(hits.at(row)) : QVariant();
    case PageRole:
        return row < pages.size() ? QVariant(pages.at(row)) : QVariant();
    case RectRole:
        return row < rects.size() ? QVariant(rects.at(row)) : QVariant();
    case ContextRole:
        return row < contexts.size() ? QVariant(contexts.at(row)) : QVariant();
    default:
        return QVariant();
    }
}

bool PdfSearchListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int row = index.row();
    // Only the display text can be edited. Writing the same text back succeeds without emitting
    // dataChanged.
    if (!isRowInRange(row) || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    const QString text = value.toString();
    if (text == texts.at(row))
        return true;
    texts.replace(row, text);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

// A row equal to the row count appends. Each new row gets only an empty text, so it has no page,
// hit, place or context.
bool PdfSearchListModel::insertRows(int row, int count, const QModelIndex &parent)
{
    Q_UNUSED(parent)
    if (count < 1 || row < 0 || row > texts.size())
        return false;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    for (int i = 0; i < count; ++i)
        texts.insert(row, QString());
    endInsertRows();
    return true;
}

// The rows must lie wholly inside the list: row 2 with count 3 needs at least 5 rows. Only the
// texts are removed.
bool PdfSearchListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    Q_UNUSED(parent)
    if (count < 1 || row < 0 || row + count > texts.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    texts.erase(texts.begin() + row, texts.begin() + row + count);
    endRemoveRows();
    return true;
}

// The root also accepts drops, so that items can be dropped past the last row. Rows can be edited,
// dragged and dropped onto.
Qt::ItemFlags PdfSearchListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QAbstractListModel::flags(index) | Qt::ItemIsDropEnabled;
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
           Qt::ItemIsDropEnabled;
}

// Only the texts are reordered. Persistent indexes are remapped so that selections follow their
// rows. std::sort is not stable, so equal texts may swap places.
void PdfSearchListModel::sort(int column, Qt::SortOrder order)
{
    Q_UNUSED(column)
    emit layoutAboutToBeChanged(QList<QPersistentModelIndex>(), VerticalSortHint);

    using TextRow = QPair<QString, int>;
    QVector<TextRow> rows;
    rows.reserve(texts.size());
    for (int row = 0; row < texts.size(); ++row)
        rows.append(TextRow(texts.at(row), row));
    if (order == Qt::AscendingOrder)
        std::sort(rows.begin(), rows.end(),
                  [](const TextRow &a, const TextRow &b) { return a.first < b.first; });
    else
        std::sort(rows.begin(), rows.end(),
                  [](const TextRow &a, const TextRow &b) { return b.first < a.first; });

    // Maps each old row to its new one. For example, texts ["b","a"] sorted ascending give pairs
    // ("a",1),("b",0), so newRowOf becomes [1,0].
    QVector<int> newRowOf(rows.size());
    for (int newRow = 0; newRow < rows.size(); ++newRow) {
        texts[newRow] = rows.at(newRow).first;
        newRowOf[rows.at(newRow).second] = newRow;
    }

    const QModelIndexList oldIndexes = persistentIndexList();
    QModelIndexList newIndexes;
    newIndexes.reserve(oldIndexes.size());
    for (const QModelIndex &old : oldIndexes)
        newIndexes.append(index(newRowOf.at(old.row()), old.column(), old.parent()));
    changePersistentIndexList(oldIndexes, newIndexes);

    emit layoutChanged(QList<QPersistentModelIndex>(), VerticalSortHint);
}

QStringList PdfSearchListModel::stringList() const
{
    return texts;
}

void PdfSearchListModel::setStringList(const QStringList &strings)
{
    beginResetModel();
    texts = strings;
    endResetModel();
}

// Empties the parallel lists first, then the texts through setStringList().
void PdfSearchListModel::clearResults()
{
    beginResetModel();
    hits.clear();
    pages.clear();
    rects.clear();
    contexts.clear();
    setStringList(QStringList());
    endResetModel();
}

void PdfSearchListModel::finishResults()
{
    Q_EMIT resultsFinished();
}

// Every hit of the batch gets the same page: 3 hits on page 5 give pages [5,5,5].
void PdfSearchListModel::appendResults(const QStringList &newTexts, int page,
                                       const QVector<qlonglong> &newHits)
{
    appendResults(newTexts, QVector<int>(newHits.size(), page), newHits);
}

void PdfSearchListModel::appendResults(const QStringList &newTexts, const QVector<int> &newPages,
                                       const QVector<qlonglong> &newHits)
{
    appendResults(newTexts, newPages, newHits, {}, {});
}

// For example, with 4 hits and 4 places, a batch of 2 hits without places leaves 4 places against
// 6 hits. A later batch of 3 hits with 3 places then fails the size test and adds none.
void PdfSearchListModel::appendResults(const QStringList &newTexts, const QVector<int> &newPages,
                                       const QVector<qlonglong> &newHits,
                                       const QVector<QRectF> &newRects,
                                       const QVector<QStringList> &newContexts)
{
    // Rows without places or words leave the later ones without them too, so the lists stay
    // parallel.
    if (rects.size() == hits.size() && newRects.size() == newHits.size())
        rects += newRects;
    if (contexts.size() == hits.size() && newContexts.size() == newHits.size())
        contexts += newContexts;
    // beginInsertRows() needs a last row no smaller than the first, so an empty batch is not
    // announced.
    const bool announce = !newTexts.isEmpty();
    if (announce) {
        // For example, with 10 rows and 3 new texts, rows 10 to 12 are announced.
        const int first = texts.size();
        beginInsertRows(QModelIndex(), first, first + newTexts.size() - 1);
    }
    texts.append(newTexts);
    hits.append(newHits);
    pages.append(newPages);
    if (announce)
        endInsertRows();
}
