#ifndef KORVANE_TEST_RECORDINGMODULE_H
#define KORVANE_TEST_RECORDINGMODULE_H

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BaseModule.h"

// A module for the menu framework's tests: answers from values set per key,
// keeps what a successful set stores, and records every call as a line
// ("GetIntValue 6", "SetStringValue 21 '7'") with the thread that made it.
class RecordingModule : public BaseModule {
public:
    RecordingModule();
    ~RecordingModule() override;

    void SetInt(int key, int value);
    void SetString(int key, const std::string& value);
    void SetList(int key, const std::vector<std::string>& list);
    // The result of GetIntValue / GetStringValue for `key` (default 0).
    void SetGetResult(int key, int result);
    // The result of SetIntValue / SetStringValue for `key` (default 0).
    void SetSetResult(int key, int result);
    // Every call on `key` takes this long first.
    void SetDelayMs(int key, int ms);

    std::vector<std::string> Calls() const;
    // The distinct threads that made the calls.
    std::set<std::thread::id> Threads() const;

    int DoAction(int key) override;
    int SetStringValue(int key, std::string value) override;
    int SetIntValue(int key, int value) override;
    int GetStringValue(int key, std::string* value) override;
    int GetIntValue(int key, int* value) override;
    int InitDisplaySringList(int key, std::vector<std::string>& list) override;

private:
    void Record(int key, const std::string& call);

    mutable std::mutex m_lock_;
    std::map<int, int> m_ints_;
    std::map<int, std::string> m_strings_;
    std::map<int, std::vector<std::string>> m_lists_;
    std::map<int, int> m_get_results_;
    std::map<int, int> m_set_results_;
    std::map<int, int> m_delays_;
    std::vector<std::string> m_calls_;
    std::set<std::thread::id> m_threads_;
};

#endif
