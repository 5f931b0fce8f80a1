#include "component.h"
#include "testpdf.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct ToolResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolResult runTool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(PDFVIEW_TOOL), arguments);
    ToolResult result;
    if (!process.waitForFinished() || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QByteArray samplePdf()
{
    TestPdf pdf;
    pdf.addPage().texts.append({72, 700, "Board"});
    pdf.addPage();
    return pdf.toBytes();
}

QJsonObject components(const QJsonArray &list)
{
    return {{QStringLiteral("components"), list}};
}

QJsonObject component(int page, const QJsonValue &name, const QJsonArray &rect,
                      const QJsonArray &pads = {})
{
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
    return components({component(0, QStringLiteral("U1"), {10.5, 20.25, 30, 40},
                                 {pad(QStringLiteral("1"), {11, 21, 2, 2}),
                                  pad(QJsonValue(), {-1, 0, 0.125, 3})}),
                       component(1, QStringLiteral(""), {0, 0, 1e-7, 612}),
                       component(-1, QStringLiteral("R\u00e9sistance"), {1, 2, 3, 4})});
}

// The parts of the document the tool writes: the PDF through "%%EOF", then the block.
QPair<QByteArray, QByteArray> splitAtLastEof(const QByteArray &document)
{
    const int end = document.lastIndexOf("%%EOF") + 5;
    return {document.left(end), document.mid(end)};
}

} // namespace

class TestPdfViewTool : public QObject
{
    Q_OBJECT

private slots:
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

private:
    QString writeFile(const QString &name, const QByteArray &bytes);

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
    QCOMPARE(parts.first, splitAtLastEof(pdf).first);
    const QList<Component> read = readComponentIndex(parts.second);
    QCOMPARE(read.size(), 3);
    QVERIFY(read.at(0).pads.at(1).name.isNull());
    QVERIFY(!read.at(1).name.isNull());
    QCOMPARE(read.at(2).name, QStringLiteral("R\u00e9sistance").toUtf8());

    const ToolResult shown = runTool({QStringLiteral("components"), out});
    QCOMPARE(shown.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(shown.out).object(), boardComponents());
}

void TestPdfViewTool::attachReplacesWhatFollowsTheLastEof_data()
{
    QTest::addColumn<QByteArray>("input");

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
    for (quint32 i = 0; i <= kMaxComponentCount; ++i)
        tooMany.append(component(0, QJsonValue(), {0, 0, 0, 0}));
    const QJsonArray rect = {0, 0, 1, 1};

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
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(message), result.err.constData());
    QVERIFY(!QFile::exists(out));
}

void TestPdfViewTool::componentsOfADocumentWithoutBlockIsEmpty()
{
    const ToolResult result =
        runTool({QStringLiteral("components"), writeFile(QStringLiteral("in.pdf"), samplePdf())});
    QCOMPARE(result.exitCode, 0);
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

    writeFile(QStringLiteral("text.pdf"), "just text\n");
    const ToolResult result = runTool({QStringLiteral("components"), m_dir->filePath(name)});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(message), result.err.constData());
    QVERIFY(result.out.isEmpty());
}

void TestPdfViewTool::badUsageExitsWithTwo_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("no command") << QStringList();
    QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")};
    QTest::newRow("attach short of arguments")
        << QStringList{QStringLiteral("attach"), QStringLiteral("in.pdf")};
    QTest::newRow("components with two files")
        << QStringList{QStringLiteral("components"), QStringLiteral("a"), QStringLiteral("b")};
}

void TestPdfViewTool::badUsageExitsWithTwo()
{
    QFETCH(QStringList, arguments);

    const ToolResult result = runTool(arguments);
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.err.contains("usage: pdfview-tool"));
    QVERIFY(result.out.isEmpty());
}

QTEST_GUILESS_MAIN(TestPdfViewTool)
#include "tst_pdfviewtool.moc"
