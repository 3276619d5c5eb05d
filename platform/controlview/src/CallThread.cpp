/*
 * Runs one handed-over function at a time on a worker thread: Start stores it and marks the thread
 * busy, Run executes it and publishes the result, and Wait collects that, all through one mutex
 * and one condition variable.
 */
#include "CallThread.h"

#include <chrono>
#include <system_error>

CallThread::CallThread()
{
    try {
        m_thread_ = std::thread(&CallThread::Run, this);
    } catch (const std::system_error&) {
        // No thread: Start says so and the UI makes its calls itself.
    }
}

CallThread::~CallThread()
{
    {
        std::lock_guard<std::mutex> hold(m_lock_);
        m_quit_ = true;
    }
    m_changed_.notify_all();
    if (m_thread_.joinable()) {
        m_thread_.join();
    }
}

bool CallThread::Start(std::function<int()> call)
{
    if (!m_thread_.joinable()) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock_);
    if (m_busy_) {
        return false;
    }
    m_call_ = std::move(call);
    m_busy_ = true;
    // Clears the mark of the previous call, or Wait would return at once with the old result.
    m_done_ = false;
    m_changed_.notify_all();
    return true;
}

bool CallThread::Wait(int ms, int* result)
{
    std::unique_lock<std::mutex> hold(m_lock_);
    if (!m_changed_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_done_; })) {
        return false;
    }
    *result = m_result_;
    return true;
}

void CallThread::Run()
{
    std::unique_lock<std::mutex> hold(m_lock_);
    for (;;) {
        // A call already handed over is run before a quit is obeyed.
        m_changed_.wait(hold, [this] { return m_quit_ || (m_busy_ && !m_done_); });
        if (m_busy_ && !m_done_) {
            std::function<int()> call = std::move(m_call_);
            // The lock is released during the call so that Wait can time out and Start can refuse
            // instead of blocking.
            hold.unlock();
            int result = call();
            hold.lock();
            m_result_ = result;
            m_done_ = true;
            m_busy_ = false;
            m_changed_.notify_all();
            continue;
        }
        if (m_quit_) {
            return;
        }
    }
}
