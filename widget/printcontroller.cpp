// SPDX-License-Identifier: AGPL-3.0-or-later
#include "printcontroller.h"

#include "graphicspageitem.h"
#include "pdfdocument.h"
#include "pdfgraphicsview.h"
#include "printjob.h"

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>

#include <algorithm>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QPageRanges>
#endif

namespace {

// A print done sooner than this shows no progress dialog at all.
constexpr int kProgressDelayMs = 500;

// The 1-based pages of the printer's chosen ranges, in their order; empty for none chosen.
QVector<int> chosenPages(const QPrinter &printer)
{
    QVector<int> pages;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Each chosen range is expanded inclusively, one page at a time, so ranges 1-3 and 5 give 1,
    // 2, 3, 5.
    const QList<QPageRanges::Range> ranges = printer.pageRanges().toRangeList();
    for (const QPageRanges::Range &range : ranges) {
        for (int page = range.from; page <= range.to; ++page)
            pages.append(page);
    }
#else
    // 0 for both when no range is chosen.
    for (int page = printer.fromPage(); page >= 1 && page <= printer.toPage(); ++page)
        pages.append(page);
#endif
    // Pages stay 1-based here; pagesFor turns them into 0-based pages and drops the ones past the
    // document's end.
    return pages;
}

} // namespace

// The controller and the action are both children of window and go with it. The action is added to
// window with a WidgetWithChildrenShortcut context, so the print key works only while the focus is
// inside window.
PrintController::PrintController(PdfGraphicsView *view, QWidget *window)
    : QObject(window), m_view(view), m_window(window),
      m_action(new QAction(QIcon(QStringLiteral(":/icon/print.png")), QString(), window))
{
    m_action->setObjectName(QStringLiteral("actPrint"));
    m_action->setShortcut(QKeySequence::Print);
    m_action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    window->addAction(m_action);
    connect(m_action, &QAction::triggered, this, &PrintController::print);
    // Runs after setShortcut, because the tool tip it builds includes the shortcut's text.
    setEnglish(false);
    // The action starts enabled only when the view already holds a document with pages.
    updateAction();
}

PrintController::~PrintController()
{
    // Before the dialog's printer goes: the job's thread may still paint on it.
    delete m_job;
}

QString PrintController::text(const char *chinese, const char *english) const
{
    // The Chinese source goes through the PdfView translation context; the English text is used as
    // it stands.
    return m_english ? QString::fromLatin1(english)
                     : QCoreApplication::translate("PdfView", chinese);
}

void PrintController::setEnglish(bool english)
{
    m_english = english;
    m_action->setText(text(QT_TRANSLATE_NOOP("PdfView", "打印"), "Print"));
    // The tool tip is the text followed by the native key text in parentheses, for example "Print
    // (" plus the key plus ")".
    m_action->setToolTip(m_action->text() + QStringLiteral(" (") +
                         m_action->shortcut().toString(QKeySequence::NativeText) +
                         QLatin1Char(')'));
}

bool PrintController::canPrint() const
{
    const QSharedPointer<PdfDocument> document = m_view->document();
    // m_job is set for the whole of a print, so a second print is refused until the first has
    // ended.
    return !m_job && document && document->pageCount() > 0;
}

void PrintController::updateAction()
{
    m_action->setEnabled(canPrint());
}

QVector<int> PrintController::pagesFor(const QPrinter &printer, int pageCount, int currentPage)
{
    QVector<int> pages;
    const QVector<int> chosen = chosenPages(printer);
    // Current-page mode takes currentPage as it is, already 0-based, and drops it when it is out
    // of range. A page-range mode with no ranges chosen falls through to all pages. For example,
    // with 4 pages and ranges 2-3 and 7 the result is 1, 2.
    if (printer.printRange() == QPrinter::CurrentPage) {
        if (currentPage >= 0 && currentPage < pageCount)
            pages.append(currentPage);
    } else if (printer.printRange() == QPrinter::PageRange && !chosen.isEmpty()) {
        for (int page : chosen) {
            if (page >= 1 && page <= pageCount)
                pages.append(page - 1);
        }
    } else {
        for (int page = 0; page < pageCount; ++page)
            pages.append(page);
    }
    // The order is reversed after the pages are picked, so 1, 2 becomes 2, 1.
    if (printer.pageOrder() == QPrinter::LastPageFirst)
        std::reverse(pages.begin(), pages.end());

    // When the printer makes copies itself, one set is sent. Otherwise copyCount is used, and
    // never less than 1.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    if (copies == 1)
        return pages;
    QVector<int> sheets;
    sheets.reserve(pages.size() * copies);
    // With pages 0, 1 and 2 copies, collated gives 0, 1, 0, 1 and uncollated gives 0, 0, 1, 1.
    if (printer.collateCopies()) {
        for (int copy = 0; copy < copies; ++copy)
            sheets += pages;
    } else {
        for (int page : qAsConst(pages))
            sheets.insert(sheets.end(), copies, page);
    }
    return sheets;
}

double PrintController::dpiFor(const QPrinter &printer)
{
    // The printer's resolution is capped at the renderer's limit.
    return std::min<double>(printer.resolution(), PrintRenderer::kMaxDpi);
}

bool PrintController::print()
{
    if (!canPrint())
        return false;
    // The printer is made once and kept, so its settings carry over to the next dialog.
    if (!m_dialogPrinter)
        m_dialogPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The dialog proposes the orientation of the page shown; each sheet then takes its own.
    const int current = std::max(0, m_view->centrePosition().page);
    QSizeF shown = m_view->document()->pageSize(current);
    if (m_view->rotation() == 90 || m_view->rotation() == 270)
        shown.transpose();
    m_dialogPrinter->setPageOrientation(shown.width() > shown.height() ? QPageLayout::Landscape
                                                                       : QPageLayout::Portrait);

    // The dialog is a child of m_window, which exec may delete. The QPointer turns the later
    // delete into nothing when that happens.
    QPointer<QPrintDialog> dialog = new QPrintDialog(m_dialogPrinter.get(), m_window);
    dialog->setObjectName(QStringLiteral("printDialog"));
    dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, true);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog->setMinMax(1, m_view->document()->pageCount());
    dialog->setWindowTitle(text(QT_TRANSLATE_NOOP("PdfView", "打印"), "Print"));
    // exec runs an event loop that may delete this controller, so alive is checked before any
    // member is touched again.
    const QPointer<PrintController> alive(this);
    const int result = dialog->exec();
    delete dialog.data();
    // The viewer may have gone while the dialog was open.
    if (!alive || result != QDialog::Accepted)
        return false;
    return printTo(m_dialogPrinter.get());
}

bool PrintController::printTo(QPrinter *printer)
{
    if (!printer || !canPrint())
        return false;
    const QSharedPointer<PdfDocument> document = m_view->document();
    // The current page is the one at the centre of the view.
    const QVector<int> pages =
        pagesFor(*printer, document->pageCount(), m_view->centrePosition().page);
    if (pages.isEmpty())
        return false;

    // What the view shows, read now: the print does not change when the view does.
    PrintRenderer::Options options;
    options.rotation = m_view->rotation();
    options.dpi = dpiFor(*printer);
    options.background = document->pageBackgroundColor();
    if (watermarkVisible)
        options.waterText = document->waterText();
    // The job is a child of this controller, so it is deleted with it. That deletion is also what
    // ends the wait below if the viewer goes away.
    auto *job = new PrintJob(
        document, printer, pages, options, [printer] { printer->abort(); }, this);
    m_job = job;
    // This disables the action for as long as the print runs.
    updateAction();

    QPointer<QProgressDialog> progress = new QProgressDialog(m_window);
    progress->setObjectName(QStringLiteral("printProgress"));
    progress->setWindowModality(Qt::NonModal);
    progress->setWindowTitle(text(QT_TRANSLATE_NOOP("PdfView", "打印"), "Print"));
    progress->setCancelButtonText(text(QT_TRANSLATE_NOOP("PdfView", "取消"), "Cancel"));
    progress->setRange(0, pages.size());
    // The dialog appears only if the print is still running after the delay.
    progress->setMinimumDuration(kProgressDelayMs);
    const QString label =
        text(QT_TRANSLATE_NOOP("PdfView", "正在打印第 %1 页，共 %2 页"), "Printing page %1 of %2");
    progress->setLabelText(label.arg(1).arg(pages.size()));
    connect(progress, &QProgressDialog::canceled, job, &PrintJob::cancel);
    connect(job, &PrintJob::progress, progress, [progress, label](int printed, int total) {
        progress->setValue(printed);
        // If printed is 2 of 5, the value becomes 2 and the label reads page 3 of 5. After the
        // last page the label stays at 5 of 5.
        progress->setLabelText(label.arg(std::min(printed + 1, total)).arg(total));
    });

    // Waits for the job with the viewer still painting. Should the viewer go meanwhile, its
    // controller takes the job down with it, which ends the wait.
    QEventLoop loop;
    bool success = false;
    // The lambda captures the loop and success by reference. Its context is the loop, so the
    // connection goes when the loop does.
    connect(job, &PrintJob::finished, &loop, [&loop, &success](bool ok) {
        success = ok;
        loop.quit();
    });
    // The loop also quits if the job is destroyed without sending finished.
    connect(job, &QObject::destroyed, &loop, &QEventLoop::quit);
    const QPointer<PrintController> alive(this);
    job->start();
    loop.exec();
    // If the controller is gone, its job went with it, so nothing further is touched.
    if (!alive)
        return false;

    // The job is read before it is deleted.
    const bool cancelled = job->isCancelled();
    delete job;
    m_job = nullptr;
    // Hidden and deleted, not closed: closing a progress dialog reports a cancel.
    if (progress) {
        progress->hide();
        delete progress.data();
    }
    updateAction();
    // A print to a file that was cancelled leaves no half document behind.
    if (cancelled && printer->outputFormat() == QPrinter::PdfFormat &&
        !printer->outputFileName().isEmpty())
        QFile::remove(printer->outputFileName());
    return success;
}
