// The scene tables and the information text; nothing is sent here.
#include "LogScencePropertyCtl.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "LogCommon.h"

namespace {

// Pins down the scene tables and the texts made from them, without any peer to talk to. The
// expected information text, the return codes for odd keys and null pointers, and a row-by-row
// copy of the tables are each compared with what the controller and its global maps hold. A
// deliberate change to a scene therefore has to be made here too, in both the text and the rows.
// The uneven blanks after the commas are part of the expectation: they come from switch names that
// begin with a blank.
const char kInformation[] =
    "Nomal scence:\n"
    "AP:kernel, system, lastlog, user,wcn(Wi-Fi&&bt),\n"
    "CP:gnss,modem,ps,dsp,etb,cap,ag-dsp,ag-dsp pcm,\n"
    "\n"
    "Data scence:\n"
    "AP:kernel,system,lastlog,user,wcn(Wi-Fi&&bt),\n"
    "CP:gnss,modem,ps,dsp,etb,cap,\n"
    "\n"
    "Audio scence:\n"
    "AP:kernel, system, lastlog, user,wcn(Wi-Fi&&bt),\n"
    "CP:gnss,modem,ps,armpcm,dsp,dsppcm,etb,cap,ag-dsp,ag-dsp pcm,\n"
    "\n"
    "Wcn scence:\n"
    "AP:kernel, system, lastlog, user,wcn(Wi-Fi&&bt),\n"
    "CP:gnss,modem,ps,dsp,etb,cap,\n"
    "\n";

TEST(LogScencePropertyCtl, InformationTextListsTheLogsEachSceneTurnsOn)
{
    LogScencePropertyCtl ctl;
    std::string text = "kept:";
    EXPECT_EQ(ctl.GetStringValue(LOG_SCENCE_INFORMATION, &text), 0);
    // A scene's list holds the named switches that are on: the normal scene leaves out armpcm and
    // dsppcm, which are 0, and the nameless switch, although its value is 3.
    EXPECT_EQ(text, std::string("kept:") + kInformation) << "appended, never cleared";
}

TEST(LogScencePropertyCtl, OtherKeysAndNullPointers)
{
    LogScencePropertyCtl ctl;
    std::string text = "kept";
    // 64 is the first number after the last scene, 63. An unknown key gives -2 and must leave the
    // text as it was.
    for (int key : {58, 64, 5, 0}) {
        EXPECT_EQ(ctl.GetStringValue(key, &text), -2) << key;
    }
    EXPECT_EQ(text, "kept");
    // The key is valid here, so -7 is the answer to the null pointer alone, distinct from the -2
    // for an unknown key.
    EXPECT_EQ(ctl.GetStringValue(LOG_NOMAL_SCENCE_MODE, nullptr), -7);
    EXPECT_EQ(ctl.HandleLogScenceSetting(58, CMD_TYPE_QUERY, &text), -1);
    EXPECT_EQ(text, "kept");
    int value = 42;
    std::vector<std::string> list = {"old"};
    // The rest of the interface reports success but does nothing for a scene key: value stays 42
    // and the list keeps its one old entry.
    EXPECT_EQ(ctl.SetIntValue(LOG_NOMAL_SCENCE_MODE, 1), 0);
    EXPECT_EQ(ctl.GetIntValue(LOG_NOMAL_SCENCE_MODE, &value), 0);
    EXPECT_EQ(ctl.SetStringValue(LOG_NOMAL_SCENCE_MODE, "1"), 0);
    EXPECT_EQ(ctl.InitDisplaySringList(LOG_NOMAL_SCENCE_MODE, list), 0);
    EXPECT_EQ(ctl.DoAction(LOG_NOMAL_SCENCE_MODE), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(list, std::vector<std::string>{"old"});
}

TEST(LogScenceTables, FourScenesOfSixteenSharedSwitches)
{
    // One switch with its value in each of the four scenes; the columns stand in the order of the
    // scene keys 60 to 63.
    struct Row {
        PROPERTYCTL_TYPE type;
        int key;
        const char* name;
        int normal, data, audio, wcn;
    };
    // Type and key identify a switch only together: key 7 is " system" under AP_CTL and "gnss"
    // under PELKMODEM_CTL. The nameless row takes 3 or 1 where the others take 1 or 0, so its
    // value is no plain on/off flag.
    const Row kRows[] = {
        {AP_CTL, 6, "kernel", 1, 1, 1, 1},
        {AP_CTL, 7, " system", 1, 1, 1, 1},
        {AP_CTL, 8, " lastlog", 1, 1, 1, 1},
        {AP_CTL, 10, " user", 1, 1, 1, 1},
        {AP_CTL, 11, "wcn(Wi-Fi&&bt)", 1, 1, 1, 1},
        {PELKMODEM_CTL, 7, "gnss", 1, 1, 1, 1},
        {PELKMODEM_CTL, 0, "modem", 1, 1, 1, 1},
        {MODEMLOG_SERVICE_CTL, 12, "ps", 1, 1, 1, 1},
        {MODEMLOG_SERVICE_CTL, 13, "armpcm", 0, 0, 1, 0},
        {MODEMLOG_SERVICE_CTL, 14, "dsp", 1, 1, 1, 1},
        {MODEMLOG_SERVICE_CTL, 15, "dsppcm", 0, 0, 1, 0},
        {MODEMLOG_SERVICE_CTL, 16, "etb", 1, 1, 1, 1},
        {MODEMLOG_SERVICE_CTL, 17, "cap", 1, 1, 1, 1},
        {PELKMODEM_CTL, 18, "ag-dsp", 1, 0, 1, 0},
        {PELKMODEM_CTL, 19, "", 3, 1, 3, 1},
        {PELKMODEM_CTL, 20, "ag-dsp pcm", 1, 0, 1, 0},
    };
    ASSERT_EQ(logscence_info_map.size(), 4u);
    EXPECT_EQ(logscence_info_title, (std::map<int, std::string>{{60, "Nomal scence:\n"},
                                                                {61, "Data scence:\n"},
                                                                {62, "Audio scence:\n"},
                                                                {63, "Wcn scence:\n"}}));
    for (int scene = 60; scene <= 63; ++scene) {
        const std::vector<log_scence_info>& table = logscence_info_map.at(scene);
        // Has to stop the test on a mismatch, because the loop below indexes sixteen entries
        // without a check of its own.
        ASSERT_EQ(table.size(), 16u) << scene;
        for (size_t i = 0; i < 16; ++i) {
            const Row& r = kRows[i];
            // Scene 62 gives index 2, the audio column, so the order here must follow the scene
            // keys.
            int values[] = {r.normal, r.data, r.audio, r.wcn};
            std::string name = r.name;
            if (scene == 61 && !name.empty() && name[0] == ' ') {
                name.erase(0, 1);  // the data scene's names have no leading blank
            }
            EXPECT_EQ(table[i].proctl_type, r.type) << scene << " row " << i;
            EXPECT_EQ(table[i].key, r.key) << scene << " row " << i;
            EXPECT_EQ(table[i].value, values[scene - 60]) << scene << " row " << i;
            EXPECT_EQ(table[i].log_name, name) << scene << " row " << i;
        }
    }
    // The tables are also reachable by name; these entries tell them apart, such as index 8,
    // armpcm, which is 1 only in the audio scene.
    EXPECT_EQ(nornal_logscencectl_map.size(), 16u);
    EXPECT_EQ(data_logscencectl_map[1].log_name, "system");
    EXPECT_EQ(audio_logscencectl_map[8].value, 1);
    EXPECT_EQ(wcn_logscencectl_map[14].value, 1);
}

}  // namespace
