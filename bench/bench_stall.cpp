// SPDX-License-Identifier: AGPL-3.0-or-later
// How long the GUI thread stalls while the engine works: a 2 ms timer on the GUI thread records
// the gaps between its ticks while a host zooms, hovers, drags and double-clicks over a heavy
// generated page in the real page view, offscreen, with renders under way; then the same with a
// second document open whose worker renders all the time. Reports the longest gap and the 95th
// percentile per scenario, with the renders' own times for scale. "Own" figures leave out the
// time the machine itself stood still within a gap (a thread of ours that only sleeps woke late
// too): on a shared virtual machine that happens now and then, and no viewer can avoid it.
//
// Usage: bench_stall [--seconds S] [--save FILE] [--trace MS]
//   FILE: the generated document, for pdfview-tool bench.
//   --trace: prints the GUI thread's stack to stderr whenever it has not ticked for MS
//   milliseconds, every MS milliseconds until it ticks again (resolve with addr2line).
#include "benchstats.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "testpdf.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int kTickMs = 2;
// The host acts once per frame.
constexpr int kActionMs = 16;
constexpr int kDefaultSeconds = 6;
constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
constexpr int kExposeTimeoutMs = 5000;
constexpr int kThumbnailTimeoutMs = 60000;

// The heavy page: layers of page-sized boxes, which make every region slow to rasterise, under
// a grid of short labels, as on a dense drawing.
constexpr double kPageWidth = 1191; // A2 landscape
constexpr double kPageHeight = 842;
constexpr int kLayers = 150;
constexpr int kLabelRows = 60;
constexpr int kLabelColumns = 12;
constexpr double kLabelSize = 8;

// The zoom levels the host steps through, as wheel steps would.
const double kZooms[] = {0.6, 1.0, 1.6, 2.5, 4.0, 2.5, 1.6, 1.0};

QByteArray heavyDocument()
{
    TestPdf pdf;
    {
        TestPdf::Page &page = pdf.addPage(kPageWidth, kPageHeight);
        const QRectF whole(0, 0, kPageWidth, kPageHeight);
        for (int i = 0; i < kLayers; ++i)
            page.boxes.append({whole.adjusted(i % 11, i % 7, -(i % 5), -(i % 3)),
                               QColor::fromHsv(i * 13 % 360, 40, 255)});
        for (int row = 0; row < kLabelRows; ++row) {
            for (int column = 0; column < kLabelColumns; ++column) {
                const QByteArray label = "R" + QByteArray::number(row * kLabelColumns + column) +
                                         " C" + QByteArray::number(column) + " pin";
                page.texts.append({20 + column * kPageWidth / kLabelColumns,
                                   kPageHeight - 20 - row * (kPageHeight - 40) / kLabelRows, label,
                                   kLabelSize});
            }
        }
    }
    return pdf.toBytes();
}

// The last tick of the GUI timer, in steady-clock nanoseconds, for the stall tracer.
std::atomic<qint64> g_lastTick{0};

qint64 steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void printStack(int)
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    const char marker[] = "--- GUI thread stalled:\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, marker, sizeof marker - 1);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

// Samples the GUI thread's stack from a signal handler while it stalls, so that a rare long
// gap shows what the GUI thread was doing.
class StallTracer
{
public:
    StallTracer(int thresholdMs) : m_gui(pthread_self())
    {
        void *warm[1];
        backtrace(warm, 1); // loads the unwinder now, not inside the handler
        std::signal(SIGUSR2, printStack);
        m_thread = std::thread([this, thresholdMs] {
            const qint64 threshold = qint64(thresholdMs) * 1000000;
            qint64 lastSample = 0;
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const qint64 now = steadyNanos();
                const qint64 tick = g_lastTick.load();
                if (tick && now - tick > threshold && now - lastSample > threshold) {
                    std::fprintf(stderr, "--- %.1f ms since the last tick, at %.1f ms\n",
                                 (now - tick) / 1e6, now / 1e6);
                    lastSample = now;
                    pthread_kill(m_gui, SIGUSR2);
                }
            }
        });
    }
    ~StallTracer()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    pthread_t m_gui;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A span of steady-clock time, in nanoseconds.
struct Span
{
    qint64 from;
    qint64 to;
    double ms() const { return (to - from) / 1e6; }
};

// Gaps between the ticks of a timer on the GUI thread: what a user feels as a frozen window.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = steadyNanos();
            m_gaps.append({g_lastTick, now});
            g_lastTick = now;
        });
    }
    void start()
    {
        m_gaps.clear();
        g_lastTick = steadyNanos();
        m_timer.start();
    }
    QVector<Span> stop()
    {
        m_timer.stop();
        g_lastTick = 0;
        return m_gaps;
    }

private:
    QTimer m_timer;
    QVector<Span> m_gaps;
};

// A thread that only sleeps 1 ms at a time and notes when it woke late. When it and the GUI
// timer are late over the same time, nothing in the process could run: the machine itself
// stalled (a virtual machine's host busy elsewhere, the host paging its memory in), and no
// change to the viewer can shorten that part of a gap.
class MachineStalls
{
public:
    MachineStalls()
    {
        m_thread = std::thread([this] {
            qint64 last = steadyNanos();
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const qint64 now = steadyNanos();
                if (now - last > kLateNs) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_stalls.append({last + kSleepNs, now});
                }
                last = now;
            }
        });
    }
    ~MachineStalls()
    {
        m_stop = true;
        m_thread.join();
    }
    // How much of the span the machine stood still.
    double stalledMs(const Span &span)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        qint64 stalled = 0;
        for (const Span &stall : qAsConst(m_stalls))
            stalled +=
                std::max<qint64>(0, std::min(span.to, stall.to) - std::max(span.from, stall.from));
        return stalled / 1e6;
    }

private:
    static constexpr qint64 kSleepNs = 1000000;
    static constexpr qint64 kLateNs = 5 * kSleepNs;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QVector<Span> m_stalls;
    std::thread m_thread;
};

double percentile(QVector<double> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, int(values.size() * share)));
}

// Runs the host's actions on the view, one per frame, for the given time: a zoom step now and
// then, pointer moves over the labels, a drag across them, a double-click on one.
void interact(PdfGraphicsView *view, bool zoom, int seconds)
{
    QWidget *viewport = view->viewport();
    int step = 0;
    int zoomIndex = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer actions;
    QEventLoop loop;
    QObject::connect(&actions, &QTimer::timeout, [&] {
        if (elapsed.elapsed() > seconds * 1000) {
            loop.quit();
            return;
        }
        const QPoint centre = viewport->rect().center();
        const QPoint wander(centre.x() + (step * 37) % 300 - 150,
                            centre.y() + (step * 23) % 200 - 100);
        switch (step++ % 12) {
        case 0:
            if (zoom) {
                const double z = kZooms[zoomIndex++ % int(std::size(kZooms))];
                view->setTransform(QTransform::fromScale(z, z));
                view->centerOn(view->sceneRect().center());
            }
            break;
        case 4:
            QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, wander);
            break;
        case 5:
        case 6:
            QTest::mouseMove(viewport, wander + QPoint(40 * (step % 3), 10));
            break;
        case 7:
            QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, wander + QPoint(80, 10));
            break;
        case 9:
            QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, wander);
            break;
        default:
            QTest::mouseMove(viewport, wander);
            break;
        }
    });
    actions.start(kActionMs);
    loop.exec();
}

struct Scenario
{
    const char *name;
    bool zoom;
    bool otherRendering;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption secondsOption(
        QStringLiteral("seconds"), QStringLiteral("Length of each scenario."), QStringLiteral("S"));
    const QCommandLineOption saveOption(QStringLiteral("save"),
                                        QStringLiteral("Write the generated document to FILE."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Print the GUI thread's stack when it has not ticked for MS."),
        QStringLiteral("MS"));
    parser.addOptions({secondsOption, saveOption, traceOption});
    parser.addHelpOption();
    parser.process(app);
    const int seconds =
        parser.isSet(secondsOption) ? parser.value(secondsOption).toInt() : kDefaultSeconds;

    std::unique_ptr<StallTracer> tracer;
    if (parser.isSet(traceOption))
        tracer = std::make_unique<StallTracer>(parser.value(traceOption).toInt());

    const QByteArray bytes = heavyDocument();
    if (parser.isSet(saveOption)) {
        QFile file(parser.value(saveOption));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "bench_stall: cannot write %s\n",
                         qPrintable(parser.value(saveOption)));
            return 1;
        }
    }

    const Scenario scenarios[] = {
        {"zoom, hover, drag, double-click during renders", true, false},
        {"hover, drag, double-click; another document rendering", false, true},
    };
    std::printf("bench_stall: %d s per scenario, a %d ms GUI timer, page %.0fx%.0f pt with %d "
                "layers and %d labels\n",
                seconds, kTickMs, kPageWidth, kPageHeight, kLayers, kLabelRows * kLabelColumns);
    std::printf("%-56s %10s %10s %10s %10s %10s %10s\n", "scenario", "max gap", "max own",
                "p95 gap", "p95 own", "renders", "render med");
    MachineStalls machine;
    for (const Scenario &scenario : scenarios) {
        const auto document = QSharedPointer<PdfDocument>::create(bytes, QByteArray());
        PdfGraphicsView view;
        view.setFrameShape(QFrame::NoFrame);
        view.resize(kViewWidth, kViewHeight);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view, kExposeTimeoutMs))
            return 1;
        view.setDocument(document);
        // The thumbnail in first, so that the scenario times the renders it causes.
        if (!QTest::qWaitFor([&] { return document->hasThumbnailImage(0); }, kThumbnailTimeoutMs))
            return 1;

        QVector<double> renderMs;
        QObject::connect(document.data(), &PdfDocument::pageRendered,
                         [&](int, const QImage &, int time) { renderMs.append(time); });

        // The other document renders its heavy page over and over, each time at a new scale.
        PdfDocument other(bytes, QByteArray());
        int otherRenders = 0;
        std::function<void()> renderOther = [&] {
            const double scale = 2.0 + (otherRenders++ % 2) * 0.5;
            const QRectF region(0, 0, kViewWidth, kViewHeight);
            other.requestPage(0, scale, region,
                              QRectF(0, 0, kViewWidth / scale, kViewHeight / scale));
        };
        if (scenario.otherRendering) {
            other.setDisplayPages({0});
            QObject::connect(&other, &PdfDocument::pageRendered,
                             [&](int, const QImage &, int time) {
                                 renderMs.append(time);
                                 renderOther();
                             });
            renderOther();
        }

        StallMeter meter;
        meter.start();
        interact(&view, scenario.zoom, seconds);
        const QVector<Span> spans = meter.stop();
        QObject::disconnect(&other, nullptr, nullptr, nullptr);
        QVector<double> gaps;
        QVector<double> ownGaps;
        for (const Span &span : spans) {
            gaps.append(span.ms());
            ownGaps.append(span.ms() - machine.stalledMs(span));
        }
        std::printf("%-56s %10.1f %10.1f %10.1f %10.1f %10d %10.1f\n", scenario.name,
                    percentile(gaps, 1), percentile(ownGaps, 1), percentile(gaps, 0.95),
                    percentile(ownGaps, 0.95), int(renderMs.size()),
                    renderMs.isEmpty() ? 0.0 : median(renderMs));
    }
    return 0;
}
