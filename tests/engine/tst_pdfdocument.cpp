// SPDX-License-Identifier: AGPL-3.0-or-later
#include "component.h"
#include "enginelock.h"
#include "pdfdocument.h"
#include "pdfdocument_p.h"
#include "testdata.h"
#include "testpdf.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray threePages()
{
    TestPdf pdf;
    pdf.addPage(612, 792);
    pdf.addPage(300, 400).rotate = 90;
    pdf.addPage(500, 500);
    return pdf.toBytes();
}

QList<Component> sampleComponents()
{
    Component u1;
    u1.page = 1;
    u1.name = "U1";
    u1.rect = QRectF(10, 20, 30, 40);
    u1.pads = {Pad{"1", QRectF(11, 21, 2, 2)}, Pad{"2", QRectF(15, 21, 2, 2)}};
    Component r1;
    r1.page = 0;
    r1.name = "R1";
    r1.rect = QRectF(100, 100, 10, 5);
    return {u1, r1};
}

// The PDF bytes up to and including the last "%%EOF".
QByteArray withoutLineEnd(const QByteArray &pdf)
{
    return TestPdf::withTrailer(pdf, QByteArray());
}

} // namespace

class TestPdfDocument : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The debug lines checked below are off unless asked for.
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("pdfview.*.debug=true"));
    }
    void open_data();
    void open();
    void pageSizes();
    void componentIndex();
    void bytesAfterTheComponentBlockAreNotKept_data();
    void bytesAfterTheComponentBlockAreNotKept();
    void openFromFile_data();
    void openFromFile();
    void fileChangedOnDiskAfterOpening_data();
    void fileChangedOnDiskAfterOpening();
    void libraryUsersAcrossDocuments();
};

void TestPdfDocument::open_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("pages");

    TestPdf incremental;
    incremental.addPage();
    incremental.addPage();
    const QByteArray pdf = threePages();
    const QByteArray encrypted = testDataBytes(QStringLiteral("encrypted.pdf"));

    QTest::newRow("line feed after marker") << pdf << QByteArray() << 3;
    QTest::newRow("CR LF after marker") << withoutLineEnd(pdf) + "\r\n" << QByteArray() << 3;
    QTest::newRow("nothing after marker") << withoutLineEnd(pdf) << QByteArray() << 3;
    QTest::newRow("incremental update: every revision reaches the engine")
        << incremental.toIncrementalBytes() << QByteArray() << 2;
    QTest::newRow("component block after marker")
        << withoutLineEnd(pdf) + writeComponentIndex(sampleComponents()) << QByteArray() << 3;
    QTest::newRow("no marker at all") << pdf.left(pdf.lastIndexOf("%%EOF")) << QByteArray() << 0;
    QTest::newRow("empty") << QByteArray() << QByteArray() << 0;
    QTest::newRow("damaged") << testDataBytes(QStringLiteral("damaged.pdf")) << QByteArray() << 0;
    QTest::newRow("garbage with a marker") << QByteArray(5000, '#') + "%%EOF" << QByteArray() << 0;
    QTest::newRow("user password") << encrypted << QByteArray("secret") << 2;
    QTest::newRow("owner password") << encrypted << QByteArray("owner") << 2;
    QTest::newRow("wrong password") << encrypted << QByteArray("wrong") << 0;
    QTest::newRow("no password for an encrypted file") << encrypted << QByteArray() << 0;
    QTest::newRow("a password for a plain file is retried empty") << pdf << QByteArray("x") << 3;
}

void TestPdfDocument::open()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, password);
    QFETCH(int, pages);

    if (pages == 0)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^FPDF_LoadMemDocument Error \\d+$"));
    const PdfDocument document(bytes, password);
    QCOMPARE(document.isNull(), pages == 0);
    QCOMPARE(document.pageCount(), pages);
}

void TestPdfDocument::pageSizes()
{
    const PdfDocument document(threePages(), QByteArray());
    QCOMPARE(document.pageSize(0), QSizeF(612, 792));
    QCOMPARE(document.pageSize(1), QSizeF(400, 300)); // /Rotate 90 reports the displayed size
    QCOMPARE(document.pageSize(2), QSizeF(500, 500));
    QCOMPARE(document.pageSize(-1), QSizeF(0, 0));
    QCOMPARE(document.pageSize(3), QSizeF(0, 0));

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^FPDF_LoadMemDocument Error"));
    const PdfDocument failed(QByteArray("nothing"), QByteArray());
    QCOMPARE(failed.pageSize(0), QSizeF(0, 0));
}

void TestPdfDocument::componentIndex()
{
    const QByteArray pdf = withoutLineEnd(threePages());
    const QList<Component> components = sampleComponents();

    const PdfDocument document(pdf + writeComponentIndex(components), QByteArray());
    QVERIFY(!document.isNull());
    QCOMPARE(document.components(), components);
    QCOMPARE(document.pageComponents(1), QList<Component>{components.at(0)});
    QCOMPARE(document.pageComponents(0), QList<Component>{components.at(1)});
    QVERIFY(document.pageComponents(2).isEmpty());

    // A block that itself holds "%%EOF" is split at that later marker: what follows it is no
    // index, and the PDF still opens.
    Component marked = components.at(0);
    marked.name = "X%%EOFY-and-some-padding";
    const PdfDocument split(pdf + writeComponentIndex({marked}), QByteArray());
    QVERIFY(split.components().isEmpty());

    // A hostile block never stops the PDF from opening.
    QByteArray hostile = writeComponentIndex(components);
    hostile[3] = char(0xFF); // count 255: cut short
    const PdfDocument damaged(pdf + hostile, QByteArray());
    QVERIFY(!damaged.isNull());
    QVERIFY(damaged.components().isEmpty());
}

void TestPdfDocument::bytesAfterTheComponentBlockAreNotKept_data()
{
    QTest::addColumn<int>("tailBytes");
    QTest::addColumn<bool>("inputKept");

    // A small tail costs little: the input is shared rather than its PDF part copied.
    QTest::newRow("a few bytes") << 16 << true;
    QTest::newRow("many megabytes") << (8 << 20) << false;
}

void TestPdfDocument::bytesAfterTheComponentBlockAreNotKept()
{
    QFETCH(int, tailBytes);
    QFETCH(bool, inputKept);

    const QByteArray pdf = withoutLineEnd(threePages());
    const QList<Component> components = sampleComponents();
    QByteArray input = pdf + writeComponentIndex(components) + QByteArray(tailBytes, 'x');
    PdfDocument document(input, QByteArray());
    QCOMPARE(document.pageCount(), 3);
    QCOMPARE(document.components(), components);
    const QByteArray &kept = PdfDocumentPrivate::get(&document)->pdfData;
    QCOMPARE(kept.size(), inputKept ? input.size() : pdf.size());
    input.clear();
    QCOMPARE(document.pageSize(1), QSizeF(400, 300));
}

void TestPdfDocument::openFromFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("components");

    const QByteArray pdf = withoutLineEnd(threePages());
    TestPdf incremental;
    incremental.addPage();
    incremental.addPage();
    // The file is searched from its end in blocks of 64 KiB: with this many bytes after it, the
    // marker lies across the border of the last two blocks.
    const QByteArray straddling = pdf + QByteArray(64 * 1024 - 3, 'x');

    QTest::newRow("plain") << threePages() << 3 << 0;
    QTest::newRow("component index after the marker")
        << pdf + writeComponentIndex(sampleComponents()) << 3 << 2;
    QTest::newRow("marker across two blocks read from the end") << straddling << 3 << 0;
    QTest::newRow("incremental update") << incremental.toIncrementalBytes() << 2 << 0;
    QTest::newRow("no marker") << pdf.left(pdf.lastIndexOf("%%EOF")) << 0 << 0;
    QTest::newRow("empty file") << QByteArray() << 0 << 0;
}

void TestPdfDocument::openFromFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, pages);
    QFETCH(int, components);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    if (pages == 0)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^FPDF_LoadMemDocument Error"));
    PdfDocument document(path, QByteArray());
    QCOMPARE(document.pageCount(), pages);
    QCOMPARE(document.components().size(), components);
    // The same answers as the bytes opened from memory.
    if (pages == 0)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^FPDF_LoadMemDocument Error"));
    PdfDocument fromMemory(bytes, QByteArray());
    QCOMPARE(document.components(), fromMemory.components());
    for (int page = 0; page < pages; ++page) {
        QCOMPARE(document.pageSize(page), fromMemory.pageSize(page));
        QCOMPARE(document.renderWholePage(page, 0.5), fromMemory.renderWholePage(page, 0.5));
    }

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^FPDF_LoadMemDocument Error"));
    const PdfDocument missing(dir.filePath(QStringLiteral("missing.pdf")), QByteArray());
    QVERIFY(missing.isNull());
    QCOMPARE(missing.pageCount(), 0);
}

void TestPdfDocument::fileChangedOnDiskAfterOpening_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("keepsWorking");

    // Saving by writing a new file and renaming it over the old one leaves the open file as it
    // was; changing the file itself leaves the document to fail cleanly.
    QTest::newRow("replaced by a rename") << QStringLiteral("rename") << true;
    QTest::newRow("cut short") << QStringLiteral("truncate") << false;
    QTest::newRow("overwritten with other bytes") << QStringLiteral("overwrite") << false;
}

void TestPdfDocument::fileChangedOnDiskAfterOpening()
{
    QFETCH(QString, change);
    QFETCH(bool, keepsWorking);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray bytes = threePages();
    file.write(bytes);
    file.close();
    PdfDocument document(path, QByteArray());
    QCOMPARE(document.pageCount(), 3);
    const QImage before = PdfDocument(bytes, QByteArray()).renderWholePage(2, 0.5);

    if (change == QLatin1String("rename")) {
        const QString other = dir.filePath(QStringLiteral("other.pdf"));
        QFile replacement(other);
        QVERIFY(replacement.open(QIODevice::WriteOnly));
        replacement.write(QByteArray(bytes.size(), '#'));
        replacement.close();
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
    } else {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (change == QLatin1String("overwrite"))
            file.write(QByteArray(bytes.size(), '#'));
        file.close();
    }

    // Every page is read only now; none of this may bring the process down.
    QCOMPARE(document.pageCount(), 3);
    for (int page = 0; page < document.pageCount(); ++page) {
        const QImage image = document.renderWholePage(page, 0.5);
        document.pageRotation(page);
        document.pageHasText(page);
        if (keepsWorking)
            QVERIFY(!image.isNull());
    }
    if (keepsWorking)
        QCOMPARE(document.renderWholePage(2, 0.5), before);
}

void TestPdfDocument::libraryUsersAcrossDocuments()
{
    QCOMPARE(EngineLocker::libraryUsers(), 0);
    auto *first = new PdfDocument(threePages(), QByteArray());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^FPDF_LoadMemDocument Error"));
    auto *failed = new PdfDocument(QByteArray(), QByteArray());
    QCOMPARE(EngineLocker::libraryUsers(), 2); // a failed load still holds its reference
    delete first;
    QCOMPARE(EngineLocker::libraryUsers(), 1);
    // The library stays usable for the remaining user and a newcomer.
    auto *second = new PdfDocument(threePages(), QByteArray());
    QCOMPARE(second->pageCount(), 3);
    delete failed;
    delete second;
    QCOMPARE(EngineLocker::libraryUsers(), 0);
    // A later document initialises the library again.
    const PdfDocument again(threePages(), QByteArray());
    QCOMPARE(again.pageCount(), 3);
}

QTEST_MAIN(TestPdfDocument)
#include "tst_pdfdocument.moc"
