// SPDX-License-Identifier: AGPL-3.0-or-later
#include "bandedrenderer.h"
#include "fpdfengine.h"
#include "testpdf.h"

#include <QImage>
#include <QtTest>

namespace {

// Ink across the whole page, edges anti-aliased at every band border: text, and boxes whose
// edges fall between pixels.
QByteArray inkedPage(int rotate)
{
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(611, 793);
    page.rotate = rotate;
    for (int i = 0; i < 40; ++i) {
        page.texts.append(
            {30.0 + i % 7, 770.0 - i * 19.3, "Banded rendering of line " + QByteArray::number(i)});
        // Hues step 9 degrees, i * 9 % 360 giving 0 to 351, so neighbouring boxes differ in colour
        // and band seams inside them would show.
        page.boxes.append({QRectF(300 + i * 0.37, 20 + i * 19.1, 250.3, 9.7),
                           QColor::fromHsv(i * 9 % 360, 200, 220)});
    }
    return pdf.toBytes();
}

// The page drawn at scale into a white image of size, its top-left corner at origin (pixels of
// the scaled page), in bands.
QImage render(FPDF_RECORDING recording, double scale, const QPointF &origin, const QSize &size,
              int bands)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // The bitmap wraps the image's own pixels, with the image's line stride, so whatever drawBands
    // paints lands straight in the returned image over its white fill.
    FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(size.width(), size.height(), FPDFBitmap_BGRA,
                                             image.bits(), image.bytesPerLine());
    // The matrix scales first, then shifts by -origin, so pixel (0, 0) shows the scaled page point
    // origin. With scale 3.3 and origin (101.5, 333.25), a page point (40, 200) lands at pixel
    // (30.5, 326.75).
    const FS_MATRIX matrix = {float(scale),      0, 0, float(scale), float(-origin.x()),
                              float(-origin.y())};
    BandedRenderer::drawBands(bitmap, recording, matrix, size.width(), size.height(), bands,
                              FPDF_THIN_LINES);
    FPDFBitmap_Destroy(bitmap);
    return image;
}

} // namespace

class TestBandedRenderer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void bandsMatchOneDrawing_data();
    void bandsMatchOneDrawing();
    void threadCountStaysWithinTheCores();
};

void TestBandedRenderer::initTestCase()
{
    // The library is started once for the whole test case; every document, page and recording
    // below is made between this call and FPDF_DestroyLibrary.
    FPDF_InitLibrary();
}

void TestBandedRenderer::cleanupTestCase()
{
    FPDF_DestroyLibrary();
}

void TestBandedRenderer::bandsMatchOneDrawing_data()
{
    QTest::addColumn<int>("rotate");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("origin");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bands");

    // The rows vary the band count against the image height: one band per row in the 37-row case,
    // and more bands than rows when 10 bands share 3 rows, so drawBands must cope with bands that
    // get no rows.
    QTest::newRow("two bands, whole page") << 0 << 1.0 << QPointF(0, 0) << QSize(611, 793) << 2;
    QTest::newRow("three bands, odd region")
        << 0 << 3.3 << QPointF(101.5, 333.25) << QSize(1277, 1031) << 3;
    QTest::newRow("seven bands, rotated a quarter")
        << 90 << 2.1 << QPointF(17, 5) << QSize(999, 777) << 7;
    QTest::newRow("five bands, upside down")
        << 180 << 1.7 << QPointF(0.5, 0.5) << QSize(1001, 1203) << 5;
    QTest::newRow("a band per row, rotated three quarters")
        << 270 << 0.9 << QPointF(3, 9) << QSize(301, 37) << 37;
    QTest::newRow("more bands than rows") << 0 << 1.0 << QPointF(30, 18) << QSize(50, 3) << 10;
}

void TestBandedRenderer::bandsMatchOneDrawing()
{
    QFETCH(int, rotate);
    QFETCH(double, scale);
    QFETCH(QPointF, origin);
    QFETCH(QSize, size);
    QFETCH(int, bands);

    const QByteArray bytes = inkedPage(rotate);
    FPDF_DOCUMENT document = FPDF_LoadMemDocument(bytes.constData(), bytes.size(), "");
    QVERIFY(document);
    FPDF_PAGE page = FPDF_LoadPage(document, 0);
    QVERIFY(page);
    // The page is closed right after recording and both renders draw only from the recording, so
    // the recording must hold everything drawing needs.
    FPDF_RECORDING recording = FPDF_RecordPage(page, FPDF_ANNOT, nullptr);
    FPDF_ClosePage(page);
    QVERIFY(recording);

    // A single band is the reference; banded output must equal it pixel for pixel, anti-aliased
    // edges at band borders included.
    const QImage whole = render(recording, scale, origin, size, 1);
    const QImage banded = render(recording, scale, origin, size, bands);
    FPDF_CloseRecording(recording);
    FPDF_CloseDocument(document);
    QImage blank(size, QImage::Format_ARGB32);
    blank.fill(Qt::white);
    // Without ink both images would be plain white and match trivially, so a blank reference fails
    // the test.
    QVERIFY(whole != blank); // ink was drawn
    QCOMPARE(banded, whole);
}

void TestBandedRenderer::threadCountStaysWithinTheCores()
{
    // idealThreadCount is floored at 1. The default equals the core count, 1 is kept as is, counts
    // above the cores are clamped to them, and 0 gives the core count again, which also leaves the
    // setting at its default when the test ends.
    const int cores = std::max(1, QThread::idealThreadCount());
    QCOMPARE(BandedRenderer::threadCount(), cores);
    BandedRenderer::setThreadCount(1);
    QCOMPARE(BandedRenderer::threadCount(), 1);
    BandedRenderer::setThreadCount(cores + 5);
    QCOMPARE(BandedRenderer::threadCount(), cores);
    BandedRenderer::setThreadCount(0);
    QCOMPARE(BandedRenderer::threadCount(), cores);
}

QTEST_GUILESS_MAIN(TestBandedRenderer)
#include "tst_bandedrenderer.moc"
