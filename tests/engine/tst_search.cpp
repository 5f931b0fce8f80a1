// SPDX-License-Identifier: AGPL-3.0-or-later
#include "busyworker.h"
#include "component.h"
#include "overlayimages.h"
#include "pdfdocument.h"
#include "pdfsearchlistmodel.h"
#include "testpdf.h"

#include <QtTest>

#include <memory>

namespace {

// Exercises PdfDocument's search, jump and overlay-image requests against small generated PDFs
// that carry a component index after their last "%%EOF". Each test opens a document and attaches a
// SearchLog, which turns the document's signals and the search model's resets and row insertions
// into strings. It then issues requests and calls settle() before comparing, so all earlier worker
// output has reached the GUI thread. The data-driven tests give the request texts and the exact
// event sequence, so the order of clears, rows and finished lines is checked as well as their
// content. kWorkerTimeoutMs bounds every wait for the worker.
constexpr int kWorkerTimeoutMs = 30000;
// Courier 12: glyph n of a text drawn at x spans x + 7.2 n .. x + 7.2 (n + 1).
constexpr double kCharWidth = 7.2;
constexpr double kTextLeft = 72;
constexpr double kTextBaseline = 700;
constexpr double kLineStep = 14;
// Long enough that a search runs over many page boundaries.
constexpr int kLongPages = 200;

// Uses QString::arg's default number format, so QRectF(10, 20, 30, 40) becomes "(10,20 30x40)";
// the expected event strings in the test data are written in this form.
QString rectText(const QRectF &rect)
{
    return QStringLiteral("(%1,%2 %3x%4)")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// Places text on line index of a page, all lines sharing the left edge; index 1 gives baseline 700
// - 1 * 14 = 686.
TestPdf::Text line(int index, const QByteArray &text)
{
    TestPdf::Text t;
    t.x = kTextLeft;
    t.y = kTextBaseline - index * kLineStep;
    t.text = text;
    return t;
}

// Three components share one name (in two spellings), so repeated searches can step through
// them; r12 sits on the last page.
QList<Component> drawingComponents()
{
    // The first field is a zero-based page, reported as is in component events, so r12 at 4 is on
    // the fifth and last page of the five-page drawing.
    return {
        Component{0, "C3", QRectF(1, 1, 5, 5), {}},
        Component{4, "r12", QRectF(10, 20, 30, 40), {}},
        Component{1, "C3", QRectF(2, 2, 5, 5), {}},
        Component{2,
                  "U1",
                  QRectF(100, 100, 50, 50),
                  {Pad{"1", QRectF(101, 101, 2, 2)}, Pad{"7", QRectF(110, 101, 2, 2)}}},
        Component{2, "c3", QRectF(3, 3, 5, 5), {}},
    };
}

// The PDF bytes with the component index directly after the last "%%EOF".
QByteArray withComponents(const QByteArray &pdf, const QList<Component> &components)
{
    // initTestCase checks that the opened document reports as many components as were written
    // here.
    return TestPdf::withTrailer(pdf, writeComponentIndex(components));
}

// Five pages: a phrase wrapping from line 1 to line 2 on page 1, "word" twice on page 2 and
// once on page 4, a dashed text on page 3, nothing on page 5.
QByteArray drawingDocument()
{
    TestPdf pdf;
    pdf.addPage().texts = {line(0, "the quick brown"), line(1, "fox jumps")};
    pdf.addPage().texts = {line(0, "a word and another word")};
    pdf.addPage().texts = {line(0, "a-b-c")};
    pdf.addPage().texts = {line(0, "one word here")};
    // The fifth page has no text, so every text search also passes over an empty page.
    pdf.addPage();
    return withComponents(pdf.toBytes(), drawingComponents());
}

// kLongPages pages with one "alpha beta" line each, and r12 on its first page.
QByteArray longDocument()
{
    TestPdf pdf;
    for (int i = 0; i < kLongPages; ++i)
        pdf.addPage().texts = {line(0, "alpha beta")};
    // Text search has 200 pages to walk, while the single component lets a component search finish
    // at once.
    return withComponents(pdf.toBytes(), {Component{0, "r12", QRectF(10, 20, 30, 40), {}}});
}

// Records, on the GUI thread, what a search makes the document and its model report, in the
// order it arrives there.
class SearchLog : public QObject
{
public:
    // The lambdas take this as their context, so they run in this object's thread and are
    // disconnected when the log is destroyed.
    explicit SearchLog(PdfDocument *document) : document(document)
    {
        connect(
            document, &PdfDocument::componentNameFounded, this,
            [this](int page, const QString &name, const QRectF &rect) {
                events << QStringLiteral("component %1 %2 %3").arg(page).arg(name, rectText(rect));
            });
        connect(
            document, &PdfDocument::padNameFounded, this,
            [this](int page, const QString &name, const QString &pad, const QRectF &rect) {
                events
                    << QStringLiteral("pad %1 %2 %3 %4").arg(page).arg(name, pad, rectText(rect));
            });
        connect(document, &PdfDocument::searchFinished, this,
                [this](const QString &text, bool success) {
                    // The flag is spelled out so that finished events compare as plain strings.
                    events << QStringLiteral("finished %1 %2")
                                  .arg(text,
                                       success ? QStringLiteral("true") : QStringLiteral("false"));
                });
        connect(document, &PdfDocument::requestJumpSearchTargetFinished, this,
                [this](int page, const QRectF &rect, const QString &text) {
                    // answers only ever grows, and settle() waits for it to grow; only the fields
                    // of the latest answer are kept.
                    ++answers;
                    answerPage = page;
                    answerRect = rect;
                    answerText = text;
                });
        PdfSearchListModel *model = document->searchListModel();
        // A clear resets the model with a second reset nested inside; it is one clear.
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            // The outer reset moves the depth from 0 to 1 and logs "clear"; the nested one sees 1
            // and logs nothing, and each modelReset steps the depth back.
            if (resetDepth++ == 0)
                events << QStringLiteral("clear");
        });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { --resetDepth; });
        // One event per page, however the rows were batched into insertions.
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this, model](const QModelIndex &, int first, int last) {
                    // Rows are gathered while PageRole stays the same; inserting page 2, page 2
                    // and page 4 logs "rows page 2:word|page 2:word" and then "rows page 4:word".
                    QStringList rows;
                    for (int row = first; row <= last; ++row) {
                        const QModelIndex index = model->index(row, 0);
                        rows << index.data().toString();
                        const QVariant page = index.data(PdfSearchListModel::PageRole);
                        if (row == last ||
                            model->index(row + 1, 0).data(PdfSearchListModel::PageRole) != page) {
                            events << QStringLiteral("rows ") + rows.join(QLatin1Char('|'));
                            rows.clear();
                        }
                    }
                });
    }

    // Waits until everything the worker did for earlier requests has reached the GUI thread:
    // the worker answers in order, and the answer to a jump is queued behind them.
    bool settle()
    {
        // Page 0, index 0 and length 1 only mark the request; the test waits for the count of
        // answers to rise, not for any particular answer.
        const int before = answers;
        document->requestJumpSearchTarget(0, 0, 1);
        return QTest::qWaitFor([&] { return answers > before; }, kWorkerTimeoutMs);
    }

    // The events from the last clear on.
    QStringList sinceLastClear() const
    {
        // Lets a superseded search be judged only by the events of the search that replaced it.
        return events.mid(events.lastIndexOf(QStringLiteral("clear")));
    }

    // Not owned; each test declares its log after its document, so the log is destroyed first.
    PdfDocument *document;
    QStringList events;
    int resetDepth = 0;
    int answers = 0;
    // Stays -1 until the first jump answer arrives.
    int answerPage = -1;
    QRectF answerRect;
    QString answerText;
};

// The display text of column 0 for each row, in row order.
QStringList rowsOf(const QAbstractItemModel *model)
{
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data().toString();
    return rows;
}

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Checks the drawing fixture itself: five pages and every component read back.
    void initTestCase();

    void search_data();
    void search();
    void resultRoles();
    void matching_data();
    void matching();
    void jumpTarget();
    void supersededSearch_data();
    void supersededSearch();

    void waterTextImageStoredPerDocument();
    void searchResultImageSharedByAllDocuments();

private:
    std::unique_ptr<PdfDocument> openDrawing() const;
};

void TestSearch::initTestCase()
{
    const std::unique_ptr<PdfDocument> document = openDrawing();
    QCOMPARE(document->pageCount(), 5);
    QCOMPARE(document->components().size(), drawingComponents().size());
}

// A fresh document per call, so search results and the position among same-named components never
// carry over between tests.
std::unique_ptr<PdfDocument> TestSearch::openDrawing() const
{
    return std::make_unique<PdfDocument>(drawingDocument(), QByteArray());
}

// searches are issued in turn with a settle after each; events is the whole log, and rows is the
// model's final row count.
void TestSearch::search_data()
{
    QTest::addColumn<QStringList>("searches");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("rows");

    // Component events carry the zero-based page and the name as stored, whatever case was typed.
    const QString r12 = QStringLiteral("component 4 r12 (10,20 30x40)");
    const QString c3First = QStringLiteral("component 0 C3 (1,1 5x5)");
    const QString c3Second = QStringLiteral("component 1 C3 (2,2 5x5)");
    const QString c3Third = QStringLiteral("component 2 c3 (3,3 5x5)");
    const QString u1 = QStringLiteral("component 2 U1 (100,100 50x50)");
    const QString wordPage2 = QStringLiteral("rows page 2:word|page 2:word");
    const QString wordPage4 = QStringLiteral("rows page 4:word");
    auto finished = [](const char *text) {
        return QStringLiteral("finished %1 true").arg(text);
    };
    const QString clear = QStringLiteral("clear");

    // "R12" finds the stored "r12", and finished reports the stored spelling; component hits add
    // no rows to the model.
    QTest::newRow("component name ignores case")
        << QStringList{"R12"} << QStringList{clear, r12, finished("r12")} << 0;
    // Each "c3" or "C3" moves one step: page 0, page 1, page 2, then back to page 0, with finished
    // naming the found spelling each time (C3, C3, c3, C3).
    QTest::newRow("same name again steps through its components and wraps")
        << QStringList{"c3", "c3", "C3", "c3"}
        << QStringList{clear, c3First, finished("C3"), clear, c3Second, finished("C3"),
                       clear, c3Third, finished("c3"), clear, c3First,  finished("C3")}
        << 0;
    // Searching r12 in between resets the position, so the fourth "c3" starts again at the first
    // C3.
    QTest::newRow("another name in between restarts the steps")
        << QStringList{"c3", "c3", "r12", "c3"}
        << QStringList{clear, c3First, finished("C3"),  clear, c3Second, finished("C3"),
                       clear, r12,     finished("r12"), clear, c3First,  finished("C3")}
        << 0;
    // "u1-7" splits at the dash into component U1 and pad 7; the pad event and finished both use
    // the stored spellings.
    QTest::newRow("pad reported with the stored names")
        << QStringList{"u1-7"} << QStringList{clear, "pad 2 U1 7 (110,101 2x2)", finished("U1-7")}
        << 0;
    // U1 has no pad 99, so the component itself is reported and finished names only "U1".
    QTest::newRow("unknown pad falls back to the component")
        << QStringList{"U1-99"} << QStringList{clear, u1, finished("U1")} << 0;
    QTest::newRow("dashes around one name make a component name")
        << QStringList{"-U1-"} << QStringList{clear, u1, finished("U1")} << 0;
    // Three parts are not a name and a pad, so the text search finds the dashed text on page 3;
    // text searches log no finished line here.
    QTest::newRow("three dashed parts are searched as one text")
        << QStringList{"a-b-c"} << QStringList{clear, "rows page 3:a-b-c"} << 1;
    // "Q9" is neither a component nor any page's text, so only the clear is logged.
    QTest::newRow("unknown name is searched as text")
        << QStringList{"Q9"} << QStringList{clear} << 0;
    QTest::newRow("text hits in page order")
        << QStringList{"word"} << QStringList{clear, wordPage2, wordPage4} << 3;
    // A text equal to the last one when case is ignored starts nothing: no second clear, and the
    // three rows stay.
    QTest::newRow("same text in capitals does nothing")
        << QStringList{"word", "WORD"} << QStringList{clear, wordPage2, wordPage4} << 3;
    // "zebra" clears and finds nothing, so the next "word" differs from the last text and logs its
    // own clear and rows.
    QTest::newRow("same text after another search runs again")
        << QStringList{"word", "zebra", "word"}
        << QStringList{clear, wordPage2, wordPage4, clear, clear, wordPage2, wordPage4} << 3;
    QTest::newRow("component search clears the text hits")
        << QStringList{"word", "r12"}
        << QStringList{clear, wordPage2, wordPage4, clear, r12, finished("r12")} << 0;
    QTest::newRow("text search after a component search runs")
        << QStringList{"r12", "word"}
        << QStringList{clear, r12, finished("r12"), clear, wordPage2, wordPage4} << 3;
}

void TestSearch::search()
{
    QFETCH(QStringList, searches);
    QFETCH(QStringList, events);
    QFETCH(int, rows);

    const std::unique_ptr<PdfDocument> document = openDrawing();
    SearchLog log(document.get());
    for (const QString &text : qAsConst(searches)) {
        document->requestSearch(text);
        QVERIFY(log.settle());
    }
    QCOMPARE(log.events, events);
    QCOMPARE(document->searchListModel()->rowCount(), rows);
}

void TestSearch::resultRoles()
{
    const std::unique_ptr<PdfDocument> document = openDrawing();
    SearchLog log(document.get());
    document->requestSearch(QStringLiteral("Word"));
    QVERIFY(log.settle());

    const PdfSearchListModel *model = document->searchListModel();
    // The display text shows the search text as typed ("Word"), with a one-based page, while
    // PageRole below is zero-based.
    QCOMPARE(rowsOf(model), QStringList({"page 2:Word", "page 2:Word", "page 4:Word"}));
    // "a word and another word" and "one word here".
    const QList<int> pages{1, 1, 3};
    // HitRole puts the character index in the high 32 bits and the length in the low 32: "word"
    // lies at 2 and 19 in "a word and another word" and at 4 in "one word here", each 4 long.
    const QList<qlonglong> hits{(2LL << 32) + 4, (19LL << 32) + 4, (4LL << 32) + 4};
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        QCOMPARE(index.data(PdfSearchListModel::PageRole).toInt(), pages.at(row));
        QCOMPARE(index.data(PdfSearchListModel::HitRole).toLongLong(), hits.at(row));
    }
}

// charIndex is the expected start of the first row's hit in its page text, or -1 when no rows are
// expected.
void TestSearch::matching_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("charIndex");

    // "brown" starts at index 10 of "the quick brown", and the match carries on into "fox" on the
    // next line.
    QTest::newRow("phrase wrapping onto the next line")
        << QStringLiteral("brown fox") << QStringList{"page 1:brown fox"} << 10;
    QTest::newRow("run of spaces matches one space")
        << QStringLiteral("quick   brown") << QStringList{"page 1:quick   brown"} << 4;
    // "UICK" begins one past the "q" at index 4, so at 5.
    QTest::newRow("inside a word, any case")
        << QStringLiteral("UICK") << QStringList{"page 1:UICK"} << 5;
    QTest::newRow("no match leaves the list empty")
        << QStringLiteral("zebra") << QStringList() << -1;
}

void TestSearch::matching()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QFETCH(int, charIndex);

    const std::unique_ptr<PdfDocument> document = openDrawing();
    SearchLog log(document.get());
    document->requestSearch(text);
    QVERIFY(log.settle());

    const PdfSearchListModel *model = document->searchListModel();
    QCOMPARE(rowsOf(model), rows);
    // With no rows there is no hit to check.
    if (charIndex >= 0) {
        const qlonglong hit = model->index(0, 0).data(PdfSearchListModel::HitRole).toLongLong();
        QCOMPARE(int(hit >> 32), charIndex);
    }
}

void TestSearch::jumpTarget()
{
    const std::unique_ptr<PdfDocument> document = openDrawing();
    SearchLog log(document.get());
    document->requestSearch(QStringLiteral("word"));
    QVERIFY(log.settle());
    // settle's own jump answer carries the current search text, so it already reads "word".
    QCOMPARE(log.answerText, QStringLiteral("word"));

    // The second hit of page 2, as the result list hands it back.
    const qlonglong hit =
        document->searchListModel()->index(1, 0).data(PdfSearchListModel::HitRole).toLongLong();
    const int before = log.answers;
    // Splits the packed hit back into index 19 and length 4 and asks for page index 1.
    document->requestJumpSearchTarget(1, int(hit >> 32), int(hit & 0xffffffff));
    QTRY_COMPARE_WITH_TIMEOUT(log.answers, before + 1, kWorkerTimeoutMs);

    QCOMPARE(log.answerPage, 1);
    QCOMPARE(log.answerText, QStringLiteral("word"));
    // Engine page space: y grows upwards from the bottom of the page, so the box spans the
    // baseline of the line near the top of the page.
    const QRectF box = log.answerRect.normalized();
    // The box should start at 72 + 19 * 7.2 = 208.8 and be 4 * 7.2 = 28.8 wide, each within half a
    // unit.
    QVERIFY2(qAbs(box.left() - (kTextLeft + 19 * kCharWidth)) < 0.5, qPrintable(rectText(box)));
    QVERIFY2(qAbs(box.width() - 4 * kCharWidth) < 0.5, qPrintable(rectText(box)));
    // After normalized(), top is the smaller y, so the box must contain y = 701, just above the
    // baseline.
    QVERIFY2(box.top() < kTextBaseline + 1 && box.bottom() > kTextBaseline + 1,
             qPrintable(rectText(box)));
}

// finalEvents is what the log holds from its last clear on; each text case expects one rows event
// for each of the 200 pages.
void TestSearch::supersededSearch_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("finalEvents");

    QStringList beta{QStringLiteral("clear")};
    QStringList alphaAgain{QStringLiteral("clear")};
    for (int page = 1; page <= kLongPages; ++page) {
        beta << QStringLiteral("rows page %1:beta").arg(page);
        alphaAgain << QStringLiteral("rows page %1:ALPHA").arg(page);
    }

    QTest::newRow("newer text search") << QStringLiteral("alpha") << QStringLiteral("beta") << beta;
    // "ALPHA" equals "alpha" when case is ignored, yet the interrupted first search must not count
    // as done, so all 200 pages come back showing "ALPHA" as typed.
    QTest::newRow("same text again runs in full")
        << QStringLiteral("alpha") << QStringLiteral("ALPHA") << alphaAgain;
    // The long document's r12 sits on its page 0.
    QTest::newRow("component search")
        << QStringLiteral("alpha") << QStringLiteral("R12")
        << QStringList{"clear", "component 0 r12 (10,20 30x40)", "finished r12 true"};
}

void TestSearch::supersededSearch()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, finalEvents);

    PdfDocument document(longDocument(), QByteArray());
    QCOMPARE(document.pageCount(), kLongPages);
    SearchLog log(&document);
    {
        // The worker starts neither search while it is busy, so the second request is
        // certainly waiting when the first search looks for it.
        const BusyWorker busy(document);
        document.requestSearch(first);
        document.requestSearch(second);
    }
    QVERIFY(log.settle());

    // The first search stops at the next page boundary: at most its first page arrives.
    const int firstRows = log.events.filter(QStringLiteral(":") + first).size();
    QVERIFY2(firstRows <= 1, qPrintable(log.events.mid(0, 5).join(QLatin1Char('\n'))));
    QCOMPARE(log.sinceLastClear(), finalEvents);
    // The model ends with one row for each rows event: 200 for a text search, none after a
    // component search.
    QCOMPARE(document.searchListModel()->rowCount(), finalEvents.filter("rows ").size());
}

void TestSearch::waterTextImageStoredPerDocument()
{
    const std::unique_ptr<PdfDocument> document = openDrawing();
    const std::unique_ptr<PdfDocument> other = openDrawing();
    SearchLog log(document.get());
    // No water text image exists until one is requested.
    QVERIFY(document->waterTextImage().isNull());

    const QString text = QStringLiteral("CONFIDENTIAL");
    document->requestDrawWaterTextImage(text);
    QVERIFY(log.settle());
    const QImage expected = OverlayImages::drawWaterTextImage(text);
    QVERIFY(!expected.isNull());
    QCOMPARE(document->waterTextImage(), expected);
    // The image was drawn for one document only, and the other document sharing the same bytes
    // still has none.
    QVERIFY(other->waterTextImage().isNull());

    document->requestDrawWaterTextImage(QStringLiteral("DRAFT"));
    QVERIFY(log.settle());
    // A later request replaces the stored image with one drawn from the new text.
    QCOMPARE(document->waterTextImage(), OverlayImages::drawWaterTextImage("DRAFT"));
}

void TestSearch::searchResultImageSharedByAllDocuments()
{
    const std::unique_ptr<PdfDocument> first = openDrawing();
    const std::unique_ptr<PdfDocument> second = openDrawing();
    SearchLog firstLog(first.get());
    SearchLog secondLog(second.get());

    first->requestDrawSearchResultImage(QStringLiteral("found"));
    QVERIFY(firstLog.settle());
    const QImage found = OverlayImages::drawSearchResultImage(QStringLiteral("found"));
    QCOMPARE(first->searchResultImage(), found);
    // The request went to the first document only, yet the second reports the same image.
    QCOMPARE(second->searchResultImage(), found);

    second->requestDrawSearchResultImage(QStringLiteral("hit here"));
    QVERIFY(secondLog.settle());
    const QImage hitHere = OverlayImages::drawSearchResultImage(QStringLiteral("hit here"));
    // Makes sure the comparisons that follow can tell the two images apart.
    QVERIFY(hitHere != found);
    QCOMPARE(first->searchResultImage(), hitHere);
    QCOMPARE(second->searchResultImage(), hitHere);
}

// QTEST_MAIN runs every private slot in declaration order; the moc include that follows supplies
// the meta-object code for TestSearch, which is declared in this .cpp file.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"
