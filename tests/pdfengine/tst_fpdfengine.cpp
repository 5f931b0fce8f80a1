// SPDX-License-Identifier: AGPL-3.0-or-later
#include "fpdfengine.h"
#include "testdata.h"
#include "testpdf.h"

#include <QImage>
#include <QString>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

// Courier at size 12: every character is 7.2 points wide.
constexpr double kSize = 12;
constexpr double kAdvance = 0.6 * kSize;

// Deleter for the Document alias. std::unique_ptr calls its deleter only on a non-null pointer, so
// a failed load needs no special case when it goes out of scope.
struct DocumentCloser
{
    void operator()(fpdf_document_t *d) const { FPDF_CloseDocument(d); }
};
// Deleter for the Page alias, so a page handle is closed with FPDF_ClosePage when its owner ends
// or is reset.
struct PageCloser
{
    void operator()(fpdf_page_t *p) const { FPDF_ClosePage(p); }
};
// Deleter for the TextPage alias, so a text page is released with FPDFText_ClosePage.
struct TextCloser
{
    void operator()(fpdf_textpage_t *t) const { FPDFText_ClosePage(t); }
};
using Document = std::unique_ptr<fpdf_document_t, DocumentCloser>;
using Page = std::unique_ptr<fpdf_page_t, PageCloser>;
using TextPage = std::unique_ptr<fpdf_textpage_t, TextCloser>;

// The engine keeps reading the bytes, so a loaded document carries them along.
struct Loaded
{
    // Declared before document on purpose: members are destroyed in reverse order, so the document
    // closes while the bytes it reads from still exist.
    QByteArray bytes;
    // Null when the engine refused the bytes; FPDF_GetLastError then tells why, as loadErrors
    // checks.
    Document document;
};

// Stores the bytes in the result first and gives the engine that member's buffer, so the pointer
// lives exactly as long as the document beside it. Moving a QByteArray keeps its data block, so
// returning the struct keeps the pointer valid.
Loaded load(const QByteArray &bytes, const char *password = "")
{
    Loaded loaded{bytes, nullptr};
    // On failure reset receives null and the Loaded simply carries an empty document.
    loaded.document.reset(
        FPDF_LoadMemDocument(loaded.bytes.constData(), loaded.bytes.size(), password));
    return loaded;
}

// Reads a whole text page as a QString. The buffer holds one extra unit because the count
// FPDFText_GetText returns includes its terminator (textLayer sees 2 for one character). Dropping
// that unit gives the length; qMax keeps a zero or failed count from going negative.
QString pageText(FPDF_TEXTPAGE text)
{
    const int n = FPDFText_CountChars(text);
    // On a null text page CountChars gives -1, so the buffer is empty and nothing is read into it.
    QVector<ushort> buffer(n + 1);
    const int written = FPDFText_GetText(text, 0, n, buffer.data());
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.constData()),
                              qMax(0, written - 1));
}

using Hits = QVector<QPair<int, int>>;

// Collects every match of a query as (first character index, character count) pairs, in the order
// FindNext yields them. Flag 0x1 makes the search case-sensitive and 0x2 whole-word, as the search
// rows name them.
Hits findAll(FPDF_TEXTPAGE text, const QString &what, unsigned long flags = 0)
{
    Hits result;
    FPDF_SCHHANDLE search =
        FPDFText_FindStart(text, reinterpret_cast<FPDF_WIDESTRING>(what.utf16()), flags, 0);
    // An empty query makes FindStart return null. FindNext on a null handle is false, as
    // badHandlesAreNeutral checks, so the loop then adds nothing.
    while (FPDFText_FindNext(search))
        result.append({FPDFText_GetSchResultIndex(search), FPDFText_GetSchCount(search)});
    FPDFText_FindClose(search);
    return result;
}

// One page with two lines of Courier text and a link over the first word of each.
QByteArray twoLineDocument(int rotate = 0)
{
    // Shared by the text, hit-test and link tests. Its character positions follow from kAdvance
    // and the baselines at 700 and 680.
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(600, 800);
    page.rotate = rotate;
    page.texts.append({100, 700, "Hello World", kSize});
    page.texts.append({100, 680, "Second line", kSize});
    // 5 × 7.2 = 36 points wide, over "Hello" from x 100. Twelve points tall from 697, it straddles
    // the baseline at 700, so a click at (105, 700) lands on it.
    page.links.append({QRectF(100, 697, 5 * kAdvance, 12), "https://example.org/a?b=1"});
    // Six advances (43.2 points) over "Second". No URI and 0 as its target make this the link that
    // links() reads as a go-to action.
    page.links.append({QRectF(100, 677, 6 * kAdvance, 12), QByteArray(), 0});
    return pdf.toBytes();
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs first and supplies the
// rows its namesake fetches with QFETCH.
class TestFpdfEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before any test and is paired with the destroy call after the last, so every
    // engine call in between sees an initialised library.
    void initTestCase() { FPDF_InitLibrary(); }
    void cleanupTestCase() { FPDF_DestroyLibrary(); }

    void loadErrors_data();
    void loadErrors();
    void pageSizes_data();
    void pageSizes();
    void boundingBoxAndRotation();
    void renderRegionAndStraightAlpha();
    void fillComesBackAroundTheDrawing_data();
    void fillComesBackAroundTheDrawing();
    void everyColourMakesTheSameRoundTripAnywhereInARow();
    void partialFillKeepsTheClearPartStraight();
    void renderRotatedPage();
    void recordingDrawsWithoutItsDocument();
    void thinLinesAreWidenedToOnePixel_data();
    void thinLinesAreWidenedToOnePixel();
    void membershipDecidesVisibility_data();
    void membershipDecidesVisibility();
    void membershipsReferringToThemselvesAreLeftSoon_data();
    void membershipsReferringToThemselvesAreLeftSoon();
    void staleFieldAppearanceIsRegenerated_data();
    void staleFieldAppearanceIsRegenerated();
    void textLayer();
    void textIsInUnrotatedUserSpace();
    void hitTestTolerance();
    void rectsAndBoundedText();
    void search_data();
    void search();
    void links();
    void pageLabelIsCopiedOnlyWhenItFits();
    void badHandlesAreNeutral();
    void damagedPageTreesLeadToRealPages_data();
    void damagedPageTreesLeadToRealPages();
    void endlessRunsStopAtTheirAbortFlag_data();
    void endlessRunsStopAtTheirAbortFlag();
};

namespace {

// A page dictionary with only a media box 100 high. Tests tell the pages apart by their widths, so
// the order in which the engine finds them can be checked.
QByteArray pageObject(int width)
{
    return "<</Type/Page/MediaBox[0 0 " + QByteArray::number(width) + " 100]>>";
}

} // namespace

// Rows of hand-built page trees whose /Kids and /Count do not describe their pages honestly.
void TestFpdfEngine::damagedPageTreesLeadToRealPages_data()
{
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QList<int>>("widths"); // of the pages found, in order

    // Each level's kids are the next level twice: a million pages declared, one there.
    constexpr int kLevels = 20;
    // The list's objects are numbered from 1 in order: the catalog is 1 and its /Pages 2 0 R is
    // the first tree node. Level L then sits at object 2 + L.
    QList<QByteArray> shared = {"<</Type/Catalog/Pages 2 0 R>>"};
    for (int level = 0; level < kLevels; ++level) {
        // Both kids of a level point to the next level, so the last level (object 21) points twice
        // to object 22, the page appended below.
        const QByteArray child = QByteArray::number(3 + level) + " 0 R";
        // The count halves down the tree: 1 << 20 = 1,048,576 at the root, then 524,288, and so on
        // down to 2 at the last level. Every count matches its two kids, but all 2^20 paths end at
        // the same page.
        shared << "<</Type/Pages/Kids[" + child + ' ' + child + "]/Count " +
                      QByteArray::number(1 << (kLevels - level)) + ">>";
    }
    shared << pageObject(100);
    QTest::newRow("kids shared to declare a million pages")
        << TestPdf::fromObjects(shared) << QList<int>{100};
    // The root lists itself between its two pages. A walk that followed it would loop, yet only
    // the pages 100 and 200 wide are expected.
    QTest::newRow("kids holding their own node")
        << TestPdf::fromObjects({"<</Type/Catalog/Pages 2 0 R>>",
                                 "<</Type/Pages/Kids[3 0 R 2 0 R 4 0 R]/Count 3>>", pageObject(100),
                                 pageObject(200)})
        << QList<int>{100, 200};
    // /Count claims 30 where only three kids exist, so the page count must come from the kids
    // found, not from the declared number.
    QTest::newRow("count ten times the pages")
        << TestPdf::fromObjects({"<</Type/Catalog/Pages 2 0 R>>",
                                 "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 30>>",
                                 pageObject(100), pageObject(200), pageObject(300)})
        << QList<int>{100, 200, 300};
    // Object 3 appears twice among the kids, so the declared count of 3 matches the kid list. Only
    // two distinct pages exist, and only two are expected.
    QTest::newRow("count the bytes could hold, pages shared")
        << TestPdf::fromObjects({"<</Type/Catalog/Pages 2 0 R>>",
                                 "<</Type/Pages/Kids[3 0 R 3 0 R 4 0 R]/Count 3>>", pageObject(100),
                                 pageObject(200)})
        << QList<int>{100, 200};
}

// Each page object counts once, however the tree leads to it again, and every page found can
// be measured and loaded.
void TestFpdfEngine::damagedPageTreesLeadToRealPages()
{
    QFETCH(QByteArray, pdf);
    QFETCH(QList<int>, widths);

    const Loaded loaded = load(pdf);
    QVERIFY(loaded.document);
    // The count equals the number of distinct page objects, not any /Count in the file.
    QCOMPARE(FPDF_GetPageCount(loaded.document.get()), widths.size());
    for (int i = 0; i < widths.size(); ++i) {
        FS_SIZEF size = {0, 0};
        // Each index must resolve to a real page dictionary. The width identifies which one, so
        // both order and de-duplication are checked.
        QVERIFY(FPDF_GetPageSizeByIndexF(loaded.document.get(), i, &size));
        QCOMPARE(size.width, float(widths.at(i)));
        // None of these pages has /Rotate, so 0 is the only correct answer for an index that
        // exists.
        QCOMPARE(FPDF_GetPageRotationByIndex(loaded.document.get(), i), 0);
    }
    // One past the last page must report -1 rather than reach a duplicate or a node.
    QCOMPARE(FPDF_GetPageRotationByIndex(loaded.document.get(), widths.size()), -1);
}

// For each run kind, one row where the timeout fires mid-run and one where the flag is raised
// before the run starts. The second kind shows the engine polls the flag from the outset.
void TestFpdfEngine::endlessRunsStopAtTheirAbortFlag_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<int>("reason"); // raised during the run, but REQUESTED before it

    // Three kinds and two reasons give six rows, plus the single memory row below: seven in all.
    for (const QString run : {"draw", "record", "text"}) {
        QTest::newRow(qPrintable(run + ", time runs out")) << run << FPDF_ABORT_TIMEOUT;
        QTest::newRow(qPrintable(run + ", abandoned")) << run << FPDF_ABORT_REQUESTED;
    }
    // A recording grows with every fill; a straight draw holds nothing per fill.
    QTest::newRow("record, memory runs out") << QStringLiteral("record") << FPDF_ABORT_MEMORY;
}

// A run that would take hours returns once its flag is raised: the test would hang otherwise.
void TestFpdfEngine::endlessRunsStopAtTheirAbortFlag()
{
    QFETCH(QString, run);
    QFETCH(int, reason);

    // kDepth is handed to TestPdf::endlessDrawing to build a page that takes far too long to draw.
    constexpr int kDepth = 40;
    // 50 ms is long enough to enter the run and short enough that the test ends quickly.
    constexpr int kTimeoutMs = 50;
    // 16 << 20 = 16,777,216 bytes, the recording's memory ceiling for the memory row.
    constexpr unsigned long kMemoryLimit = 16ul << 20;
    const Loaded loaded = load(TestPdf::endlessDrawing(kDepth));
    const Page p(FPDF_LoadPage(loaded.document.get(), 0));
    QVERIFY(p);
    // A fresh abort object starts with no reason, checked below before any limit is set.
    FPDF_ABORT abort = FPDF_CreateAbort();
    QCOMPARE(FPDF_GetAbortReason(abort), FPDF_ABORT_NONE);
    // The reason column picks the trigger: a timer, a memory ceiling, or FPDF_Abort right away.
    // Only the first two can fire during the run itself.
    if (reason == FPDF_ABORT_TIMEOUT)
        FPDF_SetAbortTimeout(abort, kTimeoutMs);
    else if (reason == FPDF_ABORT_MEMORY)
        FPDF_SetAbortMemoryLimit(abort, kMemoryLimit);
    else
        FPDF_Abort(abort);

    if (run == QLatin1String("draw")) {
        // The bitmap wraps the QImage's own pixels, with its stride, so the engine paints into it
        // directly. This run gives no result to check; only the abort reason afterwards shows it
        // stopped.
        QImage image(200, 200, QImage::Format_ARGB32);
        image.fill(Qt::white);
        FPDF_BITMAP bitmap =
            FPDFBitmap_CreateEx(200, 200, FPDFBitmap_BGRA, image.bits(), image.bytesPerLine());
        const FS_MATRIX identity = {1, 0, 0, 1, 0, 0};
        FPDF_RenderPageBitmapWithMatrix(bitmap, p.get(), &identity, nullptr, FPDF_ANNOT, abort);
        FPDFBitmap_Destroy(bitmap);
    } else if (run == QLatin1String("record")) {
        // A recording cut short yields null rather than a partial recording.
        QVERIFY(!FPDF_RecordPage(p.get(), FPDF_ANNOT, abort));
        // Nothing of the abandoned recording is kept to be replayed as the page.
        FPDF_ABORT raised = FPDF_CreateAbort();
        // Raised before it starts, so this second recording of the same page must not pick up
        // anything the first one left.
        FPDF_Abort(raised);
        QVERIFY(!FPDF_RecordPage(p.get(), FPDF_ANNOT, raised));
        FPDF_DestroyAbort(raised);
    } else {
        // An aborted text extraction returns no text page.
        QVERIFY(!FPDFText_LoadPage(p.get(), abort));
    }
    // The reason read afterwards must be exactly the row's trigger, so a timeout is not reported
    // as a request and the reverse.
    QCOMPARE(FPDF_GetAbortReason(abort), reason);
    // The first reason stays.
    FPDF_Abort(abort);
    // For the abandoned rows the value is unchanged anyway; for the others this shows a later
    // FPDF_Abort does not overwrite the timeout or memory reason.
    QCOMPARE(FPDF_GetAbortReason(abort), reason);
    FPDF_DestroyAbort(abort);
}

// Rows pair raw bytes and a password with the error FPDF_GetLastError must report. The encrypted
// fixture opens with either of the two passwords the row names give as user and owner.
void TestFpdfEngine::loadErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("error");

    TestPdf plain;
    plain.addPage();
    const QByteArray encrypted = testDataBytes(QStringLiteral("encrypted.pdf"));
    QTest::newRow("valid") << plain.toBytes() << QByteArray() << FPDF_ERR_SUCCESS;
    // No bytes at all count as a format error, not a crash or a password error.
    QTest::newRow("empty") << QByteArray() << QByteArray() << FPDF_ERR_FORMAT;
    // 4096 bytes with no PDF header are rejected as a format error too.
    QTest::newRow("not a pdf") << QByteArray(4096, 'x') << QByteArray() << FPDF_ERR_FORMAT;
    QTest::newRow("encrypted, no password") << encrypted << QByteArray() << FPDF_ERR_PASSWORD;
    QTest::newRow("encrypted, wrong password")
        << encrypted << QByteArray("nope") << FPDF_ERR_PASSWORD;
    QTest::newRow("encrypted, user password")
        << encrypted << QByteArray("secret") << FPDF_ERR_SUCCESS;
    QTest::newRow("encrypted, owner password")
        << encrypted << QByteArray("owner") << FPDF_ERR_SUCCESS;
}

// Reads the last error straight after the load, before any other engine call can change it.
void TestFpdfEngine::loadErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, password);
    QFETCH(int, error);

    const Loaded loaded = load(bytes, password.constData());
    QCOMPARE(int(FPDF_GetLastError()), error);
    // A document comes back exactly when the error is success, never a half-open one alongside an
    // error.
    QCOMPARE(loaded.document != nullptr, error == FPDF_ERR_SUCCESS);
    // A successful load must yield at least one page.
    if (loaded.document)
        QVERIFY(FPDF_GetPageCount(loaded.document.get()) > 0);
}

// An empty QRectF leaves the page's own 612 × 792 box in place. Quarter turns swap width and
// height, and -90 is taken as 270.
void TestFpdfEngine::pageSizes_data()
{
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QRectF>("mediaBox");
    QTest::addColumn<QRectF>("cropBox");
    QTest::addColumn<QSizeF>("size");

    QTest::newRow("letter") << 0 << QRectF() << QRectF() << QSizeF(612, 792);
    QTest::newRow("rotate 90 swaps") << 90 << QRectF() << QRectF() << QSizeF(792, 612);
    QTest::newRow("rotate 180") << 180 << QRectF() << QRectF() << QSizeF(612, 792);
    QTest::newRow("rotate 270 swaps") << 270 << QRectF() << QRectF() << QSizeF(792, 612);
    QTest::newRow("rotate -90 is 270") << -90 << QRectF() << QRectF() << QSizeF(792, 612);
    QTest::newRow("media box off origin")
        << 0 << QRectF(100, 50, 300, 400) << QRectF() << QSizeF(300, 400);
    QTest::newRow("crop box inside media box")
        << 0 << QRectF() << QRectF(50, 60, 200, 100) << QSizeF(200, 100);
    // The crop box 500..800 × 700..1000 meets the media box 0..612 × 0..792 in 500..612 ×
    // 700..792, which is 112 × 92.
    QTest::newRow("crop box clipped by media box")
        << 0 << QRectF() << QRectF(500, 700, 300, 300) << QSizeF(112, 92);
    // The 200 × 100 crop box reported with width and height swapped by the quarter turn.
    QTest::newRow("crop box and rotation")
        << 90 << QRectF() << QRectF(50, 60, 200, 100) << QSizeF(100, 200);
}

// Measures the second page by index without loading it, then checks that indices 2 and -1, outside
// the two pages, report failure.
void TestFpdfEngine::pageSizes()
{
    QFETCH(int, rotate);
    QFETCH(QRectF, mediaBox);
    QFETCH(QRectF, cropBox);
    QFETCH(QSizeF, size);

    TestPdf pdf;
    pdf.addPage(100, 100); // a first page of another size, so the index matters
    TestPdf::Page &page = pdf.addPage(612, 792);
    page.rotate = rotate;
    page.mediaBox = mediaBox;
    page.cropBox = cropBox;
    const Loaded loaded = load(pdf.toBytes());
    QVERIFY(loaded.document);
    QCOMPARE(FPDF_GetPageCount(loaded.document.get()), 2);

    FS_SIZEF measured = {0, 0};
    QVERIFY(FPDF_GetPageSizeByIndexF(loaded.document.get(), 1, &measured));
    QCOMPARE(QSizeF(measured.width, measured.height), size);
    QVERIFY(!FPDF_GetPageSizeByIndexF(loaded.document.get(), 2, &measured));
    QVERIFY(!FPDF_GetPageSizeByIndexF(loaded.document.get(), -1, &measured));
}

// The clipped crop box from pageSizes, read from a loaded page: 500..612 across and 700..792 up. A
// rotation of 270 is reported as 3 quarter turns.
void TestFpdfEngine::boundingBoxAndRotation()
{
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(612, 792);
    page.rotate = 270;
    page.cropBox = QRectF(500, 700, 300, 300);
    const Loaded loaded = load(pdf.toBytes());
    const Page p(FPDF_LoadPage(loaded.document.get(), 0));
    QVERIFY(p);
    FS_RECTF box;
    QVERIFY(FPDF_GetPageBoundingBox(p.get(), &box));
    QCOMPARE(box.left, 500.f);
    QCOMPARE(box.bottom, 700.f);
    QCOMPARE(box.right, 612.f);
    QCOMPARE(box.top, 792.f);
    QCOMPARE(FPDFPage_GetRotation(p.get()), 3);
    // The document has one page, so index 1 loads nothing.
    QVERIFY(!FPDF_LoadPage(loaded.document.get(), 1));
}

// Renders a red box with fractional edges onto a transparent background. Partly covered pixels
// must keep full red (straight, not premultiplied alpha), and a region render must match the same
// pixels cut from a whole render.
void TestFpdfEngine::renderRegionAndStraightAlpha()
{
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(200, 100);
    // Fractional edges give partly covered pixels.
    page.boxes.append({QRectF(20.5, 30.5, 50.3, 20.2), Qt::red});
    const Loaded loaded = load(pdf.toBytes());
    const Page p(FPDF_LoadPage(loaded.document.get(), 0));
    QVERIFY(p);

    // The matrix scales first and then shifts by minus the region's origin, so the region is given
    // in pixels of the scaled page and its top-left lands at bitmap (0, 0). The clip is the whole
    // bitmap.
    auto render = [&](const QRectF &region, double scale) {
        QImage image(qRound(region.width()), qRound(region.height()), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(image.width(), image.height(), FPDFBitmap_BGRA,
                                                 image.bits(), image.bytesPerLine());
        const FS_MATRIX m = {float(scale),      0, 0, float(scale), float(-region.x()),
                             float(-region.y())};
        const FS_RECTF clip = {0, 0, float(region.width()), float(region.height())};
        FPDF_RenderPageBitmapWithMatrix(bitmap, p.get(), &m, &clip, FPDF_ANNOT, nullptr);
        FPDFBitmap_Destroy(bitmap);
        return image;
    };

    // The 200 × 100 page at scale 2 fills this 400 × 200 bitmap exactly.
    const QImage whole = render(QRectF(0, 0, 400, 200), 2.0);
    // The box spans y 30.5..50.7 up from the bottom: 49.3..69.5 from the top, doubled.
    QCOMPARE(whole.pixelColor(80, 118), QColor(Qt::red));
    // (10, 10) is far from the box, so the transparent fill must come back untouched.
    QCOMPARE(whole.pixelColor(10, 10).alpha(), 0);
    // Counts pixels with alpha strictly between 0 and 255, the box's anti-aliased edges, and
    // checks their colour.
    int partial = 0;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
            const QColor c = whole.pixelColor(x, y);
            if (c.alpha() > 0 && c.alpha() < 255) {
                ++partial;
                QCOMPARE(c.red(), 255); // straight alpha: edges are not darkened
                QCOMPARE(c.green(), 0);
            }
        }
    }
    // Without any partial pixel the straight-alpha checks above would have tested nothing.
    QVERIFY(partial > 0);

    // A region render equals the same pixels cut from the whole render at that scale, up to
    // rounding of anti-aliased edges.
    const QRect region(30, 90, 150, 60);
    // The region 30..180 × 90..150 of the doubled page, rendered on its own at the same scale.
    const QImage part = render(region, 2.0);
    const QImage cut = whole.copy(region);
    QCOMPARE(part.size(), cut.size());
    // The largest alpha or red difference between the two renders. Anti-aliasing may round edges
    // differently when the drawing is offset, hence the allowance of 32.
    int worst = 0;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            const QRgb a = part.pixel(x, y), b = cut.pixel(x, y);
            worst = qMax(worst, qMax(qAbs(qAlpha(a) - qAlpha(b)), qAbs(qRed(a) - qRed(b))));
        }
    }
    QVERIFY2(worst <= 32, qPrintable(QString::number(worst)));
}

// A recording keeps what it needs: it draws after its page and document are closed, and two
// threads drawing halves of one bitmap from it give the pixels of one ordinary render.
void TestFpdfEngine::recordingDrawsWithoutItsDocument()
{
    // The page carries both a fill and text, so the recording must keep the glyphs it needs as
    // well as paths.
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(200, 100);
    page.boxes.append({QRectF(20.5, 30.5, 150.3, 40.2), Qt::red});
    page.texts.append({30, 50, "Recorded", kSize});
    Loaded loaded = load(pdf.toBytes());
    Page p(FPDF_LoadPage(loaded.document.get(), 0));
    QVERIFY(p);

    // Scale 3 turns the 200 × 100 page into 600 × 300 pixels. Both the direct render and the
    // recording replay use this matrix.
    constexpr double kScale = 3.0;
    const FS_MATRIX m = {float(kScale), 0, 0, float(kScale), 0, 0};
    QImage expected(600, 300, QImage::Format_ARGB32);
    expected.fill(Qt::white);
    FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(expected.width(), expected.height(), FPDFBitmap_BGRA,
                                             expected.bits(), expected.bytesPerLine());
    // The reference image comes from an ordinary render while the page and document are still
    // open.
    FPDF_RenderPageBitmapWithMatrix(bitmap, p.get(), &m, nullptr, FPDF_ANNOT, nullptr);
    FPDFBitmap_Destroy(bitmap);

    // Recorded before anything is closed. The page and then the document are closed right after,
    // so the replay can rely only on the recording.
    FPDF_RECORDING recording = FPDF_RecordPage(p.get(), FPDF_ANNOT, nullptr);
    QVERIFY(recording);
    // The page is closed before its document, as the engine's handles require.
    p.reset();
    loaded.document.reset();

    QImage banded(expected.size(), QImage::Format_ARGB32);
    banded.fill(Qt::white);
    bitmap = FPDFBitmap_CreateEx(banded.width(), banded.height(), FPDFBitmap_BGRA, banded.bits(),
                                 banded.bytesPerLine());
    // Each thread replays the same recording into a different horizontal band of one shared
    // bitmap. The clip keeps their writes apart; the bands meet at row 150.
    auto drawBand = [&](float top, float bottom) {
        const FS_RECTF clip = {0, top, float(banded.width()), bottom};
        FPDF_RenderRecordingBitmapWithMatrix(bitmap, recording, &m, &clip, 0, nullptr);
    };
    const float middle = float(banded.height()) / 2;
    std::thread upper(drawBand, 0.0f, middle);
    std::thread lower(drawBand, middle, float(banded.height()));
    upper.join();
    lower.join();
    FPDFBitmap_Destroy(bitmap);
    FPDF_CloseRecording(recording);

    // The banded replay must equal the direct render pixel for pixel.
    QCOMPARE(banded, expected);
    // Bitmap (300, 150) is page point (100, 50), inside the box spanning 20.5..170.8 across and
    // 30.5..70.7 up.
    QCOMPARE(banded.pixelColor(300, 150), QColor(Qt::red));
}

void TestFpdfEngine::thinLinesAreWidenedToOnePixel_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("enhanced");
    // 0.1 pt black lines along the middle of pixel row 50 and pixel column 50.
    const QByteArray horizontal = "0 G 0.1 w 10 49.5 m 90 49.5 l S";
    const QByteArray vertical = "0 G 0.1 w 50.5 10 m 50.5 90 l S";
    QTest::newRow("straight, horizontal, widened") << false << horizontal << true;
    QTest::newRow("straight, horizontal, exact") << false << horizontal << false;
    QTest::newRow("straight, vertical, widened") << false << vertical << true;
    QTest::newRow("recorded, horizontal, widened") << true << horizontal << true;
    QTest::newRow("recorded, horizontal, exact") << true << horizontal << false;
    QTest::newRow("recorded, vertical, exact") << true << vertical << false;
}

// A hairline at scale 1 covers a tenth of the pixels it crosses: drawn exactly it is a faint
// grey, widened it is black. The setting is the drawing's, so one recording draws both ways.
void TestFpdfEngine::thinLinesAreWidenedToOnePixel()
{
    QFETCH(bool, recorded);
    QFETCH(QByteArray, line);
    QFETCH(bool, enhanced);
    TestPdf pdf;
    pdf.addPage(100, 100).content = line;
    Loaded loaded = load(pdf.toBytes());
    Page p(FPDF_LoadPage(loaded.document.get(), 0));
    QVERIFY(p);

    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(image.width(), image.height(), FPDFBitmap_BGRA,
                                             image.bits(), image.bytesPerLine());
    const FS_MATRIX identity = {1, 0, 0, 1, 0, 0};
    // The thin-line setting is passed at draw time, through the render flags.
    const int flags = enhanced ? FPDF_THIN_LINES : 0;
    if (recorded) {
        // Recorded with the other setting, to show that the recording does not keep it.
        FPDF_RECORDING recording =
            FPDF_RecordPage(p.get(), enhanced ? 0 : FPDF_THIN_LINES, nullptr);
        QVERIFY(recording);
        FPDF_RenderRecordingBitmapWithMatrix(bitmap, recording, &identity, nullptr, flags, nullptr);
        FPDF_CloseRecording(recording);
    } else {
        FPDF_RenderPageBitmapWithMatrix(bitmap, p.get(), &identity, nullptr, flags, nullptr);
    }
    FPDFBitmap_Destroy(bitmap);

    // darkest is the lowest grey level of any pixel; inked counts the pixels that are not pure
    // white.
    int darkest = 255;
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int gray = qGray(image.pixel(x, y));
            darkest = std::min(darkest, gray);
            inked += gray < 255 ? 1 : 0;
        }
    }
    // Either way the line is drawn, along its 80 points.
    QVERIFY2(inked >= 80, qPrintable(QString::number(inked)));
    // Widened lines reach full black. An exact 0.1 pt line covers a tenth of each pixel, so it
    // stays lighter than mid-grey.
    if (enhanced)
        QCOMPARE(darkest, 0);
    else
        QVERIFY2(darkest > 128, qPrintable(QString::number(darkest)));
}

// The membership column is spliced into an /OCMD dictionary. /P policies test the listed groups;
// /VE expressions combine groups with /And, /Or and /Not, and may nest.
void TestFpdfEngine::membershipDecidesVisibility_data()
{
    // Group A (object 1000) is on, group B (1001) off by the default configuration.
    QTest::addColumn<QByteArray>("membership");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("onForm"); // on a form XObject's /OC, not around marked content
    // AllOn needs every listed group on, and B is off, so the square is hidden.
    QTest::newRow("AllOn, one off")
        << QByteArray("/P /AllOn /OCGs [1000 0 R 1001 0 R]") << false << false;
    QTest::newRow("AllOn, all on") << QByteArray("/P /AllOn /OCGs [1000 0 R]") << true << false;
    QTest::newRow("AnyOn, one on")
        << QByteArray("/P /AnyOn /OCGs [1000 0 R 1001 0 R]") << true << false;
    QTest::newRow("AnyOn, none on") << QByteArray("/P /AnyOn /OCGs [1001 0 R]") << false << false;
    QTest::newRow("AnyOff, one off")
        << QByteArray("/P /AnyOff /OCGs [1000 0 R 1001 0 R]") << true << false;
    QTest::newRow("AnyOff, none off")
        << QByteArray("/P /AnyOff /OCGs [1000 0 R]") << false << false;
    QTest::newRow("AllOff, one on")
        << QByteArray("/P /AllOff /OCGs [1000 0 R 1001 0 R]") << false << false;
    QTest::newRow("AllOff, all off") << QByteArray("/P /AllOff /OCGs [1001 0 R]") << true << false;
    QTest::newRow("no policy is AnyOn") << QByteArray("/OCGs [1000 0 R 1001 0 R]") << true << false;
    QTest::newRow("one group, not in an array")
        << QByteArray("/P /AllOn /OCGs 1001 0 R") << false << false;
    // And of A (on) and B (off) is off; Or of the same two is on.
    QTest::newRow("VE And") << QByteArray("/VE [/And 1000 0 R 1001 0 R]") << false << false;
    QTest::newRow("VE Or") << QByteArray("/VE [/Or 1000 0 R 1001 0 R]") << true << false;
    QTest::newRow("VE Not of an off group") << QByteArray("/VE [/Not 1001 0 R]") << true << false;
    QTest::newRow("VE Not of an on group") << QByteArray("/VE [/Not 1000 0 R]") << false << false;
    // A and Not B is on and on, so the square shows.
    QTest::newRow("VE nested") << QByteArray("/VE [/And 1000 0 R [/Not 1001 0 R]]") << true
                               << false;
    // B is off, and Not(A or B) is Not(on), which is off. Or of two offs hides the square.
    QTest::newRow("VE nested, hidden")
        << QByteArray("/VE [/Or 1001 0 R [/Not [/Or 1000 0 R 1001 0 R]]]") << false << false;
    QTest::newRow("form, AllOn, one off")
        << QByteArray("/P /AllOn /OCGs [1000 0 R 1001 0 R]") << false << true;
    QTest::newRow("form, VE Not of an off group")
        << QByteArray("/VE [/Not 1001 0 R]") << true << true;
    QTest::newRow("form, VE Not of an on group")
        << QByteArray("/VE [/Not 1000 0 R]") << false << true;
    // /P and /OCGs alone would hide the square, since AllOff fails with A on. The /VE expression
    // is on and is the one that decides.
    QTest::newRow("VE over P") << QByteArray("/P /AllOff /OCGs [1000 0 R] /VE [/Or 1000 0 R]")
                               << true << false;
}

// Content marked with an optional content membership dictionary shows as its policy or its
// visibility expression over the groups' states says.
void TestFpdfEngine::membershipDecidesVisibility()
{
    // Builds one page whose square is governed by the row's membership, either around marked
    // content or on a form XObject, then samples the centre pixel.
    QFETCH(QByteArray, membership);
    QFETCH(bool, shown);
    QFETCH(bool, onForm);
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(100, 100);
    // The extra objects in order are group A, group B and the membership. extraObject(n) refers to
    // the nth, which the rows write as 1000 0 R onward.
    pdf.extraObjects = {"<< /Type /OCG /Name (A) >>", "<< /Type /OCG /Name (B) >>",
                        "<< /Type /OCMD " + membership + " >>"};
    // A black 80 × 80 square from 10 to 90 covers the sampled pixel (50, 50).
    const QByteArray square = "0 g 10 10 80 80 re f";
    // The form variant draws the square through a form XObject (the fourth extra object) that
    // names the membership in its own /OC entry. The other variant wraps the square in /OC marked
    // content whose property name resolves through the page resources.
    if (onForm) {
        page.content = "/Square Do";
        page.resources = "/XObject << /Square " + TestPdf::extraObject(3) + " >>";
        pdf.extraObjects.append("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /OC " +
                                TestPdf::extraObject(2) + " /Length " +
                                QByteArray::number(square.size()) + " >>\nstream\n" + square +
                                "\nendstream");
    } else {
        page.content = "/OC /member BDC " + square + " EMC";
        page.resources = "/Properties << /member " + TestPdf::extraObject(2) + " >>";
    }
    // Both groups are declared, and the default configuration lists only B under /OFF, so A is on
    // and B is off.
    pdf.catalogEntries = "/OCProperties << /OCGs [" + TestPdf::extraObject(0) + ' ' +
                         TestPdf::extraObject(1) + "] /D << /OFF [" + TestPdf::extraObject(1) +
                         "] >> >>";
    Loaded loaded = load(pdf.toBytes());
    Page p(FPDF_LoadPage(loaded.document.get(), 0));
    QVERIFY(p);
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(image.width(), image.height(), FPDFBitmap_BGRA,
                                             image.bits(), image.bytesPerLine());
    const FS_MATRIX identity = {1, 0, 0, 1, 0, 0};
    FPDF_RenderPageBitmapWithMatrix(bitmap, p.get(), &identity, nullptr, FPDF_ANNOT, nullptr);
    FPDFBitmap_Destroy(bitmap);
    // Black where the membership lets the square through; otherwise the white fill shows.
    QCOMPARE(image.pixelColor(50, 50), shown ? QColor(Qt::black) : QColor(Qt::white));
}

void TestFpdfEngine::membershipsReferringToThemselvesAreLeftSoon_data()
{
    // Object 1002 is the membership, 1003 a form XObject.
    QTest::addColumn<QByteArray>("membership");
    QTest::addColumn<QByteArray>("formResources");
    // Each evaluation of the expression meets itself twice. Without a stop the work would double
    // at every level.
    QTest::newRow("expression within itself, twice")
        << QByteArray("<< /Type /OCMD /VE [/And 1000 0 R 1002 0 R 1002 0 R] >>") << QByteArray();
    // The same self-reference, made through a group list rather than an expression.
    QTest::newRow("groups within themselves, twice")
        << QByteArray("<< /Type /OCMD /OCGs [1000 0 R 1002 0 R 1002 0 R] >>") << QByteArray();
    // The membership is plain, but the form's resources name the form itself twice, under /A and
    // /B, so walking the memberships reachable from the page would fan out through the form.
    QTest::newRow("form using itself, twice")
        << QByteArray("<< /Type /OCMD /OCGs [1000 0 R] >>")
        << QByteArray("/XObject << /A 1003 0 R /B 1003 0 R >>");
}

// Self-references fanning out at every level would take the walk over a page's memberships
// exponential time; it ends soon and the page loads and draws.
void TestFpdfEngine::membershipsReferringToThemselvesAreLeftSoon()
{
    QFETCH(QByteArray, membership);
    QFETCH(QByteArray, formResources);
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(100, 100);
    // The page draws the form inside the marked content, so both the membership and the form's
    // resources are walked when the page is drawn.
    page.content = "/OC /member BDC /Square Do EMC";
    page.resources = "/Properties << /member " + TestPdf::extraObject(2) +
                     " >> /XObject << /Square " + TestPdf::extraObject(3) + " >>";
    const QByteArray square = "0 g 10 10 80 80 re f";
    // Extra objects in order: groups A and B, the row's membership (1002) and the form (1003),
    // whose resources come from the row.
    pdf.extraObjects = {"<< /Type /OCG /Name (A) >>", "<< /Type /OCG /Name (B) >>", membership,
                        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << " +
                            formResources + " >> /Length " + QByteArray::number(square.size()) +
                            " >>\nstream\n" + square + "\nendstream"};
    pdf.catalogEntries = "/OCProperties << /OCGs [" + TestPdf::extraObject(0) + ' ' +
                         TestPdf::extraObject(1) + "] /D << /OFF [" + TestPdf::extraObject(1) +
                         "] >> >>";
    Loaded loaded = load(pdf.toBytes());
    Page p(FPDF_LoadPage(loaded.document.get(), 0));
    QVERIFY(p);
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(image.width(), image.height(), FPDFBitmap_BGRA,
                                             image.bits(), image.bytesPerLine());
    const FS_MATRIX identity = {1, 0, 0, 1, 0, 0};
    FPDF_RenderPageBitmapWithMatrix(bitmap, p.get(), &identity, nullptr, FPDF_ANNOT, nullptr);
    FPDFBitmap_Destroy(bitmap);
    // Group A is on: every one of these memberships shows the square.
    QCOMPARE(image.pixelColor(50, 50), QColor(Qt::black));
}

void TestFpdfEngine::staleFieldAppearanceIsRegenerated_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<bool>("regenerated");
    // Only an explicit /NeedAppearances true leads to a new appearance. Both false and an absent
    // key keep the stale one.
    QTest::newRow("asked for") << QByteArray("/NeedAppearances true") << true;
    QTest::newRow("not asked for") << QByteArray("/NeedAppearances false") << false;
    QTest::newRow("no flag") << QByteArray() << false;
}

// A text field filled in by a program that left its old appearance, a solid black box, behind:
// when the form asks for new appearances, the field shows its value instead.
void TestFpdfEngine::staleFieldAppearanceIsRegenerated()
{
    QFETCH(QByteArray, form);
    QFETCH(bool, regenerated);
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(100, 100);
    // The page's annotation list refers to the widget, the first extra object.
    page.annotations = TestPdf::extraObject(0);
    // The stale appearance fills its entire 80 × 30 box with black.
    const QByteArray stale = "0 g 0 0 80 30 re f";
    // A text field with value "WWW" over 10..90 × 10..40, whose normal appearance is the stale
    // form. The third object is the Helvetica font that /DR names /Helv for regenerated text.
    pdf.extraObjects = {
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (WWW) /Rect [10 10 90 40] /F 4 "
        "/DA (/Helv 10 Tf 0 g) /AP << /N " +
            TestPdf::extraObject(1) + " >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 80 30] /Length " +
            QByteArray::number(stale.size()) + " >>\nstream\n" + stale + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
    // The form dictionary lists the field and its default resources and appearance, then appends
    // the row's flag, which may be empty.
    pdf.catalogEntries = "/AcroForm << /Fields [" + TestPdf::extraObject(0) +
                         "] /DR << /Font << /Helv " + TestPdf::extraObject(2) +
                         " >> >> /DA (/Helv 10 Tf 0 g) " + form + " >>";
    Loaded loaded = load(pdf.toBytes());
    Page p(FPDF_LoadPage(loaded.document.get(), 0));
    QVERIFY(p);
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(image.width(), image.height(), FPDFBitmap_BGRA,
                                             image.bits(), image.bytesPerLine());
    const FS_MATRIX identity = {1, 0, 0, 1, 0, 0};
    FPDF_RenderPageBitmapWithMatrix(bitmap, p.get(), &identity, nullptr, FPDF_ANNOT, nullptr);
    FPDFBitmap_Destroy(bitmap);

    // The field's box spans pixels 10..90 across and 60..90 down.
    int dark = 0;
    // The field's rect, 10..40 up on a 100-high page, is rows 60..90 from the top.
    for (int y = 60; y < 90; ++y) {
        for (int x = 10; x < 90; ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    }
    // New text darkens some pixels but fewer than a quarter of the 2400 in the box. The stale
    // appearance darkens all 2400.
    if (regenerated)
        QVERIFY2(dark > 0 && dark < 80 * 30 / 4, qPrintable(QString::number(dark)));
    else
        QCOMPARE(dark, 80 * 30);
}

// The conversion takes pixels in blocks of 16 (23 is a whole block and a tail of seven). So 15
// lies under one block, 16 is one exact block, 17 is one block and one pixel, 37 is two blocks and
// 5, and 45 is two blocks and 13.
void TestFpdfEngine::fillComesBackAroundTheDrawing_data()
{
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("engineFills"); // through FPDFBitmap_FillRect, else by the caller
    // Widths around the blocks the conversion looks at together, and a tail after them.
    QTest::newRow("opaque, one block") << QColor(Qt::white) << 16 << false;
    QTest::newRow("opaque, filled by the engine") << QColor(Qt::white) << 37 << true;
    QTest::newRow("clear, blocks and a tail") << QColor(Qt::transparent) << 37 << false;
    QTest::newRow("clear, filled by the engine") << QColor(Qt::transparent) << 37 << true;
    QTest::newRow("half clear, under a block") << QColor(200, 40, 90, 128) << 15 << false;
    QTest::newRow("half clear, a block and one") << QColor(200, 40, 90, 128) << 17 << false;
    QTest::newRow("half clear, filled by the engine") << QColor(200, 40, 90, 128) << 17 << true;
    QTest::newRow("faint, blocks and a tail") << QColor(10, 250, 130, 3) << 45 << false;
}

// Where nothing is drawn the caller's fill comes back as it went in, whatever its alpha; where
// something is, every pixel of a row is converted alike, and over a clear fill keeps its
// straight colour.
void TestFpdfEngine::fillComesBackAroundTheDrawing()
{
    QFETCH(QColor, fill);
    QFETCH(int, width);
    QFETCH(bool, engineFills);
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(100, 20);
    // The box is 5.5 points high on a 20-point page, so its top edge is 14.5 from the top. Rows
    // 15..19 are covered, row 14 half covered, and rows 0..13 are untouched.
    page.boxes.append({QRectF(0, 0, 100, 5.5), Qt::blue}); // the bottom rows, edge half covered
    const Loaded loaded = load(pdf.toBytes());
    const Page p(FPDF_LoadPage(loaded.document.get(), 0));
    QVERIFY(p);

    // When the engine fills, the image starts black so any pixel the fill missed would show.
    // Otherwise the caller's fill is the starting content.
    QImage image(width, 20, QImage::Format_ARGB32);
    image.fill(engineFills ? QColor(Qt::black) : fill);
    FPDF_BITMAP bitmap =
        FPDFBitmap_CreateEx(width, 20, FPDFBitmap_BGRA, image.bits(), image.bytesPerLine());
    if (engineFills)
        FPDFBitmap_FillRect(bitmap, 0, 0, width, 20, fill.rgba());
    const FS_MATRIX identity = {1, 0, 0, 1, 0, 0};
    const FS_RECTF clip = {0, 0, float(width), 20};
    FPDF_RenderPageBitmapWithMatrix(bitmap, p.get(), &identity, &clip, FPDF_ANNOT, nullptr);
    FPDFBitmap_Destroy(bitmap);

    const QRgb expected = fill.rgba();
    // Only rows 0..13, where nothing is drawn, must return the fill itself.
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb got = image.pixel(x, y);
            // A straight colour through premultiplied and back rounds by the alpha's step.
            const int tolerance = qAlpha(expected) ? 255 / qAlpha(expected) + 1 : 0;
            // Alpha must match exactly; only the colour channels may drift by the tolerance.
            QVERIFY2(qAlpha(got) == qAlpha(expected) &&
                         std::abs(qRed(got) - qRed(expected)) <= tolerance &&
                         std::abs(qGreen(got) - qGreen(expected)) <= tolerance &&
                         std::abs(qBlue(got) - qBlue(expected)) <= tolerance,
                     qPrintable(QStringLiteral("pixel %1,%2 is %3, not %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(got, 8, 16)
                                    .arg(expected, 8, 16)));
        }
    }
    // The box spans every row it covers, so each such row is one colour from end to end:
    // pixels past the last whole block are converted as the others are.
    for (int y = 14; y < 20; ++y) {
        const QRgb first = image.pixel(0, y);
        for (int x = 1; x < width; ++x) {
            const QRgb got = image.pixel(x, y);
            QVERIFY2(std::abs(qAlpha(got) - qAlpha(first)) <= 1 &&
                         std::abs(qRed(got) - qRed(first)) <= 1 &&
                         std::abs(qGreen(got) - qGreen(first)) <= 1 &&
                         std::abs(qBlue(got) - qBlue(first)) <= 1,
                     qPrintable(QStringLiteral("pixel %1,%2 is %3, the row starts with %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(got, 8, 16)
                                    .arg(first, 8, 16)));
        }
    }
    // The half-covered top row of the box over a clear fill: blue, not darkened.
    if (fill.alpha() == 0) {
        // Row 14 is the half-covered edge: partly transparent, but with blue at full strength over
        // the clear fill.
        const QColor edge = image.pixelColor(0, 14);
        QVERIFY(edge.alpha() > 0 && edge.alpha() < 255);
        QCOMPARE(edge.blue(), 255);
    }
}

// Where nothing is drawn, every straight colour, at every alpha, comes back as integer rounding
// to premultiplied and back gives it, whether it sits in a block the conversion takes four pixels
// at a time or in the row's tail.
void TestFpdfEngine::everyColourMakesTheSameRoundTripAnywhereInARow()
{
    // An empty page is drawn with no flags over a bitmap whose every row is a different straight
    // colour. Only the format conversion touches the pixels.
    TestPdf pdf;
    pdf.addPage(100, 20);
    const Loaded loaded = load(pdf.toBytes());
    const Page p(FPDF_LoadPage(loaded.document.get(), 0));
    QVERIFY(p);

    // One row per alpha and value; a whole block and a tail of seven.
    const int width = 23;
    // 256 alphas × 256 values = 65,536 rows.
    const int height = 256 * 256;
    // Row r has alpha r / 256 and value r % 256. Row 33000 gives alpha 128 and value 232, so the
    // colour is (232, 23, 88): 232 × 7 = 1624, and 1624 mod 256 = 88.
    const auto colour = [](int row) {
        const int alpha = row / 256;
        const int value = row % 256;
        return qRgba(value, 255 - value, (value * 7) % 256, alpha);
    };
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)), width, colour(y));
    FPDF_BITMAP bitmap =
        FPDFBitmap_CreateEx(width, height, FPDFBitmap_BGRA, image.bits(), image.bytesPerLine());
    const FS_MATRIX identity = {1, 0, 0, 1, 0, 0};
    FPDF_RenderPageBitmapWithMatrix(bitmap, p.get(), &identity, nullptr, 0, nullptr);
    FPDFBitmap_Destroy(bitmap);

    // Premultiplies with rounding, then divides back with rounding, capped at 255. For c 200 and
    // alpha 3: (600 + 127) / 255 = 2, then (2 × 255 + 1) / 3 = 170, so 200 comes back as 170.
    // Alpha 0 yields 0.
    const auto roundTrip = [](int c, int a) {
        const int premultiplied = (c * a + 127) / 255;
        return a == 0 ? 0 : std::min(255, (premultiplied * 255 + a / 2) / a);
    };
    for (int y = 0; y < height; ++y) {
        const QRgb in = colour(y);
        const int a = qAlpha(in);
        // Opaque pixels, and clear ones that carry no colour, read the same either way.
        const QRgb expected = a == 255 ? in
                                       : qRgba(roundTrip(qRed(in), a), roundTrip(qGreen(in), a),
                                               roundTrip(qBlue(in), a), a);
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            // QFAIL stops at the first mismatch, so one bad block reports a single pixel rather
            // than flooding the log.
            if (row[x] != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, not %4 (from %5)")
                                     .arg(x)
                                     .arg(y)
                                     .arg(row[x], 8, 16)
                                     .arg(expected, 8, 16)
                                     .arg(in, 8, 16)));
        }
    }
}

// A fill is clipped to the bitmap, and one that leaves part of it clear does not let the engine
// skip the conversion of the clear part.
void TestFpdfEngine::partialFillKeepsTheClearPartStraight()
{
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(40, 20);
    page.boxes.append({QRectF(0, 0, 40, 5.5), Qt::blue}); // the bottom rows, edge half covered
    const Loaded loaded = load(pdf.toBytes());
    const Page p(FPDF_LoadPage(loaded.document.get(), 0));
    QVERIFY(p);

    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::black);
    FPDF_BITMAP bitmap =
        FPDFBitmap_CreateEx(40, 20, FPDFBitmap_BGRA, image.bits(), image.bytesPerLine());
    // The rectangle from -10, -10 spanning 1000 × 1000 is clipped to the 40 × 20 bitmap and clears
    // all of it. The next fill then makes columns 0..19 opaque white.
    FPDFBitmap_FillRect(bitmap, -10, -10, 1000, 1000, 0);  // clipped: the whole bitmap, clear
    FPDFBitmap_FillRect(bitmap, 0, 0, 20, 20, 0xFFFFFFFF); // the left half opaque white
    const FS_MATRIX identity = {1, 0, 0, 1, 0, 0};
    const FS_RECTF clip = {0, 0, 40, 20};
    FPDF_RenderPageBitmapWithMatrix(bitmap, p.get(), &identity, &clip, FPDF_ANNOT, nullptr);
    FPDFBitmap_Destroy(bitmap);

    // Rows above the box: white where filled, still transparent on the right.
    QCOMPARE(image.pixelColor(5, 2), QColor(Qt::white));
    QCOMPARE(image.pixelColor(35, 2).alpha(), 0);
    // In the half-covered edge row over white, the blend stays opaque with red between the
    // extremes. Over the clear part the pixel is semi-transparent with blue at full strength.
    const QColor overWhite = image.pixelColor(5, 14);
    QCOMPARE(overWhite.alpha(), 255);
    QVERIFY(overWhite.red() > 0 && overWhite.red() < 255); // blue blended with white
    const QColor overClear = image.pixelColor(35, 14);
    QVERIFY(overClear.alpha() > 0 && overClear.alpha() < 255);
    QCOMPARE(overClear.blue(), 255); // straight alpha: not darkened
}

// A 200 × 100 page turned 90 degrees renders as 100 × 200. The box's x-extent (0..20) runs down
// the bitmap and its y-extent (0..10) across, so (5, 10) falls inside it.
void TestFpdfEngine::renderRotatedPage()
{
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(200, 100);
    page.rotate = 90;
    page.boxes.append({QRectF(0, 0, 20, 10), Qt::blue}); // lower-left corner in user space
    const Loaded loaded = load(pdf.toBytes());
    const Page p(FPDF_LoadPage(loaded.document.get(), 0));
    QImage image(100, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    FPDF_BITMAP bitmap =
        FPDFBitmap_CreateEx(100, 200, FPDFBitmap_BGRA, image.bits(), image.bytesPerLine());
    const FS_MATRIX identity = {1, 0, 0, 1, 0, 0};
    FPDF_RenderPageBitmapWithMatrix(bitmap, p.get(), &identity, nullptr, 0, nullptr);
    FPDFBitmap_Destroy(bitmap);
    // Turned a quarter clockwise, the lower-left corner comes to the top-left.
    QCOMPARE(image.pixelColor(5, 10), QColor(Qt::blue));
    // (95, 10) lies at user y 95 and (5, 190) at user x 190, both outside the box.
    QCOMPARE(image.pixelColor(95, 10), QColor(Qt::white));
    QCOMPARE(image.pixelColor(5, 190), QColor(Qt::white));
}

void TestFpdfEngine::textLayer()
{
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(600, 800);
    page.texts.append({100, 700, "Hello World", kSize});
    page.texts.append({100, 680, "Second line", kSize});
    // Two words set apart without a space character.
    page.texts.append({100, 600, "Apart", kSize});
    page.texts.append({142, 600, "Words", kSize});
    const Loaded loaded = load(pdf.toBytes());
    const Page p(FPDF_LoadPage(loaded.document.get(), 0));
    const TextPage text(FPDFText_LoadPage(p.get(), nullptr));
    QVERIFY(text);

    const QString all = pageText(text.get());
    // Lines are joined by generated \r\n pairs: "Hello World" is indices 0..10, the break 11..12,
    // "Second line" 13..23, the next break 24..25, and "Apart Words" 26..36.
    QCOMPARE(all, QStringLiteral("Hello World\r\nSecond line\r\nApart Words"));
    QCOMPARE(FPDFText_CountChars(text.get()), all.size());

    // Character boxes sit on the baseline at the Courier advance.
    double l, r, b, t;
    // Character 4, the "o" of "Hello", spans 128.8..136.
    QVERIFY(FPDFText_GetCharBox(text.get(), 4, &l, &r, &b, &t));
    QVERIFY(qAbs(l - (100 + 4 * kAdvance)) < 0.5);
    QVERIFY(qAbs(r - (100 + 5 * kAdvance)) < 0.5);
    // The box reaches below the baseline and more than half the font size above it.
    QVERIFY(b < 700 && t > 700 + kSize / 2);
    // Generated line breaks have no box.
    QVERIFY(!FPDFText_GetCharBox(text.get(), 11, &l, &r, &b, &t));
    QVERIFY(!FPDFText_GetCharBox(text.get(), 12, &l, &r, &b, &t));

    ushort one[2] = {0, 0};
    // One character requested yields 2: the character plus its terminator.
    QCOMPARE(FPDFText_GetText(text.get(), 6, 1, one), 2);
    QCOMPARE(QChar(one[0]), QLatin1Char('W'));
    // A start index at the end of the text yields nothing.
    QCOMPARE(FPDFText_GetText(text.get(), all.size(), 1, one), 0);
}

void TestFpdfEngine::textIsInUnrotatedUserSpace()
{
    // The same two lines on an upright page and a page turned 90 degrees.
    const Loaded upright = load(twoLineDocument(0));
    const Loaded turned = load(twoLineDocument(90));
    const Page p0(FPDF_LoadPage(upright.document.get(), 0));
    const Page p90(FPDF_LoadPage(turned.document.get(), 0));
    const TextPage t0(FPDFText_LoadPage(p0.get(), nullptr));
    const TextPage t90(FPDFText_LoadPage(p90.get(), nullptr));
    // Rotation must change neither the text nor its character boxes, which stay in unrotated user
    // space.
    QCOMPARE(pageText(t90.get()), pageText(t0.get()));
    double a[4], c[4];
    QVERIFY(FPDFText_GetCharBox(t0.get(), 3, &a[0], &a[1], &a[2], &a[3]));
    QVERIFY(FPDFText_GetCharBox(t90.get(), 3, &c[0], &c[1], &c[2], &c[3]));
    for (int i = 0; i < 4; ++i)
        QVERIFY2(qAbs(a[i] - c[i]) < 0.01, qPrintable(QString::number(i)));
    // Hit-testing takes unrotated coordinates too: 100 + 3.5 × 7.2 = 125.2 at y 703 is the middle
    // of character 3.
    QCOMPARE(FPDFText_GetCharIndexAtPos(t90.get(), 100 + 3.5 * kAdvance, 703, 3, 3), 3);
}

void TestFpdfEngine::hitTestTolerance()
{
    const Loaded loaded = load(twoLineDocument());
    const Page p(FPDF_LoadPage(loaded.document.get(), 0));
    const TextPage text(FPDFText_LoadPage(p.get(), nullptr));
    const double y = 703;
    // 100 + 1.5 × 7.2 = 110.8 at y 703 lies in character 1, the "e" of "Hello".
    QCOMPARE(FPDFText_GetCharIndexAtPos(text.get(), 100 + 1.5 * kAdvance, y, 3, 3), 1);
    // Right of the last character of the first line, within and beyond the tolerance.
    const double end = 100 + 11 * kAdvance;
    // The line ends at 100 + 11 × 7.2 = 179.2. Two points beyond is within the 3-point tolerance
    // and hits the final "d" at index 10; five points beyond is outside and finds nothing.
    QCOMPARE(FPDFText_GetCharIndexAtPos(text.get(), end + 2, y, 3, 3), 10);
    QCOMPARE(FPDFText_GetCharIndexAtPos(text.get(), end + 5, y, 3, 3), -1);
    QCOMPARE(FPDFText_GetCharIndexAtPos(text.get(), 300, 300, 3, 3), -1);
}

void TestFpdfEngine::rectsAndBoundedText()
{
    const Loaded loaded = load(twoLineDocument());
    const Page p(FPDF_LoadPage(loaded.document.get(), 0));
    const TextPage text(FPDFText_LoadPage(p.get(), nullptr));
    // From "World" on the first line to "Second" on the next: one run per line.
    QCOMPARE(FPDFText_CountRects(text.get(), 6, 13), 2);
    double l, t, r, b;
    QVERIFY(FPDFText_GetRect(text.get(), 0, &l, &t, &r, &b));
    // The first run spans 143.2..179.2 across the first baseline.
    QVERIFY(qAbs(l - (100 + 6 * kAdvance)) < 0.5 && qAbs(r - (100 + 11 * kAdvance)) < 0.5);
    QVERIFY(t > b && b < 700 && t > 700);
    ushort buffer[64] = {};
    // The bounded-text count excludes the terminator (5 for "World"), unlike FPDFText_GetText's
    // count, which includes it.
    QCOMPARE(FPDFText_GetBoundedText(text.get(), l, t, r, b, buffer, 64), 5);
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer)),
             QStringLiteral("World"));
    QVERIFY(FPDFText_GetRect(text.get(), 1, &l, &t, &r, &b));
    // The second run ends at 100 + 6 × 7.2 = 143.2, where "Second" ends, and lies below the first
    // line.
    QVERIFY(qAbs(r - (100 + 6 * kAdvance)) < 0.5 && t < 695 && b < 680);
    // Only two runs exist, so index 2 fails.
    QVERIFY(!FPDFText_GetRect(text.get(), 2, &l, &t, &r, &b));
    // A small buffer is cut and still terminated.
    QCOMPARE(FPDFText_GetBoundedText(text.get(), 0, 800, 600, 0, buffer, 4), 3);
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer)), QStringLiteral("Hel"));
}

// Rows give two lines of Helvetica text, a query, flags and the expected (start, count) hits.
void TestFpdfEngine::search_data()
{
    QTest::addColumn<QByteArray>("line1");
    QTest::addColumn<QByteArray>("line2");
    QTest::addColumn<QString>("query");
    QTest::addColumn<unsigned long>("flags");
    QTest::addColumn<Hits>("hits");

    QTest::newRow("ignores case") << QByteArray("Hello hello") << QByteArray("x")
                                  << QStringLiteral("HELLO") << 0ul << Hits{{0, 5}, {6, 5}};
    QTest::newRow("match case") << QByteArray("Hello hello") << QByteArray("x")
                                << QStringLiteral("hello") << 0x1ul << Hits{{6, 5}};
    QTest::newRow("inside words") << QByteArray("unhelpful help") << QByteArray("x")
                                  << QStringLiteral("help") << 0ul << Hits{{2, 4}, {10, 4}};
    QTest::newRow("whole word") << QByteArray("unhelpful help") << QByteArray("x")
                                << QStringLiteral("help") << 0x2ul << Hits{{10, 4}};
    // "quick" starts at index 4. It spans 5 characters, the generated \r\n adds 2 and "brown" 5,
    // for a count of 12.
    QTest::newRow("phrase wraps onto the next line")
        << QByteArray("the quick") << QByteArray("brown fox") << QStringLiteral("quick brown")
        << 0ul << Hits{{4, 12}};
    // The query's single space matches the run of three, so one hit covers all five characters.
    QTest::newRow("space run matches any run")
        << QByteArray("a   b") << QByteArray("x") << QStringLiteral("a b") << 0ul << Hits{{0, 5}};
    // Each of the two words matches, regardless of case: four characters from 0 and four from 5.
    QTest::newRow("accented letters fold")
        << QByteArray("Caf\xc9 CAF\xc9") << QByteArray("x") << QString::fromUtf8("caf\xc3\xa9")
        << 0ul << Hits{{0, 4}, {5, 4}};
    QTest::newRow("no match") << QByteArray("abc") << QByteArray("x") << QStringLiteral("abd")
                              << 0ul << Hits{};
}

void TestFpdfEngine::search()
{
    QFETCH(QByteArray, line1);
    QFETCH(QByteArray, line2);
    QFETCH(QString, query);
    QFETCH(unsigned long, flags);
    QFETCH(Hits, hits);

    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage();
    page.texts.append({72, 700, line1, kSize, "Helvetica"});
    page.texts.append({72, 680, line2, kSize, "Helvetica"});
    const Loaded loaded = load(pdf.toBytes());
    const Page p(FPDF_LoadPage(loaded.document.get(), 0));
    const TextPage text(FPDFText_LoadPage(p.get(), nullptr));
    QCOMPARE(findAll(text.get(), query, flags), hits);
    // An empty query gives no search handle at all.
    QVERIFY(!FPDFText_FindStart(text.get(), reinterpret_cast<FPDF_WIDESTRING>(u""), 0, 0));
}

void TestFpdfEngine::links()
{
    TestPdf pdf;
    // A link whose fourth field is set, which the last checks read as a plain destination with no
    // action. The second page gives it a page to lead to.
    pdf.addPage().links.append({QRectF(10, 10, 50, 20), QByteArray(), 0, true});
    pdf.addPage();
    const QByteArray withDest = pdf.toBytes();
    const Loaded loaded = load(twoLineDocument());
    const Page p(FPDF_LoadPage(loaded.document.get(), 0));

    FPDF_LINK uri = FPDFLink_GetLinkAtPoint(p.get(), 105, 700);
    QVERIFY(uri);
    FPDF_ACTION action = FPDFLink_GetAction(uri);
    QCOMPARE(FPDFAction_GetType(action), PDFACTION_URI);
    const QByteArray target("https://example.org/a?b=1");
    char buffer[64];
    // Filling with 'z' makes any write into the buffer visible.
    memset(buffer, 'z', sizeof buffer);
    // Too small: nothing written, the needed length (with the terminator) returned.
    QCOMPARE(FPDFAction_GetURIPath(loaded.document.get(), action, buffer, 5),
             ulong(target.size() + 1));
    QCOMPARE(buffer[0], 'z');
    // The URI is 25 bytes, so 26 is returned both when the buffer is too small and when it fits.
    QCOMPARE(FPDFAction_GetURIPath(loaded.document.get(), action, buffer, sizeof buffer),
             ulong(target.size() + 1));
    QCOMPARE(QByteArray(buffer), target);

    // (105, 682) lies in the second link, 677..689 high over "Second".
    FPDF_LINK goTo = FPDFLink_GetLinkAtPoint(p.get(), 105, 682);
    QVERIFY(goTo);
    QCOMPARE(FPDFAction_GetType(FPDFLink_GetAction(goTo)), PDFACTION_GOTO);
    // A go-to action has no URI, so nothing is reported.
    QCOMPARE(FPDFAction_GetURIPath(loaded.document.get(), FPDFLink_GetAction(goTo), buffer,
                                   sizeof buffer),
             0ul);
    // No link covers (300, 300).
    QVERIFY(!FPDFLink_GetLinkAtPoint(p.get(), 300, 300));

    const Loaded dest = load(withDest);
    const Page d(FPDF_LoadPage(dest.document.get(), 0));
    FPDF_LINK destLink = FPDFLink_GetLinkAtPoint(d.get(), 20, 20);
    QVERIFY(destLink);
    QVERIFY(!FPDFLink_GetAction(destLink)); // a plain destination has no action
}

void TestFpdfEngine::pageLabelIsCopiedOnlyWhenItFits()
{
    TestPdf pdf;
    pdf.addPage();
    pdf.addPage();
    // One range starts at page index 1 with uppercase Roman numerals from 4 and a prefix, so page
    // 1 is labelled with the prefix and "IV".
    pdf.pageLabels = "<< /Nums [1 << /S /R /St 4 /P <FEFF03A9> >>] >>";
    const Loaded loaded = load(pdf.toBytes());
    FPDF_DOCUMENT document = loaded.document.get();
    QVERIFY(document);

    // "\u03a9IV" as UTF-16LE and its terminator.
    const QByteArray label("\xa9\x03I\0V\0\0\0", 8);
    // A null buffer asks only for the size: 8 bytes, terminator included.
    QCOMPARE(FPDF_GetPageLabel(document, 1, nullptr, 0), ulong(label.size()));
    // One byte short: the full size is still reported and nothing is written.
    QByteArray small(label.size() - 1, '#');
    QCOMPARE(FPDF_GetPageLabel(document, 1, small.data(), ulong(small.size())),
             ulong(label.size()));
    QCOMPARE(small, QByteArray(label.size() - 1, '#'));
    QByteArray exact(label.size(), '#');
    QCOMPARE(FPDF_GetPageLabel(document, 1, exact.data(), ulong(exact.size())),
             ulong(label.size()));
    QCOMPARE(exact, label);

    // No range holds the first page; none are outside the document.
    QCOMPARE(FPDF_GetPageLabel(document, 0, exact.data(), ulong(exact.size())), 0ul);
    QCOMPARE(FPDF_GetPageLabel(document, 2, exact.data(), ulong(exact.size())), 0ul);
    QCOMPARE(FPDF_GetPageLabel(document, -1, exact.data(), ulong(exact.size())), 0ul);
    // The buffer still holds the earlier label, so calls that return 0 wrote nothing.
    QCOMPARE(exact, label);
}

// Null handles and impossible sizes return a failure value instead of crashing. A damaged fixture
// either loads or fails with a format error.
void TestFpdfEngine::badHandlesAreNeutral()
{
    QCOMPARE(FPDF_GetPageLabel(nullptr, 0, nullptr, 0), 0ul);
    QCOMPARE(FPDF_GetPageCount(nullptr), 0);
    QVERIFY(!FPDF_LoadPage(nullptr, 0));
    QCOMPARE(FPDFPage_GetRotation(nullptr), -1);
    QVERIFY(!FPDFText_LoadPage(nullptr, nullptr));
    QCOMPARE(FPDFText_CountChars(nullptr), -1);
    QCOMPARE(FPDFText_GetCharIndexAtPos(nullptr, 0, 0, 3, 3), -1);
    QVERIFY(!FPDFText_FindNext(nullptr));
    QVERIFY(!FPDFLink_GetLinkAtPoint(nullptr, 0, 0));
    QCOMPARE(FPDFAction_GetType(nullptr), ulong(PDFACTION_UNSUPPORTED));
    // A zero-width bitmap is refused.
    QVERIFY(!FPDFBitmap_CreateEx(0, 10, FPDFBitmap_BGRA, nullptr, 0));
    FPDF_CloseDocument(nullptr);

    // The damaged fixture either fails cleanly or opens with what can be read.
    const Loaded damaged = load(testDataBytes(QStringLiteral("damaged.pdf")));
    if (damaged.document) {
        for (int i = 0; i < FPDF_GetPageCount(damaged.document.get()); ++i) {
            // A page may fail to load here. A null page gives a null text page, and pageText then
            // reads nothing, so the loop only checks that extraction does not crash.
            const Page p(FPDF_LoadPage(damaged.document.get(), i));
            const TextPage t(FPDFText_LoadPage(p.get(), nullptr));
            pageText(t.get());
        }
    } else {
        QCOMPARE(int(FPDF_GetLastError()), FPDF_ERR_FORMAT);
    }
}

// Provides main with a non-GUI application object, enough for the engine and QImage pixel work.
QTEST_GUILESS_MAIN(TestFpdfEngine)
#include "tst_fpdfengine.moc"
