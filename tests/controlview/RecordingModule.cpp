/*
 * Answers module calls from per-key maps and logs them. The overridden calls go through Record
 * first, which notes the call and its thread and waits out any delay, and then take the lock again
 * to read or change the stored values. One mutex guards the maps, the log and the thread set, so a
 * test may set values or read the log while another thread is calling.
 */
#include "RecordingModule.h"

#include <chrono>

namespace {

// A missing key gives 0, which serves as success for a result, as no wait for a delay and as the
// value of an unset int. The caller holds m_lock_.
int Find(const std::map<int, int>& map, int key)
{
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
}

}  // namespace

RecordingModule::RecordingModule() {}

RecordingModule::~RecordingModule() {}

void RecordingModule::SetInt(int key, int value)
{
    std::lock_guard<std::mutex> hold(m_lock_);
    m_ints_[key] = value;
}

void RecordingModule::SetString(int key, const std::string& value)
{
    std::lock_guard<std::mutex> hold(m_lock_);
    m_strings_[key] = value;
}

void RecordingModule::SetList(int key, const std::vector<std::string>& list)
{
    std::lock_guard<std::mutex> hold(m_lock_);
    m_lists_[key] = list;
}

void RecordingModule::SetGetResult(int key, int result)
{
    std::lock_guard<std::mutex> hold(m_lock_);
    m_get_results_[key] = result;
}

void RecordingModule::SetSetResult(int key, int result)
{
    std::lock_guard<std::mutex> hold(m_lock_);
    m_set_results_[key] = result;
}

void RecordingModule::SetDelayMs(int key, int ms)
{
    std::lock_guard<std::mutex> hold(m_lock_);
    m_delays_[key] = ms;
}

// Returns a copy, so the caller can walk it while further calls are recorded.
std::vector<std::string> RecordingModule::Calls() const
{
    std::lock_guard<std::mutex> hold(m_lock_);
    return m_calls_;
}

std::set<std::thread::id> RecordingModule::Threads() const
{
    std::lock_guard<std::mutex> hold(m_lock_);
    return m_threads_;
}

// Call this without m_lock_ held: it locks the mutex itself, and std::mutex cannot be locked twice
// by one thread.
void RecordingModule::Record(int key, const std::string& call)
{
    int delay = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock_);
        m_calls_.push_back(call);
        m_threads_.insert(std::this_thread::get_id());
        delay = Find(m_delays_, key);
    }
    // Sleeps after the lock is released, so other threads are not held up. The call is in the log
    // before the delay starts.
    if (delay > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
}

int RecordingModule::DoAction(int key)
{
    Record(key, "DoAction " + std::to_string(key));
    return 0;
}

int RecordingModule::SetStringValue(int key, std::string value)
{
    Record(key, "SetStringValue " + std::to_string(key) + " '" + value + "'");
    std::lock_guard<std::mutex> hold(m_lock_);
    int result = Find(m_set_results_, key);
    // A negative result counts as failure and keeps the old value, so a later get still returns
    // it.
    if (result >= 0) {
        m_strings_[key] = value;
    }
    return result;
}

int RecordingModule::SetIntValue(int key, int value)
{
    Record(key, "SetIntValue " + std::to_string(key) + " " + std::to_string(value));
    std::lock_guard<std::mutex> hold(m_lock_);
    int result = Find(m_set_results_, key);
    if (result >= 0) {
        m_ints_[key] = value;
    }
    return result;
}

int RecordingModule::GetStringValue(int key, std::string* value)
{
    Record(key, "GetStringValue " + std::to_string(key));
    std::lock_guard<std::mutex> hold(m_lock_);
    // The text is filled in even when the result is negative, so a key can give both an error code
    // and a message. GetIntValue differs: it leaves the output alone on failure.
    auto it = m_strings_.find(key);
    *value = it == m_strings_.end() ? std::string() : it->second;
    return Find(m_get_results_, key);
}

int RecordingModule::GetIntValue(int key, int* value)
{
    Record(key, "GetIntValue " + std::to_string(key));
    std::lock_guard<std::mutex> hold(m_lock_);
    int result = Find(m_get_results_, key);
    if (result >= 0) {
        *value = Find(m_ints_, key);
    }
    return result;
}

int RecordingModule::InitDisplaySringList(int key, std::vector<std::string>& list)
{
    Record(key, "InitDisplaySringList " + std::to_string(key));
    std::lock_guard<std::mutex> hold(m_lock_);
    auto it = m_lists_.find(key);
    // Without a list for the key, the caller's list stays as it was and the result is still 0.
    if (it != m_lists_.end()) {
        list = it->second;
    }
    return 0;
}
