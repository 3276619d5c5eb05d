// Which common commands name the system: "system" has to stand as a word of
// its own for start, stop and restart.
#include <gtest/gtest.h>

#include <string>

#include "ComInfoHandler.h"
#include "ConfManager.h"
#include "DebugLog.h"
#include "ExeManager.h"
#include "ShellRecorder.h"
#include "TestSupport.h"

using korvane_test::ScopedRoot;
using korvane_test::ShellRecorder;
using korvane_test::TempDir;

namespace {

std::string Common(const std::string& content)
{
    ComInfoHandler handler;
    CMD_INFO info;
    info.cmd_type = CMD_TYPE_COMMON;
    info.handle_type = CMD_HANDLE_TYPE_COM;
    info.cmd_content = content;
    std::string rsp;
    handler.Common(&info, &rsp);
    // As the invoker does after every command.
    ConfManager::FreeInstance();
    ExeManager::FreeInstance();
    return rsp;
}

TEST(ComInfoHandler, SystemMustBeAWordOfItsOwn)
{
    DebugLog::setLogLevel(MMI_LOG_NONE);
    TempDir dir;
    ScopedRoot root(dir.path());
    ShellRecorder shell;
    // "hello" is none of start, stop and restart: a text that names the
    // system fails, any other is no command at all.
    struct Case {
        const char* content;
        const char* reply;
    };
    const Case kCases[] = {
        {"korvanectl hello system", "fail\n"},
        {"system hello", "fail\n"},
        {"korvanectl hello system.", "fail\n"},
        {"korvanectl hello (system)", "fail\n"},
        {"korvanectl hello systemd system", "fail\n"},  // the second one counts
        {"korvanectl hello systemd", "cmd error\n"},
        {"korvanectl hello subsystem", "cmd error\n"},
        {"korvanectl hello system_1", "cmd error\n"},
        {"korvanectl hello 2system", "cmd error\n"},
        {"korvanectl hello sys tem", "cmd error\n"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Common(c.content), c.reply) << "content: '" << c.content << "'";
    }
    EXPECT_TRUE(shell.commands().empty());
}

}  // namespace
