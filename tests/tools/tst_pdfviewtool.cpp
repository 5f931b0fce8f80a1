// SPDX-License-Identifier: AGPL-3.0-or-later
#include "component.h"
#include "pageoperations.h"
#include "pdfdocument.h"
#include "testdata.h"
#include "testpdf.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineF>
#include <QPageSize>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct ToolResult
{
    // Stays -1 when the process fails to start, does not finish in time or crashes, so any
    // comparison with an expected code fails.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolResult runTool(const QStringList &arguments)
{
    QProcess process;
    // The program path comes from the PDFVIEW_TOOL macro.
    process.start(QStringLiteral(PDFVIEW_TOOL), arguments);
    ToolResult result;
    // waitForFinished uses Qt's default limit of 30 seconds; a crash gives CrashExit and is
    // treated like a timeout.
    if (!process.waitForFinished() || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QByteArray samplePdf()
{
    // Two pages, the first with one line of text, and nothing after the final marker but the line
    // end.
    TestPdf pdf;
    pdf.addPage().texts.append({72, 700, "Board"});
    pdf.addPage();
    return pdf.toBytes();
}

QJsonObject components(const QJsonArray &list)
{
    // The top-level shape the tool reads and prints: an object holding a "components" array.
    return {{QStringLiteral("components"), list}};
}

QJsonObject component(int page, const QJsonValue &name, const QJsonArray &rect,
                      const QJsonArray &pads = {})
{
    // Every component carries a "pads" key, empty by default.
    return {{QStringLiteral("page"), page},
            {QStringLiteral("name"), name},
            {QStringLiteral("rect"), rect},
            {QStringLiteral("pads"), pads}};
}

QJsonObject pad(const QJsonValue &name, const QJsonArray &rect)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("rect"), rect}};
}

QJsonObject boardComponents()
{
    // Covers what a round trip must keep: fractional coordinates, a null pad name, a negative pad
    // x, an empty component name, a width of 1e-7, a negative page and a non-ASCII name.
    return components({component(0, QStringLiteral("U1"), {10.5, 20.25, 30, 40},
                                 {pad(QStringLiteral("1"), {11, 21, 2, 2}),
                                  pad(QJsonValue(), {-1, 0, 0.125, 3})}),
                       component(1, QStringLiteral(""), {0, 0, 1e-7, 612}),
                       component(-1, QStringLiteral("R\u00e9sistance"), {1, 2, 3, 4})});
}

// Courier 12 advances every character by 7.2 points; text baselines in user space.
constexpr double kCharWidth = 7.2;
constexpr double kTextX = 72;
constexpr double kFirstLineY = 700;
constexpr double kSecondLineY = 600;
// Character boxes come from the engine in single precision.
constexpr double kPointTolerance = 0.01;

// Displayed x of character n of a line starting at kTextX on an unrotated page.
double charX(double n)
{
    // Example: charX(5) = 72 + 5 * 7.2 = 108, the left edge of the sixth character.
    return kTextX + n * kCharWidth;
}

// Page 0: two text lines, a web link over " worldwide " (the spaces included); page 1 turned by
// /Rotate 90 and page 2 by 270, each with one line; page 3 a black box and no text. Two
// components follow the PDF.
QByteArray toolPdf()
{
    TestPdf pdf;
    TestPdf::Page &first = pdf.addPage();
    first.texts.append({kTextX, kFirstLineY, "Hello worldwide friends"});
    first.texts.append({kTextX, kSecondLineY, "Second caf\xe9 line"});
    // The rectangle starts at character 5, the space before "worldwide", and spans 11 characters
    // (space, nine letters, space): x 108 to 187.2, y 695 to 715.
    first.links.append(
        {QRectF(charX(5), kFirstLineY - 5, 11 * kCharWidth, 20), "https://example.com/wide"});
    TestPdf::Page &right = pdf.addPage();
    right.rotate = 90;
    right.texts.append({kTextX, kFirstLineY, "Rotated words"});
    TestPdf::Page &left = pdf.addPage();
    left.rotate = 270;
    left.texts.append({kTextX, kFirstLineY, "Upward text"});
    // User-space box x 50..150, y 592..692; on the 792-high page it is displayed at y 100..200, as
    // render_data's probes expect.
    pdf.addPage().boxes.append({QRectF(50, 592, 100, 100), Qt::black});
    // Only the name is set; the same component is written twice, so info reports 2 components.
    Component board;
    board.name = "U1";
    // The block starts right after the marker, in place of the line end.
    const QByteArray bytes = pdf.toBytes();
    return TestPdf::withTrailer(bytes, writeComponentIndex({board, board}));
}

// Front matter in roman numerals, then the body from 1.
QByteArray labelledPdf()
{
    TestPdf pdf;
    for (int page = 0; page < 3; ++page)
        pdf.addPage();
    // Three blank pages; labels restart at index 2 in decimals with prefix "p.", so info expects
    // i, ii and p.1.
    pdf.pageLabels = "<< /Nums [0 << /S /r >> 2 << /S /D /P (p.) >>] >>";
    return pdf.toBytes();
}

// A command line written as one string, split at spaces.
QStringList words(const char *line)
{
    // An empty argument cannot be written this way, which is why the bench empty-word row builds
    // its list directly.
    return QString::fromLatin1(line).split(QLatin1Char(' '));
}

// The parts of the document the tool writes: the PDF through "%%EOF", then the block.
QPair<QByteArray, QByteArray> splitAtLastEof(const QByteArray &document)
{
    // The 5 is the length of "%%EOF"; for plain toBytes output the second part is just "\n".
    const int end = document.lastIndexOf("%%EOF") + 5;
    return {document.left(end), document.mid(end)};
}

} // namespace

class TestPdfViewTool : public QObject
{
    Q_OBJECT

private slots:
    // Each test gets a fresh temporary directory, so files written by one test never reach the
    // next.
    void init();
    void attachThenComponentsRoundTrips();
    void attachReplacesWhatFollowsTheLastEof_data();
    void attachReplacesWhatFollowsTheLastEof();
    void attachRefuses_data();
    void attachRefuses();
    void componentsOfADocumentWithoutBlockIsEmpty();
    void componentsRefusesUnreadableFile_data();
    void componentsRefusesUnreadableFile();
    void badUsageExitsWithTwo_data();
    void badUsageExitsWithTwo();
    void info_data();
    void info();
    void text_data();
    void text();
    void underAndWord_data();
    void underAndWord();
    void underReportsInternalLink_data();
    void underReportsInternalLink();
    void render_data();
    void render();
    void renderInBandsMatchesOneThread();
    void printWritesOneSheetPerPage_data();
    void printWritesOneSheetPerPage();
    void documentCommandsRefuse_data();
    void documentCommandsRefuse();
    void debugLinesOnlyWithVerbose_data();
    void debugLinesOnlyWithVerbose();
    void benchTimesEachPageOfTheRange_data();
    void benchTimesEachPageOfTheRange();
    void benchRefusesPagesOutsideTheDocument_data();
    void benchRefusesPagesOutsideTheDocument();
    void search_data();
    void search();

private:
    // Writes into the temporary directory and returns the full path; a failed write aborts the
    // whole run with qFatal.
    QString writeFile(const QString &name, const QByteArray &bytes);
    // Replaces the placeholders "DOC" (toolPdf), "LABELLED" (labelledPdf), "ENCRYPTED" and "OUT"
    // by paths.
    QStringList withPaths(const QStringList &arguments);

    // Replaced by init(); the old directory and its files are removed with it.
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestPdfViewTool::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

QString TestPdfViewTool::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QStringList TestPdfViewTool::withPaths(const QStringList &arguments)
{
    QStringList result;
    for (const QString &argument : arguments) {
        // Each placeholder regenerates its document under a fixed name; ENCRYPTED is the committed
        // fixture, ENDLESS a drawing 40 forms deep, and OUT only a path, left for the tool to
        // create.
        if (argument == QLatin1String("DOC"))
            result.append(writeFile(QStringLiteral("doc.pdf"), toolPdf()));
        else if (argument == QLatin1String("LABELLED"))
            result.append(writeFile(QStringLiteral("labelled.pdf"), labelledPdf()));
        else if (argument == QLatin1String("ENCRYPTED"))
            result.append(testDataPath(QStringLiteral("encrypted.pdf")));
        else if (argument == QLatin1String("ENDLESS"))
            result.append(writeFile(QStringLiteral("endless.pdf"), TestPdf::endlessDrawing(40)));
        else if (argument == QLatin1String("OUT"))
            result.append(m_dir->filePath(QStringLiteral("out.png")));
        else
            result.append(argument);
    }
    return result;
}

void TestPdfViewTool::attachThenComponentsRoundTrips()
{
    const QByteArray pdf = samplePdf();
    const QString in = writeFile(QStringLiteral("in.pdf"), pdf);
    const QString json =
        writeFile(QStringLiteral("c.json"), QJsonDocument(boardComponents()).toJson());
    const QString out = m_dir->filePath(QStringLiteral("out.pdf"));

    const ToolResult attach = runTool({QStringLiteral("attach"), in, json, out});
    QCOMPARE(attach.exitCode, 0);
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const auto parts = splitAtLastEof(written.readAll());
    // The tool must leave the PDF up to its last marker byte for byte as it was.
    QCOMPARE(parts.first, splitAtLastEof(pdf).first);
    const QList<Component> read = readComponentIndex(parts.second);
    QCOMPARE(read.size(), 3);
    // A null pad name must come back null, while the empty component name must come back empty but
    // not null.
    QVERIFY(read.at(0).pads.at(1).name.isNull());
    QVERIFY(!read.at(1).name.isNull());
    // Names are stored as UTF-8 bytes.
    QCOMPARE(read.at(2).name, QStringLiteral("R\u00e9sistance").toUtf8());

    const ToolResult shown = runTool({QStringLiteral("components"), out});
    QCOMPARE(shown.exitCode, 0);
    // Printing the block again yields exactly the JSON that was attached.
    QCOMPARE(QJsonDocument::fromJson(shown.out).object(), boardComponents());
}

void TestPdfViewTool::attachReplacesWhatFollowsTheLastEof_data()
{
    QTest::addColumn<QByteArray>("input");

    // Three endings after the last marker: the plain line end, an older component block, and,
    // after an incremental update, stray bytes; only the last marker counts.
    const QByteArray pdf = samplePdf();
    Component old;
    old.name = "OLD";
    QTest::newRow("line end") << pdf;
    QTest::newRow("older block") << splitAtLastEof(pdf).first + writeComponentIndex({old, old});
    TestPdf updated;
    updated.addPage();
    updated.addPage();
    QTest::newRow("incremental update")
        << updated.toIncrementalBytes() + "garbage after the marker";
}

void TestPdfViewTool::attachReplacesWhatFollowsTheLastEof()
{
    QFETCH(QByteArray, input);

    const QString in = writeFile(QStringLiteral("in.pdf"), input);
    const QJsonObject description = components({component(0, QStringLiteral("NEW"), {1, 2, 3, 4})});
    const QString json = writeFile(QStringLiteral("c.json"), QJsonDocument(description).toJson());

    // Writing over the input itself replaces its block in place.
    QCOMPARE(runTool({QStringLiteral("attach"), in, json, in}).exitCode, 0);
    QFile written(in);
    QVERIFY(written.open(QIODevice::ReadOnly));
    Component expected;
    expected.name = "NEW";
    expected.rect = QRectF(1, 2, 3, 4);
    // Everything through the last marker is kept, including the first revision of the incremental
    // file, and the old tail is replaced by one new block.
    QCOMPARE(written.readAll(), splitAtLastEof(input).first + writeComponentIndex({expected}));
}

void TestPdfViewTool::attachRefuses_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("message");

    const QByteArray pdf = samplePdf();
    const auto json = [](const QJsonObject &object) {
        return QJsonDocument(object).toJson();
    };
    QJsonArray tooMany;
    // One entry more than kMaxComponentCount allows.
    for (quint32 i = 0; i <= kMaxComponentCount; ++i)
        tooMany.append(component(0, QJsonValue(), {0, 0, 0, 0}));
    const QJsonArray rect = {0, 0, 1, 1};

    // Cut just before the only marker samplePdf writes, so none remains.
    QTest::newRow("input without %%EOF")
        << pdf.left(pdf.lastIndexOf("%%EOF")) << json(boardComponents()) << QByteArray("no %%EOF");
    QTest::newRow("malformed JSON")
        << pdf << QByteArray("{\"components\": [") << QByteArray("malformed JSON");
    QTest::newRow("no components array")
        << pdf << QByteArray("[]") << QByteArray("\"components\" array");
    QTest::newRow("name holding %%EOF")
        << pdf << json(components({component(0, QStringLiteral("A%%EOFB"), rect)}))
        << QByteArray("contains the bytes %%EOF");
    QTest::newRow("more components than a reader takes")
        << pdf << json(components(tooMany)) << QByteArray("at most 65534");
    QTest::newRow("rect of three numbers")
        << pdf << json(components({component(0, QStringLiteral("U1"), {0, 0, 1})}))
        << QByteArray("components[0].rect: expected an array of four numbers");
    // The page value is edited in the serialised text to read 0.5.
    QTest::newRow("fractional page") << pdf
                                     << json(components({component(0, QStringLiteral("U1"), rect)}))
                                            .replace("\"page\": 0", "\"page\": 0.5")
                                     << QByteArray("components[0].page: expected a 32-bit integer");
    QTest::newRow("pad name not a string")
        << pdf << json(components({component(0, QStringLiteral("U1"), rect, {pad(7, rect)})}))
        << QByteArray("components[0].pads[0].name: expected a string or null");
}

void TestPdfViewTool::attachRefuses()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, message);

    const QString out = m_dir->filePath(QStringLiteral("out.pdf"));
    const ToolResult result =
        runTool({QStringLiteral("attach"), writeFile(QStringLiteral("in.pdf"), input),
                 writeFile(QStringLiteral("c.json"), json), out});
    // A refusal exits with 1, names the fault on stderr and writes no output file.
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(message), result.err.constData());
    QVERIFY(!QFile::exists(out));
}

void TestPdfViewTool::componentsOfADocumentWithoutBlockIsEmpty()
{
    const ToolResult result =
        runTool({QStringLiteral("components"), writeFile(QStringLiteral("in.pdf"), samplePdf())});
    QCOMPARE(result.exitCode, 0);
    // A document with no block lists no components rather than failing.
    QCOMPARE(QJsonDocument::fromJson(result.out).object(), components({}));
}

void TestPdfViewTool::componentsRefusesUnreadableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("missing file") << QStringLiteral("missing.pdf") << QByteArray("cannot read");
    QTest::newRow("no %%EOF") << QStringLiteral("text.pdf") << QByteArray("no %%EOF");
}

void TestPdfViewTool::componentsRefusesUnreadableFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, message);

    // Written for every row; missing.pdf is never written.
    writeFile(QStringLiteral("text.pdf"), "just text\n");
    const ToolResult result = runTool({QStringLiteral("components"), m_dir->filePath(name)});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(message), result.err.constData());
    QVERIFY(result.out.isEmpty());
}

void TestPdfViewTool::badUsageExitsWithTwo_data()
{
    QTest::addColumn<QStringList>("arguments");

    // None of these files exist, so exit code 2 rather than 1 with "cannot read" shows each
    // refusal comes from the arguments alone, before any file is read.
    QTest::newRow("no command") << QStringList();
    QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")};
    QTest::newRow("attach short of arguments")
        << QStringList{QStringLiteral("attach"), QStringLiteral("in.pdf")};
    QTest::newRow("components with two files")
        << QStringList{QStringLiteral("components"), QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("info with two files") << words("info a b");
    QTest::newRow("unknown option") << words("info a --frob");
    QTest::newRow("render without --out") << words("render a --page 0 --scale 1");
    QTest::newRow("render at scale 0") << words("render a --page 0 --scale 0 --out o.png");
    QTest::newRow("thumbnail of a region")
        << words("render a --page 0 --scale 1 --thumbnail --region 0,0,9,9 --out o.png");
    QTest::newRow("region of three numbers")
        << words("render a --page 0 --scale 1 --region 0,0,9 --out o.png");
    QTest::newRow("page not a number") << words("text a --page first");
    QTest::newRow("word without --at") << words("word a --page 0");
    QTest::newRow("under at one number") << words("under a --page 0 --at 5");
    QTest::newRow("bench at scale 0") << words("bench a --scale 0");
    QTest::newRow("print without --out") << words("print a");
    QTest::newRow("print at 0 dpi") << words("print a --out o.pdf --dpi 0");
    QTest::newRow("bench for an empty word") << QStringList{
        QStringLiteral("bench"), QStringLiteral("a"), QStringLiteral("--search"), QString()};
}

void TestPdfViewTool::badUsageExitsWithTwo()
{
    QFETCH(QStringList, arguments);

    const ToolResult result = runTool(arguments);
    QCOMPARE(result.exitCode, 2);
    // Each usage error prints the usage text and nothing on stdout.
    QVERIFY(result.err.contains("usage: pdfview-tool"));
    QVERIFY(result.out.isEmpty());
}

void TestPdfViewTool::info_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QJsonObject>("expected");

    // The committed encrypted fixture: two 612 x 792 pages without rotation or components.
    const QJsonObject encrypted{
        {QStringLiteral("pages"), 2},
        {QStringLiteral("sizes"), QJsonArray{QJsonArray{612, 792}, QJsonArray{612, 792}}},
        {QStringLiteral("rotations"), QJsonArray{0, 0}},
        {QStringLiteral("components"), 0}};
    // Pages turned by 90 or 270 report their size swapped to 792 x 612, as displayed.
    QTest::newRow("rotated pages and components")
        << words("info DOC")
        << QJsonObject{
               {QStringLiteral("pages"), 4},
               {QStringLiteral("sizes"), QJsonArray{QJsonArray{612, 792}, QJsonArray{792, 612},
                                                    QJsonArray{792, 612}, QJsonArray{612, 792}}},
               {QStringLiteral("rotations"), QJsonArray{0, 90, 270, 0}},
               {QStringLiteral("components"), 2}};
    QTest::newRow("page labels")
        << words("info LABELLED")
        << QJsonObject{
               {QStringLiteral("pages"), 3},
               {QStringLiteral("sizes"),
                QJsonArray{QJsonArray{612, 792}, QJsonArray{612, 792}, QJsonArray{612, 792}}},
               {QStringLiteral("rotations"), QJsonArray{0, 0, 0}},
               {QStringLiteral("components"), 0},
               {QStringLiteral("labels"),
                QJsonArray{QStringLiteral("i"), QStringLiteral("ii"), QStringLiteral("p.1")}}};
    // Both option forms are accepted, before or after the file.
    QTest::newRow("user password") << words("info ENCRYPTED --password secret") << encrypted;
    QTest::newRow("owner password") << words("info --password=owner ENCRYPTED") << encrypted;
}

void TestPdfViewTool::info()
{
    QFETCH(QStringList, arguments);
    QFETCH(QJsonObject, expected);

    const ToolResult result = runTool(withPaths(arguments));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(result.out).object(), expected);
}

void TestPdfViewTool::text_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected");

    // The WinAnsi byte 0xE9 comes out as UTF-8; lines within a page are joined by CR LF and the
    // output ends with LF.
    QTest::newRow("two lines, WinAnsi e acute as UTF-8")
        << words("text DOC --page 0")
        << QByteArray("Hello worldwide friends\r\nSecond caf\xc3\xa9 line\n");
    QTest::newRow("rotated page") << words("text DOC --page 1") << QByteArray("Rotated words\n");
    // A page without text still prints its terminating newline.
    QTest::newRow("page without text") << words("text DOC --page 3") << QByteArray("\n");
    QTest::newRow("encrypted, second page")
        << words("text ENCRYPTED --page 1 --password secret") << QByteArray("Secret page 2\n");
}

void TestPdfViewTool::text()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);

    const ToolResult result = runTool(withPaths(arguments));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, expected);
}

void TestPdfViewTool::underAndWord_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<bool>("isUnderText");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("word");
    // The word's baseline in displayed coordinates, from its first to past its last character.
    QTest::addColumn<QLineF>("baseline");

    // Displayed y on the unrotated 792-high page: 792 - 700 = 92 and 792 - 600 = 192.
    const double firstLine = 792 - kFirstLineY;
    const double secondLine = 792 - kSecondLineY;
    const double midGlyph = 4; // points above the baseline, inside every glyph's box
    const QString link = QStringLiteral("https://example.com/wide");

    // charX(10.5) lies within "worldwide", characters 6 to 14 of the line, so its baseline runs
    // from charX(6) = 115.2 to charX(15) = 180.
    QTest::newRow("linked word") << 0 << QPointF(charX(10.5), firstLine - midGlyph) << true << link
                                 << QStringLiteral("worldwide")
                                 << QLineF(charX(6), firstLine, charX(15), firstLine);
    QTest::newRow("word without link")
        << 0 << QPointF(charX(2.5), secondLine - midGlyph) << true << QString()
        << QStringLiteral("Second") << QLineF(charX(0), secondLine, charX(6), secondLine);
    // Midway through the space at index 5, which lies inside the link's rectangle; the row expects
    // neither text nor a link reported there.
    QTest::newRow("linked space is not text") << 0 << QPointF(charX(5.5), firstLine - midGlyph)
                                              << false << QString() << QString() << QLineF();
    // Away from both lines, which sit at displayed y 92 and 192.
    QTest::newRow("blank area") << 0 << QPointF(300, 400) << false << QString() << QString()
                                << QLineF();
    // Displayed (x, y) = (user y, user x) under /Rotate 90.
    QTest::newRow("page turned by 90")
        << 1 << QPointF(kFirstLineY + midGlyph, charX(10.5)) << true << QString()
        << QStringLiteral("words") << QLineF(kFirstLineY, charX(8), kFirstLineY, charX(13));
    // Displayed (x, y) = (792 - user y, 612 - user x) under /Rotate 270.
    QTest::newRow("page turned by 270")
        << 2 << QPointF(792 - kFirstLineY - midGlyph, 612 - charX(2.5)) << true << QString()
        << QStringLiteral("Upward")
        << QLineF(792 - kFirstLineY, 612 - charX(6), 792 - kFirstLineY, 612 - charX(0));
}

void TestPdfViewTool::underReportsInternalLink_data()
{
    QTest::addColumn<QPointF>("destination"); // user space of page 1; null fits the page
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("rotate"); // of the target page
    QTest::addColumn<QJsonArray>("targetPoint");

    // Both coordinates are null when the destination fits the page.
    QTest::newRow("fit page") << QPointF() << QByteArray() << 0 << QJsonArray{QJsonValue(), {}};
    // Displayed y = 792 - user y: 500 gives 292, and 600 gives 192 in the named row.
    QTest::newRow("position") << QPointF(50, 500) << QByteArray() << 0 << QJsonArray{50, 292};
    QTest::newRow("named") << QPointF(70, 600) << QByteArray("intro") << 0 << QJsonArray{70, 192};
    // Displayed (x, y) = (user y, user x) under /Rotate 90.
    QTest::newRow("turned target page")
        << QPointF(50, 500) << QByteArray() << 90 << QJsonArray{500, 50};
}

void TestPdfViewTool::underReportsInternalLink()
{
    QFETCH(QPointF, destination);
    QFETCH(QByteArray, name);
    QFETCH(int, rotate);
    QFETCH(QJsonArray, targetPoint);

    TestPdf pdf;
    TestPdf::Link link;
    link.rect = QRectF(100, 100, 50, 20);
    link.gotoPage = 1;
    link.destPoint = destination;
    link.destName = name;
    pdf.addPage().links.append(link);
    // The rotation applies to the target page, page 1.
    pdf.addPage().rotate = rotate;
    const QString doc = writeFile(QStringLiteral("links.pdf"), pdf.toBytes());

    // Displayed (125, 682) is user (125, 110) on the unrotated 612 x 792 page.
    const ToolResult under =
        runTool({QStringLiteral("under"), doc, QStringLiteral("--page"), QStringLiteral("0"),
                 QStringLiteral("--at"), QStringLiteral("125,682")});
    QCOMPARE(under.exitCode, 0);
    // A point over an internal link is neither text nor a web link; the link string stays empty
    // and the target page and point are reported instead.
    QCOMPARE(QJsonDocument::fromJson(under.out).object(),
             (QJsonObject{{QStringLiteral("text"), false},
                          {QStringLiteral("webLink"), false},
                          {QStringLiteral("link"), QString()},
                          {QStringLiteral("targetPage"), 1},
                          {QStringLiteral("targetPoint"), targetPoint}}));
}

void TestPdfViewTool::underAndWord()
{
    QFETCH(int, page);
    QFETCH(QPointF, at);
    QFETCH(bool, isUnderText);
    QFETCH(QString, link);
    QFETCH(QString, word);
    QFETCH(QLineF, baseline);

    const QString doc = writeFile(QStringLiteral("doc.pdf"), toolPdf());
    // QString::arg writes the doubles in plain form, such as 147.6 for charX(10.5).
    const QStringList where{doc, QStringLiteral("--page"), QString::number(page),
                            QStringLiteral("--at"),
                            QStringLiteral("%1,%2").arg(at.x()).arg(at.y())};

    // Both commands take the same file, page and point.
    const ToolResult under = runTool(QStringList{QStringLiteral("under")} + where);
    QCOMPARE(under.exitCode, 0);
    // webLink is expected exactly when a link URL is expected.
    QCOMPARE(QJsonDocument::fromJson(under.out).object(),
             (QJsonObject{{QStringLiteral("text"), isUnderText},
                          {QStringLiteral("webLink"), !link.isEmpty()},
                          {QStringLiteral("link"), link}}));

    const ToolResult selected = runTool(QStringList{QStringLiteral("word")} + where);
    QCOMPARE(selected.exitCode, 0);
    const QJsonObject answer = QJsonDocument::fromJson(selected.out).object();
    QCOMPARE(answer.value(QStringLiteral("word")).toString(), word);
    const QJsonArray numbers = answer.value(QStringLiteral("rect")).toArray();
    QCOMPARE(numbers.size(), 4);
    const QRectF rect(numbers.at(0).toDouble(), numbers.at(1).toDouble(), numbers.at(2).toDouble(),
                      numbers.at(3).toDouble());
    // A null baseline marks rows where no word is under the point; the rectangle must then be
    // empty.
    if (baseline.isNull()) {
        QCOMPARE(rect, QRectF());
        return;
    }
    // Along the baseline the rectangle spans exactly the word's advances; across it, the
    // glyph boxes reach to both sides of the baseline.
    const auto near = [](double a, double b) {
        return qAbs(a - b) < kPointTolerance;
    };
    // The baseline as a degenerate rectangle: zero height for a horizontal baseline, zero width
    // for a vertical one.
    const QRectF span = QRectF(baseline.p1(), baseline.p2()).normalized();
    // Unrotated pages give a horizontal baseline; pages turned by 90 or 270 give a vertical one,
    // checked along y instead of x.
    if (qFuzzyCompare(baseline.y1(), baseline.y2())) {
        QVERIFY2(near(rect.left(), span.left()) && near(rect.right(), span.right()),
                 qPrintable(QStringLiteral("x range %1..%2").arg(rect.left()).arg(rect.right())));
        // The glyph boxes straddle the baseline: the top above it and the bottom below it.
        QVERIFY(rect.top() < span.top() && rect.bottom() > span.top());
    } else {
        QVERIFY2(near(rect.top(), span.top()) && near(rect.bottom(), span.bottom()),
                 qPrintable(QStringLiteral("y range %1..%2").arg(rect.top()).arg(rect.bottom())));
        QVERIFY(rect.left() < span.left() && rect.right() > span.left());
    }
}

void TestPdfViewTool::render_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QSize>("size");
    // Pixels and the colours expected there; the box of page 3 spans x 50..150, y 100..200.
    QTest::addColumn<QList<QPoint>>("probes");
    QTest::addColumn<QList<QColor>>("colors");

    const QColor ink(Qt::black);
    const QColor paper(Qt::white);
    // Transparent black, the colour a thumbnail leaves where nothing is drawn.
    const QColor clear(0, 0, 0, 0);
    // (100, 150) is inside the box and (400, 400) is bare paper.
    QTest::newRow("whole page on white")
        << words("render DOC --page 3 --scale 1 --out OUT") << QSize(612, 792)
        << QList<QPoint>{{100, 150}, {400, 400}} << QList<QColor>{ink, paper};
    QTest::newRow("thumbnail on transparent")
        << words("render DOC --page 3 --scale 1 --thumbnail --out OUT") << QSize(612, 792)
        << QList<QPoint>{{100, 150}, {400, 400}} << QList<QColor>{ink, clear};
    // Region in pixels at scale 2: the box covers its first 200 columns.
    QTest::newRow("region at scale 2")
        << words("render DOC --page 3 --scale 2 --region 100,200,300,50 --out OUT")
        << QSize(300, 50) << QList<QPoint>{{10, 10}, {190, 40}, {210, 10}}
        << QList<QColor>{ink, ink, paper};
    // Page 1 is displayed 792 x 612; half of that is 396 x 306.
    QTest::newRow("turned page at half scale")
        << words("render DOC --page 1 --scale 0.5 --out OUT") << QSize(396, 306)
        << QList<QPoint>{{10, 10}} << QList<QColor>{paper};
    QTest::newRow("encrypted page")
        << words("render ENCRYPTED --password secret --page 0 --scale 1 --out OUT")
        << QSize(612, 792) << QList<QPoint>{{400, 400}} << QList<QColor>{paper};
}

void TestPdfViewTool::render()
{
    QFETCH(QStringList, arguments);
    QFETCH(QSize, size);
    QFETCH(QList<QPoint>, probes);
    QFETCH(QList<QColor>, colors);

    const ToolResult result = runTool(withPaths(arguments));
    QCOMPARE(result.exitCode, 0);
    // Without --threads, render is expected to print nothing.
    QVERIFY(result.out.isEmpty());
    // The image is read from OUT's path, out.png in the temporary directory.
    const QImage image(m_dir->filePath(QStringLiteral("out.png")), "PNG");
    QCOMPARE(image.size(), size);
    for (int i = 0; i < probes.size(); ++i)
        QCOMPARE(image.pixelColor(probes.at(i)), colors.at(i));
}

void TestPdfViewTool::renderInBandsMatchesOneThread()
{
    // 2400 x 2400 pixels: large enough to be drawn in bands.
    QList<QImage> images;
    // The same region is rendered with one and with two threads into the same out.png; each image
    // is loaded before the next run overwrites it.
    for (const char *threads : {"1", "2"}) {
        const ToolResult result = runTool(withPaths(
            words("render DOC --page 3 --scale 4 --region 0,0,2400,2400 --out OUT --threads") +
            QStringList{QLatin1String(threads)}));
        QCOMPARE(result.exitCode, 0);
        const QJsonObject object = QJsonDocument::fromJson(result.out).object();
        QVERIFY(object.value(QStringLiteral("render_ms")).toDouble(-1) >= 0);
        QVERIFY(object.value(QStringLiteral("threads")).toInt() >= 1);
        images.append(QImage(m_dir->filePath(QStringLiteral("out.png")), "PNG"));
        QCOMPARE(images.last().size(), QSize(2400, 2400));
    }
    // The banded result must equal the single-threaded one pixel for pixel.
    QCOMPARE(images.at(1), images.at(0));
}

void TestPdfViewTool::printWritesOneSheetPerPage_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Each sheet as its page is shown: A4 turned to the page's orientation.
    QTest::addColumn<QList<bool>>("landscape");

    // Pages 1 and 2 are turned by /Rotate and so shown wider than high.
    QTest::newRow("all pages") << words("print DOC --out PDF --dpi 50")
                               << QList<bool>{false, true, true, false};
    // --pages 2-3 takes pages 2 and 3: turned, then upright.
    QTest::newRow("a range") << words("print DOC --out PDF --pages 2-3 --dpi 50")
                             << QList<bool>{true, false};
}

void TestPdfViewTool::printWritesOneSheetPerPage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<bool>, landscape);

    const QString out = m_dir->filePath(QStringLiteral("printed.pdf"));
    // PDF is replaced here, not by withPaths, with the output path.
    arguments.replaceInStrings(QStringLiteral("PDF"), out);
    const ToolResult result = runTool(withPaths(arguments));
    QCOMPARE(result.exitCode, 0);
    const QJsonObject answer = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(answer.value(QStringLiteral("sheets")).toInt(), landscape.size());
    QCOMPARE(answer.value(QStringLiteral("dpi")).toInt(), 50);

    // The printed file is opened with an empty password.
    PdfDocument printed(out, QByteArray());
    QCOMPARE(printed.pageCount(), landscape.size());
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
    for (int i = 0; i < landscape.size(); ++i) {
        const QSizeF sheet = landscape.at(i) ? a4.transposed() : a4;
        // Sizes are compared after rounding to whole points, as A4 is not whole in points.
        QCOMPARE(printed.pageSize(i).toSize(), sheet.toSize());
    }
    // Both ranges end with page 3, whose box (x 50..150, y 100..200 of 612 x 792 points) fills
    // the last sheet as far as the page's aspect ratio allows.
    const int last = landscape.size() - 1;
    const QSizeF sheet = printed.pageSize(last);
    // Fit scale of a 612 x 792 page on the sheet: for portrait A4 (about 595.3 x 841.9) it is
    // about 0.973, bound by width, so the page is centred vertically with about 35.8 points above
    // it.
    const double scale = std::min(sheet.width() / 612, sheet.height() / 792);
    // The box centre, user (100, 642), is displayed at (100, 150); on the portrait sheet that is
    // about (97.3, 181.7).
    const QPointF boxCentre((sheet.width() - 612 * scale) / 2 + 100 * scale,
                            (sheet.height() - 792 * scale) / 2 + 150 * scale);
    // Rendered at scale 1 over the whole sheet, so pixels match sheet points.
    const QImage image = printed.pageOperations()->renderPageImage(
        last, QRectF(QPointF(0, 0), sheet.toSize()), 1.0, Qt::white);
    QCOMPARE(image.pixelColor(boxCentre.toPoint()), QColor(Qt::black));
}

void TestPdfViewTool::documentCommandsRefuse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");

    // MISSING, TEXT and DAMAGED pass through withPaths unchanged and are replaced in the test
    // function.
    QTest::newRow("missing file") << words("info MISSING") << QByteArray("cannot read");
    QTest::newRow("not a PDF") << words("info TEXT") << QByteArray("engine error 3");
    QTest::newRow("cut short") << words("text DAMAGED --page 0") << QByteArray("engine error 3");
    QTest::newRow("no password") << words("text ENCRYPTED --page 0")
                                 << QByteArray("engine error 4");
    QTest::newRow("wrong password")
        << words("render ENCRYPTED --password public --page 0 --scale 1 --out OUT")
        << QByteArray("engine error 4");
    // DOC has pages 0 to 3.
    QTest::newRow("page past the end")
        << words("word DOC --page 4 --at 1,1") << QByteArray("page 4 is out of range");
    QTest::newRow("negative page")
        << words("render DOC --page -1 --scale 1 --out OUT") << QByteArray("page -1 is out");
    QTest::newRow("empty region")
        << words("render DOC --page 0 --scale 1 --region 0,0,0.4,10 --out OUT")
        << QByteArray("could not be rendered");
    // ENDLESS draws 2^40 fills on page 0, far more than 100 ms allows.
    const QByteArray timeLimit("page 0: the time limit of 100 ms was reached");
    QTest::newRow("render over time")
        << words("render ENDLESS --page 0 --scale 1 --out OUT --timeout 100") << timeLimit;
    QTest::newRow("text over time") << words("text ENDLESS --page 0 --timeout 100") << timeLimit;
    QTest::newRow("search over time") << words("search ENDLESS Endless --timeout 100") << timeLimit;
}

void TestPdfViewTool::documentCommandsRefuse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);

    // text.pdf, the file behind TEXT, holds no PDF at all.
    writeFile(QStringLiteral("text.pdf"), "just text\n");
    QStringList paths = withPaths(arguments);
    paths.replaceInStrings(QStringLiteral("MISSING"), m_dir->filePath(QStringLiteral("no.pdf")));
    paths.replaceInStrings(QStringLiteral("TEXT"), m_dir->filePath(QStringLiteral("text.pdf")));
    paths.replaceInStrings(QStringLiteral("DAMAGED"), testDataPath(QStringLiteral("damaged.pdf")));
    const ToolResult result = runTool(paths);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(message), result.err.constData());
    QVERIFY(result.out.isEmpty());
    // A failed render leaves no image behind.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("out.png"))));
}

void TestPdfViewTool::debugLinesOnlyWithVerbose_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArrayList>("debugLines");

    const QByteArray dpiLine("PdfDocumentPrivate logicalDotsPerInch");
    QTest::newRow("quiet") << words("info DOC") << 0 << QByteArrayList();
    QTest::newRow("verbose") << words("info DOC --verbose") << 0 << QByteArrayList{dpiLine};
    // ENCRYPTED without a password fails, exiting with 1.
    QTest::newRow("quiet failure") << words("info ENCRYPTED") << 1 << QByteArrayList();
    // The number reported is the one the document's own debug line gives.
    QTest::newRow("verbose failure") << words("info ENCRYPTED --verbose") << 1
                                     << QByteArrayList{dpiLine, "FPDF_LoadMemDocument Error 4"};
}

void TestPdfViewTool::debugLinesOnlyWithVerbose()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArrayList, debugLines);

    const ToolResult result = runTool(withPaths(arguments));
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode == 0)
        QVERIFY(QJsonDocument::fromJson(result.out).isObject());
    else
        QVERIFY(result.out.isEmpty());
    // What stays on stderr besides the debug lines is the tool's own failure message.
    QByteArrayList lines = result.err.split('\n');
    // Empty pieces, such as the one after the final newline, are not counted.
    lines.removeAll(QByteArray());
    // exitCode doubles as the number of failure lines: 0 on success, 1 for the single failure
    // message.
    QCOMPARE(lines.size(), debugLines.size() + exitCode);
    for (const QByteArray &line : debugLines)
        QVERIFY2(result.err.contains(line), result.err.constData());
}

void TestPdfViewTool::benchTimesEachPageOfTheRange_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("hits");
    QTest::addColumn<int>("allHits"); // the whole document, through the search box's path

    // "word" stands only in "Rotated words" on page 1.
    QTest::newRow("whole document") << words("bench DOC --search word") << 4 << 1 << 1;
    QTest::newRow("range holding the hit")
        << words("bench DOC --pages 1-2 --scale 2 --search word") << 2 << 1 << 1;
    // Pages 2 and 3 miss the hit on page 1, but the whole-document search still finds it.
    QTest::newRow("range past the hit")
        << words("bench DOC --pages 2-3 --search word") << 2 << 0 << 1;
    QTest::newRow("default word, one page") << words("bench DOC --pages 0-0") << 1 << 0 << 0;
    // "secret" finds the "Secret" line of each of the two pages, so case is ignored.
    QTest::newRow("encrypted") << words("bench ENCRYPTED --password secret --search secret") << 2
                               << 2 << 2;
}

void TestPdfViewTool::benchTimesEachPageOfTheRange()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, pages);
    QFETCH(int, hits);
    QFETCH(int, allHits);

    const ToolResult result = runTool(withPaths(arguments));
    QCOMPARE(result.exitCode, 0);
    QJsonParseError error;
    // Output must parse as JSON before any key is checked.
    const QJsonObject object = QJsonDocument::fromJson(result.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    for (const char *key : {"open_ms", "sizes_ms", "search_ms", "search_all_ms", "stall_ms",
                            "stall_query_ms", "stall_render_ms"}) {
        // Scalar timings must be present as numbers; a missing key is not a double and fails.
        QVERIFY2(object.value(QLatin1String(key)).isDouble(), key);
        QVERIFY2(object.value(QLatin1String(key)).toDouble() >= 0, key);
    }
    // The stall measurement uses the first page of the timed range, which the output lists under
    // "pages".
    QCOMPARE(object.value(QStringLiteral("stall_page")).toInt(-1),
             object.value(QStringLiteral("pages")).toArray().at(0).toInt(-1));
    QVERIFY(object.value(QStringLiteral("stall_render_ended_first")).isBool());
    for (const char *key : {"render_cold_ms", "render_warm_ms", "text_ms", "hover_first_ms",
                            "hover_repeated_ms", "select_first_ms", "select_repeated_ms"}) {
        const QJsonArray times = object.value(QLatin1String(key)).toArray();
        // Per-page timings hold one entry for each page of the range.
        QVERIFY2(times.size() == pages, key);
        for (const QJsonValue &time : times)
            QVERIFY2(time.isDouble() && time.toDouble() >= 0, key);
    }
    QCOMPARE(object.value(QStringLiteral("hits")).toInt(-1), hits);
    QCOMPARE(object.value(QStringLiteral("search_all_hits")).toInt(-1), allHits);
}

void TestPdfViewTool::benchRefusesPagesOutsideTheDocument_data()
{
    QTest::addColumn<QString>("pages");

    // DOC has four pages, 0 to 3, so 2-4 runs past the end; the other rows are reversed, lack the
    // second number, or start below 0.
    QTest::newRow("past the end") << QStringLiteral("2-4");
    QTest::newRow("reversed") << QStringLiteral("2-1");
    QTest::newRow("one number") << QStringLiteral("2");
    QTest::newRow("negative start") << QStringLiteral("-1-2");
}

void TestPdfViewTool::benchRefusesPagesOutsideTheDocument()
{
    QFETCH(QString, pages);

    const ToolResult result = runTool(withPaths(
        {QStringLiteral("bench"), QStringLiteral("DOC"), QStringLiteral("--pages"), pages}));
    // A bad range is a usage error with exit code 2.
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains("--pages takes A-B"), result.err.constData());
    QVERIFY(result.out.isEmpty());
}

void TestPdfViewTool::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("out");

    // 6 and 5: the hit starts at character 6 of the page's text and covers 5 characters; search is
    // expected to ignore case.
    QTest::newRow("text: one row per hit with its characters")
        << QStringLiteral("WORLD") << QByteArray("page 1:WORLD 6 5\n");
    // 32: the first line's 23 characters, its CR LF and "Second " put the word at character 32.
    QTest::newRow("text on the next line")
        << QStringLiteral("caf\u00e9") << QByteArray("page 1:caf\xc3\xa9 32 4\n");
    // Components match regardless of case; the block holds U1 twice, yet one row is expected.
    QTest::newRow("component, any case")
        << QStringLiteral("u1")
        << QByteArray("{\"component\":\"U1\",\"page\":0,\"rect\":[0,0,0,0]}\n");
    // A query of three dash-separated parts is searched as text only, and matches nothing here.
    QTest::newRow("three parts are plain text") << QStringLiteral("a-b-c") << QByteArray();
    QTest::newRow("nothing found") << QStringLiteral("zebra") << QByteArray();
}

void TestPdfViewTool::search()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, out);

    const ToolResult result =
        runTool({QStringLiteral("search"), writeFile(QStringLiteral("doc.pdf"), toolPdf()), text});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, out);
}

QTEST_GUILESS_MAIN(TestPdfViewTool)
#include "tst_pdfviewtool.moc"
