// modem-sim, the host board's stand-in for the modem log daemons, driven
// through KorvaneSocket the way the manager's modem transport drives it: a
// new connection per command, the command followed by one line feed.

#include <gtest/gtest.h>

#include "KorvaneSocket.h"
#include "SocketTestSupport.h"
#include "TestSupport.h"

using namespace korvane_test;

namespace {

// Runs the built modem-sim as a child process and checks its replies, its recordings, its reply
// modes and how it starts and stops. Each test calls Start and mostly talks through Ask, which
// folds every outcome into one string that can be compared directly. The simulator listens on
// fixed abstract socket names that a second instance cannot take, so one must have stopped before
// the next is started. Stop does this inside a test, and TearDown does it for a simulator still
// running at the end.
const std::string kModemSim = std::string(KORVANE_BINARY_DIR) + "/bin/modem-sim";
const MODEM_SERIVCE_TYPE P = PELKMODEM_SERVICE;
const MODEM_SERIVCE_TYPE M = MODEMLOG_SERVICE;

// The reply, or "<timeout>", "<error>", "<unreachable>".
std::string Ask(MODEM_SERIVCE_TYPE daemon, const std::string& command, long timeout_ms = 1000)
{
    KorvaneSocket client;
    int fd = -1;
    // Nonzero means no connection was made, which the tests expect once the simulator has stopped.
    if (client.CreateTempModemClient(&fd, daemon) != 0) {
        return "<unreachable>";
    }
    std::string req = command + "\n";
    std::string rsp;
    // Splits milliseconds into whole seconds and the rest in microseconds: 300 becomes {0, 300000}
    // and 1000 becomes {1, 0}.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    int ret = client.SendandWaitResponse(&fd, &req, &rsp, &tv);
    // Closed before the result is looked at, so timeout, error and reply all release the
    // connection.
    client.CloseTempCLient(&fd);
    // Zero is a timeout, a negative result an error such as a connection closed without an answer,
    // and a positive one means rsp holds the reply.
    if (ret == 0) {
        return "<timeout>";
    }
    return ret > 0 ? rsp : "<error>";
}

// GoogleTest builds a new fixture object for each test, so the directory and the pid are not
// carried over from one test to the next.
class ModemSimTest : public ::testing::Test {
protected:
    // Also runs after a failed assertion in the test body, so a simulator does not keep the socket
    // names from the next test.
    void TearDown() override
    {
        if (m_pid > 0) {
            EXPECT_EQ(StopProgram(m_pid), 0) << ReadFile(m_dir.at("sim.log"));
            m_pid = -1;
        }
    }

    // Starts modem-sim with `args` and waits until both sockets listen.
    void Start(std::vector<std::string> args = {})
    {
        // The program and its pid file go in front of the test's own options, so a test passes
        // just what it adds.
        args.insert(args.begin(), {kModemSim, "--pidfile", m_dir.at("sim.pid")});
        m_pid = StartProgram(args, {}, m_dir.at("sim.log"));
        // The pid file serves as the ready signal. ASSERT_TRUE returns from the function it stands
        // in, which is why Start returns void.
        ASSERT_TRUE(WaitForFile(m_dir.at("sim.pid"))) << ReadFile(m_dir.at("sim.log"));
    }

    // For tests that look at what is left after the exit, or start another simulator. An exit
    // status other than 0 fails the test and prints the log.
    pid_t Stop()
    {
        pid_t pid = m_pid;
        // Cleared first, so TearDown does not stop the same pid again.
        m_pid = -1;
        EXPECT_EQ(StopProgram(pid), 0) << ReadFile(m_dir.at("sim.log"));
        return pid;
    }

    TempDir m_dir;
    // Above zero only while this test has a simulator to stop.
    pid_t m_pid = -1;
};

struct Step {
    MODEM_SERIVCE_TYPE daemon;
    const char* command;
    const char* want;
};

// Goes on after a mismatch, so one run shows all differing steps. A wrong state early in the table
// can therefore make later rows fail too.
void RunSteps(const Step* steps, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Step& s = steps[i];
        // The step number is needed in the message because the same command occurs several times
        // with different answers.
        EXPECT_EQ(Ask(s.daemon, s.command), s.want)
            << "step " << i << ": " << (s.daemon == P ? "pelkmodem" : "modem_log_service") << " '"
            << s.command << "'";
    }
}

TEST_F(ModemSimTest, AnswersEveryCommandAndKeepsItsState)
{
    Start();
    // The rows share one simulator and depend on their order: a set is proved by a later get. For
    // example, setting the internal size to 2048 must leave the external one at 4096. A new row
    // must leave the state that the rows below it expect.
    const Step kSteps[] = {
        // Log switches: "ON", "OFF", "USB" (routed to the PC).
        {P, "GET_LOG_STATE 5MODE", "OK ON"},
        {P, "DISABLE_LOG 5MODE", "OK"},
        {P, "GET_LOG_STATE 5MODE", "OK OFF"},
        {P, "USB_LOG 5MODE", "OK"},
        {P, "GET_LOG_STATE 5MODE", "OK USB"},
        {P, "ENABLE_LOG 5MODE", "OK"},
        {P, "GET_LOG_STATE 5MODE", "OK ON"},
        {P, "GET_LOG_STATE GNSS", "OK OFF"},
        {P, "ENABLE_LOG GNSS", "OK"},
        {P, "GET_LOG_STATE GNSS", "OK ON"},
        {P, "USB_LOG GNSS", "ERROR"},   // only the modem and the audio DSP go to a PC
        {P, "GET_LOG_STATE AG-DSP", "OK OFF"},
        {P, "USB_LOG AG-DSP", "OK"},
        {P, "GET_LOG_STATE AG-DSP", "OK USB"},
        // Overwrite (rotation) switches.
        {P, "GET_LOG_OVERWRITE 5MODE", "OK ENABLE"},
        {P, "DISABLE_LOG_OVERWRITE 5MODE", "OK"},
        {P, "GET_LOG_OVERWRITE 5MODE", "OK DISABLE"},
        {P, "GET_LOG_OVERWRITE AG-DSP", "OK DISABLE"},
        {P, "ENABLE_LOG_OVERWRITE AG-DSP", "OK"},
        {P, "GET_LOG_OVERWRITE AG-DSP", "OK ENABLE"},
        {P, "GET_LOG_OVERWRITE GNSS", "OK ENABLE"},
        // Sizes: the text after "OK " is the size.
        {P, "GET_LOG_FILE_SIZE 5MODE", "OK 50"},
        {P, "SET_LOG_FILE_SIZE 5MODE 100", "OK"},
        {P, "GET_LOG_FILE_SIZE 5MODE", "OK 100"},
        {P, "GET_LOG_FILE_SIZE GNSS", "OK 20"},
        {P, "SET_LOG_FILE_SIZE 5MODE ", "ERROR"},   // the user entered nothing
        {P, "SET_LOG_FILE_SIZE 5MODE 0", "ERROR"},
        {P, "SET_LOG_FILE_SIZE 5MODE 12ab", "ERROR"},
        {P, "GET_CP_LOG_SIZE 5MODE internal", "OK 1024"},
        {P, "GET_CP_LOG_SIZE 5MODE external", "OK 4096"},
        {P, "SET_CP_LOG_SIZE 5MODE internal 2048", "OK"},
        {P, "GET_CP_LOG_SIZE 5MODE internal", "OK 2048"},
        {P, "GET_CP_LOG_SIZE 5MODE external", "OK 4096"},
        {P, "SET_CP_LOG_SIZE AG-DSP external 300", "OK"},
        {P, "GET_CP_LOG_SIZE AG-DSP external", "OK 300"},
        {P, "GET_CP_LOG_SIZE GNSS internal", "OK 512"},
        {P, "GET_CP_LOG_SIZE GNSS sideways", "ERROR"},
        // Audio DSP output and PCM.
        {P, "GET_AGDSP_LOG_OUTPUT", "OK OFF"},
        {P, "SET_AGDSP_LOG_OUTPUT UART", "OK"},
        {P, "GET_AGDSP_LOG_OUTPUT", "OK UART"},
        {P, "SET_AGDSP_LOG_OUTPUT USB", "OK"},
        {P, "GET_AGDSP_LOG_OUTPUT", "OK USB"},
        {P, "SET_AGDSP_LOG_OUTPUT SERIAL", "ERROR"},
        {P, "GET_AGDSP_PCM_OUTPUT", "OK OFF"},
        {P, "SET_AGDSP_PCM_OUTPUT ON", "OK"},
        {P, "GET_AGDSP_PCM_OUTPUT", "OK ON"},
        // Not pelkmodem's language.
        {P, "GET_LOG_STATE WCN", "ERROR"},
        {P, "get armlog", "ERROR"},
        {P, "ENABLE_LOG", "ERROR"},

        // The modem log service's switches: "1" on, "0" off.
        {M, "get armlog", "OK 1"},
        {M, "get armpcmlog", "OK 0"},
        {M, "get dsplog", "OK 1"},
        {M, "get dsppcmlog", "OK 0"},
        {M, "get etb", "OK 0"},
        {M, "get caplog", "OK 0"},
        {M, "set armlog 0", "OK"},
        {M, "set armpcmlog 1", "OK"},
        {M, "set dsplog 0", "OK"},
        {M, "set dsppcmlog 1", "OK"},
        {M, "set etb 1", "OK"},
        {M, "set caplog 1", "OK"},
        {M, "get armlog", "OK 0"},
        {M, "get armpcmlog", "OK 1"},
        {M, "get dsplog", "OK 0"},
        {M, "get dsppcmlog", "OK 1"},
        {M, "get etb", "OK 1"},
        {M, "get caplog", "OK 1"},
        {M, "set etb 2", "ERROR"},
        {M, "set etb", "ERROR"},
        // Level: the number after "OK".
        {M, "get loglevel", "OK 3"},
        {M, "set loglevel 0", "OK"},
        {M, "get loglevel", "OK 0"},
        {M, "set loglevel 5", "OK"},
        {M, "get loglevel", "OK 5"},
        {M, "set loglevel 6", "ERROR"},
        {M, "set loglevel -1", "ERROR"},
        {M, "GET_LOG_STATE 5MODE", "ERROR"},
        {M, "get gpslog", "ERROR"},
    };
    RunSteps(kSteps, sizeof(kSteps) / sizeof(kSteps[0]));
}

TEST_F(ModemSimTest, RecordsEveryByteEachSocketReceived)
{
    Start({"--record", m_dir.at("all.rec"), "--record-pelkmodem", m_dir.at("p.rec"), "--record-modemlog",
           m_dir.at("m.rec")});
    // The manager sends "USB_LOG 5MODE\n" with a line feed of its own, so
    // the daemon sees an empty line behind it, which gets no answer.
    EXPECT_EQ(Ask(P, "USB_LOG 5MODE\n"), "OK");
    EXPECT_EQ(Ask(M, "set dsplog 1"), "OK");
    // Shows that the command took effect despite the empty line behind it.
    EXPECT_EQ(Ask(P, "GET_LOG_STATE 5MODE"), "OK USB");
    // The recordings are read after the process has exited, when it can no longer write to them.
    Stop();
    // Both sockets in order of arrival. The double line feed is the command's own plus the one Ask
    // appends.
    EXPECT_EQ(ReadFile(m_dir.at("all.rec")), "USB_LOG 5MODE\n\nset dsplog 1\nGET_LOG_STATE 5MODE\n");
    EXPECT_EQ(ReadFile(m_dir.at("p.rec")), "USB_LOG 5MODE\n\nGET_LOG_STATE 5MODE\n");
    EXPECT_EQ(ReadFile(m_dir.at("m.rec")), "set dsplog 1\n");
}

TEST_F(ModemSimTest, ControlFileSwitchesModesPerRequest)
{
    std::string control = m_dir.at("control");
    Start({"--control", control});
    // Each silent request waits out its whole timeout, so a short one keeps the test quick.
    const long kShort = 300;

    WriteFile(control, "silent\n");
    EXPECT_EQ(Ask(P, "GET_LOG_STATE 5MODE", kShort), "<timeout>");
    EXPECT_EQ(Ask(M, "get loglevel", kShort), "<timeout>");

    // A refused command changes nothing.
    WriteFile(control, "# refuse everything\nerror\n");
    EXPECT_EQ(Ask(P, "DISABLE_LOG 5MODE"), "ERROR");
    EXPECT_EQ(Ask(M, "set loglevel 1"), "ERROR");

    // A daemon name limits a line to that daemon; later lines win.
    WriteFile(control, "error\npelkmodem close\nmodem_log_service normal\n");
    EXPECT_EQ(Ask(P, "GET_LOG_STATE 5MODE"), "<error>");
    // The level is still 3, so the refused "set loglevel 1" was not stored.
    EXPECT_EQ(Ask(M, "get loglevel"), "OK 3");

    WriteFile(control, "normal\n");
    // Likewise, the refused DISABLE_LOG left the switch on.
    EXPECT_EQ(Ask(P, "GET_LOG_STATE 5MODE"), "OK ON");
    ASSERT_EQ(unlink(control.c_str()), 0);
    // With the control file gone, requests are answered normally.
    EXPECT_EQ(Ask(P, "GET_LOG_STATE 5MODE"), "OK ON");
}

TEST_F(ModemSimTest, ModeOptions)
{
    struct Case {
        const char* option;
        const char* want;
    };
    const Case kCases[] = {
        {"--silent", "<timeout>"},
        {"--error", "ERROR"},
        {"--close", "<error>"},
    };
    for (const Case& c : kCases) {
        // The mode is a start option here, so each case needs its own process, and both daemons
        // must follow it.
        Start({c.option});
        EXPECT_EQ(Ask(P, "GET_LOG_STATE 5MODE", 300), c.want) << c.option;
        EXPECT_EQ(Ask(M, "get etb", 300), c.want) << c.option;
        Stop();
    }
}

TEST_F(ModemSimTest, PidFileAndCleanStopOnSigterm)
{
    Start();
    // The file holds the pid of the started process itself, in decimal with a line feed.
    EXPECT_EQ(ReadFile(m_dir.at("sim.pid")), std::to_string(m_pid) + "\n");
    EXPECT_EQ(Ask(P, "GET_LOG_STATE 5MODE"), "OK ON");

    // A second simulator finds the names taken and says so.
    CommandResult second = RunProgram({kModemSim});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "modem-sim: cannot listen on abstract socket @pelkmodem: Address already in use\n");

    Stop();
    EXPECT_FALSE(FileExists(m_dir.at("sim.pid")));
    // An abstract name disappears with its socket, so connecting fails at once instead of timing
    // out.
    EXPECT_EQ(Ask(P, "GET_LOG_STATE 5MODE"), "<unreachable>");
    EXPECT_EQ(Ask(M, "get etb"), "<unreachable>");
}

TEST_F(ModemSimTest, SilentConnectionDoesNotHoldUpOthers)
{
    std::string control = m_dir.at("control");
    Start({"--control", control});
    // Silences one daemon only, so the other can still answer below.
    WriteFile(control, "pelkmodem silent\n");
    KorvaneSocket client;
    int held = -1;
    // Uses the client directly because Ask closes its connection before it returns, and this one
    // has to stay open.
    ASSERT_EQ(client.CreateTempModemClient(&held, P), 0);
    std::string req = "GET_LOG_STATE 5MODE\n";
    std::string rsp;
    timeval tv{0, 200000};
    // 0 is the timeout after 0.2 seconds, which confirms that the request is unanswered.
    EXPECT_EQ(client.SendandWaitResponse(&held, &req, &rsp, &tv), 0);
    // The silent connection stays open while another is served.
    EXPECT_EQ(Ask(M, "get armlog"), "OK 1");
    client.CloseTempCLient(&held);
}

}  // namespace
