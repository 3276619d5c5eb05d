#ifndef KORVANE_TEST_SHELLRECORDER_H
#define KORVANE_TEST_SHELLRECORDER_H

#include <cstdlib>
#include <string>
#include <vector>

#include "ShellRunner.h"

namespace korvane_test {

// Puts a recorder in place of the shell runner under exec_cmd (the
// service's and the manager's alike) for the life of the object: every
// command text is kept, and each returns `status` (a system()-style status:
// 0, or exit code << 8). `run_too` also runs them.
class ShellRecorder {
public:
    explicit ShellRecorder(int status = 0, bool run_too = false) : m_status(status), m_run_too(run_too)
    {
        m_old = SetShellRunner([this](const std::string& command) {
            m_commands.push_back(command);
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
    int m_status;
    bool m_run_too;
    std::vector<std::string> m_commands;
    ShellRunner m_old;
};

}  // namespace korvane_test

#endif
