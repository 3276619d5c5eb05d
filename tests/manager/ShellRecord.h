#ifndef KORVANE_TEST_SHELLRECORD_H
#define KORVANE_TEST_SHELLRECORD_H

#include <string>
#include <vector>

#include "ManagerUtils.h"

namespace korvane_test {

// Puts a recorder in place of the manager's shell runner for the life of
// the object: every command exec_cmd would run is kept, none is run, and
// each gets `status` (a system()-style status).
class ShellRecord {
public:
    explicit ShellRecord(int status = 0)
    {
        m_old = SetShellRunner([this, status](const std::string& cmd) {
            m_commands.push_back(cmd);
            return status;
        });
    }
    ~ShellRecord() { SetShellRunner(m_old); }
    ShellRecord(const ShellRecord&) = delete;
    ShellRecord& operator=(const ShellRecord&) = delete;

    const std::vector<std::string>& Commands() const { return m_commands; }

private:
    ShellRunner m_old;
    std::vector<std::string> m_commands;
};

}  // namespace korvane_test

#endif
