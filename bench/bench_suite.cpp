// SPDX-License-Identifier: AGPL-3.0-or-later
// bench_suite: our document classes against their two anchors on the same work, per document of
// a corpus, in one interleaved run: the floor (MuPDF called directly, as a caller without our
// layer would) and the peer a Qt user would pick instead (pdfium inside Qt's PDF module, when the
// build found it; without it the peer's column stays empty). Each
// round visits every measured page with the three sides in rotating order, so load and clock
// drift hit all of them; the table gives medians and minima and the ratios of ours to each
// anchor, then geometric means of the ratios over the corpus.
//
//   bench_suite [--repetitions N] [--search WORD] [--sample N] FILE.pdf...
//
// A file FILE.pdf.search next to a document overrides the search word for it.
//
// First: a page's first render, at each scale, on documents just opened, each side's own.
// Cold and warm: our documents keep the recorded drawings of their last kCachedPages pages, so a
// page is cold when more than that many other pages were touched since its last visit. Each
// round walks the sample pages in the same cyclic order, and a sample larger than the cache
// makes every first visit of a page in a round cold; the render right after it is warm. MuPDF
// direct loads and runs the page every time, as a plain caller does; pdfium through QtPdf loads
// the page on every render.

#include "benchstats.h"
#include "directdocument.h"
#include "pageoperations.h"
#include "pdfdocument.h"
#include "pdfsearchlistmodel.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QMap>
#include <QVector>
#ifdef PDFVIEW_BENCH_PEER
#include <QtPdf/QPdfDocument>
#include <QtPdf/QPdfSearchModel>
#include <QtPdf/QPdfSelection>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kDefaultRepetitions = 5;
constexpr int kDefaultSample = 10;
// Pages whose recorded drawings our documents keep; a sample must exceed it for cold renders.
constexpr int kCachedPages = 8;
// The resource store the engine layer gives its own context.
constexpr int kBytesPerPixel = 4;
constexpr double kNanosPerMilli = 1e6;
constexpr QSize kViewport(800, 600);
// Largest channel difference between our page image and MuPDF's before the bench warns that the
// two sides may not do the same work.
constexpr int kChannelTolerance = 8;

enum Side { Ours, Floor, Peer, SideCount };
const char *const kSideNames[SideCount] = {"ours", "MuPDF", "pdfium"};
#ifdef PDFVIEW_BENCH_PEER
constexpr bool kHasPeer = true;
#else
constexpr bool kHasPeer = false;
#endif

// pdfium's rasteriser returns with the upper halves of the AVX registers in use. Until they are
// cleared, every SSE instruction the thread runs next pays a transition (measured: MuPDF's and our
// conversions of a page image to straight alpha ran two to three times slower after a peer
// render), so the side after the peer would be charged for it. A host renders on the viewer's
// own threads, where this does not happen.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void clearVectorUpperHalves()
{
    __builtin_ia32_vzeroupper();
}
// Asked once main runs: before the CPU model is initialised the answer is undefined.
bool hasAvx()
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    return has;
}
#endif

struct RenderCase
{
    const char *name;
    double scale;
    bool viewport; // a viewport-sized region in the middle of the page, else the whole page
};

const RenderCase kRenderCases[] = {
    {"page s1", 1.0, false},
    {"page s2", 2.0, false},
    {"viewport s4", 4.0, true},
};
// The thumbnail path (transparent fill) at the scale of the first render case.
constexpr double kThumbnailScale = 1.0;

QRect regionFor(const QSizeF &pageSize, const RenderCase &renderCase)
{
    const QSize scaled = (pageSize * renderCase.scale).toSize();
    QRect region(QPoint(0, 0), scaled);
    if (renderCase.viewport) {
        region = QRect(QPoint(0, 0), kViewport.boundedTo(scaled));
        region.moveCenter(QRect(QPoint(0, 0), scaled).center());
    }
    return region;
}

double elapsedMs(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / kNanosPerMilli;
}

// One row of the table: the samples of each side for one case of one document.
struct Row
{
    QString caseName;
    QVector<double> samples[SideCount];
};

// One round's times over the sample pages, per side; the row gets the mean per page, so each
// sample of a row is the same work. A side that failed on a page gets no sample for the round.
struct PerPage
{
    double sum[SideCount] = {0, 0, 0};
    int pages[SideCount] = {0, 0, 0};
    bool failed[SideCount] = {false, false, false};

    void add(Side side, bool ok, double ms)
    {
        failed[side] = failed[side] || !ok;
        sum[side] += ms;
        ++pages[side];
    }
    void appendTo(Row *row) const
    {
        for (int side = 0; side < SideCount; ++side) {
            if (pages[side] && !failed[side])
                row->samples[side].append(sum[side] / pages[side]);
        }
    }
};

// The three sides opened on one document, and the rows measured on it.
class DocumentBench
{
public:
    DocumentBench(const QString &fileName, const QString &word, int sampleSize)
        : m_fileName(fileName), m_word(word)
    {
        m_ours = std::make_unique<PdfDocument>(fileName, QByteArray());
        m_operations = m_ours->pageOperations();
        m_floor = std::make_unique<DirectDocument>(fileName);
#ifdef PDFVIEW_BENCH_PEER
        m_peer.load(fileName);
#endif
        const int count = m_ours->pageCount();
        const int samples = std::min(count, sampleSize);
        for (int i = 0; i < samples; ++i)
            m_pages.append(int(qint64(i) * count / samples));
    }

    QString error() const
    {
        if (m_ours->isNull())
            return QStringLiteral("PdfDocument cannot open it");
        if (!m_floor->isValid())
            return QStringLiteral("MuPDF cannot open it");
        if (m_floor->pageCount() != m_ours->pageCount())
            return QStringLiteral("the sides count different pages");
#ifdef PDFVIEW_BENCH_PEER
        if (m_peer.status() != QPdfDocument::Ready)
            return QStringLiteral("QtPdf cannot open it");
        if (m_peer.pageCount() != m_ours->pageCount())
            return QStringLiteral("the sides count different pages");
#endif
        return QString();
    }

    int pageCount() const
    {
        return m_ours->pageCount();
    }
    bool coldMeasurable() const
    {
        return m_pages.size() > kCachedPages;
    }

    // Warns when our page image and MuPDF's differ, i.e. the two would time different work.
    void checkSameWork()
    {
        const int page = m_pages.constFirst();
        const RenderCase &renderCase = kRenderCases[0];
        const QRect region = regionFor(m_ours->pageSize(page), renderCase);
        const QImage ours =
            m_operations->renderPageImage(page, QRectF(region), renderCase.scale, Qt::white);
        std::vector<unsigned char> direct(size_t(region.width()) * size_t(region.height()) *
                                          kBytesPerPixel);
        if (ours.isNull() || !m_floor->render(page, region, renderCase.scale, true, direct.data(),
                                              region.width() * kBytesPerPixel))
            return;
        int worst = 0;
        for (int y = 0; y < ours.height(); ++y) {
            const uchar *a = ours.constScanLine(y);
            const unsigned char *b = direct.data() + size_t(y) * size_t(ours.width()) * 4;
            for (int x = 0; x < ours.width() * kBytesPerPixel; ++x)
                worst = std::max(worst, std::abs(int(a[x]) - int(b[x])));
        }
        if (worst > kChannelTolerance)
            std::fprintf(stderr, "bench_suite: %s: our page image and MuPDF's differ by %d\n",
                         qPrintable(QFileInfo(m_fileName).fileName()), worst);
    }

    void runRound(int round, bool searchRound)
    {
        for (const RenderCase &renderCase : kRenderCases)
            measureFirstRender(round, renderCase);
        measureText(round);
        for (const RenderCase &renderCase : kRenderCases)
            measureRender(round, renderCase);
        measureThumbnail(round);
        measureOpen(round);
        if (searchRound) {
            measureSearch(round);
            measureSearchBox(round);
        }
    }

    const QMap<QString, Row> &rows() const
    {
        return m_rows;
    }
    int hits(Side side) const
    {
        return m_hits[side];
    }
    int searchBoxRows() const
    {
        return m_searchBoxRows;
    }
    QString word() const
    {
        return m_word;
    }

private:
    Row &row(const QString &name)
    {
        Row &r = m_rows[name];
        r.caseName = name;
        return r;
    }

    // Runs each side's work in an order that changes with the round and the page, through every
    // order of the sides: each side follows each other one as often. A rotation alone always put
    // ours right after the peer, which leaves the thread and its heap in a state that makes the
    // next side's first text extraction cost ten times its own.
    void interleaved(int turn, const std::function<void(Side)> &work)
    {
        static const Side kOrders[][SideCount] = {
            {Ours, Floor, Peer}, {Peer, Ours, Floor}, {Floor, Ours, Peer},
            {Ours, Peer, Floor}, {Floor, Peer, Ours}, {Peer, Floor, Ours},
        };
        const Side *order = kOrders[turn % (sizeof kOrders / sizeof kOrders[0])];
        for (int i = 0; i < SideCount; ++i) {
            const Side side = order[i];
            if (side != Peer || kHasPeer)
                work(side);
#if defined(__x86_64__) || defined(__i386__)
            if (side == Peer && hasAvx())
                clearVectorUpperHalves();
#endif
        }
    }

    void measureText(int round)
    {
        Row &text = row(QStringLiteral("text of a page"));
        PerPage total;
        for (int i = 0; i < m_pages.size(); ++i) {
            const int page = m_pages.at(i);
            interleaved(round + i, [&](Side side) {
                QElapsedTimer timer;
                timer.start();
                bool ok = true;
                if (side == Ours)
                    ok = !m_operations->pageText(page).isNull();
                else if (side == Floor)
                    ok = m_floor->text(page) >= 0;
#ifdef PDFVIEW_BENCH_PEER
                else
                    ok = !m_peer.getAllText(page).text().isNull();
#endif
                total.add(side, ok, elapsedMs(timer));
            });
        }
        total.appendTo(&text);
    }

    void measureRender(int round, const RenderCase &renderCase)
    {
        const QString name = QString::fromLatin1(renderCase.name);
        Row &cold = row(name + QStringLiteral(" cold"));
        Row &warm = row(name + QStringLiteral(" warm"));
        PerPage coldTotal;
        PerPage warmTotal;
        for (int i = 0; i < m_pages.size(); ++i) {
            const int page = m_pages.at(i);
            const QSizeF size = m_ours->pageSize(page);
            const QRect region = regionFor(size, renderCase);
            if (region.isEmpty())
                continue;
            m_buffer.resize(size_t(region.width()) * size_t(region.height()) * kBytesPerPixel);
            interleaved(round + i, [&](Side side) {
                for (Row *r : {&cold, &warm}) {
                    QElapsedTimer timer;
                    timer.start();
                    bool ok = true;
                    if (side == Ours) {
                        ok = !m_operations
                                  ->renderPageImage(page, QRectF(region), renderCase.scale,
                                                    Qt::white)
                                  .isNull();
                    } else if (side == Floor) {
                        ok = m_floor->render(page, region, renderCase.scale, true, m_buffer.data(),
                                             region.width() * kBytesPerPixel);
                    } else {
#ifdef PDFVIEW_BENCH_PEER
                        QPdfDocumentRenderOptions options;
                        options.setRenderFlags(QPdf::RenderAnnotations);
                        options.setScaledSize((size * renderCase.scale).toSize());
                        options.setScaledClipRect(region);
                        ok = !m_peer.render(page, region.size(), options).isNull();
#endif
                    }
                    (r == &warm ? warmTotal : coldTotal).add(side, ok, elapsedMs(timer));
                }
            });
        }
        if (coldMeasurable())
            coldTotal.appendTo(&cold);
        warmTotal.appendTo(&warm);
    }

    // Each sample page's first render on documents just opened (opening untimed), as a page
    // first scrolled into view: nothing of the page is recorded or decoded yet on either side.
    void measureFirstRender(int round, const RenderCase &renderCase)
    {
        Row &first = row(QString::fromLatin1(renderCase.name) + QStringLiteral(" first"));
        PdfDocument ours(m_fileName, QByteArray());
        DirectDocument floor(m_fileName);
        PerPage total;
        for (int i = 0; i < m_pages.size(); ++i) {
            const int page = m_pages.at(i);
            const QRect region = regionFor(ours.pageSize(page), renderCase);
            if (region.isEmpty())
                continue;
            m_buffer.resize(size_t(region.width()) * size_t(region.height()) * kBytesPerPixel);
            interleaved(round + i, [&](Side side) {
                if (side == Peer)
                    return;
                QElapsedTimer timer;
                timer.start();
                const bool ok =
                    side == Ours
                        ? !ours.pageOperations()
                               ->renderPageImage(page, QRectF(region), renderCase.scale, Qt::white)
                               .isNull()
                        : floor.render(page, region, renderCase.scale, true, m_buffer.data(),
                                       region.width() * kBytesPerPixel);
                total.add(side, ok, elapsedMs(timer));
            });
        }
        total.appendTo(&first);
    }

    // The thumbnail path: the whole page on transparent, right after the page was drawn. QtPdf
    // offers no transparent render, so only the floor anchors it.
    void measureThumbnail(int round)
    {
        Row &thumbnail = row(QStringLiteral("thumbnail s1 transparent"));
        PerPage total;
        for (int i = 0; i < m_pages.size(); ++i) {
            const int page = m_pages.at(i);
            const QRect region =
                QRect(QPoint(0, 0), (m_ours->pageSize(page) * kThumbnailScale).toSize());
            if (region.isEmpty())
                continue;
            m_buffer.resize(size_t(region.width()) * size_t(region.height()) * kBytesPerPixel);
            interleaved(round + i, [&](Side side) {
                if (side == Peer)
                    return;
                QElapsedTimer timer;
                timer.start();
                const bool ok =
                    side == Ours
                        ? !m_ours->renderWholePage(page, kThumbnailScale).isNull()
                        : m_floor->render(page, region, kThumbnailScale, false, m_buffer.data(),
                                          region.width() * kBytesPerPixel);
                total.add(side, ok, elapsedMs(timer));
            });
        }
        total.appendTo(&thumbnail);
    }

    // Opening from the file and reading every page's size. The floor reads the sizes from the
    // page tree without loading a page.
    void measureOpen(int round)
    {
        Row &open = row(QStringLiteral("open + all page sizes"));
        interleaved(round, [&](Side side) {
            QElapsedTimer timer;
            timer.start();
            QVector<QSizeF> sizes;
            if (side == Ours) {
                // Destroyed after the timing: the worker thread's teardown is not opening.
                PdfDocument document(m_fileName, QByteArray());
                for (int page = 0; page < document.pageCount(); ++page)
                    sizes.append(document.pageSize(page));
                if (!document.isNull())
                    open.samples[side].append(elapsedMs(timer));
            } else if (side == Floor) {
                DirectDocument document(m_fileName);
                if (document.isValid() && document.readPageSizes(&sizes))
                    open.samples[side].append(elapsedMs(timer));
            } else {
#ifdef PDFVIEW_BENCH_PEER
                QPdfDocument document;
                const bool ok = document.load(m_fileName) == QPdfDocument::NoError;
                for (int page = 0; page < document.pageCount(); ++page)
                    sizes.append(document.pageSize(page));
                if (ok)
                    open.samples[side].append(elapsedMs(timer));
#endif
            }
        });
    }

    // The whole document searched through the search box's path against MuPDF's own search,
    // each on a document just opened (opening untimed), so that neither finds fonts or text of
    // an earlier round.
    void measureSearchBox(int round)
    {
        Row &box = row(QStringLiteral("search box path"));
        const QByteArray needle = m_word.toUtf8();
        interleaved(round, [&](Side side) {
            if (side == Ours) {
                box.samples[Ours].append(searchBoxMs(&m_searchBoxRows));
            } else if (side == Floor) {
                DirectDocument document(m_fileName);
                QElapsedTimer timer;
                timer.start();
                for (int page = 0; page < document.pageCount(); ++page)
                    document.search(page, needle);
                box.samples[Floor].append(elapsedMs(timer));
            }
        });
    }

    // The worker's search filling the result list, until its last row is in. The worker answers
    // in order, so a jump request queued behind the search marks its end.
    double searchBoxMs(int *rows)
    {
        constexpr int kMarkerPage = -2;
        PdfDocument document(m_fileName, QByteArray());
        bool done = false;
        QObject::connect(&document, &PdfDocument::requestJumpSearchTargetFinished, &document,
                         [&done](int page) { done = done || page == kMarkerPage; });
        QElapsedTimer timer;
        timer.start();
        document.requestSearch(m_word);
        document.requestJumpSearchTarget(kMarkerPage, 0, 1);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = elapsedMs(timer);
        *rows = document.searchListModel()->rowCount();
        return ms;
    }

    // Every page searched for the word: total time, and the time until the first page with a
    // hit was done (the first result row could be shown).
    void measureSearch(int round)
    {
        Row &all = row(QStringLiteral("search all pages"));
        Row &first = row(QStringLiteral("search first row"));
        const QByteArray needle = m_word.toUtf8();
        interleaved(round, [&](Side side) {
            QElapsedTimer timer;
            timer.start();
            double firstMs = -1;
            int hits = 0;
#ifdef PDFVIEW_BENCH_PEER
            std::unique_ptr<QPdfSearchModel> model;
            if (side == Peer) {
                model = std::make_unique<QPdfSearchModel>();
                model->setDocument(&m_peer);
                model->setSearchString(m_word);
            }
#endif
            for (int page = 0; page < pageCount(); ++page) {
                int pageHits = 0;
                if (side == Ours)
                    pageHits = m_operations->findText(page, m_word).size();
                else if (side == Floor)
                    pageHits = m_floor->search(page, needle);
#ifdef PDFVIEW_BENCH_PEER
                else
                    pageHits = model->resultsOnPage(page).size();
#endif
                if (pageHits > 0 && firstMs < 0)
                    firstMs = elapsedMs(timer);
                hits += pageHits;
            }
            all.samples[side].append(elapsedMs(timer));
            if (firstMs >= 0)
                first.samples[side].append(firstMs);
            m_hits[side] = hits;
        });
    }

    QString m_fileName;
    QString m_word;
    std::unique_ptr<PdfDocument> m_ours;
    PageOperations *m_operations = nullptr;
    std::unique_ptr<DirectDocument> m_floor;
#ifdef PDFVIEW_BENCH_PEER
    QPdfDocument m_peer;
#endif
    QVector<int> m_pages;
    std::vector<unsigned char> m_buffer;
    QMap<QString, Row> m_rows;
    int m_hits[SideCount] = {0, 0, 0};
    int m_searchBoxRows = 0;
};

// The order of the cases in the table.
const QStringList &caseOrder()
{
    static const QStringList order = [] {
        QStringList names{QStringLiteral("open + all page sizes")};
        for (const RenderCase &renderCase : kRenderCases)
            names << QString::fromLatin1(renderCase.name) + QStringLiteral(" first");
        for (const RenderCase &renderCase : kRenderCases) {
            names << QString::fromLatin1(renderCase.name) + QStringLiteral(" cold")
                  << QString::fromLatin1(renderCase.name) + QStringLiteral(" warm");
        }
        names << QStringLiteral("thumbnail s1 transparent") << QStringLiteral("text of a page")
              << QStringLiteral("search all pages") << QStringLiteral("search first row")
              << QStringLiteral("search box path");
        return names;
    }();
    return order;
}

QString cell(const QVector<double> &samples)
{
    if (samples.isEmpty())
        return QStringLiteral("-");
    return QStringLiteral("%1/%2").arg(median(samples), 0, 'f', 2).arg(minimum(samples), 0, 'f', 2);
}

// Ratio of ours to an anchor, median over median and minimum over minimum; 0 when missing.
struct Ratio
{
    double median = 0;
    double minimum = 0;
};

Ratio ratio(const Row &row, Side anchor)
{
    if (row.samples[Ours].isEmpty() || row.samples[anchor].isEmpty())
        return {};
    return {median(row.samples[Ours]) / median(row.samples[anchor]),
            minimum(row.samples[Ours]) / minimum(row.samples[anchor])};
}

QString ratioCell(const Ratio &r)
{
    if (r.median <= 0)
        return QStringLiteral("-");
    return QStringLiteral("%1/%2").arg(r.median, 0, 'f', 2).arg(r.minimum, 0, 'f', 2);
}

// Geometric mean of the positive ratios, and how many there were.
struct GeoMean
{
    double logMedian = 0;
    double logMinimum = 0;
    int count = 0;
    void add(const Ratio &r)
    {
        if (r.median <= 0 || r.minimum <= 0)
            return;
        logMedian += std::log(r.median);
        logMinimum += std::log(r.minimum);
        ++count;
    }
    Ratio value() const
    {
        if (!count)
            return {};
        return {std::exp(logMedian / count), std::exp(logMinimum / count)};
    }
};

const char *const kRowFormat = "%-24s %-26s %17s %17s %17s %11s %11s\n";

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The documents' debug lines would land in the middle of the table.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\nqt.pdf.*=false"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times our document classes, MuPDF called directly and pdfium through QtPdf on the "
        "same work, interleaved, and prints one table of medians, minima and ratios."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("PDF documents."),
                                 QStringLiteral("FILE.pdf..."));
    const QCommandLineOption repetitionsOption(
        QStringLiteral("repetitions"), QStringLiteral("Interleaved rounds."), QStringLiteral("N"),
        QString::number(kDefaultRepetitions));
    const QCommandLineOption searchOption(QStringLiteral("search"),
                                          QStringLiteral("Word searched in every document."),
                                          QStringLiteral("WORD"), QStringLiteral("the"));
    const QCommandLineOption searchRoundsOption(
        QStringLiteral("search-rounds"),
        QStringLiteral("Rounds that also search the whole document (default: all)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption sampleOption(
        QStringLiteral("sample"),
        QStringLiteral("Pages measured per document, spread evenly (more than %1 for cold "
                       "renders).")
            .arg(kCachedPages),
        QStringLiteral("N"), QString::number(kDefaultSample));
    parser.addOptions({repetitionsOption, searchOption, searchRoundsOption, sampleOption});
    parser.process(app);
    if (parser.positionalArguments().isEmpty())
        parser.showHelp(EXIT_FAILURE);
    const int repetitions = std::max(1, parser.value(repetitionsOption).toInt());
    const int sample = std::max(1, parser.value(sampleOption).toInt());
    int searchRounds = parser.value(searchRoundsOption).toInt();
    if (searchRounds <= 0 || searchRounds > repetitions)
        searchRounds = repetitions;

    std::printf("%d interleaved rounds (search in %d), up to %d sample pages per document; "
                "cells are median/minimum ms (per page for page cases), ratios ours/anchor as "
                "median/median and "
                "min/min\n\n",
                repetitions, searchRounds, sample);
    std::printf(kRowFormat, "document", "case", "ours", "MuPDF direct", "pdfium (QtPdf)", "/MuPDF",
                "/pdfium");

    QMap<QString, GeoMean> floorMeans;
    QMap<QString, GeoMean> peerMeans;
    int failures = 0;
    for (const QString &fileName : parser.positionalArguments()) {
        QString word = parser.value(searchOption);
        QFile wordFile(fileName + QStringLiteral(".search"));
        if (wordFile.open(QIODevice::ReadOnly))
            word = QString::fromUtf8(wordFile.readAll()).trimmed();
        DocumentBench bench(fileName, word, sample);
        const QString name = QFileInfo(fileName).fileName();
        const QString error = bench.error();
        if (!error.isEmpty()) {
            std::fprintf(stderr, "bench_suite: %s: %s\n", qPrintable(name), qPrintable(error));
            ++failures;
            continue;
        }
        bench.checkSameWork();
        for (int round = 0; round < repetitions; ++round)
            bench.runRound(round, round < searchRounds);

        const QString label = QStringLiteral("%1 (%2 p)").arg(name.left(16)).arg(bench.pageCount());
        for (const QString &caseName : caseOrder()) {
            const auto found = bench.rows().constFind(caseName);
            if (found == bench.rows().constEnd())
                continue;
            const Row &r = *found;
            const Ratio toFloor = ratio(r, Floor);
            const Ratio toPeer = ratio(r, Peer);
            floorMeans[caseName].add(toFloor);
            peerMeans[caseName].add(toPeer);
            std::printf(kRowFormat, qPrintable(label), qPrintable(caseName),
                        qPrintable(cell(r.samples[Ours])), qPrintable(cell(r.samples[Floor])),
                        qPrintable(cell(r.samples[Peer])), qPrintable(ratioCell(toFloor)),
                        qPrintable(ratioCell(toPeer)));
        }
        std::printf("%-24s search \"%s\": rows ours %d (search box %d), MuPDF %d, pdfium %d%s\n\n",
                    qPrintable(label), qPrintable(bench.word()), bench.hits(Ours),
                    bench.searchBoxRows(), bench.hits(Floor), bench.hits(Peer),
                    bench.coldMeasurable() ? "" : "; too few pages for cold renders");
        std::fflush(stdout);
    }

    std::printf("geometric means over the corpus (ours/anchor, median/median and min/min)\n");
    std::printf("%-26s %11s %11s %6s\n", "case", "/MuPDF", "/pdfium", "docs");
    for (const QString &caseName : caseOrder()) {
        if (!floorMeans.contains(caseName))
            continue;
        std::printf("%-26s %11s %11s %6d\n", qPrintable(caseName),
                    qPrintable(ratioCell(floorMeans.value(caseName).value())),
                    qPrintable(ratioCell(peerMeans.value(caseName).value())),
                    floorMeans.value(caseName).count);
    }
    return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
