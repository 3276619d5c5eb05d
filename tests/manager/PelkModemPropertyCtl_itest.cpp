// The pelkmodem controller against the host board's modem daemon simulator
// (and, for the available space, a scripted service); replies the simulator
// never gives come from a test listener on the daemon's abstract name.
#include "PelkModemPropertyCtl.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "EngIni.h"
#include "LogCommon.h"
#include "ModemSimFixture.h"
#include "ScriptedService.h"

using korvane_test::ModemSimTest;
using korvane_test::ReadFile;
using korvane_test::ScopedRoot;
using korvane_test::ScriptedService;
using korvane_test::TestListener;
using korvane_test::WriteFile;

namespace {

// Checks what a controller call writes to the daemon's socket together with its return code and
// its output. The fixture tests make a call and then take the newly recorded bytes through Sent(),
// so a check consumes the record, and a call whose bytes are not taken shows up in the next
// comparison. Simulator state and the ini carry over within a test, which makes the order of steps
// significant. The tests without the fixture script single replies to probe the parsing, or need
// no daemon.
const char kUsedSpace[] = "log size:120M\ntotal size:3900M\navailable size:300M\n";
// Relative to the device root: m_dir.at() puts the temporary directory in front.
const char kIniPath[] = "mnt/data/rsyslog.d/korvane.ini";

// The simulator, a device root with the shared ini, and a controller.
class PelkModemTest : public ModemSimTest {
protected:
    // m_dir belongs to the base class, so it exists before m_root uses its path, and m_root is
    // gone before the directory is.
    PelkModemTest() : m_root(m_dir.path()) {}

    void SetUp() override
    {
        // A skip inside the base SetUp returns from that function alone. The lines below still
        // run, and gtest then leaves out the test body.
        ModemSimTest::SetUp();
        WriteFile(m_dir.at(kIniPath), "[Log]\nsyslog_status = 1\n");
        m_ctl.reset(new PelkModemPropertyCtl());
    }

    // What the pelkmodem daemon received since the last call.
    std::string Sent()
    {
        std::string all = Received(PelkmodemRecord());
        // Works for a daemon that has received nothing, as "" and offset 0 give "". The record
        // must only grow: substr throws when m_seen lies beyond the end.
        std::string fresh = all.substr(m_seen);
        m_seen = all.size();
        return fresh;
    }

    ScopedRoot m_root;
    std::unique_ptr<PelkModemPropertyCtl> m_ctl;
    // Byte offset in the record up to which Sent() has already reported.
    size_t m_seen = 0;
};

TEST_F(PelkModemTest, SwitchesAndOutputTypeSendTheirCompletedTexts)
{
    // One row is one SetIntValue call: the ini destination it starts from, the exact bytes
    // expected at the daemon and the return code.
    struct Case {
        const char* what;
        int key;
        int value;
        const char* dest;  // "Property:ro.modem.dest", null: absent
        const char* sent;
        int want;
    };
    // The destination matters just for switching the modem log on: absent and "0" give ENABLE_LOG,
    // "1" gives USB_LOG, while switching off sends DISABLE_LOG even with "1". A value with no
    // matching word still sends the rest of the text, and the daemon's refusal comes back as -5.
    // Texts are compared byte for byte, so the second newline of the USB_LOG row counts.
    const Case kCases[] = {
        {"modem on, destination absent", 0, 1, nullptr, "ENABLE_LOG 5MODE\n", 0},
        {"modem on to storage", 0, 1, "0", "ENABLE_LOG 5MODE\n", 0},
        {"modem on to the PC", 0, 1, "1", "USB_LOG 5MODE\n\n", 0},
        {"modem on, other destination", 0, 1, "2", "_LOG 5MODE\n", -5},
        {"modem off", 0, 0, "1", "DISABLE_LOG 5MODE\n", 0},
        {"gnss on", 7, 1, nullptr, "ENABLE_LOG GNSS\n", 0},
        {"ag-dsp off", 18, 0, nullptr, "DISABLE_LOG AG-DSP\n", 0},
        {"ag-dsp other value", 18, 4, nullptr, "_LOG AG-DSP\n", -5},
        {"pcm on", 20, 1, nullptr, "SET_AGDSP_PCM_OUTPUT ON\n", 0},
        {"pcm off", 20, 0, nullptr, "SET_AGDSP_PCM_OUTPUT OFF\n", 0},
        {"modem overwrite on", 1, 1, nullptr, "ENABLE_LOG_OVERWRITE 5MODE\n", 0},
        {"gnss overwrite off", 8, 0, nullptr, "DISABLE_LOG_OVERWRITE GNSS\n", 0},
        {"ag-dsp overwrite on", 21, 1, nullptr, "ENABLE_LOG_OVERWRITE AG-DSP\n", 0},
        {"output off", 19, OUTPUT_TYPE_OFF, nullptr, "SET_AGDSP_LOG_OUTPUT OFF\n", 0},
        {"output uart", 19, OUTPUT_TYPE_UART, nullptr, "SET_AGDSP_LOG_OUTPUT UART\n", 0},
        {"output usb", 19, OUTPUT_TYPE_USB, nullptr, "SET_AGDSP_LOG_OUTPUT USB\n", 0},
        {"output none", 19, 0, nullptr, "SET_AGDSP_LOG_OUTPUT\n", -5},
    };
    for (const Case& c : kCases) {
        // Rewritten for each row so that no destination leaks into the next. The same controller
        // serves all rows, so it has to look the destination up at the time of the call.
        WriteFile(m_dir.at(kIniPath), c.dest == nullptr ? std::string("[Property]\n")
                                                        : "[Property]\nro.modem.dest = " + std::string(c.dest) + "\n");
        EXPECT_EQ(m_ctl->SetIntValue(c.key, c.value), c.want) << c.what;
        EXPECT_EQ(Sent(), c.sent) << c.what;
    }
    // A key this controller does not handle gives -2 before anything is sent.
    EXPECT_EQ(m_ctl->SetIntValue(MODEM_LOG_LEVEL, 1), -2);
    EXPECT_EQ(Sent(), "");
}

TEST_F(PelkModemTest, QueriesReadTheDaemonsState)
{
    struct Case {
        int key;
        const char* sent;
        int want_value;
    };
    // The simulator's state at start.
    const Case kCases[] = {
        {MODEM_LOG_STATUES, "GET_LOG_STATE 5MODE\n", 1},
        {GNSS_LOG_STATUES, "GET_LOG_STATE GNSS\n", 0},
        {AGDSP_PCM_LOG_STATUES, "GET_AGDSP_PCM_OUTPUT\n", 0},
        {MODEM_LOG_ROTATE_STATUES, "GET_LOG_OVERWRITE 5MODE\n", 1},
        {AGDSP_LOG_ROTATE_STATUES, "GET_LOG_OVERWRITE AG-DSP\n", 0},
        {AGDSP_LOG_OUTPUT_STATUES, "GET_AGDSP_LOG_OUTPUT\n", OUTPUT_TYPE_OFF},
    };
    for (const Case& c : kCases) {
        // Reset for each row, so an expected 0 proves that the call wrote it.
        int value = 42;
        EXPECT_EQ(m_ctl->GetIntValue(c.key, &value), 0) << c.sent;
        EXPECT_EQ(value, c.want_value) << c.sent;
        EXPECT_EQ(Sent(), c.sent);
    }
    // A set is read back.
    ASSERT_EQ(m_ctl->SetIntValue(AGDSP_LOG_OUTPUT_STATUES, OUTPUT_TYPE_USB), 0);
    ASSERT_EQ(m_ctl->SetIntValue(GNSS_LOG_STATUES, LOG_ON), 0);
    int value = 0;
    EXPECT_EQ(m_ctl->GetIntValue(AGDSP_LOG_OUTPUT_STATUES, &value), 0);
    EXPECT_EQ(value, OUTPUT_TYPE_USB);
    EXPECT_EQ(m_ctl->GetIntValue(GNSS_LOG_STATUES, &value), 0);
    EXPECT_EQ(value, LOG_ON);

    struct SizeCase {
        int key;
        const char* sent;
        const char* shown;
    };
    const SizeCase kSizes[] = {
        {MODEM_LOG_FILE_MAXSIZE, "GET_LOG_FILE_SIZE 5MODE\n", "50"},
        {MODEM_LOG_FOLDER_MAXSIZE_INTERNAL, "GET_CP_LOG_SIZE 5MODE internal\n", "1024"},
        {GNSS_LOG_FOLDER_MAXSIZE_EXTERNAL, "GET_CP_LOG_SIZE GNSS external\n", "2048"},
        {AGDSP_LOG_FOLDER_MAXSIZE_EXTERNAL, "GET_CP_LOG_SIZE AG-DSP external\n", "1024"},
    };
    // Throws away the two sets and two queries above; otherwise they would appear in front of the
    // first size query.
    Sent();
    for (const SizeCase& c : kSizes) {
        std::string text;
        EXPECT_EQ(m_ctl->GetStringValue(c.key, &text), 0) << c.sent;
        EXPECT_EQ(text, c.shown) << c.sent;
        EXPECT_EQ(Sent(), c.sent);
    }
}

TEST_F(PelkModemTest, SizesAreCheckedAgainstTheAvailableSpace)
{
    // The script reports 300M available, which is the limit the rows below are measured against.
    // The controller's request must match this text exactly, or the service stays silent.
    ScriptedService service(m_dir.path(), {{"korvanectl query usedspace", kUsedSpace}});
    struct Case {
        const char* what;
        int key;
        const char* text;
        const char* sent;
        int want;
        size_t service_requests;
    };
    // The rows show the order of the checks. Zero and "big" end with -6 before the service is
    // asked; 500 exceeds the 300 available and ends with -14 after one request, with nothing sent
    // to the daemon; 300 equals the limit and passes. "7M" passes both checks and is sent as
    // typed, so its -5 is the daemon's refusal.
    const Case kCases[] = {
        {"modem file size", 2, "60", "SET_LOG_FILE_SIZE 5MODE 60\n", 0, 1},
        {"gnss internal folder", 10, "300", "SET_CP_LOG_SIZE GNSS internal 300\n", 0, 1},
        {"ag-dsp file size as entered", 22, "7M", "SET_LOG_FILE_SIZE AG-DSP 7M\n", -5, 1},
        {"above the space", 3, "500", "", -14, 1},
        {"zero", 2, "0", "", -6, 0},
        {"zero for the unlimited external folder", 4, "0", "", -6, 0},
        {"not a number", 24, "big", "", -6, 0},
    };
    for (const Case& c : kCases) {
        // Makes the request count that of this row alone.
        service.ClearRequests();
        EXPECT_EQ(m_ctl->SetStringValue(c.key, c.text), c.want) << c.what;
        EXPECT_EQ(Sent(), c.sent) << c.what;
        EXPECT_EQ(service.Requests().size(), c.service_requests) << c.what;
    }
    // The later "0" for the same key was refused before sending, so the 60 of the first row must
    // still stand.
    std::string text;
    EXPECT_EQ(m_ctl->GetStringValue(MODEM_LOG_FILE_MAXSIZE, &text), 0);
    EXPECT_EQ(text, "60") << "the set size is read back";
}

TEST_F(PelkModemTest, SizeSetStopsWhenTheServiceIsDown)
{
    // No scripted service is started here, so the space query fails with -11. Because that query
    // precedes the command, the modem daemon receives nothing.
    EXPECT_EQ(m_ctl->SetStringValue(MODEM_LOG_FILE_MAXSIZE, "10"), -11);
    EXPECT_EQ(Sent(), "");
}

TEST_F(PelkModemTest, ModemLogToPcRoundTrip)
{
    // Reads the stored destination from the ini through EngIni, independently of what the
    // controller reports.
    auto Dest = [] { return EngIni::EngIni_GetInt("Property:ro.modem.dest"); };
    std::string text;
    // On to storage -> to the PC.
    EXPECT_EQ(m_ctl->GetStringValue(OPEN_MODEM_LOG_TO_PC, &text), 0);
    EXPECT_EQ(text, "set modem log to pc success!");
    EXPECT_EQ(Sent(), "GET_LOG_STATE 5MODE\nUSB_LOG 5MODE\n");
    EXPECT_EQ(Dest(), 1);
    // Already there: nothing more is sent.
    EXPECT_EQ(m_ctl->GetStringValue(OPEN_MODEM_LOG_TO_PC, &text), 0);
    EXPECT_EQ(text, "modem log to pc has been opened!");
    EXPECT_EQ(Sent(), "GET_LOG_STATE 5MODE\n");
    // The switch now routes to the PC.
    EXPECT_EQ(m_ctl->SetIntValue(MODEM_LOG_STATUES, LOG_ON), 0);
    EXPECT_EQ(Sent(), "USB_LOG 5MODE\n\n");
    // Back to storage.
    EXPECT_EQ(m_ctl->GetStringValue(CLOSE_MODEM_LOG_TO_PC, &text), 0);
    EXPECT_EQ(text, "set modem log to pc success!");
    EXPECT_EQ(Sent(), "GET_LOG_STATE 5MODE\nENABLE_LOG 5MODE\n");
    EXPECT_EQ(Dest(), 0);
    EXPECT_EQ(m_ctl->GetStringValue(CLOSE_MODEM_LOG_TO_PC, &text), 0);
    EXPECT_EQ(text, "modem log to pc has been closed!");
    EXPECT_EQ(Sent(), "GET_LOG_STATE 5MODE\n");
    EXPECT_EQ(Dest(), 0);
    // Log off: both refuse.
    ASSERT_EQ(m_ctl->SetIntValue(MODEM_LOG_STATUES, LOG_OFF), 0);
    // Drops the DISABLE_LOG command just sent, so the loop sees its own queries alone.
    Sent();
    // The state query ends both actions before the destination is considered: no second command
    // goes out, and the call still returns 0 with a text to show.
    for (int key : {OPEN_MODEM_LOG_TO_PC, CLOSE_MODEM_LOG_TO_PC}) {
        EXPECT_EQ(m_ctl->GetStringValue(key, &text), 0);
        EXPECT_EQ(text, "modem log is closed, please open modem log!");
        EXPECT_EQ(Sent(), "GET_LOG_STATE 5MODE\n");
    }
}

TEST_F(PelkModemTest, AgDspLogToPcLeavesTheModemDestinationAlone)
{
    // The modem destination is preset to the PC. If the AG-DSP action used this key, the first
    // open after switching on would report that it was already opened, and the close would change
    // the 1 checked at the end.
    WriteFile(m_dir.at(kIniPath), "[Property]\nro.modem.dest = 1\n");
    std::string text;
    EXPECT_EQ(m_ctl->GetStringValue(OPEN_AG_DSP_LOG_TO_PC, &text), 0);
    EXPECT_EQ(text, "AG-DSP log is closed, please open AG-DSP log!");
    ASSERT_EQ(m_ctl->SetIntValue(AGDSP_LOG_STATUES, LOG_ON), 0);
    Sent();
    EXPECT_EQ(m_ctl->GetStringValue(OPEN_AG_DSP_LOG_TO_PC, &text), 0);
    EXPECT_EQ(text, "set AG-DSP log to pc success!");
    EXPECT_EQ(Sent(), "GET_LOG_STATE AG-DSP\nUSB_LOG AG-DSP\n");
    // The second open finds its own earlier result, so the AG-DSP destination is remembered
    // separately from the modem's.
    EXPECT_EQ(m_ctl->GetStringValue(OPEN_AG_DSP_LOG_TO_PC, &text), 0);
    EXPECT_EQ(text, "AG-DSP log to pc has been opened!");
    EXPECT_EQ(m_ctl->GetStringValue(CLOSE_AG_DSP_LOG_TO_PC, &text), 0);
    EXPECT_EQ(text, "set AG-DSP log to pc success!");
    Sent();
    EXPECT_EQ(m_ctl->GetStringValue(CLOSE_AG_DSP_LOG_TO_PC, &text), 0);
    EXPECT_EQ(text, "AG-DSP log to pc has been closed!");
    EXPECT_EQ(Sent(), "GET_LOG_STATE AG-DSP\n");
    EXPECT_EQ(ReadFile(m_dir.at(kIniPath)).find("ro.modem.dest = 1") != std::string::npos, true)
        << ReadFile(m_dir.at(kIniPath));
    // Called directly, since GetStringValue is given matching keys above: each handler refuses the
    // other's key with -1.
    EXPECT_EQ(m_ctl->HandleDspToPc(CLOSE_MODEM_LOG_TO_PC, &text), -1);
    EXPECT_EQ(m_ctl->HandleModemToPc(OPEN_AG_DSP_LOG_TO_PC, &text), -1);
}

TEST_F(PelkModemTest, SilentDaemonTimesOutAndLeavesValuesAlone)
{
    // Silences this daemon by name. It goes on recording requests, which is what the last check
    // relies on.
    SetMode("pelkmodem silent");
    // No reply gives -12, distinct from the -5 of an ERROR reply.
    EXPECT_EQ(m_ctl->SetIntValue(GNSS_LOG_STATUES, LOG_ON), -12);
    int value = 42;
    EXPECT_EQ(m_ctl->GetIntValue(AGDSP_LOG_OUTPUT_STATUES, &value), -12);
    EXPECT_EQ(value, 42);
    std::string text = "kept";
    EXPECT_EQ(m_ctl->GetStringValue(MODEM_LOG_FILE_MAXSIZE, &text), -12);
    EXPECT_EQ(text, "kept");
    // The PC item still shows a text: the failure after a command that got no answer.
    EXPECT_EQ(m_ctl->GetStringValue(OPEN_MODEM_LOG_TO_PC, &text), 0);
    EXPECT_EQ(text, "set modem log to pc failed!");
    // The unanswered state query is not taken as "log off": USB_LOG is still sent after it, and
    // its own missing answer produces the failure text.
    EXPECT_EQ(Sent(), "ENABLE_LOG GNSS\nGET_AGDSP_LOG_OUTPUT\nGET_LOG_FILE_SIZE 5MODE\n"
                      "GET_LOG_STATE 5MODE\nUSB_LOG 5MODE\n");
}

// Replies the simulator never gives.
TEST(PelkModemReplies, SwitchAndOutputWordsAreSearchedInOrder)
{
    // One row is one scripted reply and the query that has to interpret it.
    struct Case {
        const char* reply;
        int key;
        int want;
        int want_value;  // 42: untouched
    };
    // The status is judged before the words, so "ERROR ON" is -5 although it contains ON. "OK USB"
    // counts as on for a switch. "OK UART OFF" gives OFF, so OFF is looked for before UART. An
    // unknown word is -9 for switches and overwrite, but success with 0 for the output type.
    const Case kCases[] = {
        {"OK ON OFF", MODEM_LOG_STATUES, 0, 1},  // "ON" is tested first
        {"OK USB", GNSS_LOG_STATUES, 0, 1},
        {"OK WHAT", MODEM_LOG_STATUES, -9, 42},
        {"ERROR ON", MODEM_LOG_STATUES, -5, 42},
        {"OK DISABLE", MODEM_LOG_ROTATE_STATUES, 0, 0},
        {"OK WHAT", GNSS_LOG_ROTATE_STATUES, -9, 42},
        {"OK UART", AGDSP_LOG_OUTPUT_STATUES, 0, OUTPUT_TYPE_UART},
        {"OK UART OFF", AGDSP_LOG_OUTPUT_STATUES, 0, OUTPUT_TYPE_OFF},
        {"OK WHAT", AGDSP_LOG_OUTPUT_STATUES, 0, 0},  // no choice in force, no failure
    };
    PelkModemPropertyCtl ctl;
    for (const Case& c : kCases) {
        // Created inside the loop so that the listener is destroyed at the end of the round and
        // its abstract name is free for the next bind.
        std::unique_ptr<TestListener> daemon(TestListener::OnAbstract("pelkmodem"));
        // Checked before Start, because a name held elsewhere would let another process answer;
        // that is a skip, not a failure.
        if (daemon->BindError() != 0) {
            GTEST_SKIP() << "abstract name pelkmodem held by another process";
        }
        daemon->Start(TestListener::REPLY, c.reply);
        int value = 42;
        EXPECT_EQ(ctl.GetIntValue(c.key, &value), c.want) << c.reply << " key " << c.key;
        EXPECT_EQ(value, c.want_value) << c.reply << " key " << c.key;
    }
}

TEST(PelkModemReplies, SizeTextIsWhatFollowsTheFirstOk)
{
    // Pairs of reply and expected text. The cut is made once, after the first "OK ", so a later
    // "OK 60" stays in the text.
    const char* kCases[][2] = {
        {"OK 50", "50"},
        {"OK 50 MB OK 60", "50 MB OK 60"},
        {"OK", "OK"},  // no "OK " at all: the whole reply
    };
    PelkModemPropertyCtl ctl;
    for (const auto& c : kCases) {
        std::unique_ptr<TestListener> daemon(TestListener::OnAbstract("pelkmodem"));
        if (daemon->BindError() != 0) {
            GTEST_SKIP() << "abstract name pelkmodem held by another process";
        }
        daemon->Start(TestListener::REPLY, c[0]);
        std::string text;
        EXPECT_EQ(ctl.GetStringValue(GNSS_LOG_FILE_MAXSIZE, &text), 0) << c[0];
        EXPECT_EQ(text, c[1]) << c[0];
    }
}

TEST(PelkModemPropertyCtl, ListsPointersAndUnknownKeys)
{
    PelkModemPropertyCtl ctl;
    std::vector<std::string> list = {"old"};
    EXPECT_EQ(ctl.InitDisplaySringList(AGDSP_LOG_OUTPUT_STATUES, list), 0);
    EXPECT_EQ(list, (std::vector<std::string>{"OFF", "UART", "USB"}));
    list = {"old"};
    EXPECT_EQ(ctl.InitDisplaySringList(AGDSP_LOG_STATUES, list), 0);
    EXPECT_EQ(list, std::vector<std::string>{"old"});
    // No daemon is started in this test, so -7 shows that the pointer is checked before a
    // connection is needed.
    EXPECT_EQ(ctl.GetIntValue(MODEM_LOG_STATUES, nullptr), -7);
    EXPECT_EQ(ctl.GetStringValue(MODEM_LOG_FILE_MAXSIZE, nullptr), -7);
    int value = 42;
    std::string text;
    // The four accessors agree on -2 for these keys, and the failing reads leave value at 42.
    for (int key : {5, 6, 12, 29}) {
        EXPECT_EQ(ctl.SetIntValue(key, 1), -2) << key;
        EXPECT_EQ(ctl.GetIntValue(key, &value), -2) << key;
        EXPECT_EQ(ctl.SetStringValue(key, "1"), -2) << key;
        EXPECT_EQ(ctl.GetStringValue(key, &text), -2) << key;
    }
    EXPECT_EQ(value, 42);
    EXPECT_EQ(ctl.DoAction(0), 0);
}

}  // namespace
