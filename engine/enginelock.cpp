#include "enginelock.h"

#include "fpdfengine.h"

#include <QRecursiveMutex>

namespace {

Q_GLOBAL_STATIC(QRecursiveMutex, engineMutex)

// Read and written only under the engine lock.
int g_libraryUsers = 0;

} // namespace

EngineLocker::EngineLocker()
    : m_mutex(engineMutex()) // null once the mutex was destroyed at exit: locking does nothing
{
    if (m_mutex)
        m_mutex->lock();
}

EngineLocker::~EngineLocker()
{
    if (m_mutex)
        m_mutex->unlock();
}

void EngineLocker::addLibraryUser()
{
    if (g_libraryUsers++ == 0)
        FPDF_InitLibrary();
}

void EngineLocker::releaseLibraryUser()
{
    if (g_libraryUsers <= 0)
        return;
    if (--g_libraryUsers == 0)
        FPDF_DestroyLibrary();
}

int EngineLocker::libraryUsers()
{
    EngineLocker lock;
    return g_libraryUsers;
}
