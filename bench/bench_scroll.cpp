// SPDX-License-Identifier: AGPL-3.0-or-later
// Scrolls a long generated document through the real page view, offscreen, one step at a time,
// and waits after each step until the visible pages show sharp images. Reports the paint time of
// a frame right after the step (thumbnails only) and once the images are in, how many images the
// worker rendered per page shown, and the peak resident memory. Then drags the scroll bar's
// slider at 50 pages a second, one frame every 16 ms, and reports how long pages stayed blank
// (no image of any kind) while they were on screen.
//
// The document is written to a file by a child run and opened from there, as a host opens a
// drawing; the peak memory is counted from the open on.
//
// Usage: bench_scroll [pages] [steps] [drag pages]   (defaults: 2000 pages, 300 steps, 500)

#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "testpdf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kDefaultPages = 2000;
constexpr int kDefaultSteps = 300;
constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
// Each step scrolls this share of the viewport height, so consecutive frames overlap.
constexpr double kStepShare = 0.75;
// A step whose images have not arrived by then counts as a timeout.
constexpr int kStepTimeoutMs = 5000;
constexpr int kLinesPerPage = 40;
constexpr int kDefaultDragPages = 500;
constexpr double kDragPagesPerSecond = 50;
constexpr int kFrameMs = 16;
// The child run that writes the document: bench_scroll --write FILE PAGES.
const char kWriteArgument[] = "--write";

QByteArray longDocument(int pages)
{
    TestPdf pdf;
    for (int p = 0; p < pages; ++p) {
        TestPdf::Page &page = pdf.addPage();
        for (int line = 0; line < kLinesPerPage; ++line) {
            const QByteArray text = "Page " + QByteArray::number(p + 1) + " line " +
                                    QByteArray::number(line + 1) +
                                    " The quick brown fox jumps over the lazy dog.";
            page.texts.append({72, 740.0 - line * 17, text});
        }
        page.boxes.append({QRectF(400, 60, 120, 80), QColor(40, 90, 200)});
    }
    return pdf.toBytes();
}

// Pages whose laid-out extent meets the viewport, from the layout rule of the view.
QList<int> visiblePages(PdfGraphicsView *view)
{
    QList<int> pages;
    const QRectF onScreen = view->mapToScene(view->viewport()->rect()).boundingRect();
    const double top = onScreen.top();
    const double bottom = onScreen.bottom();
    const QSharedPointer<PdfDocument> document = view->document();
    double y = view->pageSpacing();
    for (int page = 0; page < document->pageCount() && y < bottom; ++page) {
        const double height = document->pageSize(page).height();
        if (y + height > top)
            pages.append(page);
        y += height + view->pageSpacing();
    }
    return pages;
}

// Whether every visible page shows an image at the current zoom covering its visible part.
bool settled(PdfGraphicsView *view)
{
    const QSharedPointer<PdfDocument> document = view->document();
    const double scale = view->transform().m11() * view->viewport()->devicePixelRatioF();
    const QRectF onScreen = view->mapToScene(view->viewport()->rect()).boundingRect();
    double y = view->pageSpacing();
    for (int page = 0; page < document->pageCount(); ++page) {
        const QSizeF size = document->pageSize(page);
        const QRectF pageOnScene(QPointF((view->sceneRect().width() - size.width()) / 2, y), size);
        y += size.height() + view->pageSpacing();
        const QRectF visible = pageOnScene.intersected(onScreen);
        if (visible.isEmpty())
            continue;
        if (!document->hasThumbnailImage(page) || !document->hasPageImage(page) ||
            !qFuzzyCompare(document->pageImageScale(page), scale))
            return false;
        if (!document->pageImageRect(page).contains(visible.translated(-pageOnScene.topLeft())))
            return false;
    }
    return true;
}

double paintMs(PdfGraphicsView *view)
{
    QElapsedTimer timer;
    timer.start();
    view->viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

struct Stats
{
    double median;
    double min;
    double max;
};

Stats stats(QVector<double> values)
{
    if (values.isEmpty())
        return {0, 0, 0};
    std::sort(values.begin(), values.end());
    return {values.at(values.size() / 2), values.first(), values.last()};
}

// A line of /proc/self/status in KiB (VmRSS, VmHWM), or -1.
long statusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Starts the peak resident memory afresh from the current one, so that the peak reported later
// is the viewer's, not the generator's; falls back to the lifetime peak where the kernel cannot.
void resetPeakRss()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

long peakRssKb()
{
    const long hwm = statusKb("VmHWM");
    if (hwm >= 0)
        return hwm;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// How long pages stayed blank on screen while the slider was dragged.
struct DragResult
{
    int frames = 0;
    int framesWithBlankPage = 0;
    qint64 longestBlankMs = 0;
    int pagesShown = 0;
    double settleMs = 0; // from letting go until the pages in view were sharp
};

DragResult drag(PdfGraphicsView *view, int pages)
{
    DragResult result;
    const QSharedPointer<PdfDocument> document = view->document();
    QScrollBar *bar = view->verticalScrollBar();
    const double pagePixels =
        (document->pageSize(0).height() + view->pageSpacing()) * view->transform().m11();
    const int start = bar->value();
    const qint64 durationMs = qint64(pages / kDragPagesPerSecond * 1000);
    QHash<int, qint64> blankSince;
    QSet<int> shown;
    QElapsedTimer clock;
    clock.start();
    bar->setSliderDown(true);
    while (clock.elapsed() < durationMs && bar->value() < bar->maximum()) {
        const double travelled = clock.elapsed() * kDragPagesPerSecond / 1000 * pagePixels;
        bar->setSliderPosition(start + int(travelled));
        view->viewport()->repaint();
        const qint64 now = clock.elapsed();
        const QList<int> onScreen = visiblePages(view);
        bool anyBlank = false;
        for (int page : onScreen) {
            shown.insert(page);
            if (document->hasThumbnailImage(page) || document->hasPageImage(page)) {
                if (blankSince.contains(page))
                    result.longestBlankMs =
                        std::max(result.longestBlankMs, now - blankSince.take(page));
            } else {
                anyBlank = true;
                blankSince.insert(page, blankSince.value(page, now));
            }
        }
        // A page that left the screen blank was blank until it left.
        for (auto it = blankSince.begin(); it != blankSince.end();) {
            if (onScreen.contains(it.key())) {
                ++it;
                continue;
            }
            result.longestBlankMs = std::max(result.longestBlankMs, now - it.value());
            it = blankSince.erase(it);
        }
        ++result.frames;
        result.framesWithBlankPage += anyBlank ? 1 : 0;
        QTest::qWait(kFrameMs);
    }
    const qint64 end = clock.elapsed();
    for (const qint64 since : qAsConst(blankSince))
        result.longestBlankMs = std::max(result.longestBlankMs, end - since);
    result.pagesShown = shown.size();

    clock.restart();
    bar->setSliderDown(false);
    if (QTest::qWaitFor([&] { return settled(view); }, kStepTimeoutMs))
        result.settleMs = clock.nsecsElapsed() / 1e6;
    else
        result.settleMs = -1;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    // The document is generated by a child run of this program, so that none of the generator's
    // memory stays in the process whose memory is measured.
    if (argc == 4 && qstrcmp(argv[1], kWriteArgument) == 0) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        const QByteArray bytes = longDocument(QByteArray(argv[3]).toInt());
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? 0 : 1;
    }
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int pageCount = args.size() > 1 ? args.at(1).toInt() : kDefaultPages;
    const int steps = args.size() > 2 ? args.at(2).toInt() : kDefaultSteps;
    const int dragPages = args.size() > 3 ? args.at(3).toInt() : kDefaultDragPages;

    QElapsedTimer timer;
    timer.start();
    QTemporaryFile file;
    if (!file.open() || QProcess::execute(app.applicationFilePath(),
                                          {QString::fromLatin1(kWriteArgument), file.fileName(),
                                           QString::number(pageCount)}) != 0) {
        std::fprintf(stderr, "bench_scroll: cannot write the document\n");
        return 1;
    }
    const qint64 fileKb = file.size() / 1024;
    const double writeMs = timer.restart();
    resetPeakRss();
    const long startRssKb = statusKb("VmRSS");
    const auto document = QSharedPointer<PdfDocument>::create(file.fileName(), QByteArray());
    const double openMs = timer.restart();

    PdfGraphicsView view;
    // Without a frame the viewport's geometry, which the page items measure their visible part
    // by, is the rectangle settled() checks.
    view.setFrameShape(QFrame::NoFrame);
    view.resize(kViewWidth, kViewHeight);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    view.setDocument(document);
    int timeouts = 0;
    if (!QTest::qWaitFor([&] { return settled(&view); }, kStepTimeoutMs))
        ++timeouts;
    const double bindMs = timer.restart();

    int rendered = 0;
    int thumbnails = 0;
    QObject::connect(document.data(), &PdfDocument::pageRendered, [&] { ++rendered; });
    QObject::connect(document.data(), &PdfDocument::thumbnailImageFinished, [&] { ++thumbnails; });

    QVector<double> firstFrames;
    QVector<double> settledFrames;
    QVector<double> waits;
    QSet<int> shown;
    QScrollBar *bar = view.verticalScrollBar();
    const int step = qMax(1, int(view.viewport()->height() * kStepShare));
    int done = 0;
    for (; done < steps && bar->value() < bar->maximum(); ++done) {
        bar->setValue(bar->value() + step);
        firstFrames.append(paintMs(&view));
        QElapsedTimer wait;
        wait.start();
        if (!QTest::qWaitFor([&] { return settled(&view); }, kStepTimeoutMs))
            ++timeouts;
        waits.append(wait.nsecsElapsed() / 1e6);
        settledFrames.append(paintMs(&view));
        for (int page : visiblePages(&view))
            shown.insert(page);
    }
    const double scrollMs = timer.elapsed();
    const long stepsPeakRssKb = peakRssKb();
    const int stepRendered = rendered;
    const int stepThumbnails = thumbnails;
    bar->setValue(0);
    if (!QTest::qWaitFor([&] { return settled(&view); }, kStepTimeoutMs))
        ++timeouts;
    const DragResult dragged = drag(&view, dragPages);

    const Stats first = stats(firstFrames);
    const Stats sharp = stats(settledFrames);
    const Stats wait = stats(waits);
    std::printf("bench_scroll: %d pages, %d steps of %d px at scale %.3f (viewport %dx%d)\n",
                pageCount, done, step, view.transform().m11(), view.viewport()->width(),
                view.viewport()->height());
    std::printf("setup: write %.0f ms (%lld KiB), open %.0f ms, bind+first frame %.0f ms, "
                "RSS before the open %ld KiB\n",
                writeMs, fileKb, openMs, bindMs, startRssKb);
    std::printf("%-32s %10s %10s %10s\n", "per step", "median", "min", "max");
    std::printf("%-32s %10.2f %10.2f %10.2f\n", "paint after scroll (ms)", first.median, first.min,
                first.max);
    std::printf("%-32s %10.2f %10.2f %10.2f\n", "paint with sharp images (ms)", sharp.median,
                sharp.min, sharp.max);
    std::printf("%-32s %10.2f %10.2f %10.2f\n", "wait for sharp images (ms)", wait.median, wait.min,
                wait.max);
    std::printf("%-32s %10d\n", "pages shown", int(shown.size()));
    std::printf("%-32s %10.2f\n", "page images per page shown",
                shown.isEmpty() ? 0.0 : double(stepRendered) / shown.size());
    std::printf("%-32s %10.2f\n", "thumbnails per page shown",
                shown.isEmpty() ? 0.0 : double(stepThumbnails) / shown.size());
    std::printf("%-32s %10d\n", "steps timed out", timeouts);
    std::printf("%-32s %10.0f\n", "scroll total (ms)", scrollMs);
    std::printf("%-32s %10ld\n", "peak RSS after steps (KiB)", stepsPeakRssKb);
    std::printf("drag: slider at %.0f pages/s, a frame every %d ms, %d pages shown\n",
                kDragPagesPerSecond, kFrameMs, dragged.pagesShown);
    std::printf("%-32s %10d\n", "frames", dragged.frames);
    std::printf("%-32s %10.2f\n", "frames with a blank page (%)",
                dragged.frames ? 100.0 * dragged.framesWithBlankPage / dragged.frames : 0.0);
    std::printf("%-32s %10lld\n", "longest blank page (ms)", qint64(dragged.longestBlankMs));
    std::printf("%-32s %10.0f\n", "sharp after letting go (ms)", dragged.settleMs);
    std::printf("%-32s %10ld\n", "peak RSS (KiB)", peakRssKb());
    return timeouts == 0 && dragged.settleMs >= 0 ? 0 : 2;
}
