// SPDX-License-Identifier: AGPL-3.0-or-later
// Abort flags of the engine layer: MuPDF's cookies, raised on request or by a timer.
#include "fpdfengine_p.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The run of the calling thread whose allocations count against its flag's memory limit, and
// the bytes it has allocated and not freed on this thread.
thread_local fpdf_abort_t *t_runAbort = nullptr;
thread_local long long t_runBytes = 0;

// Every block carries its size in front, so that frees and reallocations are counted too; the
// header keeps the system allocator's alignment.
constexpr size_t kHeaderBytes = alignof(std::max_align_t);

// Whether the calling thread's run may take bytes more; raises its flag when not.
bool mayAllocate(long long bytes)
{
    fpdf_abort_t *abort = t_runAbort;
    if (!abort || bytes <= 0)
        return true;
    const unsigned long limit = abort->memoryLimit.load(std::memory_order_relaxed);
    if (limit == 0 || t_runBytes + bytes <= static_cast<long long>(limit))
        return true;
    fpdf::raise(abort, FPDF_ABORT_MEMORY);
    return false;
}

void *allocate(void *, size_t size)
{
    if (size > SIZE_MAX - kHeaderBytes || !mayAllocate(static_cast<long long>(size)))
        return nullptr;
    auto *block = static_cast<unsigned char *>(std::malloc(size + kHeaderBytes));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    if (t_runAbort)
        t_runBytes += static_cast<long long>(size);
    return block + kHeaderBytes;
}

void release(void *, void *pointer)
{
    if (!pointer)
        return;
    unsigned char *block = static_cast<unsigned char *>(pointer) - kHeaderBytes;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    if (t_runAbort)
        t_runBytes -= static_cast<long long>(size);
    std::free(block);
}

void *reallocate(void *user, void *pointer, size_t size)
{
    if (!pointer)
        return allocate(user, size);
    if (size == 0) {
        release(user, pointer);
        return nullptr;
    }
    unsigned char *block = static_cast<unsigned char *>(pointer) - kHeaderBytes;
    size_t old;
    std::memcpy(&old, block, sizeof old);
    const long long growth = static_cast<long long>(size) - static_cast<long long>(old);
    if (size > SIZE_MAX - kHeaderBytes || !mayAllocate(growth))
        return nullptr;
    auto *moved = static_cast<unsigned char *>(std::realloc(block, size + kHeaderBytes));
    if (!moved)
        return nullptr;
    std::memcpy(moved, &size, sizeof size);
    if (t_runAbort)
        t_runBytes += growth;
    return moved + kHeaderBytes;
}

// Raises flags whose time ran out. One thread for the process, started with the first timeout;
// it sleeps until the nearest deadline.
class Timer
{
public:
    ~Timer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void set(fpdf_abort_t *abort, int milliseconds)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_deadlines.erase(abort);
            if (milliseconds > 0) {
                m_deadlines[abort] = Clock::now() + std::chrono::milliseconds(milliseconds);
                if (!m_thread.joinable())
                    m_thread = std::thread([this] { run(); });
            }
        }
        m_wake.notify_all();
    }

    // After this returns the timer never touches abort again.
    void remove(fpdf_abort_t *abort)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deadlines.erase(abort);
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            if (m_deadlines.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto nearest =
                std::min_element(m_deadlines.begin(), m_deadlines.end(),
                                 [](const auto &a, const auto &b) { return a.second < b.second; });
            // A copy: the entry may go while the lock is released for the wait.
            const Clock::time_point deadline = nearest->second;
            if (deadline > Clock::now()) {
                m_wake.wait_until(lock, deadline);
                continue;
            }
            // Raised under the timer's lock, so FPDF_DestroyAbort cannot free it meanwhile.
            fpdf::raise(nearest->first, FPDF_ABORT_TIMEOUT);
            m_deadlines.erase(nearest);
        }
    }

    std::mutex m_mutex; // guards m_deadlines and m_stopping; taken before any flag's lock
    std::condition_variable m_wake;
    std::map<fpdf_abort_t *, Clock::time_point> m_deadlines;
    bool m_stopping = false;
    std::thread m_thread;
};

Timer &timer()
{
    static Timer instance;
    return instance;
}

} // namespace

namespace fpdf {

void raise(fpdf_abort_t *abort, int reason)
{
    std::lock_guard<std::mutex> lock(abort->mutex);
    if (abort->reason == FPDF_ABORT_NONE)
        abort->reason = reason;
    for (fz_cookie *cookie : abort->cookies)
        cookie->abort = 1;
}

const fz_alloc_context *allocator()
{
    static const fz_alloc_context instance = {nullptr, allocate, reallocate, release};
    return &instance;
}

Cookie::Cookie(fpdf_abort_t *abort)
    : m_abort(abort), m_outerAbort(t_runAbort), m_outerBytes(t_runBytes)
{
    if (!m_abort)
        return;
    t_runAbort = m_abort;
    t_runBytes = 0;
    std::lock_guard<std::mutex> lock(m_abort->mutex);
    m_cookie.abort = m_abort->reason != FPDF_ABORT_NONE;
    m_abort->cookies.push_back(&m_cookie);
}

Cookie::~Cookie()
{
    if (!m_abort)
        return;
    // What the nested run still holds counts for the run around it.
    const long long held = t_runBytes;
    t_runAbort = m_outerAbort;
    t_runBytes = m_outerBytes + (m_outerAbort ? held : 0);
    std::lock_guard<std::mutex> lock(m_abort->mutex);
    auto &cookies = m_abort->cookies;
    cookies.erase(std::find(cookies.begin(), cookies.end(), &m_cookie));
}

bool Cookie::isAborted() const
{
    return m_cookie.abort != 0;
}

} // namespace fpdf

FPDF_ABORT FPDF_CreateAbort(void)
{
    return new (std::nothrow) fpdf_abort_t;
}

void FPDF_DestroyAbort(FPDF_ABORT abort)
{
    if (!abort)
        return;
    timer().remove(abort);
    delete abort;
}

void FPDF_Abort(FPDF_ABORT abort)
{
    if (abort)
        fpdf::raise(abort, FPDF_ABORT_REQUESTED);
}

void FPDF_SetAbortTimeout(FPDF_ABORT abort, int milliseconds)
{
    if (abort)
        timer().set(abort, milliseconds);
}

void FPDF_SetAbortMemoryLimit(FPDF_ABORT abort, unsigned long bytes)
{
    if (abort)
        abort->memoryLimit.store(bytes, std::memory_order_relaxed);
}

int FPDF_GetAbortReason(FPDF_ABORT abort)
{
    if (!abort)
        return FPDF_ABORT_NONE;
    std::lock_guard<std::mutex> lock(abort->mutex);
    return abort->reason;
}
