// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PDFSEARCHLISTMODEL_H
#define PDFSEARCHLISTMODEL_H

#include <QAbstractListModel>
#include <QRectF>
#include <QStringList>
#include <QVector>

// The hits of a document's last text search, one row per hit. Behaves as a string list model
// for its display texts; the page and position of each hit travel in two roles of their own that
// only clearResults() and appendResults() maintain.
class PdfSearchListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY(PdfSearchListModel)

public:
    enum SearchRole {
        PageRole = Qt::UserRole + 1, // int, 0-based page of the hit
        HitRole = Qt::UserRole + 2,  // qlonglong: first character << 32 | character count
        RectRole = Qt::UserRole + 3, // QRectF: the hit in engine page space, when known
        // QStringList: the words before the hit, the hit, the words after, when known
        ContextRole = Qt::UserRole + 4,
    };

    explicit PdfSearchListModel(QObject *parent = nullptr);

    QModelIndex sibling(int row, int column, const QModelIndex &idx) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    QStringList stringList() const;
    void setStringList(const QStringList &strings);

    // The search runs on a worker thread and reaches these by queued invocation, so that views
    // on the GUI thread never see the model change under them and an append never overtakes
    // the clear before it.
    Q_INVOKABLE void clearResults();
    Q_INVOKABLE void appendResults(const QStringList &newTexts, int page,
                                   const QVector<qlonglong> &newHits);
    // The rows of several pages in one insertion; the three lists run parallel.
    void appendResults(const QStringList &newTexts, const QVector<int> &newPages,
                       const QVector<qlonglong> &newHits);
    // The same with where each hit lies and the words around it; all lists run parallel.
    void appendResults(const QStringList &newTexts, const QVector<int> &newPages,
                       const QVector<qlonglong> &newHits, const QVector<QRectF> &newRects,
                       const QVector<QStringList> &newContexts);
    // Announces that the search went through every page.
    Q_INVOKABLE void finishResults();

Q_SIGNALS:
    void resultsFinished();

private:
    bool isRowInRange(int row) const;

    QStringList texts;
    QVector<qlonglong> hits;
    QVector<int> pages;
    // Parallel to hits where the search gave them; rows beyond their end have none.
    QVector<QRectF> rects;
    QVector<QStringList> contexts;
};

#endif // PDFSEARCHLISTMODEL_H
