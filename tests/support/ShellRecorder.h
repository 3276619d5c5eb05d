#ifndef KORVANE_TEST_SHELLRECORDER_H
#define KORVANE_TEST_SHELLRECORDER_H

#include <climits>
#include <cstdlib>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "ShellRunner.h"

namespace korvane_test {

// Puts a recorder in place of the shell runner under exec_cmd (the
// service's and the manager's alike) for the life of the object: every
// command text is kept, and each returns `status` (a system()-style status:
// 0, or exit code << 8). `run_too` also runs them. A descriptor path of this
// process ("/proc/PID/fd/N", which the service hands to rm and tar) is kept
// as the path of what it held when the command came, so that tests can name
// the directory.
class ShellRecorder {
public:
    explicit ShellRecorder(int status = 0, bool run_too = false) : m_status(status), m_run_too(run_too)
    {
        m_old = SetShellRunner([this](const std::string& command) {
            m_commands.push_back(WithDescriptorsNamed(command));
            if (m_run_too) {
                return system(command.c_str());
            }
            return m_status;
        });
    }
    ~ShellRecorder() { SetShellRunner(m_old); }
    ShellRecorder(const ShellRecorder&) = delete;
    ShellRecorder& operator=(const ShellRecorder&) = delete;

    // The recorded command texts, oldest first.
    const std::vector<std::string>& commands() const { return m_commands; }
    void set_status(int status) { m_status = status; }

private:
    static std::string WithDescriptorsNamed(const std::string& command)
    {
        const std::regex fd_path("/proc/" + std::to_string(getpid()) + "/fd/[0-9]+");
        std::string out;
        auto last = command.cbegin();
        for (std::sregex_iterator it(command.begin(), command.end(), fd_path), end; it != end; ++it) {
            char target[PATH_MAX];
            ssize_t n = readlink(it->str().c_str(), target, sizeof target - 1);
            out.append(last, (*it)[0].first);
            out += n > 0 ? std::string(target, static_cast<size_t>(n)) : it->str();
            last = (*it)[0].second;
        }
        out.append(last, command.cend());
        return out;
    }

    int m_status;
    bool m_run_too;
    std::vector<std::string> m_commands;
    ShellRunner m_old;
};

}  // namespace korvane_test

#endif
