// SPDX-License-Identifier: AGPL-3.0-or-later
// Abort flags of the engine layer: MuPDF's cookies, raised on request or by a timer.
#include "fpdfengine_p.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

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
            if (nearest->second > Clock::now()) {
                m_wake.wait_until(lock, nearest->second);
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

Cookie::Cookie(fpdf_abort_t *abort) : m_abort(abort)
{
    if (!m_abort)
        return;
    std::lock_guard<std::mutex> lock(m_abort->mutex);
    m_cookie.abort = m_abort->reason != FPDF_ABORT_NONE;
    m_abort->cookies.push_back(&m_cookie);
}

Cookie::~Cookie()
{
    if (!m_abort)
        return;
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

int FPDF_GetAbortReason(FPDF_ABORT abort)
{
    if (!abort)
        return FPDF_ABORT_NONE;
    std::lock_guard<std::mutex> lock(abort->mutex);
    return abort->reason;
}
