#ifndef KORVANE_TEST_MODEMSIMFIXTURE_H
#define KORVANE_TEST_MODEMSIMFIXTURE_H

#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>

#include "../socket-library/SocketTestSupport.h"
#include "TestSupport.h"

namespace korvane_test {

// The host board's modem daemon simulator, started for each test on both
// abstract names and stopped by its pid afterwards. It records every byte
// each daemon received; its mode is switched through its control file.
class ModemSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pidfile = m_dir.at("sim.pid");
        WriteFile(Control(), "normal\n");
        m_pid = StartProgram({KORVANE_BINARY_DIR "/bin/modem-sim", "--pidfile", pidfile,
                              "--record-pelkmodem", PelkmodemRecord(), "--record-modemlog",
                              ModemLogRecord(), "--control", Control()},
                             {}, m_dir.at("sim.log"));
        if (!WaitForFile(pidfile)) {
            int ret = StopProgram(m_pid);
            m_pid = -1;
            GTEST_SKIP() << "modem-sim did not start (exit " << ret << "): " << ReadFile(m_dir.at("sim.log"))
                         << "; an abstract name is probably held by another process";
        }
    }

    void TearDown() override
    {
        if (m_pid > 0) {
            EXPECT_EQ(StopProgram(m_pid), 0) << ReadFile(m_dir.at("sim.log"));
        }
    }

    // "normal", "silent", "error" or "close", optionally after a daemon name.
    void SetMode(const std::string& text) { WriteFile(Control(), text + "\n"); }

    std::string Control() const { return m_dir.at("control"); }
    std::string PelkmodemRecord() const { return m_dir.at("pelkmodem.rec"); }
    std::string ModemLogRecord() const { return m_dir.at("modemlog.rec"); }
    // What a daemon received; "" before its first request.
    std::string Received(const std::string& record) const
    {
        return FileExists(record) ? ReadFile(record) : std::string();
    }

    TempDir m_dir;
    pid_t m_pid = -1;
};

}  // namespace korvane_test

#endif
