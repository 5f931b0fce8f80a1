// SPDX-License-Identifier: AGPL-3.0-or-later
// How soon Enter in the search box shows the first hit on a long document, against the time the
// engine takes to search the pages up to that hit and the whole document.
//
// bench_firsthit [ROUNDS]: a generated document of 2000 pages with the word on page 2 and on
// page 1990; each round opens it afresh in a viewer, types the word and presses Enter. Prints
// JSON: medians and minima in ms of Enter → first hit shown (the view on page 2), Enter → last
// row, and the engine's own search of pages 1-2 and of every page on a fresh opening.

#include "benchstats.h"
#include "pageoperations.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "pdfsearchlistmodel.h"
#include "pdfview.h"
#include "testpdf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <QTextStream>

namespace {

constexpr int kPages = 2000;
constexpr int kFirstHitPage = 1; // 0-based
constexpr int kLastHitPage = 1989;
constexpr int kDefaultRounds = 5;
constexpr int kWaitMs = 120000;

QByteArray longDocument()
{
    TestPdf pdf;
    for (int page = 0; page < kPages; ++page) {
        const bool hit = page == kFirstHitPage || page == kLastHitPage;
        pdf.addPage().texts = {
            TestPdf::Text{72, 700, hit ? "where the needle lies" : "only hay on this page"},
            TestPdf::Text{72, 680, "and a second line of words to read through"}};
    }
    return pdf.toBytes();
}

// The engine alone on a fresh opening: the pages up to the first hit, then all of them.
void engineSearch(const QByteArray &bytes, double *uptoFirstMs, double *wholeMs)
{
    PdfDocument document(bytes, QByteArray());
    PageOperations *operations = document.pageOperations();
    const QString word = QStringLiteral("needle");
    QElapsedTimer timer;
    timer.start();
    for (int page = 0; page < kPages; ++page) {
        operations->findText(page, word);
        if (page == kFirstHitPage)
            *uptoFirstMs = timer.nsecsElapsed() / 1e6;
    }
    *wholeMs = timer.nsecsElapsed() / 1e6;
}

QJsonObject series(const QVector<double> &values)
{
    return QJsonObject{{QStringLiteral("median_ms"), median(values)},
                       {QStringLiteral("min_ms"), minimum(values)}};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : kDefaultRounds;
    const QByteArray bytes = longDocument();

    QVector<double> firstShown, lastRow, engineUpto, engineWhole;
    for (int round = 0; round < rounds; ++round) {
        double upto = 0, whole = 0;
        engineSearch(bytes, &upto, &whole);
        engineUpto.append(upto);
        engineWhole.append(whole);

        PdfView view;
        view.resize(800, 600);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return 1;
        view.setPdfFile(bytes, QByteArray());
        PdfSearchListModel *model = view.graphicsView()->document()->searchListModel();
        QElapsedTimer timer;
        double shownMs = -1, doneMs = -1;
        QObject::connect(&view, &PdfView::currentPageChanged, &view, [&](int page) {
            if (page == kFirstHitPage && shownMs < 0 && timer.isValid())
                shownMs = timer.nsecsElapsed() / 1e6;
        });
        QObject::connect(model, &PdfSearchListModel::resultsFinished, &view,
                         [&] { doneMs = timer.nsecsElapsed() / 1e6; });
        // Let the first page settle so the search does not share the worker with it.
        QTest::qWait(500);
        auto *box = view.findChild<QLineEdit *>(QStringLiteral("ldtSearch"));
        box->setText(QStringLiteral("needle"));
        timer.start();
        QTest::keyClick(box, Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return shownMs >= 0 && doneMs >= 0; }, kWaitMs))
            return 1;
        firstShown.append(shownMs);
        lastRow.append(doneMs);
    }

    const QJsonObject result{{QStringLiteral("pages"), kPages},
                             {QStringLiteral("rounds"), rounds},
                             {QStringLiteral("enter_to_first_hit_shown"), series(firstShown)},
                             {QStringLiteral("enter_to_last_row"), series(lastRow)},
                             {QStringLiteral("engine_search_to_first_hit"), series(engineUpto)},
                             {QStringLiteral("engine_search_whole_document"), series(engineWhole)}};
    QTextStream(stdout) << QJsonDocument(result).toJson();
    return 0;
}
