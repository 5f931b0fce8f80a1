// SPDX-License-Identifier: AGPL-3.0-or-later
#include "component.h"
#include "graphicspageitem.h"
#include "overlayimages.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "pdfsearchlistmodel.h"
#include "pdfview.h"
#include "renderworker.h"
#include "searchresultdelegate.h"
#include "testpdf.h"

#include <QAction>
#include <QCompleter>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QtTest>

#include <memory>

namespace {

// Upper bound for every wait on the render worker: each QTRY_*_WITH_TIMEOUT and settle() give up
// after 30 seconds, so a stuck worker fails the test instead of hanging it.
constexpr int kWorkerTimeoutMs = 30000;
// Courier 12: glyph n of a text drawn at x spans x + 7.2 n .. x + 7.2 (n + 1).
constexpr double kCharWidth = 7.2;
// Left edge of both text lines; with kCharWidth it fixes where each glyph lands, e.g. character 27
// starts at 72 + 27 × 7.2 = 266.4.
constexpr double kTextLeft = 72;
// Baseline in PDF coordinates, counted upward from the bottom; marksCharacters turns it into the
// page item's downward y by subtracting it from kPageHeight.
constexpr double kTextBaseline = 700;
// Page height the flip assumes: 792 − 700 = 92, so the probe row just above the baseline is y = 91
// in the page item.
constexpr double kPageHeight = 792;
// "word" on page 0 starts at character 27, on page 1 at character 8.
const QList<int> kWordChars{27, 8};

// Outline of component R1 in the index; searching "r1" must leave the page item's hit rectangle
// equal to exactly this.
const QRectF kR1Rect(300, 300, 20, 10);
// Outline of R1's pad "2"; searching "R1-2" must leave exactly this rectangle marked, not the
// whole component's.
const QRectF kR1Pad2Rect(310, 301, 2, 2);

// Two pages with "word" once on each, followed by the given component index.
QByteArray document(const QList<Component> &components)
{
    TestPdf pdf;
    TestPdf::Text first{kTextLeft, kTextBaseline, "abcdefghijklmnopqrstuvwxyz word"};
    TestPdf::Text second{kTextLeft, kTextBaseline, "another word here"};
    pdf.addPage().texts = {first};
    pdf.addPage().texts = {second};
    // The component index goes after the PDF's own bytes, so document({}) gives the same two pages
    // with an empty index for tests that need no names.
    const QByteArray bytes = pdf.toBytes();
    return TestPdf::withTrailer(bytes, writeComponentIndex(components));
}

// R1 has pads "1" and "2" and C3 none, so the completer offers R1, R1-1, R1-2 and C3, each pad
// joined to its component by a dash.
QList<Component> drawingComponents()
{
    return {Component{0, "R1", kR1Rect, {Pad{"1", QRectF(301, 301, 2, 2)}, Pad{"2", kR1Pad2Rect}}},
            Component{1, "C3", QRectF(200, 200, 10, 10), {}}};
}

// Reads column 0's display text row by row, top to bottom; serves both the search model and the
// completer's models, and gives an empty list for a model with no rows.
QStringList entries(const QAbstractItemModel *model)
{
    QStringList list;
    for (int row = 0; row < model->rowCount(); ++row)
        list << model->index(row, 0).data().toString();
    return list;
}

// The search panel's parts, looked up by the names the form gives them.
struct Panel
{
    // Each pointer is null when no child of the view has that object name; isComplete checks them
    // once in initTestCase, and the other tests use them unchecked.
    explicit Panel(PdfView &view)
        : view(view), search(view.findChild<QLineEdit *>(QStringLiteral("ldtSearch"))),
          actSearch(view.findChild<QAction *>(QStringLiteral("actSearch"))),
          actPrevResult(view.findChild<QAction *>(QStringLiteral("actPrevResult"))),
          actNextResult(view.findChild<QAction *>(QStringLiteral("actNextResult"))),
          navWidget(view.findChild<QWidget *>(QStringLiteral("navWidget"))),
          results(view.findChild<QListView *>(QStringLiteral("lvwSearchResult")))
    {
    }

    bool isComplete() const
    {
        return search && actSearch && actPrevResult && actNextResult && navWidget && results;
    }
    // Points into the view's current document, so it is null before setPdfFile and changes with
    // each open; model() and settle() dereference it and need a document loaded.
    PdfDocument *document() const { return view.graphicsView()->document().data(); }
    PdfSearchListModel *model() const { return document()->searchListModel(); }
    // The item list is indexed by 0-based page number, so page(0) is the page the model's text
    // calls "page 1".
    GraphicsPageItem *page(int index) const { return view.graphicsView()->pageItems().at(index); }

    // Waits until the worker has answered every earlier request: a jump is answered in order,
    // and its answer is queued behind the earlier results on the GUI thread.
    bool settle() const
    {
        // The connection lives only as long as this local object, so it is gone before answered
        // goes out of scope and later settles never see this lambda.
        QObject context;
        bool answered = false;
        // A page no document has marks this answer apart from those of earlier jumps.
        constexpr int kMarkerPage = 99999;
        // The or keeps answered true once the marker is seen, while answers to the tests' own
        // jumps to real pages leave it unchanged.
        QObject::connect(document(), &PdfDocument::requestJumpSearchTargetFinished, &context,
                         [&answered](int page) { answered = answered || page == kMarkerPage; });
        document()->requestJumpSearchTarget(kMarkerPage, 0, 1);
        // qWaitFor spins the event loop, which is what delivers the queued answers; it returns
        // false on timeout, so callers wrap settle() in QVERIFY.
        return QTest::qWaitFor([&answered] { return answered; }, kWorkerTimeoutMs);
    }

    PdfView &view;
    QLineEdit *search;
    QAction *actSearch;
    QAction *actPrevResult;
    QAction *actNextResult;
    QWidget *navWidget;
    QListView *results;
};

// The hit of a page's text as the page item shows it: characters first .. first + count - 1
// of the line on the baseline.
bool marksCharacters(const QRectF &hitRect, int first, int count)
{
    // Example: first 27, count 4 needs a left edge within 0.5 of 266.4, a width within 0.5 of
    // 28.8, and the rectangle covering y = 91 at its horizontal centre.
    return qAbs(hitRect.left() - (kTextLeft + first * kCharWidth)) < 0.5 &&
           qAbs(hitRect.width() - count * kCharWidth) < 0.5 &&
           hitRect.contains(hitRect.center().x(), kPageHeight - kTextBaseline - 1);
}

QString describe(const QRectF &rect)
{
    // Formats a rectangle as "(x,y wxh)" for failure messages, so a wrong hit rectangle is printed
    // instead of merely reported false.
    return QStringLiteral("(%1,%2 %3x%4)")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

} // namespace

class TestSearchPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // With no document open the panel's parts must all exist, the navigation widget be hidden and
    // both step actions be disabled.
    void initTestCase();

    void searchNeedsTextAndDocument_data();
    void searchNeedsTextAndDocument();
    void resultActionsFollowTheModel();
    void clickingARow_data();
    void clickingARow();
    void hitSplitsIntoCharacterIndexAndCount();
    void componentHitPutsResultsAway_data();
    void componentHitPutsResultsAway();
    void completerOffersNames_data();
    void completerOffersNames();
    void eachOpenReplacesTheCompleter();
    void tooltipTextReachesTheBubble();
    void firstHitShownBeforeSearchEnds();
    void everyHitMarkedUntilNextSearch_data();
    void everyHitMarkedUntilNextSearch();
    void rowShowsWordsAroundHit();
    void searchedNameReportsSelection_data();
    void searchedNameReportsSelection();

private:
    // Uses QVERIFY, which returns from this helper only; callers check QTest::currentTestFailed()
    // afterwards and stop themselves.
    void openWithWordResults(PdfView &view, const Panel &panel);
};

void TestSearchPanel::initTestCase()
{
    PdfView view;
    const Panel panel(view);
    QVERIFY(panel.isComplete());
    QVERIFY(panel.navWidget->isHidden());
    QVERIFY(!panel.actPrevResult->isEnabled());
    QVERIFY(!panel.actNextResult->isEnabled());
}

// Opens the two-page document and searches "word" typed into the box: two results, one per
// page, none shown yet (Enter would show the first).
void TestSearchPanel::openWithWordResults(PdfView &view, const Panel &panel)
{
    view.setPdfFile(document(drawingComponents()), QByteArray());
    QVERIFY(panel.document());
    // Typing only fills the box; the search starts with view.search on the box's text, so the
    // navigation widget must still be hidden here.
    QTest::keyClicks(panel.search, QStringLiteral("word"));
    QVERIFY(panel.navWidget->isHidden());
    view.search(panel.search->text());
    QVERIFY(!panel.navWidget->isHidden());
    // Waits until the worker's results have reached the model before the rows are compared.
    QVERIFY(panel.settle());
    // Row text is "page " with the 1-based page number, a colon, then the matched text.
    QCOMPARE(entries(panel.model()), QStringList({"page 1:word", "page 2:word"}));
}

void TestSearchPanel::searchNeedsTextAndDocument_data()
{
    QTest::addColumn<bool>("bound");
    QTest::addColumn<QString>("text");

    // Each row leaves out one of the two things a search needs: text in the box, or an open
    // document.
    QTest::newRow("empty search box") << true << QString();
    QTest::newRow("no document bound") << false << QStringLiteral("word");
}

void TestSearchPanel::searchNeedsTextAndDocument()
{
    QFETCH(bool, bound);
    QFETCH(QString, text);

    PdfView view;
    const Panel panel(view);
    if (bound)
        view.setPdfFile(document({}), QByteArray());
    std::unique_ptr<QSignalSpy> resets;
    // The spy is made only when bound, since panel.model() goes through document(), which is null
    // with no document.
    if (bound)
        resets = std::make_unique<QSignalSpy>(panel.model(), &QAbstractItemModel::modelReset);

    view.search(text);
    // The text is kept even though no search runs.
    QCOMPARE(view.getSearchText(), text);
    QVERIFY(panel.navWidget->isHidden());
    if (bound) {
        QVERIFY(panel.settle());
        // No reset means the model was neither cleared nor refilled for a search that could not
        // run.
        QCOMPARE(resets->count(), 0);
    }
}

void TestSearchPanel::resultActionsFollowTheModel()
{
    PdfView view;
    const Panel panel(view);
    openWithWordResults(view, panel);
    if (QTest::currentTestFailed())
        return;
    // Right after a search no row is current, so only Next is enabled.
    QVERIFY(!panel.actPrevResult->isEnabled());
    QVERIFY(panel.actNextResult->isEnabled());

    // Stepping forward from no current row goes to the first one and jumps to its hit.
    panel.actNextResult->trigger();
    QCOMPARE(panel.results->currentIndex().row(), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(marksCharacters(panel.page(0)->hitRect, kWordChars.at(0), 4),
                              qPrintable(describe(panel.page(0)->hitRect)), kWorkerTimeoutMs);
    QVERIFY(!panel.actPrevResult->isEnabled());
    QVERIFY(panel.actNextResult->isEnabled());

    panel.actNextResult->trigger();
    QCOMPARE(panel.results->currentIndex().row(), 1);
    QTRY_VERIFY2_WITH_TIMEOUT(marksCharacters(panel.page(1)->hitRect, kWordChars.at(1), 4),
                              qPrintable(describe(panel.page(1)->hitRect)), kWorkerTimeoutMs);
    // Only the current result's page carries a hit rectangle; moving to row 1 clears page 0's.
    QVERIFY(panel.page(0)->hitRect.isEmpty());
    QVERIFY(panel.actPrevResult->isEnabled());
    QVERIFY(!panel.actNextResult->isEnabled());

    panel.actPrevResult->trigger();
    QCOMPARE(panel.results->currentIndex().row(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!panel.page(0)->hitRect.isEmpty(), kWorkerTimeoutMs);
    QVERIFY(!panel.actPrevResult->isEnabled());
    QVERIFY(panel.actNextResult->isEnabled());

    // The states the model's changes leave behind, seen right after each change; the panel's
    // handlers were connected first.
    QStringList states;
    // Owns the two recorders' connections for this scope; as they are made after the panel's own,
    // record sees the state the panel's handlers leave.
    QObject context;
    auto record = [&](const char *change) {
        states << QStringLiteral("%1 prev=%2 next=%3")
                      .arg(QLatin1String(change))
                      .arg(panel.actPrevResult->isEnabled())
                      .arg(panel.actNextResult->isEnabled());
    };
    connect(panel.model(), &QAbstractItemModel::modelReset, &context, [&] { record("reset"); });
    connect(panel.model(), &QAbstractItemModel::rowsInserted, &context, [&] { record("rows"); });

    // Stepping to the last row first turns Prev on, so the reset's record shows the new search
    // turns it off.
    panel.actNextResult->trigger(); // prev enabled, next disabled before the new search
    QVERIFY(panel.actPrevResult->isEnabled());
    // "wor" also matches once per page, giving two rows again.
    view.search(QStringLiteral("wor"));
    QVERIFY(panel.settle());
    QCOMPARE(panel.model()->rowCount(), 2);
    // A clear may report its nested reset too; every report must leave the same state.
    states.removeDuplicates();
    // After the reset there is no row, so both are off; once rows arrive Next turns on while Prev
    // stays off, as no row is current.
    QCOMPARE(states, QStringList({"reset prev=0 next=0", "rows prev=0 next=1"}));
}

void TestSearchPanel::clickingARow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("prevEnabled");
    QTest::addColumn<bool>("nextEnabled");

    QTest::newRow("first of two") << 0 << false << true;
    QTest::newRow("last of two") << 1 << true << false;
}

void TestSearchPanel::clickingARow()
{
    QFETCH(int, row);
    QFETCH(bool, prevEnabled);
    QFETCH(bool, nextEnabled);

    PdfView view;
    const Panel panel(view);
    // The view must be shown and laid out so visualRect gives the row a clickable, non-empty area.
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    openWithWordResults(view, panel);
    if (QTest::currentTestFailed())
        return;

    const QModelIndex index = panel.model()->index(row, 0);
    const QRect where = panel.results->visualRect(index);
    QVERIFY(!where.isEmpty());
    // A click on a row both makes it current and jumps to its hit, as the step actions do.
    QTest::mouseClick(panel.results->viewport(), Qt::LeftButton, Qt::NoModifier, where.center());

    QCOMPARE(panel.actPrevResult->isEnabled(), prevEnabled);
    QCOMPARE(panel.actNextResult->isEnabled(), nextEnabled);
    const QRectF &hitRect = panel.page(row)->hitRect;
    QTRY_VERIFY2_WITH_TIMEOUT(marksCharacters(hitRect, kWordChars.at(row), 4),
                              qPrintable(describe(hitRect)), kWorkerTimeoutMs);
}

void TestSearchPanel::hitSplitsIntoCharacterIndexAndCount()
{
    PdfView view;
    const Panel panel(view);
    view.setPdfFile(document({}), QByteArray());
    // The hit packs the first character in the upper 32 bits and the count in the lower: (17 <<
    // 32) + 5 is characters 17..21, "rstuv" in the first page's alphabet. The row is appended
    // directly, with no search run.
    panel.model()->appendResults({QStringLiteral("page 1:rstuv")}, 0, {(17LL << 32) + 5});

    // Next from no current row picks this only row, jumping to page 0.
    panel.actNextResult->trigger();
    const QRectF &hitRect = panel.page(0)->hitRect;
    // Expected left edge 72 + 17 × 7.2 = 194.4 and width 5 × 7.2 = 36.
    QTRY_VERIFY2_WITH_TIMEOUT(marksCharacters(hitRect, 17, 5), qPrintable(describe(hitRect)),
                              kWorkerTimeoutMs);
}

void TestSearchPanel::componentHitPutsResultsAway_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("page");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QString>("found");

    // Lowercase "r1" still finds R1 and reports the stored name "R1", so the match ignores case.
    QTest::newRow("component") << QStringLiteral("r1") << 0 << kR1Rect << QStringLiteral("R1");
    QTest::newRow("pad") << QStringLiteral("R1-2") << 0 << kR1Pad2Rect << QStringLiteral("R1-2");
}

void TestSearchPanel::componentHitPutsResultsAway()
{
    QFETCH(QString, text);
    QFETCH(int, page);
    QFETCH(QRectF, rect);
    QFETCH(QString, found);

    PdfView view;
    const Panel panel(view);
    openWithWordResults(view, panel);
    if (QTest::currentTestFailed())
        return;
    // The spy is made after the "word" search, so it counts only the name search.
    QSignalSpy finished(&view, &PdfView::searchFinished);

    view.search(text);
    // The hit is reported before the search finishes; no jump may follow, as it would move the
    // mark.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWorkerTimeoutMs);
    // searchFinished carries the name found and true.
    QCOMPARE(finished.first(), QVariantList({found, true}));
    // A name hit puts the text results away: navigation hidden, model emptied.
    QVERIFY(panel.navWidget->isHidden());
    QCOMPARE(panel.model()->rowCount(), 0);
    // The mark is exactly the component's or pad's outline from the index.
    QCOMPARE(panel.page(page)->hitRect, rect);
}

void TestSearchPanel::completerOffersNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("offered");

    QTest::newRow("nothing typed: every name in order")
        << QString() << QStringList{"R1", "R1-1", "R1-2", "C3"};
    // "-1" matches only R1-1, since R1 itself has no dash; "3" shows a match inside a name, not
    // only at its start.
    QTest::newRow("pad part") << QStringLiteral("-1") << QStringList{"R1-1"};
    QTest::newRow("other case") << QStringLiteral("r1") << QStringList{"R1", "R1-1", "R1-2"};
    QTest::newRow("inside a name") << QStringLiteral("3") << QStringList{"C3"};
    QTest::newRow("no name") << QStringLiteral("x") << QStringList();
}

void TestSearchPanel::completerOffersNames()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, offered);

    PdfView view;
    const Panel panel(view);
    view.setPdfFile(document(drawingComponents()), QByteArray());
    // The completer belongs to the search box; opening a document with names must have installed
    // one.
    QCompleter *completer = panel.search->completer();
    QVERIFY(completer);
    // setCompletionPrefix filters without typing or a popup, so the filtered completionModel can
    // be read at once.
    completer->setCompletionPrefix(typed);
    QCOMPARE(entries(completer->completionModel()), offered);
}

void TestSearchPanel::eachOpenReplacesTheCompleter()
{
    PdfView view;
    const Panel panel(view);
    auto completers = [&] {
        // Only direct children are counted, so a completer left from an earlier open would show up
        // as a second entry.
        return panel.search->findChildren<QCompleter *>(QString(), Qt::FindDirectChildrenOnly);
    };

    view.setPdfFile(document(drawingComponents()), QByteArray());
    // QPointer turns null when the completer is deleted, which is how the next open is seen to
    // delete it rather than just detach it.
    const QPointer<QCompleter> first = panel.search->completer();
    QCOMPARE(completers(), QList<QCompleter *>{first.data()});

    // Names end at their first zero byte.
    view.setPdfFile(document({Component{1,
                                        QByteArray("Q7\0junk", 7),
                                        QRectF(1, 1, 1, 1),
                                        {Pad{QByteArray("5\0x", 3), QRectF(1, 1, 1, 1)}}}}),
                    QByteArray());
    // The first completer is deleted, not merely replaced.
    QVERIFY(first.isNull());
    QCOMPARE(completers().size(), 1);
    QCompleter *second = panel.search->completer();
    QCOMPARE(completers(), QList<QCompleter *>{second});
    // A pad's name joins its component's: "Q7" and "5" give "Q7-5", and the bytes after each zero
    // byte are dropped.
    QCOMPARE(entries(second->model()), QStringList({"Q7", "Q7-5"}));

    // An empty index still leaves exactly one completer, with no names.
    view.setPdfFile(document({}), QByteArray());
    QCOMPARE(completers().size(), 1);
    QCOMPARE(entries(panel.search->completer()->model()), QStringList());
}

void TestSearchPanel::tooltipTextReachesTheBubble()
{
    {
        // A view that never set a tooltip draws its default bubble text when a document opens.
        PdfView view;
        const Panel panel(view);
        view.setPdfFile(document({}), QByteArray());
        QVERIFY(panel.settle());
        QCOMPARE(panel.document()->searchResultImage(),
                 OverlayImages::drawSearchResultImage(QString::fromUtf8("搜索到结果")));
    }

    PdfView view;
    const Panel panel(view);
    // RenderWorker::searchResultImage is static and shared by every document; this snapshot is
    // taken before the tooltip is set.
    const QImage before = RenderWorker::searchResultImage();

    view.setSearchResultTooltip(QStringLiteral("look here"));
    // With no document open, setting the text draws nothing, so the shared image is unchanged.
    QCOMPARE(RenderWorker::searchResultImage(), before);

    view.setPdfFile(document({}), QByteArray());
    QVERIFY(panel.settle());
    const QImage lookHere = OverlayImages::drawSearchResultImage(QStringLiteral("look here"));
    // Opening draws the view's current tooltip text.
    QCOMPARE(panel.document()->searchResultImage(), lookHere);

    // A new text takes effect at once, and stays for the next document.
    view.setSearchResultTooltip(QStringLiteral("hit"));
    QVERIFY(panel.settle());
    const QImage hit = OverlayImages::drawSearchResultImage(QStringLiteral("hit"));
    QVERIFY(hit != lookHere);
    QCOMPARE(panel.document()->searchResultImage(), hit);

    // Another document's bubble replaces the shared image; the next open draws ours again.
    PdfDocument other(document({}), QByteArray());
    other.requestDrawSearchResultImage(QStringLiteral("other"));
    // The drawing runs on the worker, so the shared image is polled until it changes.
    QTRY_COMPARE_WITH_TIMEOUT(RenderWorker::searchResultImage(),
                              OverlayImages::drawSearchResultImage(QStringLiteral("other")),
                              kWorkerTimeoutMs);
    view.setPdfFile(document({}), QByteArray());
    QVERIFY(panel.settle());
    // The view kept "hit", not the default text, across the other document's drawing.
    QCOMPARE(panel.document()->searchResultImage(), hit);
}

QTEST_MAIN(TestSearchPanel)
#include "tst_searchpanel.moc"

void TestSearchPanel::firstHitShownBeforeSearchEnds()
{
    // A long document with the word on its second page and near its end: the view moves to the
    // first hit while the rest is still being searched.
    constexpr int kPages = 2000;
    // A hit this near the end keeps the search running long after page 1's hit is found.
    constexpr int kLatePage = 1989;
    TestPdf pdf;
    for (int page = 0; page < kPages; ++page) {
        const QByteArray text = page == 1 || page == kLatePage ? "a needle here" : "only hay";
        pdf.addPage().texts = {TestPdf::Text{kTextLeft, kTextBaseline, text}};
    }
    PdfView view;
    const Panel panel(view);
    view.setPdfFile(pdf.toBytes(), QByteArray());
    QVERIFY(panel.document());
    // Starts true; the lambda overwrites it when resultsFinished fires, recording whether page 1's
    // hit was already marked at that moment.
    bool shownAtEnd = true;
    connect(panel.model(), &PdfSearchListModel::resultsFinished, &view,
            [&] { shownAtEnd = !panel.page(1)->hitRect.isEmpty(); });
    QSignalSpy finished(panel.model(), &PdfSearchListModel::resultsFinished);
    panel.search->setText(QStringLiteral("needle"));
    // Return in the box starts the search and shows the first hit.
    QTest::keyClick(panel.search, Qt::Key_Return);

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWorkerTimeoutMs);
    QVERIFY(shownAtEnd);
    QCOMPARE(panel.model()->rowCount(), 2);
    // The first result becomes current without any step action.
    QCOMPARE(panel.results->currentIndex().row(), 0);
}

void TestSearchPanel::everyHitMarkedUntilNextSearch_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<QList<int>>("markedPages");

    // "another" occurs only in the second page's text, page index 1.
    QTest::newRow("a search with hits moves the marks") << "another" << QList<int>{1};
    QTest::newRow("a search without hits takes them away") << "nowhere" << QList<int>{};
}

void TestSearchPanel::everyHitMarkedUntilNextSearch()
{
    QFETCH(QString, next);
    QFETCH(QList<int>, markedPages);

    PdfView view;
    const Panel panel(view);
    view.setPdfFile(document({}), QByteArray());
    panel.search->setText(QStringLiteral("word"));
    QTest::keyClick(panel.search, Qt::Key_Return);
    // Waits for the second page's mark, as marks arrive while results come in.
    QTRY_VERIFY_WITH_TIMEOUT(!panel.page(1)->searchMarks.isEmpty(), kWorkerTimeoutMs);
    QCOMPARE(panel.page(0)->searchMarks.size(), 1);
    QVERIFY(marksCharacters(panel.page(0)->searchMarks.first(), kWordChars.at(0), 4));
    // After Return the first hit is current, so page 0 carries the hit rectangle too.
    QVERIFY(!panel.page(0)->hitRect.isEmpty());

    QSignalSpy finished(panel.model(), &PdfSearchListModel::resultsFinished);
    panel.search->setText(next);
    QTest::keyClick(panel.search, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWorkerTimeoutMs);

    // Pages the new search misses lose both their marks and their hit rectangle.
    for (int page = 0; page < 2; ++page) {
        const bool marked = markedPages.contains(page);
        QCOMPARE(panel.page(page)->searchMarks.isEmpty(), !marked);
        QCOMPARE(panel.page(page)->hitRect.isEmpty(), !marked);
    }
}

void TestSearchPanel::rowShowsWordsAroundHit()
{
    PdfView view;
    const Panel panel(view);
    view.setPdfFile(document({}), QByteArray());
    view.search(QStringLiteral("word"));
    QTRY_COMPARE_WITH_TIMEOUT(panel.model()->rowCount(), 2, kWorkerTimeoutMs);

    // The list's delegate builds each row's text.
    const auto *delegate = qobject_cast<SearchResultDelegate *>(panel.results->itemDelegate());
    QVERIFY(delegate);
    // Row text is the 1-based page number, then the line with the hit in brackets.
    QCOMPARE(delegate->rowText(panel.model()->index(0, 0)),
             QStringLiteral("1 abcdefghijklmnopqrstuvwxyz [word]"));
    QCOMPARE(delegate->rowText(panel.model()->index(1, 0)),
             QStringLiteral("2 another [word] here"));
}

void TestSearchPanel::searchedNameReportsSelection_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("selected");

    QTest::newRow("component") << "r1"
                               << "R1";
    QTest::newRow("pad") << "R1-2"
                         << "R1-2";
}

void TestSearchPanel::searchedNameReportsSelection()
{
    QFETCH(QString, typed);
    QFETCH(QString, selected);

    PdfView view;
    view.setPdfFile(document(drawingComponents()), QByteArray());
    // The spy is made after the open, so only the search's selection counts.
    QSignalSpy selections(&view, &PdfView::componentPadSelected);
    view.search(typed);
    QTRY_COMPARE_WITH_TIMEOUT(selections.count(), 1, kWorkerTimeoutMs);
    // The first argument of the first emission is the selected name.
    QCOMPARE(selections.first().first().toString(), selected);
}
