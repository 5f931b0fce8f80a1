// SPDX-License-Identifier: AGPL-3.0-or-later
// Writes the seed corpus of the fuzzers: small documents that reach the engine's main paths and
// component index blocks around the reader's limits.
#include "component.h"
#include "testpdf.h"

#include <QDataStream>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

bool writeFile(const QDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    return true;
}

QByteArray textDocument()
{
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage(300, 200);
    page.texts.append({20, 150, "Hello world, a text page"});
    page.texts.append({20, 130, "second line", 10, "Helvetica"});
    page.boxes.append({QRectF(10, 10, 50, 30), Qt::red});
    page.links.append({QRectF(20, 145, 60, 15), "https://example.org"});
    TestPdf::Page &turned = pdf.addPage(200, 300);
    turned.rotate = 90;
    turned.cropBox = QRectF(10, 10, 150, 250);
    turned.texts.append({30, 200, "rotated text"});
    turned.links.append({QRectF(30, 195, 40, 15), QByteArray(), 0});
    pdf.pageLabels = "<< /Kids [<< /Nums [0 << /S /r /P (A-) >>] >> << /Nums [1 << /S /D /St 7 >>] "
                     ">>] >>";
    return pdf.toBytes();
}

QList<Component> components()
{
    Component u1;
    u1.page = 0;
    u1.name = "U1";
    u1.rect = QRectF(10, 10, 40, 40);
    u1.pads = {Pad{"1", QRectF(10, 10, 5, 5)}, Pad{"2", QRectF(45, 10, 5, 5)}};
    Component r1;
    r1.name = "R1";
    r1.rect = QRectF(100, 10, 20, 8);
    return {u1, r1};
}

// Operations of fuzz_form, one byte each followed by their arguments: open the drawing, let it
// paint, answer the next signal by opening again, search a component, double-click the page, then
// answer the next signal by deleting the form and open once more.
QByteArray formSession()
{
    const char ops[] = {0, 19, 19, 16,        1,  4,  2,  19, 19, 9, 3,
                        0, 1,  0,  char(160), 40, 19, 16, 3,  0,  19};
    return QByteArray(ops, sizeof(ops));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeseeds OUTDIR\n");
        return EXIT_FAILURE;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral(".")))
        return EXIT_FAILURE;
    TestPdf incremental;
    incremental.addPage().texts.append({72, 700, "first revision"});
    incremental.addPage().texts.append({72, 700, "added page"});
    const QByteArray text = textDocument();
    const QByteArray block = writeComponentIndex(components());
    QByteArray atLimit;
    QDataStream(&atLimit, QIODevice::WriteOnly) << quint32(kMaxComponentCount) << qint32(0);
    atLimit.append(QByteArray(16, '\0'));

    const bool ok =
        writeFile(dir, QStringLiteral("text.pdf"), text) &&
        writeFile(dir, QStringLiteral("incremental.pdf"), incremental.toIncrementalBytes()) &&
        writeFile(dir, QStringLiteral("drawing.pdf"), TestPdf::withTrailer(text, block)) &&
        writeFile(dir, QStringLiteral("components.bin"), block) &&
        writeFile(dir, QStringLiteral("components-at-limit.bin"), atLimit) &&
        writeFile(dir, QStringLiteral("form-session.bin"), formSession());
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
