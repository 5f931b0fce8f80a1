// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef PRINTJOB_H
#define PRINTJOB_H

#include "printrenderer.h"

#include <QObject>
#include <QSharedPointer>
#include <QVector>

#include <atomic>
#include <functional>

class PdfDocument;
class QPagedPaintDevice;
class QThread;

// One print of a document, on a thread of its own so the GUI thread never renders: the pages
// are rendered one at a time (PrintRenderer) and painted on the device there. The job keeps the
// document alive until it ends. The device is the caller's; it must stay alive, and untouched,
// until finished() or the job's destruction.
class PrintJob : public QObject
{
    Q_OBJECT
public:
    // pages: 0-based, in printing order, one sheet each. abandon is called on the job's thread,
    // before the device's output is closed, when the print is cancelled (a printer's abort()).
    PrintJob(const QSharedPointer<PdfDocument> &document, QPagedPaintDevice *device,
             const QVector<int> &pages, const PrintRenderer::Options &options,
             const std::function<void()> &abandon = {}, QObject *parent = nullptr);
    // Abandons a print still running and waits for the band being rendered.
    ~PrintJob() override;

    void start();
    // Stops before the next band; finished(false) follows. Callable from any thread.
    void cancel();
    bool isCancelled() const { return m_abort.load(); }
    int sheetCount() const { return m_pages.size(); }

Q_SIGNALS:
    // After each sheet, on the job's owner thread.
    void progress(int printed, int total);
    // success: every sheet printed; false when cancelled, when the device cannot be painted on
    // or when a page could not be rendered.
    void finished(bool success);

private:
    QSharedPointer<PdfDocument> m_document;
    QPagedPaintDevice *m_device;
    QVector<int> m_pages;
    PrintRenderer::Options m_options;
    std::function<void()> m_abandon;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_success{false}; // written by the job's thread before it ends

    Q_DISABLE_COPY(PrintJob)
};

#endif // PRINTJOB_H
