// The reason a menu shows for a refused setting: the result code stays, and
// the service's own failure text (or the manager's own cause) follows it,
// so that an encrypted board, a size out of range and a refused directory
// no longer read alike.

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

#include "LogPropertyCtl.h"
#include "ManagerResultText.h"
#include "ScriptedService.h"
#include "TestSupport.h"

namespace {

using korvane_test::MakeDirs;
using korvane_test::ScopedRoot;
using korvane_test::ScriptedService;
using korvane_test::TempDir;

const char kRefused[] = "refused, or the path is not writable (-3)";

TEST(ManagerRefusalReason, TheServiceSaysWhichCause)
{
    TempDir dir;
    ScopedRoot root(dir.path());
    MakeDirs(dir.at("run"));
    const std::string writable = dir.path();
    const std::string missing = dir.at("no/such/dir");
    const char kSpace[] = "log size:1M\ntotal size:9000M\navailable size:5000M\n";
    struct Case {
        const char* what;
        bool as_string;
        int key;
        int int_value;
        std::string str_value;
        std::map<std::string, std::string> replies;
        std::string want_reason;
    };
    const Case kCases[] = {
        {"encryption on", false, 12, 1, "",
         {{"korvanectl set ap gcry enable", "gcry enable, please close first\nfail"}},
         std::string(kRefused) + ": gcry enable, please close first / fail"},
        {"size above 2047", true, 30, 0, "3000",
         {{"korvanectl query usedspace", kSpace}, {"korvanectl set ap kernlog logmaxsize 3000", "send cmd error\n"}},
         std::string(kRefused) + ": send cmd error"},
        {"directory the path check refuses", true, 48, 0, writable,
         {{"korvanectl set ap logdir path " + writable,
           " path not allowed: character other than a-z 0-9 / . _ - + @\nerr path\nfail"}},
         std::string(kRefused) + ": path not allowed: character other than a-z 0-9 / . _ - + @ / err path / fail"},
        {"not writable for the manager", true, 48, 0, missing, {},
         std::string(kRefused) + ": " + missing + ": No such file or directory"},
        // A success after a refusal leaves no stale text behind.
        {"success", true, 48, 0, writable, {{"korvanectl set ap logdir path " + writable, "success"}}, kRefused},
    };
    for (const Case& c : kCases) {
        std::unique_ptr<ScriptedService> service(new ScriptedService(dir.path(), c.replies));
        ASSERT_EQ(service->BindError(), 0) << c.what;
        LogPropertyCtl ctl;
        int ret = c.as_string ? ctl.SetStringValue(c.key, c.str_value) : ctl.SetIntValue(c.key, c.int_value);
        EXPECT_EQ(ret, c.want_reason == kRefused ? 0 : -3) << c.what;
        EXPECT_EQ(ManagerResultText(-3), c.want_reason) << c.what;
    }
}

}  // namespace
