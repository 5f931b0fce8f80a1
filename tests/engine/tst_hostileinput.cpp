// SPDX-License-Identifier: AGPL-3.0-or-later
// Damaged and hostile documents: each one either fails to open, or opens with the pages that can
// be read and answers every question neutrally; none crashes, hangs or allocates far beyond what
// its bytes justify.
#include "component.h"
#include "pdfdocument.h"
#include "testpdf.h"

#include <QDataStream>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A PDF made of the given object bodies (object i + 1 is objects[i]) with a correct
// cross-reference table; object 1 must be the catalog.
QByteArray rawPdf(const QList<QByteArray> &objects, qint64 startxrefOverride = -1)
{
    // Each object's offset is noted before its text is appended, so the cross-reference table
    // points at the start of the "N 0 obj" line.
    QByteArray out = "%PDF-1.7\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int xref = out.size();
    // The subsection starts at object 0, the free entry, so it holds one entry more than there are
    // objects; each entry line is exactly 20 bytes.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\n";
    // With an override, startxref points wherever the caller says, while the table itself still
    // sits at its true offset.
    out += "startxref\n" + QByteArray::number(startxrefOverride >= 0 ? startxrefOverride : xref) +
           "\n%%EOF\n";
    return out;
}

QByteArray page(const QByteArray &extra = QByteArray())
{
    // The parent reference assumes object 2 is the page tree node, as in every caller below; a 200
    // by 200 point page with room for extra keys.
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + extra + " >>";
}

// Three pages with one line of text each: the base for the truncation rows and for the component
// blocks.
QByteArray textPdf()
{
    TestPdf pdf;
    for (int i = 0; i < 3; ++i)
        pdf.addPage().texts.append({72, 700, "Hostile input page " + QByteArray::number(i + 1)});
    return pdf.toBytes();
}

// Limits the address space while a hostile document is opened, so an allocation driven by a
// number in the file fails instead of quietly succeeding on a large machine.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(rlim_t extraBytes)
    {
        getrlimit(RLIMIT_AS, &m_old);
        rlimit limit = m_old;
        // The soft limit becomes the bytes in use plus extraBytes; the result of setrlimit is not
        // checked.
        limit.rlim_cur = currentAddressSpace() + extraBytes;
        setrlimit(RLIMIT_AS, &limit);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_old); }

private:
    static rlim_t currentAddressSpace()
    {
        QFile status(QStringLiteral("/proc/self/statm"));
        if (!status.open(QIODevice::ReadOnly))
            return RLIM_INFINITY / 2;
        const long pages = status.readAll().split(' ').value(0).toLong();
        return rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    }
    rlimit m_old;
};

} // namespace

class TestHostileInput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void documents_data();
    void documents();
    void componentBlocks_data();
    void componentBlocks();
};

void TestHostileInput::initTestCase()
{
    // The expected debug lines of failed opens are not the subject here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(message));
    });
}

void TestHostileInput::documents_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("minPages");
    QTest::addColumn<int>("maxPages");

    const QByteArray valid = textPdf();
    // Offset of the final end marker; the rows below cut the file at fractions of its size or 40
    // bytes before this marker, then add a fresh marker.
    const int eof = valid.lastIndexOf("%%EOF");
    QTest::newRow("cut at a tenth, marker kept")
        << valid.left(valid.size() / 10) + "\n%%EOF" << 0 << 3;
    QTest::newRow("cut in the middle, marker kept")
        << valid.left(valid.size() / 2) + "\n%%EOF" << 0 << 3;
    QTest::newRow("cross-reference table cut") << valid.left(eof - 40) + "\n%%EOF" << 0 << 3;
    // 987654321 lies far beyond the end of the file.
    QTest::newRow("startxref pointing nowhere")
        << rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   page()},
                  987654321)
        << 0 << 1;
    // The page tree lists itself among its own kids; at most 2 pages may come out.
    QTest::newRow("page tree that contains itself")
        << rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>", page()})
        << 0 << 2;
    QTest::newRow("two page nodes that contain each other")
        << rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"})
        << 0 << 1;
    // The declared count of 2000000000 faces a single kid, and at most 1 page may be reported, so
    // the count cannot be taken as the page total.
    QTest::newRow("huge declared page count")
        << rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 2000000000 >>", page()})
        << 0 << 1;
    QTest::newRow("negative page count")
        << rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count -5 >>", page()})
        << 0 << 1;
    QTest::newRow("huge page size")
        << rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1e30 1e30] >>"})
        << 0 << 1;
    // 100000 nested arrays in one page dictionary.
    QTest::newRow("deeply nested arrays")
        << rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   page("/Deep " + QByteArray(100000, '[') + QByteArray(100000, ']'))})
        << 0 << 1;
    // The declared length of 4000000000 far exceeds the few bytes of the stream.
    QTest::newRow("content stream with a huge length")
        << rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   page("/Contents 4 0 R"),
                   "<< /Length 4000000000 >>\nstream\nBT /F1 12 Tf (x) Tj ET\nendstream"})
        << 0 << 1;
    // /Root points at a page tree node rather than a catalog.
    QTest::newRow("no catalog") << rawPdf({"<< /Type /Pages /Kids [] /Count 0 >>"}) << 0 << 0;
    QTest::newRow("only a marker") << QByteArray("%%EOF") << 0 << 0;
    QTest::newRow("header and marker") << QByteArray("%PDF-1.7\n%%EOF") << 0 << 0;
}

void TestHostileInput::documents()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, minPages);
    QFETCH(int, maxPages);

    // 1 GiB above the current size, so a buffer sized by a number in the file fails instead of
    // succeeding.
    AddressSpaceLimit limit(rlim_t(1) << 30);
    PdfDocument document(bytes, QByteArray());
    QVERIFY(document.pageCount() >= minPages);
    QVERIFY2(document.pageCount() <= maxPages, qPrintable(QString::number(document.pageCount())));
    // A document that failed to open must report no pages.
    if (document.isNull())
        QCOMPARE(document.pageCount(), 0);

    // Every question on every page gets an answer; pages that cannot load answer neutrally.
    for (int i = -1; i <= document.pageCount(); ++i) {
        const QSizeF size = document.pageSize(i);
        QVERIFY(size.width() >= 0 && size.height() >= 0);
        const QPointF centre(size.width() / 2, size.height() / 2);
        bool isLink = false;
        QString link, word, text;
        document.pageHasText(i);
        // -1 is accepted next to the non-negative rotations.
        QVERIFY(document.pageRotation(i) >= -1);
        document.pageUnderText(i, centre, &isLink, &link);
        document.selectPageWord(i, centre, &word);
        document.selectionRects(i, QPointF(0, 0), centre, &text);
        // A 64 by 64 region at scale 0.1. For out-of-range indices the image must be null; for
        // pages in range either result is allowed.
        const QImage image = document.renderPageImage(i, QRectF(0, 0, 64, 64), 0.1);
        if (i < 0 || i >= document.pageCount())
            QVERIFY(image.isNull());
    }
}

void TestHostileInput::componentBlocks_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("components");

    // QDataStream writes big-endian with a u32-length name and four doubles per rectangle, the
    // same layout as the hand-made blocks, so header(1, 0) is one complete component with no pads.
    auto header = [](quint32 count, quint32 pads) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << count << qint32(0) << QByteArray("C") << QRectF(0, 0, 1, 1) << pads;
        return bytes;
    };
    // 65534 components are announced but only one record follows, so the block yields none.
    QTest::newRow("count at the limit, nothing behind it") << header(65534, 0) << 0;
    QTest::newRow("count beyond the limit") << header(65535, 0) << 0;
    QTest::newRow("count with the sign bit") << header(0x80000000u, 0) << 0;
    // A pad count near 2^32 followed by only 20 bytes, less than one pad.
    QTest::newRow("pad count near 2^32, cut inside the pad list")
        << header(1, 0xFFFFFFF0u) + QByteArray(20, 'p') << 0;
    QTest::newRow("one valid component") << header(1, 0) << 1;
}

void TestHostileInput::componentBlocks()
{
    QFETCH(QByteArray, block);
    QFETCH(int, components);

    const QByteArray pdf = textPdf();
    AddressSpaceLimit limit(rlim_t(1) << 30);
    // Whatever the appended component block holds, the PDF itself must still open with its 3
    // pages.
    const PdfDocument document(TestPdf::withTrailer(pdf, block), QByteArray());
    QCOMPARE(document.pageCount(), 3); // whatever the block holds, the PDF opens
    QCOMPARE(document.components().size(), components);
}

QTEST_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
