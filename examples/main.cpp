// SPDX-License-Identifier: AGPL-3.0-or-later
// pdfview-demo: opens a PDF file or an http(s) URL in a window around PdfViewForm; with no
// argument it opens the bundled sample drawing.

#include "demowindow.h"

#include <pdfviewform.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The view centres its first page on a timer after a load and renders on the document's worker
// thread, so a search waits this long after loadFinished and a screenshot as long again.
constexpr int kSettleMs = 1500;
// A screenshot run that has not loaded by then (a stalled download) gives up.
constexpr int kScreenshotTimeoutMs = 60000;

struct Options
{
    QString source;
    QString password;
    QString watermark;
    QString search;
    QString screenshot;
    bool english = false;
};

Options parseOptions(const QApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows a PDF document in PdfViewForm."));
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("source"),
        QStringLiteral("PDF file or http(s) URL to open (default: the bundled sample drawing)."),
        QStringLiteral("[FILE-or-URL]"));
    const QCommandLineOption password(QStringLiteral("password"),
                                      QStringLiteral("Password of the document."),
                                      QStringLiteral("P"));
    const QCommandLineOption watermark(QStringLiteral("watermark"),
                                       QStringLiteral("Text tiled over every page."),
                                       QStringLiteral("TEXT"));
    const QCommandLineOption english(
        QStringLiteral("english"),
        QStringLiteral("English toolbar labels, tool tips and search marker."));
    const QCommandLineOption search(
        QStringLiteral("search"),
        QStringLiteral("Search for a text, component or pad (U1-3) once the document is open."),
        QStringLiteral("TEXT"));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the window to FILE once the document is shown, then "
                       "quit; the exit status tells whether the document opened."),
        QStringLiteral("FILE"));
    parser.addOptions({password, watermark, english, search, screenshot});
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        parser.showHelp(EXIT_FAILURE);

    Options options;
    options.source = positional.isEmpty() ? QStringLiteral(PDFVIEW_SAMPLE) : positional.first();
    options.password = parser.value(password);
    options.watermark = parser.value(watermark);
    options.search = parser.value(search);
    options.screenshot = parser.value(screenshot);
    options.english = parser.isSet(english);
    return options;
}

// The viewer's texts in the system's language, from this build or else from the installed
// library, loaded before the viewer is made. A language without a translation of its own reads
// English rather than the viewer's Chinese defaults, unless it is Chinese.
void installViewerTranslation(QTranslator &translator)
{
    const QLocale system = QLocale::system();
    QList<QLocale> wanted{system};
    if (system.language() != QLocale::Chinese)
        wanted.append(QLocale(QLocale::English));
    const QStringList dirs{QStringLiteral(PDFVIEW_TRANSLATIONS_BUILD_DIR),
                           QStringLiteral(PDFVIEW_TRANSLATIONS_INSTALL_DIR)};
    for (const QLocale &locale : wanted) {
        for (const QString &dir : dirs) {
            if (translator.load(locale, QStringLiteral(PDFVIEW_TRANSLATION_NAME),
                                QStringLiteral("_"), dir)) {
                QCoreApplication::installTranslator(&translator);
                return;
            }
        }
    }
}

void open(DemoWindow &window, const Options &options)
{
    // A scheme of one letter is a drive, not a URL.
    const QUrl url(options.source);
    if (url.scheme().size() > 1 && !url.isLocalFile())
        window.openUrl(url, options.password);
    else
        window.openFile(url.isLocalFile() ? url.toLocalFile() : options.source, options.password);
}

void saveScreenshotAndQuit(DemoWindow &window, const QString &fileName, bool loaded)
{
    const bool saved = window.grab().toImage().save(fileName);
    if (!saved)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(fileName));
    QCoreApplication::exit(saved && loaded ? EXIT_SUCCESS : EXIT_FAILURE);
}

// Acts on the first load only: a document opened later from the menu is left alone.
void afterFirstLoad(DemoWindow &window, const Options &options)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        window.viewer(), &PdfViewForm::loadFinished, &window,
        [&window, options, connection](bool success) {
            QObject::disconnect(*connection);
            const bool searching = success && !options.search.isEmpty();
            if (searching) {
                QTimer::singleShot(kSettleMs, &window, [&window, options] {
                    window.viewer()->searchText(options.search);
                });
            }
            if (!options.screenshot.isEmpty()) {
                QTimer::singleShot(searching ? 2 * kSettleMs : kSettleMs, &window,
                                   [&window, options, success] {
                                       saveScreenshotAndQuit(window, options.screenshot, success);
                                   });
            }
        });
    if (!options.screenshot.isEmpty()) {
        QTimer::singleShot(kScreenshotTimeoutMs, &window, [] {
            std::fprintf(stderr, "no document loaded\n");
            QCoreApplication::exit(EXIT_FAILURE);
        });
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pdfview-demo"));
    const Options options = parseOptions(app);
    QTranslator translator;
    installViewerTranslation(translator);

    DemoWindow window;
    if (options.english) {
        window.viewer()->setToolbarLanguageToEnglish();
        window.viewer()->setSearchResultTooltip(QStringLiteral("Found"));
    }
    // The watermark is drawn by pages as they paint, so it is set before they exist.
    if (!options.watermark.isEmpty())
        window.viewer()->addWaterText(options.watermark);
    afterFirstLoad(window, options);
    window.show();
    open(window, options);
    return app.exec();
}
