// SPDX-License-Identifier: AGPL-3.0-or-later
// Writes the plain documents behind the committed fixtures in tests/data (see its README).

#include "testpdf.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QByteArray twoPages(const QByteArray &prefix)
{
    TestPdf pdf;
    pdf.addPage().texts.append({72, 700, prefix + " page 1"});
    pdf.addPage().texts.append({72, 700, prefix + " page 2"});
    return pdf.toBytes();
}

// Cut in the middle of the first page's content stream: no cross-reference table survives.
QByteArray damaged()
{
    const QByteArray bytes = twoPages("Damaged");
    const int start = bytes.indexOf("stream\n") + int(qstrlen("stream\n"));
    const int end = bytes.indexOf("\nendstream", start);
    return bytes.left(start + (end - start) / 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makefixtures OUTDIR\n");
        return EXIT_FAILURE;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const bool ok =
        writeFile(dir.filePath(QStringLiteral("encrypted-plain.pdf")), twoPages("Secret")) &&
        writeFile(dir.filePath(QStringLiteral("damaged.pdf")), damaged());
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
