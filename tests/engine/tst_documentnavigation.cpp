// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdfdocument.h"
#include "testpdf.h"

#include <QtTest>

namespace {

// Height of the target page's media box, which starts at (10, 20).
constexpr double kPageHeight = 792;

QStringList titles(const QVector<DocumentNavigation::OutlineEntry> &entries)
{
    QStringList result;
    for (const DocumentNavigation::OutlineEntry &entry : entries)
        result.append(entry.title);
    return result;
}

} // namespace

class tst_DocumentNavigation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linkDestinations_data();
    void linkDestinations();
    void nestedOutline();
    void loopingOutlineEndsAtTheLoop();
};

void tst_DocumentNavigation::linkDestinations_data()
{
    // destOnly picks a plain /Dest over a GoTo action, a null destPoint means a destination that
    // fits the page, destName makes it a named destination, and fixesPoint is the expected hasX
    // and hasY.
    QTest::addColumn<bool>("destOnly");
    QTest::addColumn<QPointF>("destPoint");
    QTest::addColumn<QByteArray>("destName");
    QTest::addColumn<bool>("fixesPoint");
    QTest::addColumn<double>("targetUserUnit");

    QTest::newRow("GoTo action fitting the page")
        << false << QPointF() << QByteArray() << false << 1.0;
    QTest::newRow("plain /Dest fitting the page")
        << true << QPointF() << QByteArray() << false << 1.0;
    QTest::newRow("/XYZ position") << false << QPointF(40, 500) << QByteArray() << true << 1.0;
    QTest::newRow("named destination")
        << true << QPointF(40, 500) << QByteArray("sec2") << true << 1.0;
    // A large-format page: the point is in the points it is displayed in, not its user units.
    QTest::newRow("/XYZ position on a /UserUnit 2 page")
        << false << QPointF(40, 500) << QByteArray() << true << 2.0;
}

void tst_DocumentNavigation::linkDestinations()
{
    QFETCH(bool, destOnly);
    QFETCH(QPointF, destPoint);
    QFETCH(QByteArray, destName);
    QFETCH(bool, fixesPoint);
    QFETCH(double, targetUserUnit);

    TestPdf pdf;
    TestPdf::Link link;
    link.rect = QRectF(100, 100, 50, 20);
    // Page index 2 is the third page, the target added below.
    link.gotoPage = 2;
    link.destOnly = destOnly;
    link.destPoint = destPoint;
    link.destName = destName;
    pdf.addPage().links.append(link);
    // The second page carries only a URI link, used below to check that a web link gives no
    // destination.
    pdf.addPage().links.append({QRectF(100, 100, 50, 20), "https://example.com"});
    // A page box away from the origin: destinations come relative to its lower-left corner.
    TestPdf::Page &target = pdf.addPage();
    target.mediaBox = QRectF(10, 20, 612, kPageHeight);
    // A /UserUnit is set only for the large-format row; the others keep TestPdf's default.
    if (targetUserUnit != 1.0)
        target.userUnit = targetUserUnit;
    PdfDocument document(pdf.toBytes(), QByteArray());
    QVERIFY(!document.isNull());

    // (125, 110) lies inside the link rectangle, which spans x 100 to 150 and y 100 to 120.
    const LinkDestination found = document.linkDestination(0, QPointF(125, 110));
    QCOMPARE(found.page, 2);
    QCOMPARE(found.hasX, fixesPoint);
    QCOMPARE(found.hasY, fixesPoint);
    // Worked example: the point (40, 500) minus the box corner (10, 20) gives (30, 480), and on
    // the /UserUnit 2 page (60, 960).
    if (fixesPoint)
        QCOMPARE(found.point, (destPoint - QPointF(10, 20)) * targetUserUnit);
    // Beside the link, and on a web link, there is no destination.
    QVERIFY(!document.linkDestination(0, QPointF(300, 300)).isValid());
    QVERIFY(!document.linkDestination(1, QPointF(125, 110)).isValid());
}

void tst_DocumentNavigation::nestedOutline()
{
    TestPdf pdf;
    for (int i = 0; i < 3; ++i)
        pdf.addPage();
    // Each entry is a title, a page index and its children. "Two" leads to page 1 and holds
    // "Two.1" (page 1) and "Two.2" (page 2).
    pdf.outline = {{"One", 0, {}}, {"Two", 1, {{"Two.1", 1, {}}, {"Two.2", 2, {}}}}};
    PdfDocument document(pdf.toBytes(), QByteArray());
    QVERIFY(document.hasOutline());

    // The id 0 asks for the top level; the children of an entry are fetched by passing that
    // entry's id.
    const QVector<DocumentNavigation::OutlineEntry> top = document.outlineChildren(0);
    QCOMPARE(titles(top), QStringList({"One", "Two"}));
    QVERIFY(!top.at(0).hasChildren);
    QVERIFY(top.at(1).hasChildren);
    QCOMPARE(top.at(1).destination.page, 1);
    const QVector<DocumentNavigation::OutlineEntry> below = document.outlineChildren(top.at(1).id);
    QCOMPARE(titles(below), QStringList({"Two.1", "Two.2"}));
    QCOMPARE(below.at(1).destination.page, 2);

    TestPdf plain;
    plain.addPage();
    PdfDocument without(plain.toBytes(), QByteArray());
    QVERIFY(!without.hasOutline());
    // A document without an outline gives an empty top level, not an error.
    QVERIFY(without.outlineChildren(0).isEmpty());
}

void tst_DocumentNavigation::loopingOutlineEndsAtTheLoop()
{
    TestPdf pdf;
    pdf.addPage();
    pdf.outline = {{"First", 0, {}}, {"Second", 0, {}}};
    QByteArray bytes = pdf.toBytes();
    // The last entry's /Prev becomes a /Next back to the first: the same length, so the file's
    // offsets stay right, and a chain without end.
    const int second = bytes.indexOf("/Title (Second)");
    QVERIFY(second > 0);
    const int prev = bytes.indexOf("/Prev", second);
    QVERIFY(prev > 0);
    bytes.replace(prev, 5, "/Next");
    PdfDocument document(bytes, QByteArray());
    QVERIFY(!document.isNull());

    // The walk must stop when it comes back to an entry it has already listed, giving each title
    // once.
    QCOMPARE(titles(document.outlineChildren(0)), QStringList({"First", "Second"}));
}

QTEST_MAIN(tst_DocumentNavigation)
#include "tst_documentnavigation.moc"
