// SPDX-License-Identifier: AGPL-3.0-or-later
// Opening a document and reading every page size, for generated documents whose page tree is
// one flat /Kids array of 10,000, 100,000 and 200,000 pages. The time should grow with the page
// count, not its square: the ratio column divides each time per page by the smallest one's.
// With Qt's PDF module (PDFVIEW_BENCH_PEER), pdfium inside it does the same for comparison.
//
// pdfium's time grows with the square of the page count here, so it is measured only up to
// --peer-max pages.
//
// Usage: bench_pagetree [--runs N] [--pages N,N,...] [--peer-max N]
#include "pdfdocument.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QVector>
#ifdef PDFVIEW_BENCH_PEER
#include <QtPdf/QPdfDocument>
#endif

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kDefaultRuns = 3;
constexpr int kDefaultPeerMaxPages = 20000;

// A document of count letter pages, all kids of the root page node, each its own object.
QByteArray flatTree(int count)
{
    QByteArray out = "%PDF-1.7\n";
    QVector<qint64> offsets;
    offsets.reserve(count + 2);
    auto object = [&](int number, const QByteArray &body) {
        offsets.append(out.size());
        out += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<</Type/Catalog/Pages 2 0 R>>");
    QByteArray kids;
    kids.reserve(count * 9);
    for (int i = 0; i < count; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    object(2, "<</Type/Pages/Kids[" + kids + "]/Count " + QByteArray::number(count) + ">>");
    for (int i = 0; i < count; ++i)
        object(3 + i, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>");
    const qint64 xref = out.size();
    out += "xref\n0 " + QByteArray::number(count + 3) + "\n0000000000 65535 f \n";
    for (const qint64 offset : qAsConst(offsets))
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<</Size " + QByteArray::number(count + 3) + "/Root 1 0 R>>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
}

// Opens the file and reads every page size; milliseconds, or -1 when it did not open.
double oursMs(const QString &fileName)
{
    QElapsedTimer timer;
    timer.start();
    PdfDocument document(fileName, QByteArray());
    double sum = 0;
    for (int page = 0; page < document.pageCount(); ++page)
        sum += document.pageSize(page).width();
    return document.isNull() || sum <= 0 ? -1.0 : timer.nsecsElapsed() / 1e6;
}

#ifdef PDFVIEW_BENCH_PEER
double peerMs(const QString &fileName)
{
    QElapsedTimer timer;
    timer.start();
    QPdfDocument document;
    if (document.load(fileName) != QPdfDocument::NoError)
        return -1.0;
    double sum = 0;
    for (int page = 0; page < document.pageCount(); ++page)
        sum += document.pageSize(page).width();
    return sum <= 0 ? -1.0 : timer.nsecsElapsed() / 1e6;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per size."),
                                        QStringLiteral("N"), QString::number(kDefaultRuns));
    const QCommandLineOption pagesOption(
        QStringLiteral("pages"), QStringLiteral("Page counts, comma separated."),
        QStringLiteral("N,N,..."), QStringLiteral("10000,100000,200000"));
    const QCommandLineOption peerMaxOption(
        QStringLiteral("peer-max"), QStringLiteral("Largest page count pdfium is timed on."),
        QStringLiteral("N"), QString::number(kDefaultPeerMaxPages));
    parser.addOption(runsOption);
    parser.addOption(pagesOption);
    parser.addOption(peerMaxOption);
    parser.process(app);
    const int runs = std::max(1, parser.value(runsOption).toInt());
    [[maybe_unused]] const int peerMax = parser.value(peerMaxOption).toInt();

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("%10s %12s %12s %14s\n", "pages", "ours_ms", "ratio", "pdfium_ms");
    double firstPerPage = 0;
    for (const QString &value : parser.value(pagesOption).split(QLatin1Char(','))) {
        const int count = value.toInt();
        if (count <= 0)
            continue;
        const QString fileName = dir.filePath(QStringLiteral("flat%1.pdf").arg(count));
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(flatTree(count)) < 0)
            return 1;
        file.close();

        QVector<double> ours, peer;
        // The engine library's start and the file cache are not the tree's cost.
        if (firstPerPage <= 0)
            oursMs(fileName);
        for (int run = 0; run < runs; ++run) {
            ours.append(oursMs(fileName));
#ifdef PDFVIEW_BENCH_PEER
            if (count <= peerMax)
                peer.append(peerMs(fileName));
#endif
        }
        const double ms = median(ours);
        const double perPage = ms / count;
        if (firstPerPage <= 0)
            firstPerPage = perPage;
        std::printf("%10d %12.1f %12.2f %14.1f\n", count, ms, perPage / firstPerPage,
                    peer.isEmpty() ? -1.0 : median(peer));
    }
    return 0;
}
