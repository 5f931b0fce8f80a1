// SPDX-License-Identifier: AGPL-3.0-or-later
// How long the GUI thread stalls while the engine works: a 2 ms timer on the GUI thread records
// the gaps between its ticks while a host zooms, hovers, drags and double-clicks over a heavy
// generated page in the real page view, offscreen, with renders under way; then the same with a
// second document open whose worker renders all the time. Reports the longest gap and the 95th
// percentile per scenario, with the renders' own times for scale.
//
// Usage: bench_stall [--seconds S] [--save FILE]   (FILE: the generated document, for
// pdfview-tool bench)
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
#include <cstdio>
#include <functional>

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

// Gaps between the ticks of a timer on the GUI thread: what a user feels as a frozen window.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_gaps.append(m_clock.nsecsElapsed() / 1e6);
            m_clock.start();
        });
    }
    void start()
    {
        m_gaps.clear();
        m_clock.start();
        m_timer.start();
    }
    QVector<double> stop()
    {
        m_timer.stop();
        return m_gaps;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    QVector<double> m_gaps;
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
    parser.addOptions({secondsOption, saveOption});
    parser.addHelpOption();
    parser.process(app);
    const int seconds =
        parser.isSet(secondsOption) ? parser.value(secondsOption).toInt() : kDefaultSeconds;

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
    std::printf("%-56s %10s %10s %10s %10s\n", "scenario", "max gap", "p95 gap", "renders",
                "render med");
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
        const QVector<double> gaps = meter.stop();
        QObject::disconnect(&other, nullptr, nullptr, nullptr);
        std::printf("%-56s %10.1f %10.1f %10d %10.1f\n", scenario.name,
                    gaps.isEmpty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end()),
                    percentile(gaps, 0.95), int(renderMs.size()),
                    renderMs.isEmpty() ? 0.0 : median(renderMs));
    }
    return 0;
}
