#ifndef ENGINELOCK_H
#define ENGINELOCK_H

#include <QtGlobal>

class QRecursiveMutex;

// The engine lock: one process-wide recursive mutex held around every call into the PDF engine,
// from any thread and for any document, so the engine is never entered by two threads at once.
// It is held only around engine calls; a worker's request mutex is never taken while holding it.
class EngineLocker
{
public:
    EngineLocker();
    ~EngineLocker();

    // Counts the open documents that use the engine library; initialises the library for the
    // first and releases it after the last. The caller holds the engine lock.
    static void addLibraryUser();
    static void releaseLibraryUser();
    static int libraryUsers();

private:
    Q_DISABLE_COPY(EngineLocker)
    QRecursiveMutex *m_mutex;
};

#endif // ENGINELOCK_H
