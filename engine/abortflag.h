// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef ABORTFLAG_H
#define ABORTFLAG_H

#include "fpdfengine.h"

#include <QtGlobal>

// The abort flag of engine runs (rendering, recording, replaying, text extraction), shared by
// the run and whoever may stop it: the worker when the page leaves the screen or the zoom
// changes, the document when it closes, the engine's timer when the run's time is up. Raising
// it is safe from any thread, at any time.
class AbortFlag
{
public:
    enum class Reason {
        None,
        Abandoned, // the result is no longer wanted
        OverBudget // the run took longer, or wanted more memory, than it may
    };

    AbortFlag();
    ~AbortFlag();

    void abandon();
    // Raises the flag as over budget once milliseconds have passed; 0 or less never.
    void setTimeout(int milliseconds);
    // Raises the flag as over budget when a run wants more engine memory than bytes at once.
    void setMemoryLimit(qint64 bytes);
    Reason reason() const;
    bool isRaised() const { return reason() != Reason::None; }
    // For the engine calls; lives as long as this object.
    FPDF_ABORT handle() const { return m_handle; }

private:
    Q_DISABLE_COPY(AbortFlag)
    FPDF_ABORT m_handle;
};

#endif // ABORTFLAG_H
