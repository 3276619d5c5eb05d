#ifndef CONTROLVIEW_CALLTHREAD_H
#define CONTROLVIEW_CALLTHREAD_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Makes the terminal UI's module calls, one at a time, on one thread of its
// own, so that the UI thread keeps drawing (the time taken, the module's
// progress) while a call runs. Every call comes from this one thread, as a
// module may expect of the framework. Owned and driven by the UI thread.
class CallThread {
public:
    CallThread();
    // Waits for a call under way, then ends the thread.
    ~CallThread();

    // Hands `call` to the thread. False when there is no thread (it could
    // not be started) or a call still runs: the caller then makes the call
    // itself.
    bool Start(std::function<int()> call);
    // Waits up to `ms` for the end of the call started last: true, with its
    // result in *result, once it has ended.
    bool Wait(int ms, int* result);

private:
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;
    void Run();

    std::mutex m_lock_;
    std::condition_variable m_changed_;
    std::function<int()> m_call_;
    bool m_busy_ = false;
    bool m_done_ = false;
    bool m_quit_ = false;
    int m_result_ = 0;
    std::thread m_thread_;
};

#endif
