// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfsearchlistmodel.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Upper bound for the worker thread in the queued-call test; if `wait()` runs out, the test fails
// instead of hanging the whole run.
constexpr int threadTimeoutMs = 10000;

// A hit as the search stores it: first character in the high 32 bits, length in the low ones.
qlonglong searchHit(int first, int count)
{
    // For example, `searchHit(7, 2)` is 7 * 2^32 + 2 = 30064771074. `HitRole` hands this packed
    // value back unchanged, so tests compare against the same helper.
    return (qlonglong(first) << 32) | count;
}

// Rows as the search leaves them: one text, page and hit per row.
void fillWithResults(PdfSearchListModel &model, int rows, int page)
{
    // Each row gets its own text ("old0", "old1", ...) so that setData and sort checks can tell
    // rows apart. The page number in the text is one-based, while the stored page stays
    // zero-based.
    QStringList texts;
    QVector<qlonglong> hits;
    for (int i = 0; i < rows; ++i) {
        texts.append(QStringLiteral("page %1:old%2").arg(page + 1).arg(i));
        // Row i's hit starts at character i with length 3, so every row's hit differs as well.
        hits.append(searchHit(i, 3));
    }
    // Adds all rows with a single append call, the same way a search delivers one page of results.
    model.appendResults(texts, page, hits);
}

} // namespace

// Each `_data` slot supplies the table rows that the same-named test reads with `QFETCH`; QtTest
// runs the test once per row.
class tst_PdfSearchListModel : public QObject
{
    Q_OBJECT

private slots:
    // `QSignalSpy` stores signal arguments in `QVariant`s, so the argument types of the layout
    // signals that `sort()` emits must be registered as metatypes first, or the spy cannot record
    // them.
    void initTestCase();
    void appendResults_data();
    void appendResults();
    void rowsOfSeveralPagesArriveInOneInsertion();
    void data_data();
    void data();
    void setData_data();
    void setData();
    void insertAndRemoveRows_data();
    void insertAndRemoveRows();
    void flatListAndFlags();
    void sortMovesPersistentIndexes_data();
    void sortMovesPersistentIndexes();
    void clearResultsDropsPagesAndHits();
    void queuedClearAndAppendFromWorkerArriveInOrder();
};

void tst_PdfSearchListModel::initTestCase()
{
    // Lets QSignalSpy record the layout signals of sort().
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
}

void tst_PdfSearchListModel::appendResults_data()
{
    QTest::addColumn<int>("rowsBefore");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("page");
    QTest::addColumn<QVector<qlonglong>>("hits");

    // Three existing rows mean the new rows must start at row 3. The two equal texts stand for two
    // hits on the same page, told apart only by their hit values.
    QTest::newRow("twoHitsAfterThreeRows")
        << 3 << QStringList{QStringLiteral("page 5:r1"), QStringLiteral("page 5:r1")} << 4
        << QVector<qlonglong>{searchHit(7, 2), searchHit(40, 2)};
    QTest::newRow("oneHitIntoEmptyModel") << 0 << QStringList{QStringLiteral("page 1:gnd")} << 0
                                          << QVector<qlonglong>{searchHit(0, 3)};
    // An empty result must emit no insertion signals at all, not even an empty begin/end pair.
    QTest::newRow("nothingFound") << 3 << QStringList() << 2 << QVector<qlonglong>();
}

void tst_PdfSearchListModel::appendResults()
{
    QFETCH(int, rowsBefore);
    QFETCH(QStringList, texts);
    QFETCH(int, page);
    QFETCH(QVector<qlonglong>, hits);

    PdfSearchListModel model;
    fillWithResults(model, rowsBefore, 0);
    QSignalSpy aboutToInsert(&model, &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Views read the new rows as soon as the insertion ends.
    QVariant lastPageAtInsert;
    // The direct connection runs inside `appendResults`, so reading `PageRole` here proves page
    // and hit are stored before `rowsInserted` goes out, not after it.
    connect(&model, &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex &, int, int last) {
                lastPageAtInsert = model.index(last).data(PdfSearchListModel::PageRole);
            });

    model.appendResults(texts, page, hits);

    QCOMPARE(model.rowCount(), rowsBefore + texts.size());
    if (texts.isEmpty()) {
        QCOMPARE(aboutToInsert.count(), 0);
        QCOMPARE(inserted.count(), 0);
        return;
    }
    QCOMPARE(aboutToInsert.count(), 1);
    QCOMPARE(inserted.count(), 1);
    const QList<QVariant> args = inserted.takeFirst();
    // The list is flat: rows are always inserted under the invalid root index.
    QVERIFY(!args.at(0).toModelIndex().isValid());
    // With rowsBefore 3 and two texts, the spy sees first = 3 and last = 3 + 2 - 1 = 4.
    QCOMPARE(args.at(1).toInt(), rowsBefore);
    QCOMPARE(args.at(2).toInt(), rowsBefore + texts.size() - 1);
    QCOMPARE(lastPageAtInsert, QVariant(page));
    for (int i = 0; i < texts.size(); ++i) {
        const QModelIndex index = model.index(rowsBefore + i);
        QCOMPARE(index.data().toString(), texts.at(i));
        QCOMPARE(index.data(PdfSearchListModel::PageRole), QVariant(page));
        QCOMPARE(index.data(PdfSearchListModel::HitRole), QVariant(hits.at(i)));
    }
}

// The overload with one page per row must still announce every row in a single insertion, even
// when the rows span several pages.
void tst_PdfSearchListModel::rowsOfSeveralPagesArriveInOneInsertion()
{
    PdfSearchListModel model;
    fillWithResults(model, 2, 0);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    const QStringList texts{QStringLiteral("page 2:a"), QStringLiteral("page 2:a"),
                            QStringLiteral("page 5:a")};
    const QVector<int> pages{1, 1, 4};
    const QVector<qlonglong> hits{searchHit(3, 1), searchHit(9, 1), searchHit(0, 1)};
    // `pages`, `texts` and `hits` are parallel: entry i of each describes new row i.
    model.appendResults(texts, pages, hits);

    QCOMPARE(inserted.count(), 1);
    // Two existing rows plus three new ones: first = 2, last = 4.
    QCOMPARE(inserted.at(0).at(1).toInt(), 2);
    QCOMPARE(inserted.at(0).at(2).toInt(), 4);
    for (int i = 0; i < texts.size(); ++i) {
        const QModelIndex index = model.index(2 + i);
        QCOMPARE(index.data().toString(), texts.at(i));
        QCOMPARE(index.data(PdfSearchListModel::PageRole), QVariant(pages.at(i)));
        QCOMPARE(index.data(PdfSearchListModel::HitRole), QVariant(hits.at(i)));
    }
}

void tst_PdfSearchListModel::data_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    // Fixture: row 0 from the search (page 6, hit 12/4), row 1 inserted through the generic API.
    const QVariant invalid;
    QTest::newRow("displayOfSearchRow")
        << 0 << int(Qt::DisplayRole) << QVariant(QStringLiteral("page 7:u12"));
    QTest::newRow("editOfSearchRow")
        << 0 << int(Qt::EditRole) << QVariant(QStringLiteral("page 7:u12"));
    QTest::newRow("pageOfSearchRow") << 0 << int(PdfSearchListModel::PageRole) << QVariant(6);
    QTest::newRow("hitOfSearchRow")
        << 0 << int(PdfSearchListModel::HitRole) << QVariant(searchHit(12, 4));
    // Roles outside display, edit, page and hit return an invalid `QVariant` even for a search
    // row.
    QTest::newRow("otherRole") << 0 << int(Qt::ToolTipRole) << invalid;
    QTest::newRow("displayOfInsertedRow") << 1 << int(Qt::DisplayRole) << QVariant(QString());
    QTest::newRow("pageOfInsertedRow") << 1 << int(PdfSearchListModel::PageRole) << invalid;
    QTest::newRow("hitOfInsertedRow") << 1 << int(PdfSearchListModel::HitRole) << invalid;
    // `index(-1)` is an invalid index; `data()` must return an invalid `QVariant` rather than read
    // out of range.
    QTest::newRow("invalidIndex") << -1 << int(Qt::DisplayRole) << invalid;
}

void tst_PdfSearchListModel::data()
{
    QFETCH(int, row);
    QFETCH(int, role);
    QFETCH(QVariant, expected);

    PdfSearchListModel model;
    model.appendResults({QStringLiteral("page 7:u12")}, 6, {searchHit(12, 4)});
    // Creates the non-search row 1 that the fixture rows refer to.
    QVERIFY(model.insertRows(1, 1));

    const QVariant actual = model.data(model.index(row), role);
    // Validity and `userType` are checked separately because `QVariant` comparison can treat
    // numeric values of different types as equal. This pins, for example, `PageRole` to an int and
    // `HitRole` to a `qlonglong`.
    QCOMPARE(actual.isValid(), expected.isValid());
    QCOMPARE(actual.userType(), expected.userType());
    QCOMPARE(actual, expected);
}

void tst_PdfSearchListModel::setData_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("changed");

    // Writing the text a row already has returns true but emits no `dataChanged`.
    QTest::newRow("sameTextAcceptedSilently")
        << 0 << int(Qt::EditRole) << QVariant(QStringLiteral("page 1:old0")) << true << false;
    QTest::newRow("newTextByEditRole")
        << 0 << int(Qt::EditRole) << QVariant(QStringLiteral("edited")) << true << true;
    QTest::newRow("newTextByDisplayRole")
        << 1 << int(Qt::DisplayRole) << QVariant(QStringLiteral("edited")) << true << true;
    // Non-string values are accepted and stored in string form, so 42 becomes "42".
    QTest::newRow("convertedToString") << 1 << int(Qt::EditRole) << QVariant(42) << true << true;
    // Only the text roles can be written; page and hit stay as the search set them.
    QTest::newRow("pageRoleRefused")
        << 0 << int(PdfSearchListModel::PageRole) << QVariant(3) << false << false;
    QTest::newRow("invalidIndexRefused")
        << -1 << int(Qt::EditRole) << QVariant(QStringLiteral("edited")) << false << false;
}

void tst_PdfSearchListModel::setData()
{
    QFETCH(int, row);
    QFETCH(int, role);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    QFETCH(bool, changed);

    PdfSearchListModel model;
    // Two search rows give distinct texts for rows 0 and 1.
    fillWithResults(model, 2, 0);
    const QStringList before = model.stringList();
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex index = model.index(row);

    QCOMPARE(model.setData(index, value, role), accepted);

    QCOMPARE(dataChanged.count(), changed ? 1 : 0);
    QStringList expected = before;
    if (changed) {
        // The expected text is built the same way the model stores it: `value.toString()`.
        expected[row] = value.toString();
        const QList<QVariant> args = dataChanged.takeFirst();
        QCOMPARE(args.at(0).toModelIndex(), index);
        QCOMPARE(args.at(1).toModelIndex(), index);
        // The changed range is exactly the one written cell, and the roles list names both text
        // roles.
        QCOMPARE(args.at(2).value<QVector<int>>(), (QVector<int>{Qt::DisplayRole, Qt::EditRole}));
    }
    QCOMPARE(model.stringList(), expected);
}

void tst_PdfSearchListModel::insertAndRemoveRows_data()
{
    QTest::addColumn<bool>("insert");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("after");

    // Fixture texts: a, b, c.
    const QStringList unchanged{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // Inserting at row == rowCount (3) is valid and appends; row 4 is past the end and refused.
    QTest::newRow("insertAtRowCountAppends")
        << true << 3 << 2 << true
        << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString(),
                       QString()};
    QTest::newRow("insertInFront")
        << true << 0 << 1 << true
        << QStringList{QString(), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // A zero count is refused with false and no signal, both for insert and remove.
    QTest::newRow("insertNone") << true << 0 << 0 << false << unchanged;
    QTest::newRow("insertBeforeStart") << true << -1 << 1 << false << unchanged;
    QTest::newRow("insertPastEnd") << true << 4 << 1 << false << unchanged;
    QTest::newRow("removeMiddle") << false << 1 << 1 << true
                                  << QStringList{QStringLiteral("a"), QStringLiteral("c")};
    QTest::newRow("removeAll") << false << 0 << 3 << true << QStringList();
    QTest::newRow("removeNone") << false << 0 << 0 << false << unchanged;
    QTest::newRow("removeBeforeStart") << false << -1 << 1 << false << unchanged;
    // Row 2 with count 2 would reach row 3, which does not exist, so nothing is removed.
    QTest::newRow("removePastEnd") << false << 2 << 2 << false << unchanged;
}

void tst_PdfSearchListModel::insertAndRemoveRows()
{
    QFETCH(bool, insert);
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(bool, accepted);
    QFETCH(QStringList, after);

    PdfSearchListModel model;
    // Rows set through `setStringList` carry no page or hit, the same as inserted rows.
    model.setStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QSignalSpy done(&model,
                    insert ? &QAbstractItemModel::rowsInserted : &QAbstractItemModel::rowsRemoved);

    // Only one of the two signals is spied on, chosen by the row's `insert` flag, so `done` counts
    // the completion signal of the operation under test.
    const bool result = insert ? model.insertRows(row, count) : model.removeRows(row, count);

    QCOMPARE(result, accepted);
    QCOMPARE(model.stringList(), after);
    QCOMPARE(model.rowCount(), after.size());
    QCOMPARE(done.count(), accepted ? 1 : 0);
    if (accepted) {
        // For removeMiddle (row 1, count 1) the signal reports first = last = 1.
        QCOMPARE(done.at(0).at(1).toInt(), row);
        QCOMPARE(done.at(0).at(2).toInt(), row + count - 1);
    }
}

void tst_PdfSearchListModel::flatListAndFlags()
{
    PdfSearchListModel model;
    fillWithResults(model, 2, 0);
    const QModelIndex first = model.index(0);

    // A valid index has no children, so the list stays one level deep.
    QCOMPARE(model.rowCount(first), 0);
    // `sibling` only answers for column 0, rows inside the list, and a valid starting index; every
    // other case gives an invalid index.
    QCOMPARE(model.sibling(1, 0, first), model.index(1));
    QVERIFY(!model.sibling(2, 0, first).isValid());
    QVERIFY(!model.sibling(-1, 0, first).isValid());
    QVERIFY(!model.sibling(1, 1, first).isValid());
    QVERIFY(!model.sibling(1, 0, QModelIndex()).isValid());

    // Rows can be edited, dragged and dropped onto. The invisible root only accepts drops, which
    // lets items be dropped below the last row.
    const Qt::ItemFlags rowFlags = model.flags(first);
    QVERIFY(rowFlags.testFlag(Qt::ItemIsEnabled));
    QVERIFY(rowFlags.testFlag(Qt::ItemIsSelectable));
    QVERIFY(rowFlags.testFlag(Qt::ItemIsEditable));
    QVERIFY(rowFlags.testFlag(Qt::ItemIsDragEnabled));
    QVERIFY(rowFlags.testFlag(Qt::ItemIsDropEnabled));
    const Qt::ItemFlags rootFlags = model.flags(QModelIndex());
    QVERIFY(rootFlags.testFlag(Qt::ItemIsDropEnabled));
    QVERIFY(!rootFlags.testFlag(Qt::ItemIsEditable));
    QVERIFY(!rootFlags.testFlag(Qt::ItemIsDragEnabled));
}

void tst_PdfSearchListModel::sortMovesPersistentIndexes_data()
{
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("sorted");
    QTest::addColumn<QVector<int>>("newRows");

    // Fixture texts: b, c, a; persistent indexes on every row.
    QTest::newRow("ascending") << Qt::AscendingOrder
                               << QStringList{QStringLiteral("a"), QStringLiteral("b"),
                                              QStringLiteral("c")}
                               << QVector<int>{1, 2, 0};
    QTest::newRow("descending") << Qt::DescendingOrder
                                << QStringList{QStringLiteral("c"), QStringLiteral("b"),
                                               QStringLiteral("a")}
                                << QVector<int>{1, 0, 2};
}

void tst_PdfSearchListModel::sortMovesPersistentIndexes()
{
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, sorted);
    QFETCH(QVector<int>, newRows);

    PdfSearchListModel model;
    model.setStringList({QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")});
    // Persistent indexes taken before sorting must follow their text to its new row. This proves
    // `sort()` updates them through the layout-change protocol rather than resetting the model.
    QList<QPersistentModelIndex> persistent;
    for (int row = 0; row < model.rowCount(); ++row)
        persistent.append(QPersistentModelIndex(model.index(row)));
    QSignalSpy aboutToChange(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::layoutChanged);

    model.sort(0, order);

    QCOMPARE(model.stringList(), sorted);
    for (int oldRow = 0; oldRow < persistent.size(); ++oldRow)
        QCOMPARE(persistent.at(oldRow).row(), newRows.at(oldRow));
    QCOMPARE(aboutToChange.count(), 1);
    QCOMPARE(changed.count(), 1);
    // The hint tells views that only the row order changed.
    QCOMPARE(changed.at(0).at(1).value<QAbstractItemModel::LayoutChangeHint>(),
             QAbstractItemModel::VerticalSortHint);
}

void tst_PdfSearchListModel::clearResultsDropsPagesAndHits()
{
    PdfSearchListModel model;
    fillWithResults(model, 3, 5);
    QPersistentModelIndex persistent(model.index(1));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.clearResults();

    // Any number of resets is accepted; what matters is that views were told to drop everything.
    QVERIFY(reset.count() > 0);
    QCOMPARE(model.rowCount(), 0);
    // The reset invalidates persistent indexes, so views cannot keep pointing at cleared rows.
    QVERIFY(!persistent.isValid());
    // A row that is not from a search must not inherit the page or hit of a cleared one.
    QVERIFY(model.insertRows(0, 1));
    QVERIFY(!model.index(0).data(PdfSearchListModel::PageRole).isValid());
    QVERIFY(!model.index(0).data(PdfSearchListModel::HitRole).isValid());
}

void tst_PdfSearchListModel::queuedClearAndAppendFromWorkerArriveInOrder()
{
    PdfSearchListModel model;
    fillWithResults(model, 2, 8);
    QVector<QPair<int, int>> insertedSpans;
    connect(&model, &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex &, int first, int last) {
                insertedSpans.append({first, last});
            });

    bool clearQueued = false;
    bool firstAppendQueued = false;
    bool secondAppendQueued = false;
    // The model lives in the test thread, so the calls made by name from the worker thread are
    // posted as events. Calls posted from one thread to the same receiver are delivered in the
    // order they were posted.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // `invokeMethod` by name only succeeds for invokable methods whose argument types the
        // meta-object system knows; the three flags record that each call was queued.
        clearQueued = QMetaObject::invokeMethod(&model, "clearResults", Qt::QueuedConnection);
        firstAppendQueued = QMetaObject::invokeMethod(
            &model, "appendResults", Qt::QueuedConnection,
            Q_ARG(QStringList, QStringList{QStringLiteral("page 1:vcc")}), Q_ARG(int, 0),
            Q_ARG(QVector<qlonglong>, QVector<qlonglong>{searchHit(3, 3)}));
        secondAppendQueued = QMetaObject::invokeMethod(
            &model, "appendResults", Qt::QueuedConnection,
            Q_ARG(QStringList,
                  (QStringList{QStringLiteral("page 3:vcc"), QStringLiteral("page 3:vcc")})),
            Q_ARG(int, 2),
            Q_ARG(QVector<qlonglong>, (QVector<qlonglong>{searchHit(0, 3), searchHit(9, 3)})));
    }));
    worker->start();
    // `wait()` only shows that the calls were posted; none of them has run yet, because the test
    // thread's event loop has not turned.
    QVERIFY(worker->wait(threadTimeoutMs));
    QVERIFY(clearQueued);
    QVERIFY(firstAppendQueued);
    QVERIFY(secondAppendQueued);

    // `QTRY_COMPARE` spins the event loop, which delivers the queued clear and both appends.
    QTRY_COMPARE(insertedSpans.size(), 2);
    // The clear empties the two fixture rows first, so the first append lands at 0..0 and the
    // second at 1..2. Any other delivery order would give different spans.
    QCOMPARE(insertedSpans, (QVector<QPair<int, int>>{{0, 0}, {1, 2}}));
    QCOMPARE(model.stringList(),
             (QStringList{QStringLiteral("page 1:vcc"), QStringLiteral("page 3:vcc"),
                          QStringLiteral("page 3:vcc")}));
    const QVector<int> pages{0, 2, 2};
    const QVector<qlonglong> hits{searchHit(3, 3), searchHit(0, 3), searchHit(9, 3)};
    for (int row = 0; row < model.rowCount(); ++row) {
        QCOMPARE(model.index(row).data(PdfSearchListModel::PageRole), QVariant(pages.at(row)));
        QCOMPARE(model.index(row).data(PdfSearchListModel::HitRole), QVariant(hits.at(row)));
    }
}

// Runs without a GUI application, since the model needs only the core event loop.
QTEST_GUILESS_MAIN(tst_PdfSearchListModel)
#include "tst_pdfsearchlistmodel.moc"
