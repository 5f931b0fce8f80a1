// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageoperations.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "pdfview.h"
#include "testpdf.h"

#include <QAction>
#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
constexpr double kPageWidth = 600;
constexpr double kPageHeight = 800;
// A box in the top-left quarter of every page, in user space (y up), and its centre in
// displayed page coordinates (y down).
const QRectF kBox(100, 500, 200, 200);
const QPointF kBoxCentre(200, 200);
const QColor kPageColours[] = {QColor(0, 0, 255), QColor(0, 160, 0), QColor(0, 160, 160)};
constexpr int kPageCount = 3;
// The printer's resolution in the tests: low, so that a print takes little time.
constexpr int kTestDpi = 100;
// Colour channels may drift this far through the PDF's image compression.
constexpr int kColourTolerance = 48;
// A channel this much above the others makes a pixel reddish.
constexpr int kReddishMargin = 8;
// Sheets a cancelled print has time to start after the cancel: the one being painted.
constexpr int kSheetsAfterCancel = 1;

QByteArray colouredPages(int count)
{
    TestPdf pdf;
    for (int i = 0; i < count; ++i) {
        TestPdf::Page &page = pdf.addPage(kPageWidth, kPageHeight);
        page.boxes.append({kBox, kPageColours[i % kPageCount]});
        page.texts.append({72, 72, "Page " + QByteArray::number(i + 1)});
    }
    return pdf.toBytes();
}

// Where a point of the page as shown lands on a sheet the page fills as far as its aspect
// ratio allows, centred.
QPointF onSheet(const QPointF &point, const QSizeF &shown, const QSizeF &sheet)
{
    const double scale = std::min(sheet.width() / shown.width(), sheet.height() / shown.height());
    const QPointF offset((sheet.width() - shown.width() * scale) / 2,
                         (sheet.height() - shown.height() * scale) / 2);
    return offset + point * scale;
}

bool sameColour(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= kColourTolerance &&
           std::abs(a.green() - b.green()) <= kColourTolerance &&
           std::abs(a.blue() - b.blue()) <= kColourTolerance;
}

template <typename Test> int countPixels(const QImage &image, Test test)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (test(image.pixelColor(x, y)))
                ++count;
        }
    }
    return count;
}

// What the watermark's red text at low opacity leaves on white, and the search bubble too.
int reddishPixels(const QImage &image)
{
    return countPixels(image, [](const QColor &c) {
        return c.red() > c.green() + kReddishMargin && c.red() > c.blue() + kReddishMargin;
    });
}

// What a search mark's yellow leaves.
int yellowishPixels(const QImage &image)
{
    return countPixels(image, [](const QColor &c) {
        return c.red() > c.blue() + kColourTolerance && c.green() > c.blue() + kColourTolerance;
    });
}

// A printer writing an A4 PDF file without margins at the tests' resolution.
void setUpPrinter(QPrinter *printer, const QString &fileName)
{
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(fileName);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    printer->setResolution(kTestDpi);
}

} // namespace

class tst_PrintController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void printsAsShown_data();
    void printsAsShown();
    void cancelStopsThePrint();
    void nothingToPrintFails();
    void printActionOpensTheDialog();

private:
    // Shows the view and opens bytes in it, scrolled to the top.
    void open(PdfView &view, const QByteArray &bytes);

    QTemporaryDir m_dir;
};

void tst_PrintController::open(PdfView &view, const QByteArray &bytes)
{
    view.resize(kViewWidth, kViewHeight);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setPdfFile(bytes, QByteArray());
    QScrollBar *bar = view.graphicsView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTRY_COMPARE(bar->value(), bar->minimum());
}

void tst_PrintController::printsAsShown_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("collate");
    QTest::addColumn<bool>("lastFirst");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QString>("waterText");
    QTest::addColumn<QVector<int>>("sheets"); // the page printed on each sheet

    const int all = QPrinter::AllPages;
    const int range = QPrinter::PageRange;
    const int current = QPrinter::CurrentPage;
    QTest::newRow("all pages") << all << 0 << 0 << 1 << false << false << 0 << QString()
                               << QVector<int>{0, 1, 2};
    QTest::newRow("a range") << range << 2 << 3 << 1 << false << false << 0 << QString()
                             << QVector<int>{1, 2};
    QTest::newRow("current page") << current << 0 << 0 << 1 << false << false << 0 << QString()
                                  << QVector<int>{0};
    QTest::newRow("last page first")
        << all << 0 << 0 << 1 << false << true << 0 << QString() << QVector<int>{2, 1, 0};
    QTest::newRow("copies collated")
        << range << 1 << 2 << 2 << true << false << 0 << QString() << QVector<int>{0, 1, 0, 1};
    QTest::newRow("copies uncollated")
        << range << 1 << 2 << 2 << false << false << 0 << QString() << QVector<int>{0, 0, 1, 1};
    QTest::newRow("rotated right")
        << range << 1 << 1 << 1 << false << false << 90 << QString() << QVector<int>{0};
    QTest::newRow("rotated half a turn")
        << range << 2 << 2 << 1 << false << false << 180 << QString() << QVector<int>{1};
    QTest::newRow("watermark") << range << 1 << 1 << 1 << false << false << 0
                               << QStringLiteral("CONFIDENTIAL") << QVector<int>{0};
}

void tst_PrintController::printsAsShown()
{
    QFETCH(int, range);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, copies);
    QFETCH(bool, collate);
    QFETCH(bool, lastFirst);
    QFETCH(int, rotation);
    QFETCH(QString, waterText);
    QFETCH(QVector<int>, sheets);

    PdfView view;
    view.addWaterText(waterText);
    open(view, colouredPages(kPageCount));
    for (int turned = 0; turned < rotation; turned += 90)
        view.rotateRight();
    // A search mark on the page is the view's, not the document's: it is not printed.
    view.graphicsView()->markHit(0, QRectF(300, 400, 200, 200), false);

    const QString fileName = m_dir.filePath(QStringLiteral("printed.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(&printer, fileName);
    printer.setPrintRange(QPrinter::PrintRange(range));
    printer.setFromTo(from, to);
    printer.setCopyCount(copies);
    printer.setCollateCopies(collate);
    printer.setPageOrder(lastFirst ? QPrinter::LastPageFirst : QPrinter::FirstPageFirst);
    QVERIFY(view.printTo(&printer));

    PdfDocument printed(fileName, QByteArray());
    QVERIFY(!printed.isNull());
    QCOMPARE(printed.pageCount(), sheets.size());
    const bool turned = rotation == 90 || rotation == 270;
    const QSizeF shown = turned ? QSizeF(kPageHeight, kPageWidth) : QSizeF(kPageWidth, kPageHeight);
    QPointF boxCentre = kBoxCentre;
    if (rotation == 90)
        boxCentre = QPointF(kPageHeight - kBoxCentre.y(), kBoxCentre.x());
    else if (rotation == 180)
        boxCentre = QPointF(kPageWidth - kBoxCentre.x(), kPageHeight - kBoxCentre.y());
    // Each sheet is turned the way its page is shown.
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
    const QSizeF sheetSize = turned ? a4.transposed() : a4;
    for (int i = 0; i < sheets.size(); ++i) {
        const QSizeF size = printed.pageSize(i);
        QCOMPARE(qRound(size.width()), qRound(sheetSize.width()));
        QCOMPARE(qRound(size.height()), qRound(sheetSize.height()));
        const QImage image = printed.pageOperations()->renderPageImage(
            i, QRectF(0, 0, qRound(size.width()), qRound(size.height())), 1.0, Qt::white);
        QVERIFY(!image.isNull());
        const QPoint at = onSheet(boxCentre, shown, size).toPoint();
        const QColor colour = image.pixelColor(at);
        QVERIFY2(
            sameColour(colour, kPageColours[sheets.at(i)]),
            qPrintable(QStringLiteral("sheet %1 shows %2 at the box").arg(i).arg(colour.name())));
        // No search mark or bubble; the watermark exactly where one is shown.
        QCOMPARE(yellowishPixels(image), 0);
        QCOMPARE(reddishPixels(image) > 0, !waterText.isEmpty());
    }
}

void tst_PrintController::cancelStopsThePrint()
{
    constexpr int kLongDocument = 40;
    constexpr int kHighDpi = 600;
    PdfView view;
    open(view, colouredPages(kLongDocument));
    const QString fileName = m_dir.filePath(QStringLiteral("cancelled.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(&printer, fileName);
    printer.setResolution(kHighDpi);

    // The person at the progress dialog presses Cancel once the first sheet is done, and the
    // sheets reported afterwards are counted.
    int cancelledAt = -1;
    int lastReported = 0;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        auto *progress = view.findChild<QProgressDialog *>(QStringLiteral("printProgress"));
        if (!progress)
            return;
        lastReported = std::max(lastReported, progress->value());
        if (cancelledAt < 0 && progress->value() >= 1) {
            cancelledAt = progress->value();
            progress->findChild<QPushButton *>()->click();
        }
    });
    watcher.start(1);
    QVERIFY(!view.printTo(&printer));
    watcher.stop();

    QVERIFY(cancelledAt >= 1);
    QVERIFY(lastReported <= cancelledAt + kSheetsAfterCancel);
    QVERIFY(lastReported < kLongDocument);
    // A cancelled print to a file leaves no half document behind.
    QVERIFY(!QFile::exists(fileName));
    // And the next print is free to start.
    QVERIFY(view.findChild<QAction *>(QStringLiteral("actPrint"))->isEnabled());
}

void tst_PrintController::nothingToPrintFails()
{
    PdfView view;
    const QString fileName = m_dir.filePath(QStringLiteral("nothing.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(&printer, fileName);
    QVERIFY(!view.findChild<QAction *>(QStringLiteral("actPrint"))->isEnabled());
    QVERIFY(!view.printTo(&printer));
    QVERIFY(!view.printTo(nullptr));
    QVERIFY(!QFile::exists(fileName));

    // A range wholly outside the document prints nothing either.
    open(view, colouredPages(kPageCount));
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(kPageCount + 1, kPageCount + 2);
    QVERIFY(!view.printTo(&printer));
    QVERIFY(!QFile::exists(fileName));
}

void tst_PrintController::printActionOpensTheDialog()
{
    PdfView view;
    open(view, colouredPages(kPageCount));
    QAction *print = view.findChild<QAction *>(QStringLiteral("actPrint"));
    QVERIFY(print->isEnabled());
    QCOMPARE(print->shortcut(), QKeySequence(QKeySequence::Print));

    // The dialog offers the document's pages; closing it prints nothing.
    int minPage = 0;
    int maxPage = 0;
    bool currentPageOffered = false;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        minPage = dialog->minPage();
        maxPage = dialog->maxPage();
        currentPageOffered = dialog->testOption(QAbstractPrintDialog::PrintCurrentPage);
        dialog->reject();
    });
    QVERIFY(!view.print());
    QCOMPARE(minPage, 1);
    QCOMPARE(maxPage, kPageCount);
    QVERIFY(currentPageOffered);
}

QTEST_MAIN(tst_PrintController)
#include "tst_printcontroller.moc"
