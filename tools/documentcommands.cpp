// SPDX-License-Identifier: AGPL-3.0-or-later
#include "documentcommands.h"

#include "bandedrenderer.h"
#include "component.h"
#include "pageoperations.h"
#include "pdfdocument.h"
#include "pdfsearchlistmodel.h"
#include "printjob.h"
#include "printrenderer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSharedPointer>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Number of values taken by --region (x, y, w, h) and by --at (x, y).
constexpr int kRegionNumbers = 4;
constexpr int kPointNumbers = 2;

// The options are shared by all commands; each command registers only those it accepts, and
// CommandLine adds --password and --verbose to all of them.
const QCommandLineOption kPasswordOption(QStringLiteral("password"),
                                         QStringLiteral("Password of an encrypted document."),
                                         QStringLiteral("P"));
const QCommandLineOption kVerboseOption(QStringLiteral("verbose"),
                                        QStringLiteral("Pass the document's debug lines on."));
const QCommandLineOption kPageOption(QStringLiteral("page"), QStringLiteral("0-based page."),
                                     QStringLiteral("N"));
const QCommandLineOption kScaleOption(QStringLiteral("scale"), QStringLiteral("Zoom factor."),
                                      QStringLiteral("S"));
const QCommandLineOption kRegionOption(QStringLiteral("region"),
                                       QStringLiteral("Pixels of the scaled page."),
                                       QStringLiteral("x,y,w,h"));
const QCommandLineOption kThumbnailOption(QStringLiteral("thumbnail"),
                                          QStringLiteral("Render as the thumbnail does."));
const QCommandLineOption kThreadsOption(
    QStringLiteral("threads"),
    QStringLiteral("Threads drawing a large region in bands (default: the core count)."),
    QStringLiteral("N"));
const QCommandLineOption kTimeoutOption(
    QStringLiteral("timeout"),
    QStringLiteral("Milliseconds one page may take; the command fails when it is reached."),
    QStringLiteral("MS"));
// Two options share the name "out": render registers the PNG one and print the PDF one, so the two
// never meet in one parser.
const QCommandLineOption kOutOption(QStringLiteral("out"), QStringLiteral("PNG file to write."),
                                    QStringLiteral("OUT.png"));
const QCommandLineOption kPagesOption(QStringLiteral("pages"),
                                      QStringLiteral("0-based page range, inclusive."),
                                      QStringLiteral("A-B"));
// --search defaults to "the", which bench uses when no word is given.
const QCommandLineOption kSearchOption(QStringLiteral("search"), QStringLiteral("Word to find."),
                                       QStringLiteral("WORD"), QStringLiteral("the"));
const QCommandLineOption kPdfOutOption(QStringLiteral("out"), QStringLiteral("PDF file to write."),
                                       QStringLiteral("OUT.pdf"));
const QCommandLineOption kDpiOption(QStringLiteral("dpi"),
                                    QStringLiteral("Pixels per inch pages are rendered at."),
                                    QStringLiteral("N"));
const QCommandLineOption kAtOption(QStringLiteral("at"),
                                   QStringLiteral("Point in displayed page coordinates."),
                                   QStringLiteral("x,y"));

constexpr double kDefaultBenchScale = 1.0;
// The resolutions print accepts: beyond this a page's image only grows.
constexpr int kMaxPrintDpi = 1200;
// Divisor that turns QElapsedTimer nanoseconds into milliseconds.
constexpr double kNanosPerMilli = 1e6;
// A repeated query is timed this many times; the median is reported.
constexpr int kRepeatedQueries = 5;
// Characters a timed drag selects: a few lines of a text page.
constexpr int kDragChars = 200;
// The zoom at which a render takes long enough to stall a query waiting for it.
constexpr double kStallScale = 4.0;
// Recording a page is all a one-pixel render costs beyond its rasterising.
const QRectF kRecordOnly(0, 0, 1, 1);

// Both globals are set by CommandLine::parse; filterMessages reads them on every message.
bool g_verbose = false;
QtMessageHandler g_defaultHandler = nullptr;

// The document reports through debug lines in the default category; a script reading the
// answer wants none of them, a person chasing a fault may want all of them.
void filterMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Debug and info lines are dropped unless --verbose was given; warnings and anything more
    // severe always reach the handler that was installed before.
    if (!g_verbose && (type == QtDebugMsg || type == QtInfoMsg))
        return;
    g_defaultHandler(type, context, message);
}

void fail(const QString &message)
{
    std::fprintf(stderr, "pdfview-tool: %s\n", qPrintable(message));
}

// Writes the raw bytes to stdout without adding a newline.
void print(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void printJson(const QJsonObject &object)
{
    print(QJsonDocument(object).toJson());
}

// Uses the same x, y, width, height order as the component JSON.
QJsonArray rectToJson(const QRectF &rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// What an engine error means to the person who ran the command.
QString describeLoadError(PageOperations::LoadError error)
{
    // Any code not listed, including one with no case here, is reported as an unknown error.
    switch (error) {
    case PageOperations::LoadError::File:
        return QStringLiteral("file not found or could not be opened");
    case PageOperations::LoadError::Format:
        return QStringLiteral("not a PDF file, or damaged");
    case PageOperations::LoadError::Password:
        return QStringLiteral("password required or incorrect");
    case PageOperations::LoadError::Security:
        return QStringLiteral("unsupported security scheme");
    case PageOperations::LoadError::Page:
        return QStringLiteral("page not found or content error");
    default:
        return QStringLiteral("unknown error");
    }
}

// The arguments of one document command: its options plus --password and --verbose, and one
// FILE. Installs the message filter as the command line asks.
class CommandLine
{
public:
    // Registers the command's own options plus --password and --verbose, so every command accepts
    // both.
    CommandLine(const QString &command, const QList<QCommandLineOption> &options)
        : m_command(command)
    {
        m_parser.addOptions(options);
        m_parser.addOption(kPasswordOption);
        m_parser.addOption(kVerboseOption);
    }

    // positionals: FILE and what follows it, as the command names them.
    bool parse(const QStringList &arguments,
               const QStringList &positionals = {QStringLiteral("FILE")})
    {
        // QCommandLineParser treats the first element as the program name, so the command name is
        // put in that place and error texts start with it.
        if (!m_parser.parse(QStringList{m_command} + arguments))
            return wrong(m_parser.errorText());
        // The positional count must match exactly. search passes FILE TEXT, so "search a.pdf"
        // fails with "expected FILE TEXT".
        if (m_parser.positionalArguments().size() != positionals.size())
            return wrong(QStringLiteral("expected %1").arg(positionals.join(QLatin1Char(' '))));
        // Turns on the pdfview debug categories only with --verbose; filterMessages then decides
        // which lines reach the output.
        g_verbose = m_parser.isSet(kVerboseOption);
        if (g_verbose)
            QLoggingCategory::setFilterRules(QStringLiteral("pdfview.*.debug=true"));
        g_defaultHandler = qInstallMessageHandler(filterMessages);
        return true;
    }

    // Valid only after parse succeeded, which guarantees at least FILE.
    QString file() const { return m_parser.positionalArguments().constFirst(); }
    // QStringList::value returns an empty string for an index past the end.
    QString positional(int index) const { return m_parser.positionalArguments().value(index); }
    // Null when not given, so the document tries the empty password as the viewer does.
    QByteArray password() const
    {
        return m_parser.isSet(kPasswordOption) ? m_parser.value(kPasswordOption).toUtf8()
                                               : QByteArray();
    }
    bool isSet(const QCommandLineOption &option) const { return m_parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return m_parser.value(option); }

    // Returns true when the option was given; otherwise it prints, for example, "render: --out is
    // required" and returns false.
    bool required(const QCommandLineOption &option)
    {
        return m_parser.isSet(option) ||
               wrong(QStringLiteral("--%1 is required").arg(option.names().constFirst()));
    }

    // Requires the option, then accepts only a whole number; "1.5" or "x" gives a usage error.
    bool intValue(const QCommandLineOption &option, int *value)
    {
        if (!required(option))
            return false;
        bool ok = false;
        *value = m_parser.value(option).toInt(&ok);
        return ok || wrongValue(option, QStringLiteral("an integer"));
    }

    // Rejects values that do not parse, NaN, infinity, 0 and negative numbers, so a scale can
    // safely be used as a divisor.
    bool positiveValue(const QCommandLineOption &option, double *value)
    {
        if (!required(option))
            return false;
        bool ok = false;
        *value = m_parser.value(option).toDouble(&ok);
        return (ok && std::isfinite(*value) && *value > 0) ||
               wrongValue(option, QStringLiteral("a number greater than 0"));
    }

    // A comma-separated list of count finite numbers.
    bool numbers(const QCommandLineOption &option, int count, QVector<double> *values)
    {
        // "--region 0,0,100,50" gives four values. Parsing stops at the first part that is not a
        // finite number, and success needs both the part count and the parsed count to equal
        // count. So "1,2,3", "1,2,x,4" and "1,2,3,4,5" all fail. This does not check that the
        // option was set; callers do that first.
        const QStringList parts = m_parser.value(option).split(QLatin1Char(','));
        values->clear();
        for (const QString &part : parts) {
            bool ok = false;
            const double value = part.trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(value))
                break;
            values->append(value);
        }
        return (parts.size() == count && values->size() == count) ||
               wrongValue(option, QStringLiteral("%1 comma-separated numbers").arg(count));
    }

    // Always returns false, so callers can chain it with ||.
    bool wrong(const QString &message)
    {
        fail(QStringLiteral("%1: %2").arg(m_command, message));
        return false;
    }

private:
    // Builds messages such as: --scale takes a number greater than 0, not "abc".
    bool wrongValue(const QCommandLineOption &option, const QString &expected)
    {
        return wrong(QStringLiteral("--%1 takes %2, not \"%3\"")
                         .arg(option.names().constFirst(), expected, m_parser.value(option)));
    }

    QString m_command;
    QCommandLineParser m_parser;
};

// Opens FILE as the viewer does; null, after saying why, when it cannot be used.
std::unique_ptr<PdfDocument> openDocument(const CommandLine &commandLine)
{
    // The file is opened here only to get the system's error text for an unreadable path; it is
    // closed before PdfDocument reads it by name.
    QFile file(commandLine.file());
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read %1: %2").arg(commandLine.file(), file.errorString()));
        return nullptr;
    }
    file.close();
    // Read in place, as the viewer opens files.
    auto document = std::make_unique<PdfDocument>(commandLine.file(), commandLine.password());
    // On a failed load, the engine's error code is printed both as a number and as a phrase from
    // describeLoadError.
    if (document->isNull()) {
        const PageOperations::LoadError error = document->pageOperations()->loadError();
        fail(QStringLiteral("cannot open %1: engine error %2 (%3)")
                 .arg(commandLine.file())
                 .arg(static_cast<unsigned long>(error))
                 .arg(describeLoadError(error)));
        return nullptr;
    }
    return document;
}

// The time budget of every page from --timeout, none without it; false after a usage error.
bool applyTimeout(CommandLine &commandLine, int *timeoutMs)
{
    *timeoutMs = 0;
    if (commandLine.isSet(kTimeoutOption)) {
        if (!commandLine.intValue(kTimeoutOption, timeoutMs))
            return false;
        if (*timeoutMs < 1) {
            commandLine.wrong(QStringLiteral("--timeout takes a number of at least 1"));
            return false;
        }
    }
    PageOperations::setTimeBudget(*timeoutMs);
    return true;
}

// Reports a page given up at the time budget.
bool timedOut(const PdfDocument &document, int page, int timeoutMs)
{
    // Checked after the page's work has returned: the document marks a page it gave up on at the
    // budget.
    if (!document.isPageTooComplex(page))
        return false;
    fail(QStringLiteral("page %1: the time limit of %2 ms was reached").arg(page).arg(timeoutMs));
    return true;
}

// Accepts 0 up to pageCount - 1, so a document with no pages accepts no page.
bool validPage(const PdfDocument &document, int page)
{
    if (page >= 0 && page < document.pageCount())
        return true;
    fail(QStringLiteral("page %1 is out of range: the document has %2 pages")
             .arg(page)
             .arg(document.pageCount()));
    return false;
}

// The page-space point under a displayed point, and the displayed page, for under and word.
struct PagePoint
{
    // PagePoint fields: page is 0-based; pageRect is the page's size placed at the origin;
    // rotation comes from pageRotation; pdfPoint is the displayed point mapped into page space.
    int page = 0;
    QRectF pageRect;
    int rotation = 0;
    QPointF pdfPoint;
};

// Parses --page and --at and opens the document; returns the exit status to give up with, or
// EXIT_SUCCESS with document and point filled in.
int openAtPoint(const QString &command, const QStringList &arguments,
                std::unique_ptr<PdfDocument> *document, PagePoint *point)
{
    // --page and --at are both required. Argument errors return kExitUsage, while document and
    // page problems return EXIT_FAILURE.
    CommandLine commandLine(command, {kPageOption, kAtOption});
    QVector<double> at;
    if (!commandLine.parse(arguments) || !commandLine.intValue(kPageOption, &point->page) ||
        !commandLine.required(kAtOption) || !commandLine.numbers(kAtOption, kPointNumbers, &at))
        return DocumentCommands::kExitUsage;
    *document = openDocument(commandLine);
    if (!*document || !validPage(**document, point->page))
        return EXIT_FAILURE;
    point->rotation = (*document)->pageRotation(point->page);
    // A negative rotation marks a page that cannot be loaded.
    if (point->rotation < 0) {
        fail(QStringLiteral("page %1 cannot be loaded").arg(point->page));
        return EXIT_FAILURE;
    }
    point->pageRect = QRectF(QPointF(0, 0), (*document)->pageSize(point->page));
    // --at is given in displayed, rotated coordinates; mapPointToPdf turns it into the page-space
    // point the queries take.
    point->pdfPoint =
        PdfDocument::mapPointToPdf(point->pageRect, QPointF(at.at(0), at.at(1)), point->rotation);
    return EXIT_SUCCESS;
}

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / kNanosPerMilli;
}

double medianMs(QVector<double> times)
{
    std::sort(times.begin(), times.end());
    // Sorts a copy and takes the upper middle. Five repeats of [3,1,2,5,4] give 3, and four values
    // [1,2,3,4] would give 3. An empty list gives 0.
    return times.isEmpty() ? 0.0 : times.at(times.size() / 2);
}

// Where the pointer goes in the query timings, in engine page space: on the character in the
// middle of the page's text, and kDragChars further for a drag; the page centre for a page
// without text.
struct QueryPoints
{
    QPointF hover;
    QPointF dragEnd;
};

// The centre of the first character from index on that has a box (line breaks have none).
QPointF charCentre(PageOperations *operations, int page, int index, int count)
{
    // Skips characters without a box. If none from index on has one, it falls back to the centre
    // of the first character's box.
    for (int i = index; i < count; ++i) {
        const QRectF box = operations->searchTargetRect(page, i, 1);
        if (!box.isNull())
            return box.center();
    }
    return operations->searchTargetRect(page, 0, 1).center();
}

QueryPoints queryPoints(PageOperations *operations, int page)
{
    const int count = operations->pageText(page).size();
    if (count <= 0) {
        const QSizeF size = operations->pageSize(page);
        const QPointF centre(size.width() / 2, size.height() / 2);
        return {centre, centre};
    }
    // With 1000 characters, the hover point is on character 500 and the drag ends on 700. With 300
    // characters, it is 150 and min(299, 350) = 299.
    const int middle = count / 2;
    return {charCentre(operations, page, middle, count),
            charCentre(operations, page, std::min(count - 1, middle + kDragChars), count)};
}

// The times of one query on a page just rendered: the first, which extracts the page's text
// from the render's recording, and the median of the repeats, which find it cached.
struct QueryTimes
{
    double firstMs = 0;
    double repeatedMs = 0;
};

template <typename Query> QueryTimes timeQuery(const Query &query)
{
    QElapsedTimer timer;
    timer.start();
    query();
    QueryTimes times;
    times.firstMs = elapsedMs(timer);
    QVector<double> repeats;
    for (int i = 0; i < kRepeatedQueries; ++i) {
        timer.start();
        query();
        repeats.append(elapsedMs(timer));
    }
    times.repeatedMs = medianMs(repeats);
    return times;
}

// How long a selection query on the GUI thread takes while the worker renders the same page at
// kStallScale, against the same query alone.
QJsonObject measureStall(PdfDocument *document, int page, const QueryPoints &points)
{
    PageOperations *operations = document->pageOperations();
    // The same selection query is used in both cases. Its time alone, the median of repeats, is
    // reported as stall_query_ms.
    auto select = [&] {
        QString text;
        operations->selectionRects(page, points.hover, points.dragEnd, 0, &text);
    };
    const QueryTimes alone = timeQuery(select);

    bool started = false;
    bool rendered = false;
    int renderMs = 0;
    QObject receiver; // the connections end with this function
    // Flags set by the worker's answers. They are read only after processEvents has delivered the
    // signals on this thread.
    QObject::connect(document, &PdfDocument::pageTestHasTextFinished, &receiver,
                     [&started] { started = true; });
    QObject::connect(document, &PdfDocument::pageRendered, &receiver,
                     [&rendered, &renderMs](int, const QImage &, int time) {
                         rendered = true;
                         renderMs = time;
                     });
    const QSizeF size = document->pageSize(page);
    const QRectF whole(QPointF(0, 0), size);
    document->setDisplayPages({page});
    // The worker answers in order: once this answer is in, the render has begun.
    document->requestPageHasText(page);
    // The region is the whole page in scaled pixels, for example 600x800 becoming 2400x3200 at
    // kStallScale; whole is the same page in page units.
    document->requestPage(page, kStallScale,
                          QRectF(0, 0, size.width() * kStallScale, size.height() * kStallScale),
                          whole);
    // Waits for the has-text answer; because answers come in order, the render request queued
    // behind it is next.
    while (!started)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QElapsedTimer timer;
    timer.start();
    // The query runs on this thread while the worker is rendering the same page.
    select();
    const double stallMs = elapsedMs(timer);
    // One pass delivers a pageRendered signal that is already queued. renderEndedFirst therefore
    // tells whether the render finished during the query.
    QCoreApplication::processEvents();
    // A render over before the query makes its figure meaningless; it is reported as such.
    const bool renderEndedFirst = rendered;
    // Waits for the render to finish so that stall_render_ms holds the render's own time.
    while (!rendered)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return {{QStringLiteral("stall_page"), page},
            {QStringLiteral("stall_ms"), stallMs},
            {QStringLiteral("stall_query_ms"), alone.repeatedMs},
            {QStringLiteral("stall_render_ms"), renderMs},
            {QStringLiteral("stall_render_ended_first"), renderEndedFirst}};
}

// "A-B" within the document's pages, inclusive; false after saying why.
bool parsePageRange(const QString &command, const QString &value, int pageCount, int *first,
                    int *last)
{
    // "2-5" gives pages 2 to 5. "5-2", "3" and "-1-3" fail: the last splits into three parts.
    const QStringList parts = value.split(QLatin1Char('-'));
    bool firstOk = false;
    bool lastOk = false;
    if (parts.size() == 2) {
        *first = parts.at(0).trimmed().toInt(&firstOk);
        *last = parts.at(1).trimmed().toInt(&lastOk);
    }
    // Requires 0 <= A <= B < pageCount; otherwise it prints the usage message and returns false.
    if (!firstOk || !lastOk || *first < 0 || *last < *first || *last >= pageCount) {
        fail(QStringLiteral("%1: --pages takes A-B with 0 <= A <= B < %2, not \"%3\"")
                 .arg(command)
                 .arg(pageCount)
                 .arg(value));
        return false;
    }
    return true;
}

// Runs the search box's search and returns once its rows and signals are all in. The worker
// answers in order: once the answer to a jump queued behind the search is in, the search's rows
// and signals are too. No document has the marker page.
void searchToTheEnd(PdfDocument *document, const QString &text)
{
    constexpr int kMarkerPage = -2;
    bool done = false;
    const QMetaObject::Connection connection =
        QObject::connect(document, &PdfDocument::requestJumpSearchTargetFinished, document,
                         [&done](int page) { done = done || page == kMarkerPage; });
    document->requestSearch(text);
    document->requestJumpSearchTarget(kMarkerPage, 0, 1);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Disconnects so later signals do not write to the local done after this function returns.
    QObject::disconnect(connection);
}

} // namespace

int DocumentCommands::info(const QStringList &arguments)
{
    // Prints page count, each page's [width, height] and rotation, the number of components and,
    // when present, the page labels, as one JSON object.
    CommandLine commandLine(QStringLiteral("info"), {});
    if (!commandLine.parse(arguments))
        return kExitUsage;
    const std::unique_ptr<PdfDocument> document = openDocument(commandLine);
    if (!document)
        return EXIT_FAILURE;

    QJsonArray sizes;
    QJsonArray rotations;
    for (int page = 0; page < document->pageCount(); ++page) {
        const QSizeF size = document->pageSize(page);
        sizes.append(QJsonArray{size.width(), size.height()});
        // The rotation is printed as the document gives it, so a page that cannot be loaded shows
        // the negative value that openAtPoint treats as unloadable.
        rotations.append(document->pageRotation(page));
    }
    QJsonObject info{{QStringLiteral("pages"), document->pageCount()},
                     {QStringLiteral("sizes"), sizes},
                     {QStringLiteral("rotations"), rotations},
                     {QStringLiteral("components"), document->components().size()}};
    // Only for a document that labels its pages: page numbers would repeat "pages".
    if (document->hasPageLabels()) {
        QJsonArray labels;
        for (int page = 0; page < document->pageCount(); ++page)
            labels.append(document->pageLabel(page));
        info.insert(QStringLiteral("labels"), labels);
    }
    printJson(info);
    return EXIT_SUCCESS;
}

int DocumentCommands::render(const QStringList &arguments)
{
    CommandLine commandLine(QStringLiteral("render"),
                            {kPageOption, kScaleOption, kRegionOption, kThumbnailOption,
                             kThreadsOption, kOutOption, kTimeoutOption});
    int page = 0;
    double scale = 0;
    int threads = 0;
    int timeoutMs = 0;
    QVector<double> region;
    if (!commandLine.parse(arguments) || !commandLine.intValue(kPageOption, &page) ||
        !commandLine.positiveValue(kScaleOption, &scale) || !commandLine.required(kOutOption) ||
        !applyTimeout(commandLine, &timeoutMs))
        return kExitUsage;
    // Giving --threads also turns on the timing output; without it, render prints nothing to
    // stdout.
    const bool timed = commandLine.isSet(kThreadsOption);
    if (timed) {
        if (!commandLine.intValue(kThreadsOption, &threads))
            return kExitUsage;
        if (threads < 1) {
            commandLine.wrong(QStringLiteral("--threads takes a number of at least 1"));
            return kExitUsage;
        }
        BandedRenderer::setThreadCount(threads);
    }
    const bool thumbnail = commandLine.isSet(kThumbnailOption);
    if (commandLine.isSet(kRegionOption)) {
        // A thumbnail always covers the whole page, so --region is rejected with it.
        if (thumbnail) {
            commandLine.wrong(QStringLiteral("--thumbnail renders the whole page; it takes no "
                                             "--region"));
            return kExitUsage;
        }
        if (!commandLine.numbers(kRegionOption, kRegionNumbers, &region))
            return kExitUsage;
    }
    const std::unique_ptr<PdfDocument> document = openDocument(commandLine);
    if (!document || !validPage(*document, page))
        return EXIT_FAILURE;

    QImage image;
    QElapsedTimer timer;
    timer.start();
    if (thumbnail) {
        image = document->renderWholePage(page, scale);
    } else {
        const QSizeF size = document->pageSize(page);
        // Without --region, the page is drawn whole: a 600x800 page at scale 2 gives the rectangle
        // 0,0,1200,1600. --region uses the same scaled pixels.
        const QRectF rect = region.isEmpty()
                                ? QRectF(0, 0, size.width() * scale, size.height() * scale)
                                : QRectF(region.at(0), region.at(1), region.at(2), region.at(3));
        image = document->pageOperations()->renderPageImage(page, rect, scale,
                                                            document->pageBackgroundColor());
    }
    const double renderMs = elapsedMs(timer);
    // The time limit is checked before the null image, so a page stopped at the budget reports the
    // limit rather than a render failure.
    if (timedOut(*document, page, timeoutMs))
        return EXIT_FAILURE;
    if (image.isNull()) {
        fail(QStringLiteral("page %1 could not be rendered at scale %2 (page not loadable, empty "
                            "region, or an image too large)")
                 .arg(page)
                 .arg(scale));
        return EXIT_FAILURE;
    }

    // Written whole or not at all, so a failed run leaves no truncated PNG behind.
    const QString out = commandLine.value(kOutOption);
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        fail(QStringLiteral("cannot write %1: %2").arg(out, file.errorString()));
        return EXIT_FAILURE;
    }
    if (timed) {
        printJson({{QStringLiteral("render_ms"), renderMs},
                   {QStringLiteral("threads"), BandedRenderer::threadCount()}});
    }
    return EXIT_SUCCESS;
}

int DocumentCommands::text(const QStringList &arguments)
{
    CommandLine commandLine(QStringLiteral("text"), {kPageOption, kTimeoutOption});
    int page = 0;
    int timeoutMs = 0;
    if (!commandLine.parse(arguments) || !commandLine.intValue(kPageOption, &page) ||
        !applyTimeout(commandLine, &timeoutMs))
        return kExitUsage;
    const std::unique_ptr<PdfDocument> document = openDocument(commandLine);
    if (!document || !validPage(*document, page))
        return EXIT_FAILURE;
    const QString text = document->pageOperations()->pageText(page);
    if (timedOut(*document, page, timeoutMs))
        return EXIT_FAILURE;
    // A null string means the page could not be loaded; a page without text gives an empty string
    // and prints just a newline.
    if (text.isNull()) {
        fail(QStringLiteral("page %1 cannot be loaded").arg(page));
        return EXIT_FAILURE;
    }
    print(text.toUtf8() + '\n');
    return EXIT_SUCCESS;
}

int DocumentCommands::under(const QStringList &arguments)
{
    std::unique_ptr<PdfDocument> document;
    PagePoint point;
    const int status = openAtPoint(QStringLiteral("under"), arguments, &document, &point);
    if (status != EXIT_SUCCESS)
        return status;
    bool isUnderWebLink = false;
    QString webLink;
    // Reports whether the point is on text and, separately, whether it is on a web link, together
    // with that link's text.
    const bool isUnderText =
        document->pageUnderText(point.page, point.pdfPoint, &isUnderWebLink, &webLink);
    QJsonObject result{{QStringLiteral("text"), isUnderText},
                       {QStringLiteral("webLink"), isUnderWebLink},
                       {QStringLiteral("link"), webLink}};
    const LinkDestination target =
        isUnderWebLink ? LinkDestination() : document->linkDestination(point.page, point.pdfPoint);
    if (target.isValid()) {
        // The target point in displayed coordinates of its page; a coordinate the destination
        // leaves open is null.
        const int rotation = qMax(0, document->pageRotation(target.page));
        const QRectF pageRect(QPointF(0, 0), document->pageSize(target.page));
        const QPointF shown =
            PdfDocument::mapRectFromPdf(pageRect, QRectF(target.point, QSizeF(0, 0)), rotation)
                .topLeft();
        // At 90 or 270 degrees, the displayed x comes from the page's y and the reverse, so the
        // axes the destination fixes swap. A target with only hasY on a page rotated 90 degrees
        // gives a displayed x and a null y.
        const bool turned = rotation % 180 != 0;
        const bool fixesX = turned ? target.hasY : target.hasX;
        const bool fixesY = turned ? target.hasX : target.hasY;
        result.insert(QStringLiteral("targetPage"), target.page);
        result.insert(QStringLiteral("targetPoint"),
                      QJsonArray{fixesX ? QJsonValue(shown.x()) : QJsonValue(),
                                 fixesY ? QJsonValue(shown.y()) : QJsonValue()});
    }
    printJson(result);
    return EXIT_SUCCESS;
}

int DocumentCommands::word(const QStringList &arguments)
{
    std::unique_ptr<PdfDocument> document;
    PagePoint point;
    const int status = openAtPoint(QStringLiteral("word"), arguments, &document, &point);
    if (status != EXIT_SUCCESS)
        return status;
    QString word;
    // selectPageWord returns the word's rectangle in page space and fills word.
    const QRectF rect = document->selectPageWord(point.page, point.pdfPoint, &word);
    // No word is the empty rectangle; mapped, it would land on a page corner.
    const QRectF shown = rect.isNull()
                             ? QRectF()
                             : PdfDocument::mapRectFromPdf(point.pageRect, rect, point.rotation);
    printJson({{QStringLiteral("word"), word}, {QStringLiteral("rect"), rectToJson(shown)}});
    return EXIT_SUCCESS;
}

int DocumentCommands::bench(const QStringList &arguments)
{
    CommandLine commandLine(QStringLiteral("bench"), {kPagesOption, kScaleOption, kSearchOption});
    // Without --scale, pages are drawn at 1.0; --pages defaults to the whole document.
    double scale = kDefaultBenchScale;
    if (!commandLine.parse(arguments) ||
        (commandLine.isSet(kScaleOption) && !commandLine.positiveValue(kScaleOption, &scale)))
        return kExitUsage;
    const QString word = commandLine.value(kSearchOption);
    if (word.isEmpty()) {
        commandLine.wrong(QStringLiteral("--search takes a word"));
        return kExitUsage;
    }

    QElapsedTimer timer;
    timer.start();
    // open_ms covers the readability check and the construction of PdfDocument.
    const std::unique_ptr<PdfDocument> document = openDocument(commandLine);
    if (!document)
        return EXIT_FAILURE;
    const double openMs = elapsedMs(timer);
    timer.start();
    QVector<QSizeF> sizes;
    for (int page = 0; page < document->pageCount(); ++page)
        sizes.append(document->pageSize(page));
    const double sizesMs = elapsedMs(timer);
    // The size loop is timed first; with no pages it measured nothing, and the command then fails.
    if (document->pageCount() == 0) {
        fail(QStringLiteral("%1 has no pages").arg(commandLine.file()));
        return EXIT_FAILURE;
    }

    int first = 0;
    int last = document->pageCount() - 1;
    if (commandLine.isSet(kPagesOption) &&
        !parsePageRange(QStringLiteral("bench"), commandLine.value(kPagesOption),
                        document->pageCount(), &first, &last))
        return kExitUsage;

    PageOperations *operations = document->pageOperations();
    QJsonArray coldMs;
    QJsonArray warmMs;
    QJsonArray textMs;
    for (int page = first; page <= last; ++page) {
        const QSizeF size = document->pageSize(page) * scale;
        const QRectF region(0, 0, size.width(), size.height());
        // The same render is timed twice: the first entry goes to render_cold_ms and the repeat to
        // render_warm_ms.
        for (QJsonArray *times : {&coldMs, &warmMs}) {
            timer.start();
            const QImage image =
                operations->renderPageImage(page, region, scale, document->pageBackgroundColor());
            // A page that cannot be drawn has no time; null keeps the array aligned with pages.
            times->append(image.isNull() ? QJsonValue() : QJsonValue(elapsedMs(timer)));
        }
        timer.start();
        // A null text means the page could not be loaded; its entry is null, keeping text_ms
        // aligned with the pages.
        const bool hasText = !operations->pageText(page).isNull();
        textMs.append(hasText ? QJsonValue(elapsedMs(timer)) : QJsonValue());
    }

    timer.start();
    int hits = 0;
    // findText runs on this thread page by page, unlike the search through the worker that
    // follows.
    for (int page = first; page <= last; ++page)
        hits += operations->findText(page, word).size();
    const double searchMs = elapsedMs(timer);

    // The whole document through the search box's path: the worker's search filling the
    // result list, until its last row is in.
    timer.start();
    searchToTheEnd(document.get(), word);
    const double searchAllMs = elapsedMs(timer);
    // The model's row count after searchToTheEnd is the number of hits the result list shows.
    const int searchAllHits = document->searchListModel()->rowCount();

    // Each query is timed on a document of its own, so that its first call finds no text cached
    // by another; each page is recorded first, as a render on screen would have done.
    PdfDocument hoverDocument(commandLine.file(), commandLine.password());
    PdfDocument selectDocument(commandLine.file(), commandLine.password());
    QJsonArray hoverFirstMs, hoverRepeatedMs, selectFirstMs, selectRepeatedMs;
    QueryPoints firstPoints;
    for (int page = first; page <= last; ++page) {
        // The query points come from the main document, so the hover and select documents have
        // extracted no text before their first timed call.
        const QueryPoints points = queryPoints(operations, page);
        if (page == first)
            firstPoints = points;
        PageOperations *hover = hoverDocument.pageOperations();
        // A 1x1 render records the page, as the comment on kRecordOnly describes, without
        // rasterising it at full size.
        hover->renderPageImage(page, kRecordOnly, 1.0, Qt::white);
        const QueryTimes hoverTimes = timeQuery([&] {
            bool isUnderWebLink = false;
            QString link;
            hover->pageUnderText(page, points.hover, &isUnderWebLink, &link);
        });
        hoverFirstMs.append(hoverTimes.firstMs);
        hoverRepeatedMs.append(hoverTimes.repeatedMs);
        PageOperations *select = selectDocument.pageOperations();
        select->renderPageImage(page, kRecordOnly, 1.0, Qt::white);
        const QueryTimes selectTimes = timeQuery([&] {
            QString text;
            select->selectionRects(page, points.hover, points.dragEnd, 0, &text);
        });
        selectFirstMs.append(selectTimes.firstMs);
        selectRepeatedMs.append(selectTimes.repeatedMs);
    }
    // The stall is measured on the hover document, at the first page and with that page's query
    // points.
    const QJsonObject stall = measureStall(&hoverDocument, first, firstPoints);

    QJsonObject result = {{QStringLiteral("pages"), QJsonArray{first, last}},
                          {QStringLiteral("scale"), scale},
                          {QStringLiteral("search"), word},
                          {QStringLiteral("open_ms"), openMs},
                          {QStringLiteral("sizes_ms"), sizesMs},
                          {QStringLiteral("render_cold_ms"), coldMs},
                          {QStringLiteral("render_warm_ms"), warmMs},
                          {QStringLiteral("text_ms"), textMs},
                          {QStringLiteral("search_ms"), searchMs},
                          {QStringLiteral("hits"), hits},
                          {QStringLiteral("search_all_ms"), searchAllMs},
                          {QStringLiteral("search_all_hits"), searchAllHits},
                          {QStringLiteral("hover_first_ms"), hoverFirstMs},
                          {QStringLiteral("hover_repeated_ms"), hoverRepeatedMs},
                          {QStringLiteral("select_first_ms"), selectFirstMs},
                          {QStringLiteral("select_repeated_ms"), selectRepeatedMs}};
    // Merges the stall figures into the top level of the result.
    for (auto it = stall.begin(); it != stall.end(); ++it)
        result.insert(it.key(), it.value());
    printJson(result);
    return EXIT_SUCCESS;
}

int DocumentCommands::search(const QStringList &arguments)
{
    CommandLine commandLine(QStringLiteral("search"), {kTimeoutOption});
    int timeoutMs = 0;
    if (!commandLine.parse(arguments, {QStringLiteral("FILE"), QStringLiteral("TEXT")}) ||
        !applyTimeout(commandLine, &timeoutMs))
        return kExitUsage;
    const std::unique_ptr<PdfDocument> document = openDocument(commandLine);
    if (!document)
        return EXIT_FAILURE;
    const QString text = commandLine.positional(1);

    QJsonObject found;
    // If several matches signal, each one overwrites found, so the last signal received is the one
    // printed.
    QObject::connect(document.get(), &PdfDocument::componentNameFounded, document.get(),
                     [&found](int page, const QString &name, const QRectF &rect) {
                         found = {{QStringLiteral("page"), page},
                                  {QStringLiteral("component"), name},
                                  {QStringLiteral("rect"), rectToJson(rect)}};
                     });
    QObject::connect(
        document.get(), &PdfDocument::padNameFounded, document.get(),
        [&found](int page, const QString &component, const QString &pad, const QRectF &rect) {
            found = {{QStringLiteral("page"), page},
                     {QStringLiteral("component"), component},
                     {QStringLiteral("pad"), pad},
                     {QStringLiteral("rect"), rectToJson(rect)}};
        });
    searchToTheEnd(document.get(), text);
    for (int page = 0; page < document->pageCount(); ++page) {
        // Any page stopped at the time budget fails the whole command, even when hits were found
        // on others.
        if (timedOut(*document, page, timeoutMs))
            return EXIT_FAILURE;
    }

    // A component or pad match is printed as one compact JSON line instead of the text hits.
    if (!found.isEmpty()) {
        print(QJsonDocument(found).toJson(QJsonDocument::Compact) + '\n');
        return EXIT_SUCCESS;
    }
    // As the result list shows each hit, then its first character index and character count.
    const PdfSearchListModel *model = document->searchListModel();
    QByteArray lines;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const qlonglong hit = index.data(PdfSearchListModel::HitRole).toLongLong();
        // A hit holds the first character index in its high 32 bits and the character count in its
        // low 32 bits: (12 << 32) | 5 prints as "12 5".
        lines += index.data(Qt::DisplayRole).toString().toUtf8() + ' ' +
                 QByteArray::number(hit >> 32) + ' ' + QByteArray::number(hit & 0xffffffff) + '\n';
    }
    print(lines);
    return EXIT_SUCCESS;
}

int DocumentCommands::printToPdf(const QStringList &arguments)
{
    CommandLine commandLine(QStringLiteral("print"), {kPdfOutOption, kPagesOption, kDpiOption});
    // Without --dpi, PrintRenderer's default is used; any value must lie between 1 and
    // kMaxPrintDpi.
    int dpi = int(PrintRenderer::kDefaultDpi);
    if (!commandLine.parse(arguments) || !commandLine.required(kPdfOutOption) ||
        (commandLine.isSet(kDpiOption) && !commandLine.intValue(kDpiOption, &dpi)))
        return kExitUsage;
    if (dpi < 1 || dpi > kMaxPrintDpi) {
        commandLine.wrong(QStringLiteral("--dpi takes a number from 1 to %1").arg(kMaxPrintDpi));
        return kExitUsage;
    }
    std::unique_ptr<PdfDocument> opened = openDocument(commandLine);
    if (!opened)
        return EXIT_FAILURE;
    // PrintJob takes a QSharedPointer, so ownership moves out of the unique_ptr here.
    const QSharedPointer<PdfDocument> document(opened.release());
    int first = 0;
    int last = document->pageCount() - 1;
    if (commandLine.isSet(kPagesOption) &&
        !parsePageRange(QStringLiteral("print"), commandLine.value(kPagesOption),
                        document->pageCount(), &first, &last))
        return kExitUsage;
    QVector<int> pages;
    for (int page = first; page <= last; ++page)
        pages.append(page);

    // Written whole or not at all. Device pixels are the rendered pixels: nothing is resampled.
    const QString out = commandLine.value(kPdfOutOption);
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(QStringLiteral("cannot write %1: %2").arg(out, file.errorString()));
        return EXIT_FAILURE;
    }
    // The writer draws straight into the QSaveFile, and its resolution matches the render dpi.
    QPdfWriter writer(&file);
    writer.setResolution(dpi);
    writer.setCreator(QStringLiteral("pdfview-tool"));
    PrintRenderer::Options options;
    options.dpi = dpi;
    options.background = document->pageBackgroundColor();

    // Through the viewer's print job: a thread of its own, one page at a time.
    QElapsedTimer timer;
    timer.start();
    PrintJob job(document, &writer, pages, options);
    bool success = false;
    QEventLoop loop;
    // Connected before start() so a finished signal cannot be missed; the handler stores the
    // result and ends the local loop.
    QObject::connect(&job, &PrintJob::finished, &loop, [&](bool ok) {
        success = ok;
        loop.quit();
    });
    job.start();
    // Runs a local event loop until the job reports finished, delivering its signals on this
    // thread.
    loop.exec();
    const double printMs = elapsedMs(timer);
    if (!success) {
        fail(QStringLiteral("printing %1 failed: a page could not be rendered").arg(out));
        return EXIT_FAILURE;
    }
    // Committed only after a successful job; on failure the QSaveFile is never committed, so no
    // partial PDF replaces the output file.
    if (!file.commit()) {
        fail(QStringLiteral("cannot write %1: %2").arg(out, file.errorString()));
        return EXIT_FAILURE;
    }
    // Reports one sheet per requested page, with the dpi and the time taken.
    printJson({{QStringLiteral("sheets"), pages.size()},
               {QStringLiteral("dpi"), dpi},
               {QStringLiteral("print_ms"), printMs}});
    return EXIT_SUCCESS;
}
