// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageoperations.h"
#include "pdfdocument.h"
#include "pdfdocument_p.h"
#include "testpdf.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Courier 12: glyph n of a text drawn at x spans x + 7.2 n .. x + 7.2 (n + 1).
constexpr double kLeft = 72;
// Courier is monospaced, so every glyph advances the same 12 × 0.6 = 7.2 units and a glyph index
// alone fixes its horizontal span.
constexpr double kCharWidth = 7.2;
// A point this far above a baseline lies inside the glyph boxes of that line.
constexpr double kAboveBaseline = 3;
// Coordinates travel through the engine in single precision.
constexpr double kCoordinateTolerance = 0.01;
// Upper bound for each wait on a worker signal; the QTRY_* macros keep spinning the event loop
// until their check passes or this runs out.
constexpr int kWorkerTimeoutMs = 30000;

// Baselines of the lines of the text page (page 0).
constexpr double kVisitLine = 700;
constexpr double kJumpLine = 650;
constexpr double kPlatformLine = 600;
// The alpha/delta, name/score, top/underscore and split/hit pairs sit 20 units apart and serve the
// cases that run across two consecutive lines; every other step between baselines is 50.
constexpr double kAlphaLine = 550;
constexpr double kDeltaLine = 530;
constexpr double kNameLine = 480;
constexpr double kScoreLine = 460;
constexpr double kTopLine = 410;
constexpr double kUnderscoreLine = 390;
constexpr double kSplitLine = 340;
constexpr double kHitLine = 320;

// Page 1 has its page box at this offset in user space; its texts sit where page 0's would in
// engine page space.
const QPointF kOffsetOrigin(100, 200);
// The lowest user-space y of page 1's only text line, relative to the page box.
constexpr double kOffsetLine = 700;

// Distinct addresses, so each case can tell which link annotation answered.
const QByteArray kSiteLink = "https://example.com/site?q=1";
const QByteArray kEmptyAreaLink = "https://example.com/empty";
const QByteArray kOffsetLink = "https://example.com/offset";
// Web link addresses are read into 1024 bytes, the terminator included.
constexpr int kLinkBufferBytes = 1024;
// The 20-character prefix plus 1003 filler bytes makes 1023 characters, which with the terminator
// exactly fills the 1024-byte buffer; kTooLongLink adds one more and needs 1025.
const QByteArray kLongestLink = "https://example.com/" + QByteArray(kLinkBufferBytes - 21, 'a');
const QByteArray kTooLongLink = kLongestLink + 'a';

constexpr int kTextPage = 0;
constexpr int kOffsetPage = 1;
constexpr int kFirstRotatedPage = 2; // pages 2 to 5 carry /Rotate 0, 90, 180, 270
constexpr int kBlankPage = 6;
constexpr int kFirstUserUnitPage = 7; // pages 7 and 8: /UserUnit 2, the second with /Rotate 90
constexpr double kUserUnit = 2;
// Text page, offset page, four rotated pages, one blank page and two /UserUnit pages: 1 + 1 + 4 +
// 1 + 2 = 9, in the order textDocument adds them.
constexpr int kPageCount = 9;

// Left edge of glyph n on any line, for example charLeft(4) = 72 + 4 × 7.2 = 100.8.
double charLeft(int n)
{
    return kLeft + n * kCharWidth;
}

// Engine page-space point inside glyph n of the line at baseline.
QPointF onChar(int n, double baseline)
{
    // Takes the horizontal middle of the glyph, half a glyph from either neighbour; onChar(8,
    // kVisitLine) = (133.2, 703) lies inside the B of WEBSITE.
    return QPointF(charLeft(n) + kCharWidth / 2, baseline + kAboveBaseline);
}

// Covers count glyphs from firstChar, reaching from 5 below the baseline to 12 above it, so it
// holds the onChar point of each of those glyphs, which sits 3 above.
QRectF linkOver(int firstChar, int count, double baseline)
{
    return QRectF(charLeft(firstChar), baseline - 5, count * kCharWidth, 17);
}

// Every other field of TestPdf::Text keeps its default.
TestPdf::Text courier(double baseline, const QByteArray &text)
{
    TestPdf::Text t;
    t.x = kLeft;
    t.y = baseline;
    t.text = text;
    return t;
}

// Pages are added in index order, so each k*Page constant is the position of its addPage call.
QByteArray textDocument()
{
    TestPdf pdf;
    TestPdf::Page &text = pdf.addPage();
    // The glyph indices counted by onChar and linkOver in the cases refer to these strings; in
    // "one PLATFORM two", P is glyph 4 and t is glyph 13.
    text.texts = {courier(kVisitLine, "visit WEBSITE now"),
                  courier(kJumpLine, "jump CHAPTER here"),
                  courier(kPlatformLine, "one PLATFORM two"),
                  courier(kAlphaLine, "alpha beta gamma"),
                  courier(kDeltaLine, "delta epsilon"),
                  courier(kNameLine, "name under_"),
                  courier(kScoreLine, "score here"),
                  courier(kTopLine, "top line"),
                  courier(kUnderscoreLine, "_"),
                  courier(kSplitLine, "ends with SPLIT"),
                  courier(kHitLine, "HIT continues")};
    TestPdf::Link site;
    site.rect = linkOver(0, 13, kVisitLine); // "visit WEBSITE", the space between included
    site.uri = kSiteLink;
    TestPdf::Link chapter;
    chapter.rect = linkOver(5, 7, kJumpLine);
    chapter.gotoPage = kOffsetPage;
    // Covers glyphs 13..16, "here", and is marked destOnly; the pageUnderText data expects such a
    // go-to link not to count as a web link.
    TestPdf::Link here;
    here.rect = linkOver(13, 4, kJumpLine);
    here.gotoPage = kOffsetPage;
    here.destOnly = true;
    // A web link over empty page area: (450, 125) lies inside it and far below every text line,
    // whose lowest baseline is 320.
    TestPdf::Link empty;
    empty.rect = QRectF(400, 100, 100, 50);
    empty.uri = kEmptyAreaLink;
    // Covers glyphs 0..3 of the jump line (x 72 to 100.8), while the chapter link starts at glyph
    // 5 (x 108), so the two rectangles do not meet.
    TestPdf::Link longest;
    longest.rect = linkOver(0, 4, kJumpLine); // "jump"
    longest.uri = kLongestLink;
    TestPdf::Link tooLong;
    tooLong.rect = linkOver(13, 3, kPlatformLine); // "two"
    tooLong.uri = kTooLongLink;
    text.links = {site, chapter, here, empty, longest, tooLong};

    // The page box starts at (100, 200), so every user-space coordinate on this page carries that
    // origin.
    TestPdf::Page &offset = pdf.addPage();
    offset.mediaBox = QRectF(kOffsetOrigin, QSizeF(612, 792));
    TestPdf::Text shifted = courier(kOffsetLine, "OFFSET word");
    // Moved by the origin, the text starts at (172, 900) in user space, which the cases address as
    // (72, 700) in engine page space, exactly where onChar puts it.
    shifted.x += kOffsetOrigin.x();
    shifted.y += kOffsetOrigin.y();
    offset.texts = {shifted};
    TestPdf::Link offsetLink;
    offsetLink.rect = linkOver(0, 6, kOffsetLine).translated(kOffsetOrigin);
    offsetLink.uri = kOffsetLink;
    offset.links = {offsetLink};

    // Pages 2 to 5, each 300 × 400 with one word at baseline 200 and differing only in /Rotate.
    for (const int rotate : {0, 90, 180, 270}) {
        TestPdf::Page &rotated = pdf.addPage(300, 400);
        rotated.rotate = rotate;
        rotated.texts = {courier(200, "ROTATED")};
    }
    // Page 6 has no content at all and is the page expected to report no text.
    pdf.addPage();
    // Pages 7 and 8: 300 × 400 user units that /UserUnit 2 turns into 600 × 800 (800 × 600 once
    // turned 90), with a web link over "LARGE".
    for (const int rotate : {0, 90}) {
        TestPdf::Page &large = pdf.addPage(300, 400);
        large.userUnit = kUserUnit;
        large.rotate = rotate;
        large.texts = {courier(200, "LARGE format")};
        TestPdf::Link link;
        link.rect = linkOver(0, 5, 200);
        link.uri = kSiteLink;
        large.links = {link};
    }
    return pdf.toBytes();
}

// The rotation the document stored from its worker's last answer.
int storedRotation(PdfDocument &document, int page)
{
    // Reads the private per-page rotations vector directly; QVector::at takes page to be a valid
    // index.
    return PdfDocumentPrivate::get(&document)->rotations.at(page);
}

// Bounding box of the drawn pixels of a transparent render.
QRect inkRect(const QImage &image)
{
    // An empty QRect grows through |= into the smallest rectangle holding every pixel with nonzero
    // alpha; a render with no ink leaves it empty, which callers check.
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

// For failure messages.
QByteArray describe(const QRectF &rect)
{
    return QByteArray::number(rect.x()) + ',' + QByteArray::number(rect.y()) + ' ' +
           QByteArray::number(rect.width()) + 'x' + QByteArray::number(rect.height());
}

} // namespace

// Every case reads the one shared document except the failed-load row of the unloadable-page case,
// which builds its own.
class TestTextOperations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void mapPointToPdf_data();
    void mapPointToPdf();
    void mapRectFromPdf_data();
    void mapRectFromPdf();

    void pageHasText_data();
    void pageHasText();
    void pageUnderText_data();
    void pageUnderText();
    void selectPageWord_data();
    void selectPageWord();
    void selectionRects_data();
    void selectionRects();
    void searchTargetRect_data();
    void searchTargetRect();
    void rotatedPagesMapOntoTheirText_data();
    void rotatedPagesMapOntoTheirText();
    void userUnitPagesMapOntoTheirText_data();
    void userUnitPagesMapOntoTheirText();
    void unloadablePagesGiveNeutralAnswers_data();
    void unloadablePagesGiveNeutralAnswers();

private:
    // Built once in initTestCase and released in cleanupTestCase.
    std::unique_ptr<PdfDocument> m_document;
};

// QTest::ignoreMessage fails a case when the expected message never arrives, so the selectPageWord
// checks depend on this filter rule being in place before any case runs.
void TestTextOperations::initTestCase()
{
    // The debug lines checked below are off unless asked for.
    QLoggingCategory::setFilterRules(QStringLiteral("pdfview.*.debug=true"));
    m_document = std::make_unique<PdfDocument>(textDocument(), QByteArray());
    // Any other count means textDocument and the k*Page indices disagree, and the later cases
    // would probe the wrong pages.
    QCOMPARE(m_document->pageCount(), kPageCount);
}

void TestTextOperations::cleanupTestCase()
{
    m_document.reset();
}

// Each row maps a point on the displayed page to the engine point expected; with rotation 0 only y
// flips, 800 − 700 = 100.
void TestTextOperations::mapPointToPdf_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QPointF>("expected");

    // A 600 x 800 page.
    QTest::newRow("0") << 0 << QPointF(100, 700) << QPointF(100, 100);
    QTest::newRow("90") << 90 << QPointF(100, 700) << QPointF(700, 100);
    // A half turn mirrors x instead: 600 − 100 = 500, while y stays at 700.
    QTest::newRow("180") << 180 << QPointF(100, 700) << QPointF(500, 700);
    QTest::newRow("270") << 270 << QPointF(100, 700) << QPointF(100, 500);
    // Any rotation other than 0, 90, 180 or 270, including the -1 that pageRotation gives for an
    // unloadable page, returns the point as given.
    QTest::newRow("other rotation leaves the point")
        << 45 << QPointF(100, 700) << QPointF(100, 700);
    QTest::newRow("-1 leaves the point") << -1 << QPointF(100, 700) << QPointF(100, 700);
}

void TestTextOperations::mapPointToPdf()
{
    QFETCH(int, rotation);
    QFETCH(QPointF, point);
    QFETCH(QPointF, expected);
    // A static mapping: only the page rectangle and the rotation take part, no document or worker.
    QCOMPARE(PdfDocument::mapPointToPdf(QRectF(0, 0, 600, 800), point, rotation), expected);
}

void TestTextOperations::mapRectFromPdf_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QRectF>("expected");

    // A 600 x 800 page; engine rectangles have their top-left corner and a negative height.
    const QRectF word(100, 700, 50, -20);
    // The word spans engine y 700 down to 680; on screen its top is 800 − 700 = 100 and its height
    // turns positive.
    QTest::newRow("0") << 0 << word << QRectF(100, 100, 50, 20);
    QTest::newRow("90") << 90 << word << QRectF(680, 100, 20, 50);
    // A half turn gives x = 600 − 100 − 50 = 450, and the bottom edge at 680 becomes the top.
    QTest::newRow("180") << 180 << word << QRectF(450, 680, 50, 20);
    QTest::newRow("270") << 270 << word << QRectF(80, 650, 20, 50);
    QTest::newRow("other rotation leaves the rect") << 45 << word << word;
    // Only the height is normalised; a negative width passes through unchanged.
    QTest::newRow("0 keeps a negative width")
        << 0 << QRectF(100, 700, -50, -20) << QRectF(100, 100, -50, 20);
}

void TestTextOperations::mapRectFromPdf()
{
    QFETCH(int, rotation);
    QFETCH(QRectF, rect);
    QFETCH(QRectF, expected);
    QCOMPARE(PdfDocument::mapRectFromPdf(QRectF(0, 0, 600, 800), rect, rotation), expected);
}

void TestTextOperations::pageHasText_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("hasText");

    QTest::newRow("text page") << kTextPage << true;
    // Page 3 carries /Rotate 90, and the rotation must not hide its text.
    QTest::newRow("rotated text page") << kFirstRotatedPage + 1 << true;
    QTest::newRow("blank page") << kBlankPage << false;
}

void TestTextOperations::pageHasText()
{
    QFETCH(int, page);
    QFETCH(bool, hasText);
    // The synchronous answer on the GUI thread comes first, then the same question through the
    // worker; both must agree.
    QCOMPARE(m_document->pageHasText(page), hasText);

    // The worker answers the same, for the page asked about.
    QSignalSpy answered(m_document.get(), &PdfDocument::pageTestHasTextFinished);
    m_document->requestPageHasText(page);
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, kWorkerTimeoutMs);
    // The signal carries the page number and the answer, so an answer for another page fails here.
    QCOMPARE(answered.at(0).at(0).toInt(), page);
    QCOMPARE(answered.at(0).at(1).toBool(), hasText);
}

void TestTextOperations::pageUnderText_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("withWebLink");
    QTest::addColumn<bool>("underText");
    QTest::addColumn<bool>("underWebLink");
    QTest::addColumn<QString>("link");

    const QString site = QString::fromUtf8(kSiteLink);
    // Glyph 1 of "one PLATFORM two" is the n of "one", under no link: text, but no web link and
    // nothing appended.
    QTest::newRow("plain word") << kTextPage << onChar(1, kPlatformLine) << true << true << false
                                << QString();
    QTest::newRow("word under a web link")
        << kTextPage << onChar(8, kVisitLine) << true << true << true << site;
    QTest::newRow("word under a web link, no address wanted")
        << kTextPage << onChar(8, kVisitLine) << false << true << false << QString();
    // Glyph 5 is the space between "visit" and "WEBSITE": inside the link rectangle, yet the
    // expected answer is neither text nor web link.
    QTest::newRow("space between words under a web link")
        << kTextPage << onChar(5, kVisitLine) << true << false << false << QString();
    // Go-to links, plain or destination-only, are not web links: text is found, but no web link.
    QTest::newRow("word under a go-to link")
        << kTextPage << onChar(8, kJumpLine) << true << true << false << QString();
    QTest::newRow("word under a destination-only link")
        << kTextPage << onChar(14, kJumpLine) << true << true << false << QString();
    // Inside the empty-area link and away from all text: no text, but the web link and its address
    // are still reported.
    QTest::newRow("web link without text") << kTextPage << QPointF(450, 125) << true << false
                                           << true << QString::fromUtf8(kEmptyAreaLink);
    // The 1023-character address fits the buffer and comes back whole.
    QTest::newRow("longest web link that fits") << kTextPage << onChar(1, kJumpLine) << true << true
                                                << true << QString::fromUtf8(kLongestLink);
    // The 1024-character address does not fit: the point still counts as over a web link, but no
    // address is appended.
    QTest::newRow("web link too long to copy")
        << kTextPage << onChar(14, kPlatformLine) << true << true << true << QString();
    QTest::newRow("nothing there")
        << kTextPage << QPointF(450, 300) << true << false << false << QString();
    // The same glyph arithmetic as on page 0 must hold, although text and link were placed
    // relative to a page box at (100, 200).
    QTest::newRow("page box away from the origin")
        << kOffsetPage << onChar(2, kOffsetLine) << true << true << true
        << QString::fromUtf8(kOffsetLink);
}

void TestTextOperations::pageUnderText()
{
    QFETCH(int, page);
    QFETCH(QPointF, point);
    QFETCH(bool, withWebLink);
    QFETCH(bool, underText);
    QFETCH(bool, underWebLink);
    QFETCH(QString, link);

    // Preloading the output shows whether the method appends to it or assigns it.
    const QString prior = QStringLiteral("prior:");
    bool isUnderWebLink = false;
    QString webLink = prior;
    // When withWebLink is false a null pointer is passed, so webLink has to stay exactly "prior:",
    // matching the empty link column of those rows.
    QCOMPARE(
        m_document->pageUnderText(page, point, &isUnderWebLink, withWebLink ? &webLink : nullptr),
        underText);
    QCOMPARE(isUnderWebLink, underWebLink);
    QCOMPARE(webLink, prior + link); // appended to, never replaced

    // Without either output the answer stays the same.
    QCOMPARE(m_document->pageUnderText(page, point, nullptr, nullptr), underText);
}

void TestTextOperations::selectPageWord_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("firstChar"); // of the word within its line
    QTest::addColumn<double>("baseline");
    QTest::addColumn<bool>("firstOfPage");

    // Points on the middle, first and last letter of PLATFORM (glyphs 6, 4 and 11) must all select
    // the same eight glyphs starting at glyph 4.
    QTest::newRow("eight letters between spaces")
        << kTextPage << onChar(6, kPlatformLine) << "PLATFORM" << 4 << kPlatformLine << false;
    QTest::newRow("on the first letter")
        << kTextPage << onChar(4, kPlatformLine) << "PLATFORM" << 4 << kPlatformLine << false;
    QTest::newRow("on the last letter")
        << kTextPage << onChar(11, kPlatformLine) << "PLATFORM" << 4 << kPlatformLine << false;
    // "now" occupies glyphs 14..16 of "visit WEBSITE now".
    QTest::newRow("last word of a line")
        << kTextPage << onChar(15, kVisitLine) << "now" << 14 << kVisitLine << false;
    QTest::newRow("first word of a line")
        << kTextPage << onChar(1, kJumpLine) << "jump" << 0 << kJumpLine << false;
    QTest::newRow("first word of the page")
        << kTextPage << onChar(2, kVisitLine) << "visit" << 0 << kVisitLine << true;
    // In "HIT continues", "continues" starts after "HIT " at glyph 4 and is the page's last word.
    QTest::newRow("last word of the page")
        << kTextPage << onChar(6, kHitLine) << "continues" << 4 << kHitLine << false;
    QTest::newRow("page box away from the origin")
        << kOffsetPage << onChar(1, kOffsetLine) << "OFFSET" << 0 << kOffsetLine << true;
    // Glyph 3 of "one PLATFORM two" is a space.
    QTest::newRow("on a space between words")
        << kTextPage << onChar(3, kPlatformLine) << QString() << 0 << 0.0 << false;
    QTest::newRow("away from text")
        << kTextPage << QPointF(450, 300) << QString() << 0 << 0.0 << false;
}

void TestTextOperations::selectPageWord()
{
    QFETCH(int, page);
    QFETCH(QPointF, point);
    QFETCH(QString, word);
    QFETCH(int, firstChar);
    QFETCH(double, baseline);
    QFETCH(bool, firstOfPage);

    const QString untouched = QStringLiteral("untouched");
    QString text = untouched;
    // The first word of a page is expected to log its page number followed by -1; the case fails
    // if that debug line never appears.
    if (firstOfPage) {
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^selectPageWord %1 -1 ").arg(page)));
    }
    const QRectF rect = m_document->selectPageWord(page, point, &text);
    if (word.isEmpty()) {
        // No word under the point: nothing is selected, not a separator and its neighbour.
        QCOMPARE(rect, QRectF(0, 0, 0, 0));
        // As with a selection that misses text, the output is not written when no word is found.
        QCOMPARE(text, untouched);
        return;
    }
    QCOMPARE(text, word);
    // For PLATFORM: x ≈ 72 + 4 × 7.2 = 100.8 and width ≈ 8 × 7.2 = 57.6, within single-precision
    // tolerance.
    QVERIFY2(qAbs(rect.x() - charLeft(firstChar)) < kCoordinateTolerance,
             describe(rect).constData());
    QVERIFY(qAbs(rect.width() - word.size() * kCharWidth) < kCoordinateTolerance);
    // An engine rectangle has a negative height, so y is its top above the baseline and y + height
    // its bottom below it.
    QVERIFY(rect.height() < 0);
    QVERIFY(rect.y() > baseline);
    QVERIFY(rect.y() + rect.height() < baseline);

    // The union of the word's boxes is what a selection over exactly those letters covers.
    const QPointF lastLetter = onChar(firstChar + word.size() - 1, baseline);
    // Selecting from the middle of the first letter to the middle of the last must give one
    // rectangle with the same vertical extent as the word's.
    const QVector<QRectF> selected =
        m_document->selectionRects(page, onChar(firstChar, baseline), lastLetter, nullptr);
    QCOMPARE(selected.size(), 1);
    QVERIFY(qAbs(selected.at(0).y() - rect.y()) < kCoordinateTolerance);
    QVERIFY(qAbs(selected.at(0).height() - rect.height()) < kCoordinateTolerance);
}

void TestTextOperations::selectionRects_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QList<double>>("baselines"); // one per rectangle, in order
    QTest::addColumn<double>("firstLeft");

    const QPointF beta = onChar(6, kAlphaLine);
    const QPointF epsilon = onChar(7, kDeltaLine);
    const QList<double> twoLines{kAlphaLine, kDeltaLine};
    // From the b of "beta" (glyph 6) to the p of "epsilon" (glyph 7 of "delta epsilon"): both end
    // glyphs are included and the two lines are joined by a newline.
    QTest::newRow("two lines") << beta << epsilon << QString() << "beta gamma\ndelta ep" << twoLines
                               << charLeft(6);
    // The order of the two points does not change the text or the rectangles.
    QTest::newRow("two lines, points reversed")
        << epsilon << beta << QString() << "beta gamma\ndelta ep" << twoLines << charLeft(6);
    // As with pageUnderText, the text argument is appended to.
    QTest::newRow("appends to the text")
        << beta << epsilon << "prefix "
        << "prefix beta gamma\ndelta ep" << twoLines << charLeft(6);
    QTest::newRow("one line") << beta << onChar(11, kAlphaLine) << QString() << "beta g"
                              << QList<double>{kAlphaLine} << charLeft(6);
    // "name under_" then "score here": when the text selected so far ends in an underscore, the
    // next line follows with no newline.
    QTest::newRow("text so far ends with an underscore")
        << onChar(5, kNameLine) << onChar(1, kScoreLine) << QString() << "under_sc"
        << QList<double>{kNameLine, kScoreLine} << charLeft(5);
    // Likewise when the next line is just the underscore: "line" and "_" are joined with no
    // newline.
    QTest::newRow("next line is an underscore")
        << onChar(4, kTopLine) << onChar(0, kUnderscoreLine) << QString() << "line_"
        << QList<double>{kTopLine, kUnderscoreLine} << charLeft(4);
    // If either point misses text, nothing is selected and the text keeps its prior content.
    QTest::newRow("one point away from text") << QPointF(450, 300) << beta << "keep"
                                              << "keep" << QList<double>() << 0.0;
}

void TestTextOperations::selectionRects()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QString, initial);
    QFETCH(QString, expected);
    QFETCH(QList<double>, baselines);
    QFETCH(double, firstLeft);

    QString text = initial;
    const QVector<QRectF> rects = m_document->selectionRects(kTextPage, from, to, &text);
    QCOMPARE(text, expected);
    // One rectangle per line in line order, each straddling its own baseline.
    QCOMPARE(rects.size(), baselines.size());
    for (int i = 0; i < rects.size(); ++i) {
        const QRectF &rect = rects.at(i);
        QVERIFY2(rect.y() > baselines.at(i) && rect.y() + rect.height() < baselines.at(i),
                 describe(rect).constData());
    }
    // Only the first rectangle's left edge is checked, since it starts at the first selected
    // glyph.
    if (!rects.isEmpty())
        QVERIFY(qAbs(rects.first().x() - firstLeft) < kCoordinateTolerance);
}

void TestTextOperations::searchTargetRect_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("firstBaseline");
    QTest::addColumn<double>("lastBaseline");

    // "website" matches "WEBSITE" at glyph 6, so the search ignores case; the expected width is 7
    // × 7.2 = 50.4.
    QTest::newRow("hit on one line")
        << "website" << charLeft(6) << 7 * kCharWidth << kVisitLine << kVisitLine;
    // "SPLIT" ends its line at characters 10..14 and "HIT" starts the next: the rectangle spans
    // the boxes of the hit's first and last characters only.
    QTest::newRow("hit wrapping onto the next line")
        << "split hit" << charLeft(2) << charLeft(11) - charLeft(2) << kSplitLine << kHitLine;
}

// For the wrapping hit, S at glyph 10 spans 144..151.2 and the T of HIT at glyph 2 spans
// 86.4..93.6, so the union runs from charLeft(2) = 86.4 to charLeft(11) = 151.2, a width of 64.8.
void TestTextOperations::searchTargetRect()
{
    QFETCH(QString, query);
    QFETCH(double, left);
    QFETCH(double, width);
    QFETCH(double, firstBaseline);
    QFETCH(double, lastBaseline);

    // findText is asked directly on PageOperations to learn the hit's character index and length.
    const QVector<SearchHit> hits = m_document->pageOperations()->findText(kTextPage, query);
    QCOMPARE(hits.size(), 1);
    // Each SearchHit packs the character index into its upper 32 bits and the character count into
    // its lower 32.
    const int index = int(hits.at(0) >> 32);
    const int count = int(hits.at(0) & 0xFFFFFFFF);

    // Asked the way the search panel asks: through the worker.
    QSignalSpy answered(m_document.get(), &PdfDocument::requestJumpSearchTargetFinished);
    m_document->requestJumpSearchTarget(kTextPage, index, count);
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, kWorkerTimeoutMs);
    QCOMPARE(answered.at(0).at(0).toInt(), kTextPage);
    const QRectF rect = answered.at(0).at(1).toRectF();
    // The top lies above the first baseline and the bottom below the last, so for the wrapping hit
    // the rectangle spans both lines.
    QVERIFY2(qAbs(rect.x() - left) < kCoordinateTolerance, describe(rect).constData());
    QVERIFY(qAbs(rect.width() - width) < kCoordinateTolerance);
    QVERIFY(rect.y() > firstBaseline);
    QVERIFY(rect.y() + rect.height() < lastBaseline);
}

void TestTextOperations::rotatedPagesMapOntoTheirText_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("rotation");

    QTest::newRow("0") << kFirstRotatedPage << 0;
    QTest::newRow("90") << kFirstRotatedPage + 1 << 90;
    QTest::newRow("180") << kFirstRotatedPage + 2 << 180;
    QTest::newRow("270") << kFirstRotatedPage + 3 << 270;
}

// A point of the displayed page, mapped with the rotation the worker reported, finds the word
// drawn there, and the word's rectangle maps back onto its ink.
void TestTextOperations::rotatedPagesMapOntoTheirText()
{
    QFETCH(int, page);
    QFETCH(int, rotation);

    // Three sources must agree: the synchronous call, the worker's signal and the private
    // rotations vector after that answer.
    QCOMPARE(m_document->pageRotation(page), rotation);
    QSignalSpy reported(m_document.get(), &PdfDocument::pageGetRotationFinished);
    m_document->requestPageRotation(page);
    QTRY_COMPARE_WITH_TIMEOUT(reported.count(), 1, kWorkerTimeoutMs);
    QCOMPARE(reported.at(0).at(0).toInt(), page);
    QCOMPARE(reported.at(0).at(1).toInt(), rotation);
    const int stored = storedRotation(*m_document, page);
    QCOMPARE(stored, rotation);

    const QRectF pageRect(QPointF(0, 0), m_document->pageSize(page));
    // At scale 1.0 pixel coordinates equal displayed page units, so the ink box can be mapped
    // without rescaling.
    const QRect ink = inkRect(m_document->renderWholePage(page, 1.0));
    QVERIFY(!ink.isEmpty());
    const QPointF enginePoint = PdfDocument::mapPointToPdf(pageRect, QRectF(ink).center(), stored);

    // The centre of the word's ink has to land on that word in engine space for each of the four
    // rotations.
    QVERIFY(m_document->pageUnderText(page, enginePoint, nullptr, nullptr));
    QString text;
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^selectPageWord ")));
    const QRectF word = m_document->selectPageWord(page, enginePoint, &text);
    QCOMPARE(text, QStringLiteral("ROTATED"));
    // Glyph boxes reach from descender to ascender, so they hold the ink with room to spare.
    const QRectF shown = PdfDocument::mapRectFromPdf(pageRect, word, stored);
    // The one-unit margin absorbs pixel rounding of the ink box.
    QVERIFY2(shown.adjusted(-1, -1, 1, 1).contains(QRectF(ink)),
             QByteArray(describe(shown) + " does not hold " + describe(ink)).constData());
}

void TestTextOperations::userUnitPagesMapOntoTheirText_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("rotation");

    QTest::newRow("upright") << kFirstUserUnitPage << 0;
    QTest::newRow("rotated 90") << kFirstUserUnitPage + 1 << 90;
}

// /UserUnit scaled the drawing and the page size but not the text and link coordinates, which
// then landed at half the distance from the page's corner.
void TestTextOperations::userUnitPagesMapOntoTheirText()
{
    QFETCH(int, page);
    QFETCH(int, rotation);

    // 300 × 400 scaled by /UserUnit 2 gives 600 × 800; the page turned 90 swaps it to 800 × 600.
    const QSizeF size = m_document->pageSize(page);
    QCOMPARE(size, rotation == 0 ? QSizeF(600, 800) : QSizeF(800, 600));
    QCOMPARE(m_document->pageRotation(page), rotation);
    // Puts the expected rotation into the private vector by hand instead of waiting for a worker
    // answer.
    PdfDocumentPrivate::get(m_document.get())->rotations[page] = rotation;
    const QRectF pageRect(QPointF(0, 0), size);
    const QRect ink = inkRect(m_document->renderWholePage(page, 1.0));
    QVERIFY(!ink.isEmpty());

    // From just inside the first glyph's ink to just inside the last one's.
    const QPointF first = rotation == 0 ? QPointF(ink.left() + 4, ink.center().y())
                                        : QPointF(ink.center().x(), ink.top() + 4);
    const QPointF last = rotation == 0 ? QPointF(ink.right() - 4, ink.center().y())
                                       : QPointF(ink.center().x(), ink.bottom() - 4);
    // Both points go to engine space with the same rotation; start lies on the L of "LARGE",
    // inside the link drawn over that word.
    const QPointF start = PdfDocument::mapPointToPdf(pageRect, first, rotation);
    const QPointF end = PdfDocument::mapPointToPdf(pageRect, last, rotation);

    bool overLink = false;
    QString link;
    QVERIFY(m_document->pageUnderText(page, start, &overLink, &link));
    QVERIFY(overLink);
    QCOMPARE(link, QString::fromLatin1(kSiteLink));

    QString word;
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^selectPageWord ")));
    // The word rectangle, brought back to display space, must hold the display point the query
    // started from.
    const QRectF wordRect = PdfDocument::mapRectFromPdf(
        pageRect, m_document->selectPageWord(page, start, &word), rotation);
    QCOMPARE(word, QStringLiteral("LARGE"));
    QVERIFY2(wordRect.contains(first), describe(wordRect).constData());

    QString text;
    // From start to end the selection covers both words of the single line and yields one
    // rectangle.
    const QVector<QRectF> rects = m_document->selectionRects(page, start, end, &text);
    QCOMPARE(text, QStringLiteral("LARGE format"));
    QCOMPARE(rects.size(), 1);
    // Glyph boxes reach from descender to ascender, so they hold the ink with room to spare.
    const QRectF shown = PdfDocument::mapRectFromPdf(pageRect, rects.first(), rotation);
    QVERIFY2(shown.adjusted(-1, -1, 1, 1).contains(QRectF(ink)),
             QByteArray(describe(shown) + " does not hold " + describe(ink)).constData());
    // The word's box lies inside the line's box, so both methods work in the same coordinates.
    QVERIFY(shown.contains(wordRect));
}

void TestTextOperations::unloadablePagesGiveNeutralAnswers_data()
{
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("page");

    // Both out-of-range rows use the valid shared document; only the last row uses bytes that do
    // not parse.
    QTest::newRow("page -1") << true << -1;
    QTest::newRow("page past the end") << true << kPageCount;
    QTest::newRow("document that failed to load") << false << 0;
}

void TestTextOperations::unloadablePagesGiveNeutralAnswers()
{
    QFETCH(bool, loads);
    QFETCH(int, page);

    std::unique_ptr<PdfDocument> failed;
    // Loading invalid bytes is expected to log the load error as a debug message, declared before
    // the document is built.
    if (!loads) {
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^FPDF_LoadMemDocument Error"));
        failed = std::make_unique<PdfDocument>(QByteArray("not a PDF"), QByteArray());
    }
    // Both branches go through the same PdfDocument and PageOperations calls below.
    PdfDocument &document = loads ? *m_document : *failed;
    PageOperations *operations = document.pageOperations();
    const QPointF point = onChar(1, kPlatformLine);
    const QString untouched = QStringLiteral("untouched");

    QCOMPARE(document.pageHasText(page), false);
    QCOMPARE(document.pageRotation(page), -1);
    // The outputs start at non-neutral values, so the checks prove they are left untouched, not
    // reset.
    bool isUnderWebLink = true;
    QString text = untouched;
    QCOMPARE(document.pageUnderText(page, point, &isUnderWebLink, &text), false);
    QCOMPARE(isUnderWebLink, true);
    QCOMPARE(text, untouched);
    QCOMPARE(document.selectPageWord(page, point, &text), QRectF(0, 0, 0, 0));
    QCOMPARE(text, untouched);
    QVERIFY(document.selectionRects(page, point, onChar(5, kPlatformLine), &text).isEmpty());
    QCOMPARE(text, untouched);
    // Called directly on PageOperations, as the search case does, and expected to give an empty
    // rectangle and no hits.
    QCOMPARE(operations->searchTargetRect(page, 0, 1), QRectF(0, 0, 0, 0));
    QVERIFY(operations->findText(page, QStringLiteral("one")).isEmpty());

    // The worker still answers, with -1, and a page outside the document stores nothing.
    const QVector<int> rotations = PdfDocumentPrivate::get(&document)->rotations;
    QSignalSpy reported(&document, &PdfDocument::pageGetRotationFinished);
    document.requestPageRotation(page);
    QTRY_COMPARE_WITH_TIMEOUT(reported.count(), 1, kWorkerTimeoutMs);
    QCOMPARE(reported.at(0).at(0).toInt(), page);
    QCOMPARE(reported.at(0).at(1).toInt(), -1);
    // The copy taken before the request shows the answer stored nothing; the comparison runs for
    // every row, the failed document included.
    QCOMPARE(PdfDocumentPrivate::get(&document)->rotations, rotations);
}

// QTEST_MAIN creates the application whose event loop the QTRY_* macros spin to deliver the
// worker's signals.
QTEST_MAIN(TestTextOperations)
#include "tst_textoperations.moc"
