// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef BUSYWORKER_H
#define BUSYWORKER_H

#include "pdfdocument.h"
#include "pdfdocument_p.h"
#include "renderworker.h"

#include <QSemaphore>

#include <memory>

// Keeps a document's worker busy for its lifetime: the worker is handed a request whose answer
// it cannot leave until this object is gone, so everything queued meanwhile waits behind it.
class BusyWorker
{
public:
    explicit BusyWorker(PdfDocument &document)
        : m_worker(PdfDocumentPrivate::get(&document)->worker),
          m_release(std::make_shared<QSemaphore>())
    {
        const std::shared_ptr<QSemaphore> release = m_release;
        m_connection = QObject::connect(
            m_worker, &RenderWorker::pageGetRotationFinished, m_worker,
            [release] { release->acquire(); }, Qt::DirectConnection);
        document.requestPageRotation(0);
    }

    ~BusyWorker()
    {
        QObject::disconnect(m_connection);
        m_release->release();
    }

private:
    Q_DISABLE_COPY(BusyWorker)
    RenderWorker *m_worker;
    std::shared_ptr<QSemaphore> m_release; // shared: the worker may still be leaving acquire()
    QMetaObject::Connection m_connection;
};

#endif // BUSYWORKER_H
