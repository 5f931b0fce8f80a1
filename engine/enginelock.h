// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef ENGINELOCK_H
#define ENGINELOCK_H

#include <QtGlobal>

class QMutex;

// The locks around the PDF engine, and the rule for each:
//
// - Each open document has a lock of its own (the document mutex, owned by its PageOperations).
//   It guards that engine document and everything loaded from it: pages, text pages, searches,
//   links, the document's recordings and its cache of text pages. Any thread may take it, the
//   GUI thread for a query as well as the worker for a render, but only around the engine work
//   that needs the document: loading a page, recording it, extracting or reading its text.
//   Rasterising a recorded page runs with no lock at all, on the thread's own engine context, so
//   a query never waits behind a rasterisation. Documents never wait for each other.
// - A page's first render draws straight from the document's drawing document, a second opening
//   of the same bytes with a lock of its own (the drawing mutex, also in PageOperations). Only
//   those first renders take it, so a straight draw never holds the lock a query waits on. It
//   counts as a document lock for the rule below.
// - While holding a document lock a thread takes no other document's lock, no worker's request
//   mutex, and emits no signal; the lock is not recursive.
// - A document's runs mutex (in PageOperations) guards only its list of runs in progress and the
//   pages found too complex. Any thread takes it alone and briefly, also while holding the
//   document or drawing lock; nothing but an abort flag's own lock is taken while holding it.
// - The library lock, one for the process, guards only the start and release of the engine
//   library and the count of documents using it. It is held for nothing else.
//
// EngineLocker holds one document lock for its scope; its static functions keep the count.
class EngineLocker
{
public:
    // TryOnly takes the lock only when it is free: for the GUI thread, which must not wait
    // behind a run of a page's contents; isLocked() tells whether it got it.
    enum class Mode { Wait, TryOnly };
    explicit EngineLocker(QMutex *documentMutex, Mode mode = Mode::Wait);
    ~EngineLocker();
    bool isLocked() const { return m_locked; }

    // Counts the open documents that use the engine library; starts the library for the first
    // and releases it after the last. Take the library lock themselves.
    static void addLibraryUser();
    static void releaseLibraryUser();
    static int libraryUsers();

private:
    Q_DISABLE_COPY(EngineLocker)
    QMutex *m_mutex;
    bool m_locked = true;
};

#endif // ENGINELOCK_H
