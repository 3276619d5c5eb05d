// CmdTransport against a real korvane-service on a sandbox device root.
#include "CmdTransport.h"

#include <gtest/gtest.h>
#include <string>

#include "../socket-library/SocketTestSupport.h"
#include "CmdMap.h"
#include "PrivateDiagnostics.h"
#include "TestSupport.h"

using korvane_test::MakeDirs;
using korvane_test::ReadFile;
using korvane_test::ScopedRoot;
using korvane_test::StartProgram;
using korvane_test::ChildGuard;
using korvane_test::TempDir;
using korvane_test::WaitForFile;

namespace {

TEST(CmdTransportService, RealServiceAnswersThroughTheTransport)
{
    TempDir dir;
    MakeDirs(dir.at("run"));
    std::string socket_path = dir.at("run/korvaneservice_socket");
    ChildGuard service(StartProgram(korvane_test::WithoutHostLog({KORVANE_BINARY_DIR "/bin/korvane-service"}), {"KORVANE_ROOT=" + dir.path()},
                                    dir.at("service.log")));
    ASSERT_TRUE(WaitForFile(socket_path)) << ReadFile(dir.at("service.log"));

    {
        ScopedRoot root(dir.path());
        CmdResponse response;
        std::string out;
        // The modem's logs are not the service's business; its refusal is a
        // reply like any other, and not a successful setting.
        EXPECT_EQ(CmdTransport::GetInstance()->SendCmdAndWaitResponse("korvanectl set cp log enable", &response), 1);
        response.GetResponse(&out);
        EXPECT_EQ(out, "Type CP Unsupport");
        EXPECT_EQ(response.HandleSetCmdRsp(&out), -3);

        // A key without a query text gives the bare prefix, which the
        // service refuses as malformed.
        std::string bare = GetCmdString(SYSTEM_RESTART, CMD_TYPE_QUERY);
        ASSERT_EQ(bare, "korvanectl query");
        EXPECT_EQ(CmdTransport::GetInstance()->SendCmdAndWaitResponse(bare, &response), 1);
        response.GetResponse(&out);
        EXPECT_EQ(out, " cmd format error");
    }

    (void) service.Stop();
    // Gone, its socket file left behind: the next request fails at once.
    ScopedRoot root(dir.path());
    CmdResponse response;
    EXPECT_EQ(CmdTransport::GetInstance()->SendCmdAndWaitResponse("korvanectl query system", &response), -11);
}

}  // namespace
