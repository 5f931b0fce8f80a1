// SPDX-License-Identifier: AGPL-3.0-or-later
#include "enginelock.h"

#include "fpdfengine.h"

#include <QMutex>

namespace {

QBasicMutex g_libraryMutex;
// Read and written only under the library lock.
int g_libraryUsers = 0;

#ifndef QT_NO_DEBUG
// Set while this thread holds a document lock: a second one could deadlock against another
// thread taking the two the other way round.
thread_local bool t_holdingDocument = false;
#endif

} // namespace

EngineLocker::EngineLocker(QMutex *documentMutex, Mode mode) : m_mutex(documentMutex)
{
#ifndef QT_NO_DEBUG
    Q_ASSERT_X(!t_holdingDocument, "EngineLocker", "a document lock is held already");
#endif
    if (mode == Mode::TryOnly)
        m_locked = m_mutex->tryLock();
    else
        m_mutex->lock();
#ifndef QT_NO_DEBUG
    t_holdingDocument = m_locked;
#endif
}

EngineLocker::~EngineLocker()
{
    if (!m_locked)
        return;
#ifndef QT_NO_DEBUG
    t_holdingDocument = false;
#endif
    m_mutex->unlock();
}

void EngineLocker::addLibraryUser()
{
    QMutexLocker lock(&g_libraryMutex);
    if (g_libraryUsers++ == 0)
        FPDF_InitLibrary();
}

void EngineLocker::releaseLibraryUser()
{
    QMutexLocker lock(&g_libraryMutex);
    if (g_libraryUsers <= 0)
        return;
    if (--g_libraryUsers == 0)
        FPDF_DestroyLibrary();
}

int EngineLocker::libraryUsers()
{
    QMutexLocker lock(&g_libraryMutex);
    return g_libraryUsers;
}
