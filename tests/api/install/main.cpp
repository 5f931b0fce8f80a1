// SPDX-License-Identifier: AGPL-3.0-or-later
// Opens the PDF named on the command line (with an optional password) in a PdfViewForm and
// exits with 0 only when exactly one loadFinished(true) arrives, the installed English
// translation, loaded before the form was made, gave it its labels, and the document then prints
// to a PDF file: a host gets Qt's print support through the library's package alone.

#include <pdfviewform.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: pdfview-consumer FILE.pdf [PASSWORD]\n");
        return EXIT_FAILURE;
    }
    const QString fileName = QString::fromLocal8Bit(argv[1]);
    const QString password = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();

    QTranslator translator;
    if (!translator.load(QLocale(QLocale::English), QStringLiteral(PDFVIEW_TRANSLATION_NAME),
                         QStringLiteral("_"), QStringLiteral(PDFVIEW_TRANSLATIONS_DIR))) {
        std::fprintf(stderr, "no English translation in %s\n", PDFVIEW_TRANSLATIONS_DIR);
        return EXIT_FAILURE;
    }
    QCoreApplication::installTranslator(&translator);

    PdfViewForm form;
    const auto *pageLabel = form.findChild<QLabel *>(QStringLiteral("lblPageNumber"));
    if (!pageLabel || pageLabel->text() != QLatin1String("Page")) {
        std::fprintf(stderr, "the page label is not translated\n");
        return EXIT_FAILURE;
    }
    int finished = 0;
    bool loaded = false;
    QObject::connect(&form, &PdfViewForm::loadFinished, [&](bool success) {
        ++finished;
        loaded = success;
    });
    form.show();
    form.loadFromFile(fileName, password);
    // One pass of the event loop lets the document's worker start before the form goes away.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();

    if (finished != 1 || !loaded) {
        std::fprintf(stderr, "loadFinished arrived %d times, last success %d\n", finished,
                     int(loaded));
        return EXIT_FAILURE;
    }

    QTemporaryDir dir;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
    printer.setResolution(72);
    if (!form.printTo(&printer) || QFileInfo(printer.outputFileName()).size() == 0) {
        std::fprintf(stderr, "printTo wrote no PDF\n");
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
