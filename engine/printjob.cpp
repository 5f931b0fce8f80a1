// SPDX-License-Identifier: AGPL-3.0-or-later
#include "printjob.h"

#include "logcategories.h"
#include "pdfdocument.h"

#include <QMetaObject>
#include <QThread>

PrintJob::PrintJob(const QSharedPointer<PdfDocument> &document, QPagedPaintDevice *device,
                   const QVector<int> &pages, const PrintRenderer::Options &options,
                   const std::function<void()> &abandon, QObject *parent)
    : QObject(parent), m_document(document), m_device(device), m_pages(pages), m_options(options),
      m_abandon(abandon)
{
}

PrintJob::~PrintJob()
{
    // No thread means start() never ran, so nothing is painting on the device or reading the
    // document.
    if (!m_thread)
        return;
    // The thread paints on the caller's device and reads the document this job holds.
    m_abort = true;
    // The abort flag stops the renderer before its next band; waiting first keeps the device and
    // the document in use until the thread ends, and a running QThread must not be deleted.
    m_thread->wait();
    delete m_thread;
}

void PrintJob::start()
{
    // A second call to start() is ignored.
    if (m_thread)
        return;
    PageOperations *operations = m_document ? m_document->pageOperations() : nullptr;
    m_thread = QThread::create([this, operations] {
        // With no document the thread returns at once, m_success stays false, and finished(false)
        // follows.
        if (!operations)
            return;
        const int total = m_pages.size();
        const PrintRenderer renderer(operations, m_options);
        m_success = renderer.print(
            m_device, m_pages, m_abort,
            [this, total](int printed) {
                // The callback runs on the job's thread, so it is queued to this object's thread
                // and progress() is emitted there.
                QMetaObject::invokeMethod(
                    this, [this, printed, total] { Q_EMIT progress(printed, total); },
                    Qt::QueuedConnection);
            },
            m_abandon);
    });
    m_thread->setObjectName(QStringLiteral("PrintJob"));
    connect(m_thread, &QThread::finished, this, [this] {
        // A cancel that arrives after the last sheet still reports false.
        const bool success = m_success && !m_abort;
        qCDebug(lcWorker) << "print finished" << success << m_pages.size();
        Q_EMIT finished(success);
    });
    // Behind the viewer's own rendering: what the user looks at comes first.
    m_thread->start(QThread::LowPriority);
}

void PrintJob::cancel()
{
    m_abort = true;
}
