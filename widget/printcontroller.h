// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PRINTCONTROLLER_H
#define PRINTCONTROLLER_H

#include <QObject>
#include <QVector>

#include <memory>

class PdfGraphicsView;
class PrintJob;
class QAction;
class QPrinter;
class QWidget;

// The viewer's printing: the print action, the print dialog, the progress dialog, and one print
// job at a time. Prints what the page view shows: its document, its rotation, its watermark.
// A print runs on the job's thread; the calls below wait for it in a local event loop, so the
// viewer keeps painting and the progress dialog can cancel.
class PrintController : public QObject
{
    Q_OBJECT
public:
    // Dialogs open over window, which also owns the action.
    PrintController(PdfGraphicsView *view, QWidget *window);
    ~PrintController() override;

    QAction *action() const { return m_action; }
    // Opens the print dialog and prints as it says. False when the dialog was closed or the
    // print did not complete.
    bool print();
    // Prints on printer as its settings say. False at once while another print runs or when
    // there is nothing to print, else when the print was cancelled or failed.
    bool printTo(QPrinter *printer);
    void setEnglish(bool english);
    // The action is enabled while there is something to print and nothing printing.
    void updateAction();

    // The sheets the printer's settings ask for, 0-based pages in printing order: its range
    // (all, the chosen page ranges, or currentPage), its page order, and its copies when the
    // printer cannot make them itself (a PDF file), collated or not as it says.
    static QVector<int> pagesFor(const QPrinter &printer, int pageCount, int currentPage);
    // The resolution pages are rendered at: the printer's, at most the renderer's limit.
    static double dpiFor(const QPrinter &printer);

private:
    bool canPrint() const;
    QString text(const char *chinese, const char *english) const;

    PdfGraphicsView *m_view;
    QWidget *m_window;
    QAction *m_action;
    // The dialog's printer: kept so the next dialog opens with the last settings.
    std::unique_ptr<QPrinter> m_dialogPrinter;
    PrintJob *m_job = nullptr;
    bool m_english = false;

    Q_DISABLE_COPY(PrintController)
};

#endif // PRINTCONTROLLER_H
