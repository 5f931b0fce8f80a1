// SPDX-License-Identifier: AGPL-3.0-or-later
// bench_render: what our engine layer adds to a page render. The same page region at the same
// scale is rendered through PdfDocument and by MuPDF drawing straight into a caller's buffer,
// with the repetitions of both interleaved in one run so that load and clock drift hit both.
// Both sides load the page for every render, as one render request does.
//
//   bench_render [FILE.pdf] [--page N] [--password P] [--repetitions N]
//
// Without FILE it renders a heavy vector and text page that it writes with TestPdf.

#include "benchstats.h"
#include "directdocument.h"
#include "pdfdocument.h"
#include "testpdf.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kDefaultRepetitions = 15;
// Unmeasured rounds first: fonts and other resources are decoded once, then kept.
constexpr int kWarmUpRounds = 2;
constexpr int kBytesPerPixel = 4;
constexpr int kAlpha = 3; // byte offset of alpha in BGRA
// Coverage the two paths may round differently at glyph edges.
constexpr int kAlphaTolerance = 2;
constexpr double kNanosPerMilli = 1e6;

// The heavy default page: a grid of coloured cells under lines of small text.
constexpr int kGridColumns = 60;
constexpr int kGridRows = 75;
constexpr double kCellGap = 1.0;
constexpr int kTextLines = 80;
constexpr int kTextLineChars = 120;
constexpr double kTextSize = 7.0;

struct RenderCase
{
    const char *name;
    double scale;
    bool viewport; // a viewport-sized region in the middle of the page, else the whole page
};

constexpr QSize kViewport(800, 600);
const RenderCase kCases[] = {
    {"whole page, scale 1", 1.0, false},
    {"whole page, scale 2", 2.0, false},
    {"800x600 viewport, scale 4", 4.0, true},
};

QByteArray heavyDocument()
{
    TestPdf pdf;
    TestPdf::Page &page = pdf.addPage();
    const double cellWidth = page.width / kGridColumns;
    const double cellHeight = page.height / kGridRows;
    for (int row = 0; row < kGridRows; ++row) {
        for (int column = 0; column < kGridColumns; ++column) {
            const QColor color = QColor::fromHsv((row * kGridColumns + column) * 7 % 360, 90, 230);
            page.boxes.append({QRectF(column * cellWidth, row * cellHeight, cellWidth - kCellGap,
                                      cellHeight - kCellGap),
                               color});
        }
    }
    QByteArray line;
    for (int i = 0; i < kTextLineChars; ++i)
        line += char('a' + i % 26);
    for (int i = 0; i < kTextLines; ++i) {
        page.texts.append({10, page.height - 12 - i * (page.height - 24) / kTextLines, line,
                           kTextSize, i % 2 ? "Courier" : "Helvetica"});
    }
    return pdf.toBytes();
}

// Largest coverage difference between the two renders; alpha is the same premultiplied or not.
int alphaDifference(const QImage &ours, const std::vector<unsigned char> &direct, int stride)
{
    int worst = 0;
    for (int y = 0; y < ours.height(); ++y) {
        const uchar *a = ours.constScanLine(y);
        const unsigned char *b = direct.data() + size_t(y) * size_t(stride);
        for (int x = 0; x < ours.width(); ++x) {
            const int i = x * kBytesPerPixel + kAlpha;
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        }
    }
    return worst;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The document's debug lines would land in the middle of the table.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Renders one page region through PdfDocument and through MuPDF directly, interleaved, "
        "and reports medians, minima and the ratio ours/MuPDF."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("PDF to render; default: a generated heavy page."),
                                 QStringLiteral("[FILE.pdf]"));
    const QCommandLineOption pageOption(QStringLiteral("page"), QStringLiteral("0-based page."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption passwordOption(
        QStringLiteral("password"), QStringLiteral("Document password."), QStringLiteral("P"));
    const QCommandLineOption repetitionsOption(
        QStringLiteral("repetitions"), QStringLiteral("Measured renders per case and path."),
        QStringLiteral("N"), QString::number(kDefaultRepetitions));
    parser.addOptions({pageOption, passwordOption, repetitionsOption});
    parser.process(app);

    QByteArray data;
    QString source = QStringLiteral("generated heavy vector/text page");
    if (!parser.positionalArguments().isEmpty()) {
        source = parser.positionalArguments().constFirst();
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "bench_render: cannot read %s\n", qPrintable(source));
            return EXIT_FAILURE;
        }
        data = file.readAll();
    } else {
        data = heavyDocument();
    }
    const int page = parser.value(pageOption).toInt();
    const int repetitions = std::max(1, parser.value(repetitionsOption).toInt());
    const QByteArray password = parser.value(passwordOption).toUtf8();

    PdfDocument document(data, password);
    DirectDocument direct(data, password);
    if (document.isNull() || !direct.isValid() || page < 0 || page >= document.pageCount()) {
        std::fprintf(stderr, "bench_render: cannot open page %d of %s\n", page, qPrintable(source));
        return EXIT_FAILURE;
    }
    const QSizeF size = document.pageSize(page);
    std::printf("%s, page %d (%.0f x %.0f pt), %d repetitions after %d warm-up rounds\n",
                qPrintable(source), page, size.width(), size.height(), repetitions, kWarmUpRounds);

    struct Series
    {
        QRect region;
        std::vector<unsigned char> buffer;
        QVector<double> ours;
        QVector<double> direct;
    };
    std::vector<Series> series;
    for (const RenderCase &renderCase : kCases) {
        const QSize scaled = (size * renderCase.scale).toSize();
        QRect region(QPoint(0, 0), scaled);
        if (renderCase.viewport) {
            region = QRect(QPoint(0, 0), kViewport.boundedTo(scaled));
            region.moveCenter(QRect(QPoint(0, 0), scaled).center());
        }
        series.push_back({region,
                          std::vector<unsigned char>(size_t(region.width()) *
                                                     size_t(region.height()) * kBytesPerPixel),
                          {},
                          {}});
    }

    // Both paths must draw the same thing, or the times compare different work.
    for (size_t c = 0; c < series.size(); ++c) {
        Series &s = series[c];
        const int stride = s.region.width() * kBytesPerPixel;
        const QImage image = document.renderPageImage(page, QRectF(s.region), kCases[c].scale);
        if (image.isNull() ||
            !direct.render(page, s.region, kCases[c].scale, false, s.buffer.data(), stride)) {
            std::fprintf(stderr, "bench_render: %s cannot be rendered\n", kCases[c].name);
            return EXIT_FAILURE;
        }
        const int difference = alphaDifference(image, s.buffer, stride);
        if (difference > kAlphaTolerance) {
            std::fprintf(stderr, "bench_render: %s: the renders differ (alpha by %d)\n",
                         kCases[c].name, difference);
            return EXIT_FAILURE;
        }
    }

    QElapsedTimer timer;
    for (int round = 0; round < kWarmUpRounds + repetitions; ++round) {
        const bool measured = round >= kWarmUpRounds;
        for (size_t c = 0; c < series.size(); ++c) {
            Series &s = series[c];
            const double scale = kCases[c].scale;
            const int stride = s.region.width() * kBytesPerPixel;
            // Alternate which path goes first, so neither always finds the caches warmer.
            for (int turn = 0; turn < 2; ++turn) {
                const bool oursNow = (turn == 0) == (round % 2 == 0);
                timer.start();
                QImage image;
                bool ok = true;
                if (oursNow)
                    image = document.renderPageImage(page, QRectF(s.region), scale);
                else
                    ok = direct.render(page, s.region, scale, false, s.buffer.data(), stride);
                const double ms = timer.nsecsElapsed() / kNanosPerMilli;
                if ((oursNow && image.isNull()) || !ok) {
                    std::fprintf(stderr, "bench_render: %s failed for %s\n",
                                 oursNow ? "PdfDocument" : "MuPDF", kCases[c].name);
                    return EXIT_FAILURE;
                }
                if (measured)
                    (oursNow ? s.ours : s.direct).append(ms);
            }
        }
    }

    std::printf("%-27s %-10s %19s %19s %13s\n", "case", "pixels", "ours median/min ms",
                "MuPDF median/min ms", "ours/MuPDF");
    for (size_t c = 0; c < series.size(); ++c) {
        const Series &s = series[c];
        const QString pixels = QStringLiteral("%1x%2").arg(s.region.width()).arg(s.region.height());
        std::printf("%-27s %-10s %9.2f /%8.2f %9.2f /%8.2f %6.2f /%5.2f\n", kCases[c].name,
                    qPrintable(pixels), median(s.ours), minimum(s.ours), median(s.direct),
                    minimum(s.direct), median(s.ours) / median(s.direct),
                    minimum(s.ours) / minimum(s.direct));
    }
    std::printf("ratios: median over median / minimum over minimum\n");
    return EXIT_SUCCESS;
}
