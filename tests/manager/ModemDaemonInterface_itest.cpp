// The commands the manager sends to the two modem log daemons, built from
// the command tables and completed as the modem controllers complete them,
// and the reply words the manager relies on, against the host board's
// daemon simulator.

#include <gtest/gtest.h>
#include <string>

#include "CmdMap.h"
#include "ModemCmdRsp.h"
#include "ModemCmdTransPort.h"
#include "ModemSimFixture.h"

using korvane_test::ModemSimTest;

namespace {

// Send hands the transport's code back for the test to judge, while Query and Set expect 0
// themselves and name the key or command together with the reply. They use EXPECT, so a refused
// request is recorded and the test goes on with whatever reply it got.
class ModemDaemonInterface : public ModemSimTest {
protected:
    // Sends one line; the transport's code, the reply in *rsp.
    int Send(const std::string& cmd, MODEM_SERIVCE_TYPE type, std::string* rsp)
    {
        return ModemCmdTransPort::GetInstance()->SendCmdAndWaitResponse(cmd, *rsp, type);
    }
    std::string Query(int key, MODEM_SERIVCE_TYPE type)
    {
        std::string rsp;
        EXPECT_EQ(Send(GetCPCmdString(key, CMD_TYPE_QUERY), type, &rsp), 0) << "key " << key << ": " << rsp;
        return rsp;
    }
    void Set(const std::string& cmd, MODEM_SERIVCE_TYPE type)
    {
        std::string rsp;
        EXPECT_EQ(Send(cmd, type, &rsp), 0) << cmd << ": " << rsp;
    }
};

TEST_F(ModemDaemonInterface, LogSwitchesOfTheThreeTargets)
{
    for (int key : {MODEM_LOG_STATUES, GNSS_LOG_STATUES, AGDSP_LOG_STATUES}) {
        // The set text of a switch lacks its verb, which goes in front without a blank: for 5MODE
        // the table gives "_LOG 5MODE", and "ENABLE" makes it "ENABLE_LOG 5MODE". The PCM switch
        // and the modem log service take their value behind the text instead.
        Set("ENABLE" + GetCPCmdString(key, CMD_TYPE_SET), PELKMODEM_SERVICE);
        EXPECT_EQ(ModemCmdRsp::LogSwitchState(Query(key, PELKMODEM_SERVICE)), 1) << "key " << key;
        Set("DISABLE" + GetCPCmdString(key, CMD_TYPE_SET), PELKMODEM_SERVICE);
        EXPECT_EQ(ModemCmdRsp::LogSwitchState(Query(key, PELKMODEM_SERVICE)), 0) << "key " << key;
    }
    // The three lines must follow each other directly, which also proves that setting and querying
    // one key address the same target.
    EXPECT_NE(Received(PelkmodemRecord()).find("ENABLE_LOG 5MODE\nGET_LOG_STATE 5MODE\nDISABLE_LOG 5MODE\n"),
              std::string::npos);
}

TEST_F(ModemDaemonInterface, RoutingToThePc)
{
    for (const char* target : {"5MODE", "AG-DSP"}) {
        std::string rsp;
        Set(std::string("USB_LOG ") + target, PELKMODEM_SERVICE);
        ASSERT_EQ(Send(std::string("GET_LOG_STATE ") + target, PELKMODEM_SERVICE, &rsp), 0);
        // The word itself is checked first, because LogSwitchState gives 1 for USB as well as for
        // ON and cannot tell the two routes apart.
        EXPECT_TRUE(rsp.find("USB") != std::string::npos) << target << ": " << rsp;
        EXPECT_EQ(ModemCmdRsp::LogSwitchState(rsp), 1) << "routed to the PC counts as on";
        // ENABLE_LOG also ends the routing to the PC: the state has to read ON again, not USB.
        Set(std::string("ENABLE_LOG ") + target, PELKMODEM_SERVICE);
        ASSERT_EQ(Send(std::string("GET_LOG_STATE ") + target, PELKMODEM_SERVICE, &rsp), 0);
        EXPECT_TRUE(rsp.find("ON") != std::string::npos) << target << ": " << rsp;
    }
}

TEST_F(ModemDaemonInterface, OverwriteSwitches)
{
    for (int key : {MODEM_LOG_ROTATE_STATUES, GNSS_LOG_ROTATE_STATUES, AGDSP_LOG_ROTATE_STATUES}) {
        // Both states are set and read back, so the test does not depend on the simulator's start
        // state: whichever it is, one of the two requests has to change it.
        Set("DISABLE" + GetCPCmdString(key, CMD_TYPE_SET), PELKMODEM_SERVICE);
        EXPECT_EQ(ModemCmdRsp::OverwriteState(Query(key, PELKMODEM_SERVICE)), 0) << "key " << key;
        Set("ENABLE" + GetCPCmdString(key, CMD_TYPE_SET), PELKMODEM_SERVICE);
        EXPECT_EQ(ModemCmdRsp::OverwriteState(Query(key, PELKMODEM_SERVICE)), 1) << "key " << key;
    }
}

TEST_F(ModemDaemonInterface, FileAndFolderSizes)
{
    const int kKeys[] = {
        MODEM_LOG_FILE_MAXSIZE, MODEM_LOG_FOLDER_MAXSIZE_INTERNAL, MODEM_LOG_FOLDER_MAXSIZE_EXTERNAL,
        GNSS_LOG_FILE_MAXSIZE,  GNSS_LOG_FOLDER_MAXSIZE_INTERNAL,  GNSS_LOG_FOLDER_MAXSIZE_EXTERNAL,
        AGDSP_LOG_FILE_MAXSIZE, AGDSP_LOG_FOLDER_MAXSIZE_INTERNAL, AGDSP_LOG_FOLDER_MAXSIZE_EXTERNAL,
    };
    // The nine keys get nine different numbers, 300 to 308. If the set and query texts of a key
    // addressed different sizes, the query would return some other number.
    int size = 300;
    for (int key : kKeys) {
        std::string value = std::to_string(size++);
        // The set text ends in a blank: the entered number follows directly.
        Set(GetCPCmdString(key, CMD_TYPE_SET) + value, PELKMODEM_SERVICE);
        EXPECT_EQ(ModemCmdRsp::SizeText(Query(key, PELKMODEM_SERVICE)), value) << "key " << key;
    }
    // GNSS_LOG_FOLDER_MAXSIZE_INTERNAL is the fifth key, so its value is 300 + 4 = 304; this pins
    // the full line on the wire, not just the round trip.
    EXPECT_NE(Received(PelkmodemRecord()).find("SET_CP_LOG_SIZE GNSS internal 304\n"), std::string::npos);
}

TEST_F(ModemDaemonInterface, AgdspOutputAndPcm)
{
    // The position of a word is the number AgdspOutputType has to give for it, so the order
    // matters: OFF 0, UART 1, USB 2. The leading blank separates the word from the table text.
    const char* kTypes[] = {" OFF", " UART", " USB"};
    for (int type = 0; type < 3; ++type) {
        Set(GetCPCmdString(AGDSP_LOG_OUTPUT_STATUES, CMD_TYPE_SET) + kTypes[type], PELKMODEM_SERVICE);
        EXPECT_EQ(ModemCmdRsp::AgdspOutputType(Query(AGDSP_LOG_OUTPUT_STATUES, PELKMODEM_SERVICE)), type)
            << kTypes[type];
    }
    Set(GetCPCmdString(AGDSP_PCM_LOG_STATUES, CMD_TYPE_SET) + " ON", PELKMODEM_SERVICE);
    EXPECT_EQ(ModemCmdRsp::LogSwitchState(Query(AGDSP_PCM_LOG_STATUES, PELKMODEM_SERVICE)), 1);
    Set(GetCPCmdString(AGDSP_PCM_LOG_STATUES, CMD_TYPE_SET) + " OFF", PELKMODEM_SERVICE);
    EXPECT_EQ(ModemCmdRsp::LogSwitchState(Query(AGDSP_PCM_LOG_STATUES, PELKMODEM_SERVICE)), 0);
}

TEST_F(ModemDaemonInterface, ModemLogServiceSwitchesAndLevel)
{
    // The loop counts through the key numbers, so it relies on the keys from PS_LOG_STATUES to
    // CAP_LOG_STATUES being consecutive and on each having a set and a query text. A key inserted
    // between them is tested as a 0/1 switch too.
    for (int key = PS_LOG_STATUES; key <= CAP_LOG_STATUES; ++key) {
        Set(GetCPCmdString(key, CMD_TYPE_SET) + " 1", MODEMLOG_SERVICE);
        EXPECT_EQ(ModemCmdRsp::ServiceSwitchState(Query(key, MODEMLOG_SERVICE)), 1) << "key " << key;
        Set(GetCPCmdString(key, CMD_TYPE_SET) + " 0", MODEMLOG_SERVICE);
        EXPECT_EQ(ModemCmdRsp::ServiceSwitchState(Query(key, MODEMLOG_SERVICE)), 0) << "key " << key;
    }
    // These are the daemon's own levels, sent and read back without a shift; the controller is
    // what counts from 1. Each level differs from the one before, so a set that did nothing would
    // leave the old number to be read.
    for (int level : {0, 5, 2}) {
        Set(GetCPCmdString(MODEM_LOG_LEVEL, CMD_TYPE_SET) + " " + std::to_string(level), MODEMLOG_SERVICE);
        // Starting at -1 keeps an unwritten result from passing as level 0.
        int got = -1;
        EXPECT_EQ(ModemCmdRsp::LogLevel(Query(MODEM_LOG_LEVEL, MODEMLOG_SERVICE), &got), 0);
        EXPECT_EQ(got, level);
    }
    EXPECT_NE(Received(ModemLogRecord()).find("set dsplog 1\nget dsplog\n"), std::string::npos);
    EXPECT_EQ(Received(PelkmodemRecord()), "") << "nothing of this goes to the pelkmodem daemon";
}

}  // namespace
