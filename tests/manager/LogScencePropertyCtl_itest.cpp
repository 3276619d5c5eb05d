// Applying the scenes through the three controllers: the AP switches to a
// scripted service, the modem switches to the host board's modem daemon
// simulator.
#include "LogScencePropertyCtl.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "LogCommon.h"
#include "ModemSimFixture.h"
#include "ScriptedService.h"

using korvane_test::ModemSimTest;
using korvane_test::ScopedRoot;
using korvane_test::ScriptedService;

namespace {

// Runs whole scenes through LogScencePropertyCtl against scripted peers and checks both
// directions: the report text it builds and the commands the peers received. A fixture test calls
// ServeAp first so that the AP commands have someone to answer them, then asks GetStringValue for
// a scene and compares the recorded traffic. The modem side is recorded separately for each of the
// two daemons, so order is checked within a daemon, while the report shows the order across all
// three controllers. The last test uses no fixture and expects a complete report of failures.
typedef std::vector<std::string> Sent;

// Compared as a whole vector with the recorded requests, so a missing, extra or swapped command
// fails. The five AP switches are on in the normal and the WCN scene alike, so one list serves
// both.
const Sent kApEnable = {"korvanectl set ap kernlog enable", "korvanectl set ap syslog enable",
                        "korvanectl set ap lastlog enable", "korvanectl set ap userlog enable",
                        "korvanectl set wcn enable"};

class LogScenceTest : public ModemSimTest {
protected:
    LogScenceTest() : m_root(m_dir.path()) {}

    // The argument makes just the wcn switch fail while the other four AP switches still succeed.
    void ServeAp(const std::string& wcn_reply = "success")
    {
        m_service.reset(new ScriptedService(m_dir.path()));
        for (const std::string& cmd : kApEnable) {
            m_service->SetReply(cmd, "success");
        }
        // Must follow the loop, which has already given this same command "success"; the later
        // reply is the one that counts.
        m_service->SetReply("korvanectl set wcn enable", wcn_reply);
    }

    // Declared ahead of the service and the controller, so it is built before them and destroyed
    // after them: both live entirely under the temporary root.
    ScopedRoot m_root;
    std::unique_ptr<ScriptedService> m_service;
    LogScencePropertyCtl m_ctl;
};

TEST_F(LogScenceTest, NormalSceneSendsSixteenSwitchesInOrder)
{
    ServeAp();
    std::string text;
    EXPECT_EQ(m_ctl.GetStringValue(LOG_NOMAL_SCENCE_MODE, &text), 0);
    // The line that reads only " open succeed." belongs to the switch with an empty name: the
    // report joins name, blank and state, so nothing stands before the blank.
    EXPECT_EQ(text,
              "kernel open succeed.\n"
              " system open succeed.\n"
              " lastlog open succeed.\n"
              " user open succeed.\n"
              "wcn(Wi-Fi&&bt) open succeed.\n"
              "gnss open succeed.\n"
              "modem open succeed.\n"
              "ps open succeed.\n"
              "armpcm closed succeed.\n"
              "dsp open succeed.\n"
              "dsppcm closed succeed.\n"
              "etb open succeed.\n"
              "cap open succeed.\n"
              "ag-dsp open succeed.\n"
              " open succeed.\n"
              "ag-dsp pcm open succeed.\n");
    EXPECT_EQ(m_service->Requests(), kApEnable);
    // The sixteen switches split into 5 AP commands, these 5 and the 6 below. The nameless switch
    // has the value 3 here, which goes out as USB and is reported as open.
    EXPECT_EQ(Received(PelkmodemRecord()),
              "ENABLE_LOG GNSS\nENABLE_LOG 5MODE\nENABLE_LOG AG-DSP\nSET_AGDSP_LOG_OUTPUT USB\n"
              "SET_AGDSP_PCM_OUTPUT ON\n");
    EXPECT_EQ(Received(ModemLogRecord()),
              "set armlog 1\nset armpcmlog 0\nset dsplog 1\nset dsppcmlog 0\nset etb 1\nset caplog 1\n");
}

TEST_F(LogScenceTest, DataSceneTurnsTheAgDspOff)
{
    ServeAp();
    std::string text;
    EXPECT_EQ(m_ctl.GetStringValue(LOG_DATA_SCENCE_MODE, &text), 0);
    EXPECT_EQ(text,
              "kernel open succeed.\n"
              "system open succeed.\n"
              "lastlog open succeed.\n"
              "user open succeed.\n"
              "wcn(Wi-Fi&&bt) open succeed.\n"
              "gnss open succeed.\n"
              "modem open succeed.\n"
              "ps open succeed.\n"
              "armpcm closed succeed.\n"
              "dsp open succeed.\n"
              "dsppcm closed succeed.\n"
              "etb open succeed.\n"
              "cap open succeed.\n"
              "ag-dsp closed succeed.\n"
              " closed succeed.\n"
              "ag-dsp pcm closed succeed.\n");
    // In this scene the nameless switch has the value 1, not 0, and that value goes out as OFF and
    // is reported as closed.
    EXPECT_EQ(Received(PelkmodemRecord()),
              "ENABLE_LOG GNSS\nENABLE_LOG 5MODE\nDISABLE_LOG AG-DSP\nSET_AGDSP_LOG_OUTPUT OFF\n"
              "SET_AGDSP_PCM_OUTPUT OFF\n");
}

TEST_F(LogScenceTest, AudioSceneTurnsThePcmLogsOn)
{
    ServeAp();
    std::string text;
    EXPECT_EQ(m_ctl.GetStringValue(LOG_AUDIO_SCENCE_MODE, &text), 0);
    // The three lines are matched as one piece, so they must be adjacent. Only armpcm and dsppcm
    // differ from the normal scene; dsp between them is on in both.
    EXPECT_NE(text.find("armpcm open succeed.\ndsp open succeed.\ndsppcm open succeed.\n"), std::string::npos)
        << text;
    EXPECT_EQ(Received(ModemLogRecord()),
              "set armlog 1\nset armpcmlog 1\nset dsplog 1\nset dsppcmlog 1\nset etb 1\nset caplog 1\n");
}

TEST_F(LogScenceTest, AFailingSwitchDoesNotStopTheScene)
{
    ServeAp("fail");
    // Only this daemon refuses, so the other modem switches still succeed. Of the sixteen lines
    // seven fail: wcn and the six that go to modem_log_service.
    SetMode("modem_log_service error");
    std::string text = "before\n";
    // The result stays 0 although switches failed; a caller learns of a failure only from the
    // text.
    EXPECT_EQ(m_ctl.GetStringValue(LOG_WCN_SCENCE_MODE, &text), 0);
    EXPECT_EQ(text,
              "before\n"
              "kernel open succeed.\n"
              " system open succeed.\n"
              " lastlog open succeed.\n"
              " user open succeed.\n"
              "wcn(Wi-Fi&&bt) open faild!\n"
              "gnss open succeed.\n"
              "modem open succeed.\n"
              "ps open faild!\n"
              "armpcm closed faild!\n"
              "dsp open faild!\n"
              "dsppcm closed faild!\n"
              "etb open faild!\n"
              "cap open faild!\n"
              "ag-dsp closed succeed.\n"
              " closed succeed.\n"
              "ag-dsp pcm closed succeed.\n");
    EXPECT_EQ(m_service->Requests(), kApEnable);
}

TEST(LogScenceDown, EveryLineFailsWhenNothingAnswers)
{
    korvane_test::TempDir dir;
    ScopedRoot root(dir.path());
    for (const char* name : {"pelkmodem", "modem_log_service"}) {
        // Abstract socket names do not live in the file system, so the temporary root cannot hide
        // a daemon that holds one. Being able to bind the name shows that nobody does; the probe
        // is destroyed at the end of each round, which frees the name before the controller runs.
        std::unique_ptr<korvane_test::TestListener> probe(korvane_test::TestListener::OnAbstract(name));
        if (probe->BindError() != 0) {
            GTEST_SKIP() << "abstract name " << name << " held by another process";
        }
    }
    LogScencePropertyCtl ctl;
    std::string text;
    EXPECT_EQ(ctl.GetStringValue(LOG_NOMAL_SCENCE_MODE, &text), 0);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    // After the loop start is one past the last line feed: for "a\nb\n" it goes 0, 2, 4, and 4 is
    // the size. Text left over without a line feed would make the two differ.
    EXPECT_EQ(start, text.size()) << "every line ends in a line feed";
    ASSERT_EQ(lines.size(), 16u) << text;
    EXPECT_EQ(lines[0], "kernel open faild!");
    EXPECT_EQ(lines[14], " open faild!");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.substr(line.size() - 6), "faild!") << line;
    }
}

}  // namespace
