/*
 * Exercises one request and one reply over the two daemons' abstract sockets, through the single
 * transport instance. A call connects to the daemon chosen by the service type, sends the text
 * with a line feed added, waits for a reply and looks for OK in it. The result code tells where
 * that ended: -11 no connection, -12 silence, -13 a hangup, -5 a reply without OK, 0 success. The
 * plain tests need the daemon names to be free, while the fixture tests talk to the simulator and
 * read back what it recorded.
 */
#include "ModemCmdTransPort.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "ManagerResultText.h"
#include "ModemSimFixture.h"

using korvane_test::ModemSimTest;
using korvane_test::SecondsSince;
using korvane_test::TestListener;

namespace {

// Abstract names are global to a network namespace: take one of our own
// when allowed, so a running sandbox board's simulator is not hit.

ModemCmdTransPort* Port()
{
    return ModemCmdTransPort::GetInstance();
}

TEST(ModemCmdTransPort, OneInstance)
{
    EXPECT_EQ(Port(), ModemCmdTransPort::GetInstance());
}

TEST(ModemCmdTransPort, DaemonDownFailsAtOnce)
{
    for (const char* name : {"pelkmodem", "modem_log_service"}) {
        // A successful bind proves that no daemon holds the name. The probe goes away at the end
        // of each round, which frees the name again, so the connects below find nobody there.
        std::unique_ptr<TestListener> probe(TestListener::OnAbstract(name));
        if (probe->BindError() != 0) {
            GTEST_SKIP() << "abstract name " << name << " held by another process";
        }
    }
    for (MODEM_SERIVCE_TYPE type : {PELKMODEM_SERVICE, MODEMLOG_SERVICE}) {
        // The old text must survive here: a failed connect returns before the reply is cleared,
        // unlike the timeout further down, which leaves it empty.
        std::string rsp = "previous";
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Port()->SendCmdAndWaitResponse("GET_LOG_STATE 5MODE", rsp, type), -11) << "type " << type;
        // Half a second is well below the two-second reply timeout, so a call that waited for an
        // answer would not pass.
        EXPECT_LT(SecondsSince(start), 0.5) << "type " << type;
        EXPECT_EQ(rsp, "previous") << "type " << type;
        // The reason names the daemon, not the service.
        EXPECT_EQ(ManagerResultText(-11), type == PELKMODEM_SERVICE ? "cannot connect to the pelkmodem daemon (-11)"
                                                                    : "cannot connect to the modem log daemon (-11)");
    }
}

TEST(ModemCmdTransPort, AnyReplyHoldingOkSucceeds)
{
    struct Case {
        const char* reply;
        int want;
    };
    const Case kCases[] = {
        {"OK", 0},
        {"OK ON\n", 0},
        {"state: OK", 0},
        {"ERROR", -5},
        {"ok", -5},  // the test is case-sensitive
        {"O K", -5},
    };
    for (const Case& c : kCases) {
        // The listener lives for one round only, because the next round binds the same name again.
        std::unique_ptr<TestListener> daemon(TestListener::OnAbstract("pelkmodem"));
        if (daemon->BindError() != 0) {
            GTEST_SKIP() << "abstract name pelkmodem held by another process";
        }
        daemon->Start(TestListener::REPLY, c.reply);
        std::string rsp;
        EXPECT_EQ(Port()->SendCmdAndWaitResponse("GET_LOG_STATE GNSS", rsp, PELKMODEM_SERVICE), c.want) << c.reply;
        EXPECT_EQ(rsp, c.reply) << "the reply is handed back either way";
    }
}

TEST_F(ModemSimTest, DaemonGetsTheLineWithOneLineFeed)
{
    std::string cmd = "GET_LOG_STATE 5MODE";
    std::string rsp = "previous";
    EXPECT_EQ(Port()->SendCmdAndWaitResponse(cmd, rsp, PELKMODEM_SERVICE), 0);
    EXPECT_EQ(rsp, "OK ON");
    EXPECT_EQ(cmd, "GET_LOG_STATE 5MODE") << "the caller's text is not changed";

    EXPECT_EQ(Port()->SendCmdAndWaitResponse("get dsplog", rsp, MODEMLOG_SERVICE), 0);
    EXPECT_EQ(rsp, "OK 1");

    // Both records are compared whole, so a command sent to the wrong daemon, or one with a
    // missing or doubled line feed, would show.
    EXPECT_EQ(Received(PelkmodemRecord()), "GET_LOG_STATE 5MODE\n");
    EXPECT_EQ(Received(ModemLogRecord()), "get dsplog\n");
}

TEST_F(ModemSimTest, ErrorReplyIsMinusFiveAndStillReturned)
{
    // A mode without a daemon name holds for both daemons, as the two calls below rely on; the
    // timeout test names one daemon to silence it alone.
    SetMode("error");
    std::string rsp;
    EXPECT_EQ(Port()->SendCmdAndWaitResponse("ENABLE_LOG GNSS", rsp, PELKMODEM_SERVICE), -5);
    EXPECT_EQ(rsp, "ERROR");
    EXPECT_EQ(Port()->SendCmdAndWaitResponse("set etb 1", rsp, MODEMLOG_SERVICE), -5);
    EXPECT_EQ(rsp, "ERROR");
}

TEST_F(ModemSimTest, UnknownCommandIsMinusFive)
{
    std::string rsp;
    EXPECT_EQ(Port()->SendCmdAndWaitResponse("GET_LOG_STATE NOSUCH", rsp, PELKMODEM_SERVICE), -5);
    EXPECT_EQ(rsp, "ERROR");
}

TEST_F(ModemSimTest, SilentDaemonTimesOutAfterTwoSeconds)
{
    SetMode("modem_log_service silent");
    std::string rsp = "previous";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Port()->SendCmdAndWaitResponse("get loglevel", rsp, MODEMLOG_SERVICE), -12);
    double took = SecondsSince(start);
    // The lower bound leaves a little room below two seconds for the clock; the upper one would
    // catch a second full wait, which would take about four.
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 3.0);
    EXPECT_EQ(rsp, "") << "cleared before the request";
    // The other daemon still answers.
    EXPECT_EQ(Port()->SendCmdAndWaitResponse("GET_LOG_STATE GNSS", rsp, PELKMODEM_SERVICE), 0);
}

TEST_F(ModemSimTest, HangupWithoutReplyIsMinusThirteen)
{
    SetMode("close");
    std::string rsp;
    // A closed connection has its own code, so a caller can tell a daemon that hung up from one
    // that stays silent (-12).
    EXPECT_EQ(Port()->SendCmdAndWaitResponse("GET_LOG_STATE 5MODE", rsp, PELKMODEM_SERVICE), -13);
}

TEST_F(ModemSimTest, TextWithItsOwnLineEndGetsASecondOne)
{
    // Routing the modem log to the PC sends a table text that already ends
    // in a line feed; the daemon answers the command and ignores the blank
    // line behind it.
    std::string rsp;
    EXPECT_EQ(Port()->SendCmdAndWaitResponse("USB_LOG 5MODE\n", rsp, PELKMODEM_SERVICE), 0);
    EXPECT_EQ(rsp, "OK");
    EXPECT_EQ(Received(PelkmodemRecord()), "USB_LOG 5MODE\n\n");
    // The follow-up query shows that the command took effect despite the blank line: the state now
    // reads USB, and no stray reply is taken for this answer.
    EXPECT_EQ(Port()->SendCmdAndWaitResponse("GET_LOG_STATE 5MODE", rsp, PELKMODEM_SERVICE), 0);
    EXPECT_EQ(rsp, "OK USB");
}

}  // namespace
