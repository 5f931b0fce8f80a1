// SPDX-License-Identifier: AGPL-3.0-or-later
#ifndef ENGINEHANDLE_H
#define ENGINEHANDLE_H

#include "fpdfengine.h"

#include <QtGlobal>

// Owns one engine handle and closes it when it goes out of scope, so no early return leaks a
// page, text page or search. Those close under their document's lock (enginelock.h); bitmaps
// and recordings need none.
template <typename Handle, void (*Close)(Handle)> class EngineHandle
{
public:
    explicit EngineHandle(Handle handle) : m_handle(handle) {}
    ~EngineHandle()
    {
        if (m_handle)
            Close(m_handle);
    }

    Handle get() const { return m_handle; }
    // Closes the handle held and holds this one instead.
    void reset(Handle handle)
    {
        if (m_handle)
            Close(m_handle);
        m_handle = handle;
    }
    // Gives the handle up to the caller, who closes it.
    Handle release()
    {
        Handle handle = m_handle;
        m_handle = nullptr;
        return handle;
    }
    explicit operator bool() const { return m_handle != nullptr; }
    operator Handle() const { return m_handle; }

private:
    Q_DISABLE_COPY(EngineHandle)
    Handle m_handle;
};

using PageHandle = EngineHandle<FPDF_PAGE, FPDF_ClosePage>;
using TextPageHandle = EngineHandle<FPDF_TEXTPAGE, FPDFText_ClosePage>;
using SearchHandle = EngineHandle<FPDF_SCHHANDLE, FPDFText_FindClose>;
using BitmapHandle = EngineHandle<FPDF_BITMAP, FPDFBitmap_Destroy>;
using RecordingHandle = EngineHandle<FPDF_RECORDING, FPDF_CloseRecording>;

#endif // ENGINEHANDLE_H
