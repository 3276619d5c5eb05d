// The modem log service controller against the host board's modem daemon
// simulator; replies the simulator never gives come from a test listener on
// the daemon's abstract name.
#include "ModemLogServicePropertyCtl.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "LogCommon.h"
#include "ModemSimFixture.h"

using korvane_test::ModemSimTest;
using korvane_test::TestListener;

namespace {

// Keeps one controller and a mark into the daemon's record, so that a check sees only the commands
// sent since the last call of Sent. A test that skips Sent after a command finds that command in
// front of the next one.
class ModemLogServiceTest : public ModemSimTest {
protected:
    std::string Sent()
    {
        std::string all = Received(ModemLogRecord());
        // The record is expected only to grow between calls; if it were shorter than m_seen,
        // substr would throw.
        std::string fresh = all.substr(m_seen);
        m_seen = all.size();
        return fresh;
    }

    ModemLogServicePropertyCtl m_ctl;
    size_t m_seen = 0;
};

TEST_F(ModemLogServiceTest, SwitchesAndLevelSendTheirCompletedTexts)
{
    struct Case {
        int key;
        int value;
        const char* sent;
        int want;
    };
    // The controller's level is a position counted from 1, so one is taken off before sending: 6
    // goes out as 5. Value 7 is not stopped on the way; it goes out as 6 and comes back as -5 from
    // the daemon's refusal. The same holds for a switch value other than 0 or 1, which goes out as
    // the bare text.
    const Case kCases[] = {
        {PS_LOG_STATUES, 0, "set armlog 0\n", 0},
        {ARMPCM_LOG_STATUES, 1, "set armpcmlog 1\n", 0},
        {DSP_LOG_STATUES, 1, "set dsplog 1\n", 0},
        {DSPPCM_LOG_STATUES, 0, "set dsppcmlog 0\n", 0},
        {ETB_LOG_STATUES, 1, "set etb 1\n", 0},
        {CAP_LOG_STATUES, 2, "set caplog\n", -5},  // nothing added for another value
        {MODEM_LOG_LEVEL, 1, "set loglevel 0\n", 0},
        {MODEM_LOG_LEVEL, 6, "set loglevel 5\n", 0},
        {MODEM_LOG_LEVEL, 7, "set loglevel 6\n", -5},  // the daemon knows 0 to 5
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(m_ctl.SetIntValue(c.key, c.value), c.want) << c.sent;
        EXPECT_EQ(Sent(), c.sent);
    }
    EXPECT_EQ(Received(PelkmodemRecord()), "") << "nothing goes to pelkmodem";
}

TEST_F(ModemLogServiceTest, QueriesReadTheDaemonsState)
{
    struct Case {
        int key;
        const char* sent;
        int want_value;
    };
    const Case kCases[] = {
        // The simulator's state at start.
        {PS_LOG_STATUES, "get armlog\n", 1},
        {ARMPCM_LOG_STATUES, "get armpcmlog\n", 0},
        {ETB_LOG_STATUES, "get etb\n", 0},
        {MODEM_LOG_LEVEL, "get loglevel\n", 4},  // level 3 is the fourth entry
    };
    for (const Case& c : kCases) {
        // 42 is neither a switch state nor a level position, so a query that returned 0 without
        // writing the value would be caught.
        int value = 42;
        EXPECT_EQ(m_ctl.GetIntValue(c.key, &value), 0) << c.sent;
        EXPECT_EQ(value, c.want_value) << c.sent;
        EXPECT_EQ(Sent(), c.sent);
    }
    // The settings use ASSERT because the reads below mean nothing without them. Level position 1
    // goes out as 0 and comes back as 0 + 1 = 1.
    ASSERT_EQ(m_ctl.SetIntValue(ETB_LOG_STATUES, 1), 0);
    ASSERT_EQ(m_ctl.SetIntValue(MODEM_LOG_LEVEL, 1), 0);
    int value = 0;
    EXPECT_EQ(m_ctl.GetIntValue(ETB_LOG_STATUES, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(m_ctl.GetIntValue(MODEM_LOG_LEVEL, &value), 0);
    EXPECT_EQ(value, 1) << "level 0 is the first entry";
}

TEST_F(ModemLogServiceTest, SilentDaemonTimesOutAndLeavesTheValueAlone)
{
    SetMode("modem_log_service silent");
    EXPECT_EQ(m_ctl.SetIntValue(DSP_LOG_STATUES, 1), -12);
    int value = 42;
    // The value is written only once a reply has been read and understood, so a caller keeps its
    // old one on a timeout.
    EXPECT_EQ(m_ctl.GetIntValue(MODEM_LOG_LEVEL, &value), -12);
    EXPECT_EQ(value, 42);
}

TEST(ModemLogServiceReplies, SwitchAndLevelReplies)
{
    struct Case {
        const char* reply;
        int key;
        int want;
        int want_value;  // 42: untouched
    };
    // Two stages can refuse a reply. "ERROR 1" holds a digit but no OK, so it ends as -5 before
    // the digit counts; "OK none" passes that test and fails in the parser with -9. Accepted
    // levels come back one higher: "OK 5" gives 6.
    const Case kCases[] = {
        {"OK 0", MODEM_LOG_LEVEL, 0, 1},
        {"OK 5", MODEM_LOG_LEVEL, 0, 6},
        {"OK none", MODEM_LOG_LEVEL, -9, 42},
        {"OK", MODEM_LOG_LEVEL, -9, 42},
        {"OK 10", PS_LOG_STATUES, 0, 1},  // "1" is tested first
        {"OK", CAP_LOG_STATUES, -9, 42},
        {"ERROR 1", DSP_LOG_STATUES, -5, 42},
    };
    // One controller serves all rounds while the listener is new in each, so a request has to
    // reach the current listener and cannot lean on a connection from an earlier round.
    ModemLogServicePropertyCtl ctl;
    for (const Case& c : kCases) {
        std::unique_ptr<TestListener> daemon(TestListener::OnAbstract("modem_log_service"));
        if (daemon->BindError() != 0) {
            GTEST_SKIP() << "abstract name modem_log_service held by another process";
        }
        daemon->Start(TestListener::REPLY, c.reply);
        int value = 42;
        EXPECT_EQ(ctl.GetIntValue(c.key, &value), c.want) << c.reply << " key " << c.key;
        EXPECT_EQ(value, c.want_value) << c.reply << " key " << c.key;
    }
}

}  // namespace
