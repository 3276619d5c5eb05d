// The front-ends at once: socket clients of a running CSocketMgr and a second
// front-end thread that hands its requests straight to
// CmdInvoker::DistrCommand, as the D-Bus front-end does. Commands that read
// and rewrite the configuration files interleave; each caller must get the
// reply to its own command and the files must stay whole. scripts/ci-hardening
// runs this under ThreadSanitizer.
//
// When the D-Bus front-end is in the tree, its listener over a private
// dbus-daemon takes the place of the direct caller here (see DirectCaller).
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BoardTree.h"
#include "CSocketMgr.h"
#include "CmdInvoker.h"
#include "DebugLog.h"
#include "ServiceClient.h"
#include "TestSupport.h"

namespace {

// A kernel log query reply is whole once its last line, "compress:", came.
bool QueryDone(const std::string& s) { return s.find("compress:") != std::string::npos && s.back() == '\n'; }
bool SetDone(const std::string& s) { return s.find("success") != std::string::npos || s.find("fail") != std::string::npos; }

// A whole kernel log query reply with one of the counts the setters write.
bool GoodQuery(const std::string& s)
{
    return s.rfind("Status:enable\n", 0) == 0 &&
           (s.find("rotate:4\n") != std::string::npos || s.find("rotate:5\n") != std::string::npos ||
            s.find("rotate:6\n") != std::string::npos);
}

std::string DirectCaller(const std::string& request)
{
    std::string req = request;
    std::string rsp;
    CmdInvoker::GetInstance()->DistrCommand(&req, &rsp);
    return rsp;
}

}  // namespace

TEST(FrontEndConcurrency, SocketClientsAndASecondFrontEndAtOnce)
{
    korvane_test::BoardTree board;
    korvane_test::MakeDirs(board.at("run"));
    std::unique_ptr<CSocketMgr> server(new CSocketMgr());
    ASSERT_EQ(server->StartWork(), 0);
    const std::string socket_path = board.at("run/korvaneservice_socket");

    const int kRounds = 60;
    std::atomic<int> wrong{0};
    std::vector<std::string> examples(4);
    auto note = [&](int who, const std::string& got) {
        if (wrong++ == 0) {
            examples[who] = got;
        }
    };
    std::vector<std::thread> threads;
    // Two socket clients query, one socket client sets the kernel log's count.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            korvane_test::ServiceClient c(socket_path);
            for (int i = 0; i < kRounds && c.connected(); ++i) {
                std::string got = c.AskUntil("korvanectl query ap kernlog", QueryDone);
                if (!GoodQuery(got)) {
                    note(t, got);
                }
            }
            if (!c.connected()) {
                note(t, "<no connection>");
            }
        });
    }
    threads.emplace_back([&] {
        korvane_test::ServiceClient c(socket_path);
        for (int i = 0; i < kRounds && c.connected(); ++i) {
            std::string got = c.AskUntil(i % 2 ? "korvanectl set ap kernlog rotate 4" : "korvanectl set ap kernlog rotate 6",
                                         SetDone);
            if (got != "success") {
                note(2, got);
            }
        }
    });
    // The second front-end: queries and sets of its own.
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::string got = DirectCaller("korvanectl query ap kernlog");
            if (!GoodQuery(got)) {
                note(3, got);
            }
            got = DirectCaller("korvanectl set ap kernlog rotate " + std::string(i % 2 ? "6" : "4"));
            if (got != "success") {
                note(3, got);
            }
        }
    });
    for (std::thread& th : threads) {
        th.join();
    }
    server.reset();
    EXPECT_EQ(wrong.load(), 0) << "socket query: '" << examples[0] << examples[1] << "' socket set: '" << examples[2]
                               << "' second front-end: '" << examples[3] << "'";

    // The logrotate file is whole: the kernel log's block holds one count.
    std::string rotate = korvane_test::ReadFile(board.Logrotate());
    EXPECT_TRUE(rotate.find("    rotate 4\n") != std::string::npos || rotate.find("    rotate 6\n") != std::string::npos)
        << rotate;
    EXPECT_NE(rotate.find(board.LogDir() + "syslog\n{\n    size 10M\n    rotate 5\n    compress\n}\n"), std::string::npos)
        << rotate;
}
