// The service ini a board gets (platform/board/korvaneservice/system.ini):
// the settings the service reads from it, each explained in the file.
#include <gtest/gtest.h>
#include <iniparser.h>
#include <sstream>

#include "CControlMgr.h"
#include "ConfManager.h"
#include "DebugLog.h"
#include "TestSupport.h"

using korvane_test::ReadFile;
using korvane_test::ScopedRoot;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

const std::string kBoardIni = std::string(KORVANE_SOURCE_DIR) + "/platform/board/korvaneservice/system.ini";

}  // namespace

TEST(BoardIni, HoldsTheBoardDefaults)
{
    dictionary* ini = iniparser_load(kBoardIni.c_str());
    ASSERT_NE(ini, nullptr) << kBoardIni;
    const struct {
        const char* key;
        const char* want;
    } kCases[] = {
        {"Log:Level", "2"},                    // errors and warnings only
        {"System:dbus", "0"},                  // the socket only, until a board turns D-Bus on
        {"Gcry:DefaultKey", "5081736294qwerpa"},
    };
    for (const auto& c : kCases) {
        EXPECT_STREQ(iniparser_getstring(ini, c.key, "<absent>"), c.want) << c.key;
    }
    iniparser_freedict(ini);
}

// A misspelt section would leave a setting silently at the program's own
// default; the service's own readers must find the file's values.
TEST(BoardIni, TheServiceReadsIt)
{
    TempDir dir;
    ScopedRoot root(dir.path());
    WriteFile(dir.at("etc/korvaneservice/system.ini"), ReadFile(kBoardIni));
    int level = DebugLog::getLogLevel();
    DebugLog::setLogLevel(MMI_LOG_NONE);  // keep the trace off the host's syslog
    CControlMgr control;
    EXPECT_EQ(control.GetBaseConfig(), 0);
    EXPECT_EQ(ConfManager::DefaultKey(), "5081736294qwerpa") << "a key the service accepts";
    DebugLog::setLogLevel(level);
}

// An engineer edits the file on the board: every setting says what it does
// on the comment lines right above it.
TEST(BoardIni, EverySettingIsExplained)
{
    std::istringstream in(ReadFile(kBoardIni));
    std::string line;
    std::string previous;
    int settings = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ';' && line[0] != '#' && line[0] != '[') {
            ++settings;
            EXPECT_TRUE(!previous.empty() && previous[0] == ';') << "no comment above '" << line << "'";
        }
        previous = line;
    }
    EXPECT_EQ(settings, 3);
}
