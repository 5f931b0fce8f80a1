// SPDX-License-Identifier: AGPL-3.0-or-later
#include "component.h"
#include "enginelock.h"
#include "pageoperations.h"
#include "pdfdocument.h"
#include "pdfdocument_p.h"
#include "testdata.h"
#include "testpdf.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Three pages of different sizes, the middle one rotated by 90, for size and rotation checks.
QByteArray threePages()
{
    TestPdf pdf;
    pdf.addPage(612, 792);
    pdf.addPage(300, 400).rotate = 90;
    pdf.addPage(500, 500);
    return pdf.toBytes();
}

// Two components, U1 on page 1 with two pads and R1 on page 0 without; they are listed out of page
// order, so per-page lookups must filter rather than take a slice.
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
    // An empty trailer leaves the bytes ending at the marker itself.
    return TestPdf::withTrailer(pdf, QByteArray());
}

// pageCount pages whose catalog carries pageLabels, with extra objects it may refer to.
QByteArray labelled(int pageCount, const QByteArray &pageLabels,
                    const QByteArrayList &extraObjects = {})
{
    // Every page takes addPage's default size.
    TestPdf pdf;
    for (int page = 0; page < pageCount; ++page)
        pdf.addPage();
    // An empty pageLabels gives a catalog without labels.
    pdf.pageLabels = pageLabels;
    pdf.extraObjects = extraObjects;
    return pdf.toBytes();
}

} // namespace

class TestPdfDocument : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The debug lines checked below are off unless asked for.
    void initTestCase()
    {
        // QTest::ignoreMessage fails a test whose message never arrives, so the load-error debug
        // lines expected below must be switched on.
        QLoggingCategory::setFilterRules(QStringLiteral("pdfview.*.debug=true"));
    }
    void open_data();
    void open();
    void pageSizes();
    void componentIndex();
    void pageLabels_data();
    void pageLabels();
    void pageForLabel_data();
    void pageForLabel();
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

    // Two pages written as a base file plus an incremental update.
    TestPdf incremental;
    incremental.addPage();
    incremental.addPage();
    const QByteArray pdf = threePages();
    const QByteArray encrypted = testDataBytes(QStringLiteral("encrypted.pdf"));

    QTest::newRow("line feed after marker") << pdf << QByteArray() << 3;
    // The same PDF ending in CR LF, then with nothing after the marker; all open with 3 pages.
    QTest::newRow("CR LF after marker") << withoutLineEnd(pdf) + "\r\n" << QByteArray() << 3;
    QTest::newRow("nothing after marker") << withoutLineEnd(pdf) << QByteArray() << 3;
    QTest::newRow("incremental update: every revision reaches the engine")
        << incremental.toIncrementalBytes() << QByteArray() << 2;
    // A component block after the marker must not stop the PDF from opening.
    QTest::newRow("component block after marker")
        << withoutLineEnd(pdf) + writeComponentIndex(sampleComponents()) << QByteArray() << 3;
    // Cut just before the last marker, the file has no marker at all and does not open.
    QTest::newRow("no marker at all") << pdf.left(pdf.lastIndexOf("%%EOF")) << QByteArray() << 0;
    QTest::newRow("empty") << QByteArray() << QByteArray() << 0;
    QTest::newRow("damaged") << testDataBytes(QStringLiteral("damaged.pdf")) << QByteArray() << 0;
    // The marker is there, but the 5000 bytes before it are no PDF.
    QTest::newRow("garbage with a marker") << QByteArray(5000, '#') + "%%EOF" << QByteArray() << 0;
    QTest::newRow("user password") << encrypted << QByteArray("secret") << 2;
    QTest::newRow("owner password") << encrypted << QByteArray("owner") << 2;
    QTest::newRow("wrong password") << encrypted << QByteArray("wrong") << 0;
    QTest::newRow("no password for an encrypted file") << encrypted << QByteArray() << 0;
    // A password on an unencrypted file fails first; the retry with an empty one opens its 3
    // pages.
    QTest::newRow("a password for a plain file is retried empty") << pdf << QByteArray("x") << 3;
}

void TestPdfDocument::open()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, password);
    QFETCH(int, pages);

    // A failed load logs a debug line with an error number; the expectation must be set before the
    // document is built.
    if (pages == 0)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^FPDF_LoadMemDocument Error \\d+$"));
    const PdfDocument document(bytes, password);
    // A document is null exactly when it has no pages.
    QCOMPARE(document.isNull(), pages == 0);
    QCOMPARE(document.pageCount(), pages);
}

void TestPdfDocument::pageSizes()
{
    const PdfDocument document(threePages(), QByteArray());
    QCOMPARE(document.pageSize(0), QSizeF(612, 792));
    QCOMPARE(document.pageSize(1), QSizeF(400, 300)); // /Rotate 90 reports the displayed size
    QCOMPARE(document.pageSize(2), QSizeF(500, 500));
    // Indices below 0 or at the page count give an empty size.
    QCOMPARE(document.pageSize(-1), QSizeF(0, 0));
    QCOMPARE(document.pageSize(3), QSizeF(0, 0));

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^FPDF_LoadMemDocument Error"));
    // A document that failed to load gives an empty size for any page.
    const PdfDocument failed(QByteArray("nothing"), QByteArray());
    QCOMPARE(failed.pageSize(0), QSizeF(0, 0));
}

void TestPdfDocument::componentIndex()
{
    const QByteArray pdf = withoutLineEnd(threePages());
    const QList<Component> components = sampleComponents();

    const PdfDocument document(pdf + writeComponentIndex(components), QByteArray());
    QVERIFY(!document.isNull());
    // The written index reads back equal, in its order.
    QCOMPARE(document.components(), components);
    // Each page gets only its own components: page 1 holds U1, page 0 R1, page 2 none.
    QCOMPARE(document.pageComponents(1), QList<Component>{components.at(0)});
    QCOMPARE(document.pageComponents(0), QList<Component>{components.at(1)});
    QVERIFY(document.pageComponents(2).isEmpty());

    // A block that itself holds "%%EOF" is split at that later marker: what follows it is no
    // index, and the PDF still opens.
    Component marked = components.at(0);
    // A name holding the marker makes it the last one in the file, so the bytes after it are only
    // the rest of the block.
    marked.name = "X%%EOFY-and-some-padding";
    const PdfDocument split(pdf + writeComponentIndex({marked}), QByteArray());
    QVERIFY(split.components().isEmpty());

    // A hostile block never stops the PDF from opening.
    QByteArray hostile = writeComponentIndex(components);
    hostile[3] = char(0xFF); // count 255: cut short
    const PdfDocument damaged(pdf + hostile, QByteArray());
    // Despite the damaged block the pages still open, and the components come back empty.
    QVERIFY(!damaged.isNull());
    QVERIFY(damaged.components().isEmpty());
}

void TestPdfDocument::pageLabels_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected"); // empty: the document has no labels

    // References to the first two extra objects, used as kids of the label tree.
    const QByteArray a = TestPdf::extraObject(0);
    const QByteArray b = TestPdf::extraObject(1);
    // Lower roman from page 0, then decimal restarting at 1 from page 3.
    QTest::newRow("lower roman, then decimal")
        << labelled(6, "<< /Nums [0 << /S /r >> 3 << /S /D >>] >>")
        << QStringList{"i", "ii", "iii", "1", "2", "3"};
    // Upper roman from 1998: MCMXCVIII, MCMXCIX, MM.
    QTest::newRow("upper roman from a start") << labelled(3, "<< /Nums [0 << /S /R /St 1998 >>] >>")
                                              << QStringList{"MCMXCVIII", "MCMXCIX", "MM"};
    QTest::newRow("prefixed decimal ranges")
        << labelled(3, "<< /Nums [0 << /S /D /P (A-) >> 2 << /S /D /P (B-) >>] >>")
        << QStringList{"A-1", "A-2", "B-1"};
    QTest::newRow("decimal with an offset")
        << labelled(2, "<< /Nums [0 << /S /D /St 421 >>] >>") << QStringList{"421", "422"};
    // Letters go past z by repeating: 27 gives aa, 28 bb, not ab as column names would.
    QTest::newRow("lower letters beyond z")
        << labelled(4, "<< /Nums [0 << /S /a /St 25 >>] >>") << QStringList{"y", "z", "aa", "bb"};
    // 52 is Z twice; 53 is A three times.
    QTest::newRow("upper letters beyond ZZ")
        << labelled(2, "<< /Nums [0 << /S /A /St 52 >>] >>") << QStringList{"ZZ", "AAA"};
    // A range without a style gives its prefix alone; an empty range dictionary gives an empty
    // label.
    QTest::newRow("prefix only") << labelled(2, "<< /Nums [0 << /P (Cover) >> 1 << >>] >>")
                                 << QStringList{"Cover", ""};
    // The FEFF mark makes the prefix UTF-16BE, here omega and a hyphen.
    QTest::newRow("UTF-16BE prefix") << labelled(1, "<< /Nums [0 << /S /D /P <FEFF03A9002D> >>] >>")
                                     << QStringList{QString::fromUtf8("\u03a9-1")};
    // The octal escapes are PDFDocEncoding bytes for the accented letters.
    QTest::newRow("PDFDocEncoding prefix") << labelled(1, "<< /Nums [0 << /P (\\311t\\351) >>] >>")
                                           << QStringList{QString::fromUtf8("\u00c9t\u00e9")};
    QTest::newRow("no labels") << labelled(2, QByteArray()) << QStringList();
    // The only range starts at page 2, so pages 0 and 1 show their numbers 1 and 2.
    QTest::newRow("pages before the first range keep their numbers")
        << labelled(3, "<< /Nums [2 << /S /r >>] >>") << QStringList{"1", "2", "i"};
    // The ranges are split between two kid nodes, each with its limits.
    QTest::newRow("ranges in kids") << labelled(3, "<< /Kids [" + a + ' ' + b + "] >>",
                                                {"<< /Limits [0 1] /Nums [0 << /S /r >>] >>",
                                                 "<< /Limits [2 2] /Nums [2 << /S /D >>] >>"})
                                    << QStringList{"i", "ii", "1"};
    // The root refers to a, whose kids are a and b, and b points back to a; the walk still ends
    // and finds b's upper roman range.
    QTest::newRow("kids in a cycle") << labelled(2, a,
                                                 {"<< /Kids [" + a + ' ' + b + "] >>",
                                                  "<< /Kids [" + a + "] /Nums [0 << /S /R >>] >>"})
                                     << QStringList{"I", "II"};
    // A /Nums that is a dictionary rather than an array yields no labels at all.
    QTest::newRow("nums not an array") << labelled(2, "<< /Nums << /S /D >> >>") << QStringList();
    // The string key, the non-dictionary value, the negative key and the trailing lone 5 are
    // skipped; only 0 << /S /a >> is left, so pages 0 and 1 get a and b.
    QTest::newRow("entries that are no label skipped")
        << labelled(2, "<< /Nums [(x) << /S /D >> 1 /Foo -1 << /S /R >> 0 << /S /a >> 5] >>")
        << QStringList{"a", "b"};
    // -5 and 0 both start at 1; 2.5 gives B, the second letter.
    QTest::newRow("start below 1 counts as 1")
        << labelled(3,
                    "<< /Nums [0 << /S /D /St -5 >> 1 << /S /r /St 0 >> 2 << /S /A /St 2.5 >>] >>")
        << QStringList{"1", "i", "B"};
    // Keys out of order are matched by page, not by position in the array.
    QTest::newRow("unsorted keys")
        << labelled(3, "<< /Nums [2 << /S /D >> 0 << /S /r >>] >>") << QStringList{"i", "ii", "1"};
    // Two ranges for page 0: the first one listed wins.
    QTest::newRow("the first of two ranges for a page wins")
        << labelled(1, "<< /Nums [0 << /S /r >> 0 << /S /D >>] >>") << QStringList{"i"};
    // 2147483646 = 82595524 * 26 + 22: the letter W, which would repeat 82 million times.
    QTest::newRow("huge numbers are cut")
        << labelled(2, "<< /Nums [0 << /S /A /St 2147483647 >> 1 << /S /R /St 2147483647 >>] >>")
        << QStringList{QString(128, QLatin1Char('W')), QString(128, QLatin1Char('M'))};
}

void TestPdfDocument::pageLabels()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);

    const PdfDocument document(bytes, QByteArray());
    QVERIFY(!document.isNull());
    // Labels are reported exactly when some page has one.
    QCOMPARE(document.hasPageLabels(), !expected.isEmpty());
    QCOMPARE(document.pageOperations()->pageLabels(), expected);
    // A page without a label of its own, or with an empty one, shows its number.
    for (int page = 0; page < document.pageCount(); ++page) {
        // With no labels, every page falls back to its number.
        const QString label = expected.isEmpty() ? QString() : expected.at(page);
        QCOMPARE(document.pageLabel(page), label.isEmpty() ? QString::number(page + 1) : label);
    }
    // Out of range, the label is still the number index + 1: 0 for -1, pageCount + 1 past the end.
    QCOMPARE(document.pageLabel(-1), QStringLiteral("0"));
    QCOMPARE(document.pageLabel(document.pageCount()), QString::number(document.pageCount() + 1));
}

void TestPdfDocument::pageForLabel_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("page");

    // Pages: i ii iii 1 2 A-1 a A
    QTest::newRow("exact") << "ii" << 1;
    // Matching falls back to ignoring case: II finds ii on page 1.
    QTest::newRow("ignoring case") << "II" << 1;
    // 1 is the label of page 3; the page numbered 1 is labelled i.
    QTest::newRow("a label, not a page number") << "1" << 3;
    QTest::newRow("prefixed, ignoring case") << "a-1" << 5;
    // A matches page 7 exactly before a on page 6 could match ignoring case.
    QTest::newRow("exact before ignoring case") << "A" << 7;
    QTest::newRow("lower case exact") << "a" << 6;
    // The document has eight pages, but 8 is no label, so nothing is found.
    QTest::newRow("page number without such a label") << "8" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestPdfDocument::pageForLabel()
{
    QFETCH(QString, label);
    QFETCH(int, page);

    // Pages labelled i, ii, iii, 1, 2, A-1, a, A.
    const PdfDocument document(labelled(8, "<< /Nums [0 << /S /r >> 3 << /S /D >> 5 << /S /D /P "
                                           "(A-) >> 6 << /S /a >> 7 << /S /A /St 1 >>] >>"),
                               QByteArray());
    QCOMPARE(document.pageForLabel(label), page);
    // Without labels, nothing is a label, page numbers included.
    const PdfDocument plain(labelled(8, QByteArray()), QByteArray());
    // A document without labels finds nothing for any string.
    QCOMPARE(plain.pageForLabel(label), -1);
}

void TestPdfDocument::bytesAfterTheComponentBlockAreNotKept_data()
{
    QTest::addColumn<int>("tailBytes");
    QTest::addColumn<bool>("inputKept");

    // A small tail costs little: the input is shared rather than its PDF part copied.
    QTest::newRow("a few bytes") << 16 << true;
    // 8 MiB of tail: keeping all of it would cost more than copying out the PDF part.
    QTest::newRow("many megabytes") << (8 << 20) << false;
}

void TestPdfDocument::bytesAfterTheComponentBlockAreNotKept()
{
    QFETCH(int, tailBytes);
    QFETCH(bool, inputKept);

    const QByteArray pdf = withoutLineEnd(threePages());
    const QList<Component> components = sampleComponents();
    // The PDF, its component index, then tailBytes of filler.
    QByteArray input = pdf + writeComponentIndex(components) + QByteArray(tailBytes, 'x');
    PdfDocument document(input, QByteArray());
    QCOMPARE(document.pageCount(), 3);
    QCOMPARE(document.components(), components);
    // The bytes the document keeps for the engine.
    const QByteArray &kept = PdfDocumentPrivate::get(&document)->pdfData;
    // With a small tail the kept bytes are the whole input; with a large one only the PDF part is
    // kept.
    QCOMPARE(kept.size(), inputKept ? input.size() : pdf.size());
    // Clearing the caller's buffer must not affect pages read afterwards.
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

    // Plain three pages, no component index.
    QTest::newRow("plain") << threePages() << 3 << 0;
    QTest::newRow("component index after the marker")
        << pdf + writeComponentIndex(sampleComponents()) << 3 << 2;
    QTest::newRow("marker across two blocks read from the end") << straddling << 3 << 0;
    QTest::newRow("incremental update") << incremental.toIncrementalBytes() << 2 << 0;
    // Cut before its last marker, the file does not open, as from memory.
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
    // The path constructor reads the file itself rather than taking bytes.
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
        // Page sizes and renders at half scale must match the memory-opened copy pixel for pixel.
        QCOMPARE(document.renderWholePage(page, 0.5), fromMemory.renderWholePage(page, 0.5));
    }

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^FPDF_LoadMemDocument Error"));
    // A missing file gives a null document and logs the same load error.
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
    // Rendered from a separate copy in memory, so the reference does not depend on the file.
    const QImage before = PdfDocument(bytes, QByteArray()).renderWholePage(2, 0.5);

    if (change == QLatin1String("rename")) {
        const QString other = dir.filePath(QStringLiteral("other.pdf"));
        QFile replacement(other);
        QVERIFY(replacement.open(QIODevice::WriteOnly));
        // A same-size file of filler that replaces the original under its name.
        replacement.write(QByteArray(bytes.size(), '#'));
        replacement.close();
        // Removing the old name before the rename keeps the rename from failing on an existing
        // target.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
    } else {
        // Truncate empties the file; overwrite then refills it to the same size with filler.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (change == QLatin1String("overwrite"))
            file.write(QByteArray(bytes.size(), '#'));
        file.close();
    }

    // Every page is read only now; none of this may bring the process down.
    QCOMPARE(document.pageCount(), 3);
    // Each page is read after the change; the results are not checked unless the file stayed
    // intact.
    for (int page = 0; page < document.pageCount(); ++page) {
        const QImage image = document.renderWholePage(page, 0.5);
        // The return values are discarded; these calls only need to return.
        document.pageRotation(page);
        document.pageHasText(page);
        if (keepsWorking)
            QVERIFY(!image.isNull());
    }
    // After a rename the open file still holds the old bytes, so the render matches the reference.
    if (keepsWorking)
        QCOMPARE(document.renderWholePage(2, 0.5), before);
}

void TestPdfDocument::libraryUsersAcrossDocuments()
{
    // With no documents alive, the library has no users.
    QCOMPARE(EngineLocker::libraryUsers(), 0);
    auto *first = new PdfDocument(threePages(), QByteArray());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^FPDF_LoadMemDocument Error"));
    auto *failed = new PdfDocument(QByteArray(), QByteArray());
    QCOMPARE(EngineLocker::libraryUsers(), 2); // a failed load still holds its reference
    delete first;
    // Deleting one document drops one user; the failed one still holds its reference.
    QCOMPARE(EngineLocker::libraryUsers(), 1);
    // The library stays usable for the remaining user and a newcomer.
    auto *second = new PdfDocument(threePages(), QByteArray());
    QCOMPARE(second->pageCount(), 3);
    delete failed;
    delete second;
    // Once every document is gone the count returns to zero.
    QCOMPARE(EngineLocker::libraryUsers(), 0);
    // A later document initialises the library again.
    const PdfDocument again(threePages(), QByteArray());
    QCOMPARE(again.pageCount(), 3);
}

QTEST_MAIN(TestPdfDocument)
#include "tst_pdfdocument.moc"
