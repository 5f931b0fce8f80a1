// SPDX-License-Identifier: AGPL-3.0-or-later
#include "abortflag.h"

AbortFlag::AbortFlag() : m_handle(FPDF_CreateAbort()) {}

AbortFlag::~AbortFlag()
{
    // The handle dies with the flag, so handle() must not outlive it.
    FPDF_DestroyAbort(m_handle);
}

void AbortFlag::abandon()
{
    FPDF_Abort(m_handle);
}

void AbortFlag::setTimeout(int milliseconds)
{
    FPDF_SetAbortTimeout(m_handle, milliseconds);
}

void AbortFlag::setMemoryLimit(qint64 bytes)
{
    // A negative limit is raised to 0 before the engine's unsigned type receives it.
    FPDF_SetAbortMemoryLimit(m_handle, static_cast<unsigned long>(qMax<qint64>(0, bytes)));
}

AbortFlag::Reason AbortFlag::reason() const
{
    // Timeout and memory both count as over budget; any other code maps to None.
    switch (FPDF_GetAbortReason(m_handle)) {
    case FPDF_ABORT_REQUESTED:
        return Reason::Abandoned;
    case FPDF_ABORT_TIMEOUT:
    case FPDF_ABORT_MEMORY:
        return Reason::OverBudget;
    default:
        return Reason::None;
    }
}
