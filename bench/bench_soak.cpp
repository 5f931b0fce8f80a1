// SPDX-License-Identifier: AGPL-3.0-or-later
// A long-running host through the public interface only: one form opens many documents in a row
// (from files, from bytes and failing ones, alternating), then ten forms are opened and
// destroyed in random order. Prints the resident memory with every form gone after a warm-up
// and at the end; a host that keeps running must get back what no form uses any more.
//
// Usage: bench_soak [opens]   (default: 500)

#include "pdfviewform.h"
#include "testpdf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDefaultOpens = 500;
constexpr int kForms = 10;
constexpr int kFormWidth = 800;
constexpr int kFormHeight = 600;
// Time each open is given to paint and render before the next one replaces it.
constexpr int kSettleMs = 20;
constexpr int kLinesPerPage = 40;
constexpr int kPagesPerDocument = 12;
constexpr double kMiB = 1024.0 * 1024.0;

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / kMiB : 0;
}

// A text-heavy document whose pages differ by seed, so fonts, glyphs and page images are fresh.
QByteArray textDocument(int seed)
{
    TestPdf pdf;
    for (int p = 0; p < kPagesPerDocument; ++p) {
        TestPdf::Page &page = pdf.addPage();
        for (int line = 0; line < kLinesPerPage; ++line) {
            const QByteArray text = "Document " + QByteArray::number(seed) + " page " +
                                    QByteArray::number(p + 1) + " line " +
                                    QByteArray::number(line + 1) + " sphinx of black quartz";
            page.texts.append({72, 740.0 - line * 17, text, 11,
                               (line + seed) % 2 ? QByteArray("Helvetica") : "Courier"});
        }
        page.boxes.append({QRectF(300 + seed % 50, 60, 160, 90), QColor(40, 90, 200)});
    }
    return pdf.toBytes();
}

// One open of the given kind: from a file, from bytes, or bytes that fail to open.
void open(PdfViewForm &form, int index, const QString &file, const QByteArray &bytes)
{
    switch (index % 3) {
    case 0:
        form.loadFromFile(file);
        break;
    case 1:
        form.loadFromMemory(bytes);
        break;
    default:
        form.loadFromMemory(bytes.left(bytes.size() / 3));
        break;
    }
    // A zoom step renders the visible pages again at another scale.
    if (index % 4 == 1)
        form.zoomOut();
    QTest::qWait(kSettleMs);
}

std::unique_ptr<PdfViewForm> shownForm()
{
    auto form = std::make_unique<PdfViewForm>();
    form->resize(kFormWidth, kFormHeight);
    form->show();
    return form;
}

// Every form is gone: what is left for deferred deletion goes too.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(kSettleMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The library's diagnostics of every open would drown the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nqt.qpa.*=false"));
    const int opens = argc > 1 ? std::max(1, atoi(argv[1])) : kDefaultOpens;

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("soak.pdf"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(textDocument(0)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    std::vector<QByteArray> documents;
    for (int seed = 1; seed <= 8; ++seed)
        documents.push_back(textDocument(seed));

    QElapsedTimer timer;
    timer.start();
    {
        // Warm-up: every kind of open once, so lazily built state of Qt and the library exists.
        std::unique_ptr<PdfViewForm> form = shownForm();
        for (int i = 0; i < 6; ++i)
            open(*form, i, file, documents.at(size_t(i) % documents.size()));
    }
    settle();
    const double warm = residentMiB();

    {
        std::unique_ptr<PdfViewForm> form = shownForm();
        for (int i = 0; i < opens; ++i)
            open(*form, i, file, documents.at(size_t(i) % documents.size()));
    }
    settle();
    const double afterOpens = residentMiB();

    std::vector<std::unique_ptr<PdfViewForm>> forms;
    for (int i = 0; i < kForms; ++i) {
        forms.push_back(shownForm());
        open(*forms.back(), i, file, documents.at(size_t(i) % documents.size()));
    }
    std::shuffle(forms.begin(), forms.end(), *QRandomGenerator::global());
    while (!forms.empty()) {
        forms.pop_back();
        QTest::qWait(kSettleMs);
    }
    settle();
    const double end = residentMiB();

    std::printf("opens in one form        %d\n", opens);
    std::printf("resident after warm-up   %.1f MiB\n", warm);
    std::printf("after the opens          %.1f MiB (%+.1f)\n", afterOpens, afterOpens - warm);
    std::printf("at the end, forms gone   %.1f MiB (%+.1f)\n", end, end - warm);
    std::printf("end / warm-up            %.3f\n", warm > 0 ? end / warm : 0.0);
    std::printf("wall time                %.1f s\n", timer.elapsed() / 1000.0);
    return 0;
}
