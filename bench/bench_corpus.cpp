// SPDX-License-Identifier: AGPL-3.0-or-later
// bench_corpus: writes the generated documents of the benchmark corpus into DIR: a long text
// document, Chinese text set in a CJK font, and pages full of photographic images. A file
// NAME.pdf.search next to a document gives the word the suite searches in it.
//
//   bench_corpus DIR [--pages N]

#include "testpdf.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>

namespace {

// At 2000 pages of 46 lines, the long document holds 92,000 lines.
constexpr int kDefaultLongPages = 2000;
constexpr int kLinesPerPage = 46;
constexpr int kChinesePages = 30;
constexpr int kChineseLinesPerPage = 36;
constexpr int kImagePages = 12;
constexpr int kImagesPerPage = 4;
// There are four images per page in a 2 × 2 grid, each drawn scaled into its cell.
constexpr QSize kImageSize(900, 600);
// At 300 dpi, painter coordinates and writer.width()/height() are in device pixels of 1/300 inch.
constexpr int kPdfResolution = 300;

// True only if the file opens and every byte is written. QFile's WriteOnly truncates any existing
// file.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every line is unique through its page and line numbers, and each holds the search word "fox", so
// 2000 pages give 92,000 hits.
bool longDocument(const QString &path, int pages)
{
    TestPdf pdf;
    for (int p = 0; p < pages; ++p) {
        TestPdf::Page &page = pdf.addPage();
        for (int line = 0; line < kLinesPerPage; ++line) {
            const QByteArray text = "Page " + QByteArray::number(p + 1) + ", line " +
                                    QByteArray::number(line + 1) +
                                    ": the quick brown fox jumps over the lazy dog again.";
            // The second value falls by 15.5 per line: 760 for the first line, 62.5 for the 46th.
            page.texts.append({60, 760.0 - line * 15.5, text, 10, "Helvetica"});
        }
    }
    // Because of &&, the .search file is written only if the document was written.
    return writeFile(path, pdf.toBytes()) && writeFile(path + QStringLiteral(".search"), "fox");
}

// The font is registered with the application so that the painter can use its family; without it
// the document is not written.
bool chineseDocument(const QString &path, const QString &fontFile)
{
    const int id = QFontDatabase::addApplicationFont(fontFile);
    if (id < 0) {
        std::fprintf(stderr, "bench_corpus: cannot load the CJK font %s\n", qPrintable(fontFile));
        return false;
    }
    const QString family = QFontDatabase::applicationFontFamilies(id).constFirst();
    const QString sentence = QString::fromUtf8("这是一个用于测试的中文文档，包含常用汉字、标点符号"
                                               "以及数字。阅读器应当正确显示每一个字符。");
    QPdfWriter writer(path);
    writer.setResolution(kPdfResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    QFont font(family);
    font.setPointSizeF(11);
    painter.setFont(font);
    // The height is split into 38 slots. Lines are drawn on slots 1 to 36, leaving room below the
    // last baseline.
    const int lineHeight = writer.height() / (kChineseLinesPerPage + 2);
    for (int p = 0; p < kChinesePages; ++p) {
        if (p > 0)
            writer.newPage();
        for (int line = 0; line < kChineseLinesPerPage; ++line) {
            const QString text = QStringLiteral("%1 ").arg(p * kChineseLinesPerPage + line + 1) +
                                 sentence.mid(line % 7) + sentence.left(line % 7);
            painter.drawText(0, (line + 1) * lineHeight, text);
        }
    }
    // end() finishes the PDF; a false result there skips the .search file.
    return painter.end() && writeFile(path + QStringLiteral(".search"), "文档");
}

// Smooth colour fields with noise, so that the image streams neither compress to nothing nor
// decode trivially.
QImage photoLikeImage(QRandomGenerator &random)
{
    // The hue is random per image and drifts across the image with x/6 and y/9. Per-pixel noise of
    // −20..19 is added to each channel and clamped to 0..255.
    QImage image(kImageSize, QImage::Format_RGB32);
    const int hue = random.bounded(360);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QColor base = QColor::fromHsv((hue + x / 6 + y / 9) % 360, 120 + (x * y) % 100,
                                                150 + (x + y) % 100);
            const int noise = random.bounded(40) - 20;
            line[x] = qRgb(qBound(0, base.red() + noise, 255), qBound(0, base.green() + noise, 255),
                           qBound(0, base.blue() + noise, 255));
        }
    }
    return image;
}

bool imageDocument(const QString &path)
{
    // The fixed seed makes every run write the same images.
    QRandomGenerator random(1);
    QPdfWriter writer(path);
    writer.setResolution(kPdfResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    painter.setFont(font);
    // Each cell is a quarter of the page. The image is inset 10 pixels at the top and sides and 80
    // at the bottom, leaving room for the caption drawn 30 pixels above the cell's bottom.
    const int cellWidth = writer.width() / 2;
    const int cellHeight = writer.height() / 2;
    for (int p = 0; p < kImagePages; ++p) {
        if (p > 0)
            writer.newPage();
        for (int i = 0; i < kImagesPerPage; ++i) {
            const QRect cell((i % 2) * cellWidth, (i / 2) * cellHeight, cellWidth, cellHeight);
            painter.drawImage(cell.adjusted(10, 10, -10, -80), photoLikeImage(random));
            painter.drawText(cell.left() + 10, cell.bottom() - 30,
                             QStringLiteral("Figure %1: the sample photograph").arg(p * 4 + i + 1));
        }
    }
    return painter.end() && writeFile(path + QStringLiteral(".search"), "the");
}

} // namespace

int main(int argc, char **argv)
{
    // QPdfWriter and the font database need a GUI application object.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the generated benchmark documents."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("Output directory."));
    const QCommandLineOption pagesOption(QStringLiteral("pages"),
                                         QStringLiteral("Pages of the long text document."),
                                         QStringLiteral("N"), QString::number(kDefaultLongPages));
    const QCommandLineOption fontOption(QStringLiteral("cjk-font"),
                                        QStringLiteral("Font file for the Chinese document."),
                                        QStringLiteral("FILE"));
    parser.addOptions({pagesOption, fontOption});
    parser.process(app);
    // Anything other than exactly one DIR prints the help and exits with failure.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(EXIT_FAILURE);
    const QDir dir(parser.positionalArguments().constFirst());
    // A missing or non-numeric value reads as 0, and the clamp turns it into 1 page.
    const int pages = std::max(1, parser.value(pagesOption).toInt());

    // Each later call sits left of &&, so every document is attempted even after an earlier one
    // fails. The Chinese document is written only when --cjk-font is given.
    bool ok =
        longDocument(dir.filePath(QStringLiteral("generated-text-%1p.pdf").arg(pages)), pages);
    ok = imageDocument(dir.filePath(QStringLiteral("generated-images.pdf"))) && ok;
    if (parser.isSet(fontOption))
        ok = chineseDocument(dir.filePath(QStringLiteral("generated-chinese.pdf")),
                             parser.value(fontOption)) &&
             ok;
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
