// How long a client waits for each kind of command: found from the words
// the way the service routes them.
#include <gtest/gtest.h>

#include "ReplyWait.h"

namespace {

TEST(ReplyWait, EachKindOfCommandGetsItsWait)
{
    struct Case {
        const char* command;
        double want;
    };
    const Case kCases[] = {
        {"korvanectl query ap kernlog", kQuickWaitSeconds},
        {"korvanectl query system", kQuickWaitSeconds},
        {"korvanectl set ap kernlog rotate 7", kQuickWaitSeconds},
        {"korvanectl set ap syslog compress enable", kQuickWaitSeconds},  // "enable" comes after compress
        {"korvanectl set ap gcry key 0123456789abcdef", kQuickWaitSeconds},
        {"korvanectl copylog path /mnt/media", kQuickWaitSeconds},
        {"korvanectl set ap kernlog level 3", kRestartWaitSeconds},
        {"korvanectl set ap userlog logmaxsize 5", kRestartWaitSeconds},
        {"korvanectl set ap logdir path /mnt/media/log", kRestartWaitSeconds},
        {"korvanectl set ap kernlog disable", kRestartWaitSeconds},
        {"korvanectl set ap gcry enable", kRestartWaitSeconds},
        {"korvanectl set wcn enable", kRestartWaitSeconds},
        {"korvanectl set default", kRestartWaitSeconds},
        {"korvanectl set ap forward tcp logs.lab 514", kRestartWaitSeconds},
        {"korvanectl set ap forward relp compress-rotate.key 514", kRestartWaitSeconds},  // words in the host
        {"korvanectl set ap forward disable", kRestartWaitSeconds},
        {"korvanectl query ap forward", kQuickWaitSeconds},
        {"korvanectl start system", kRestartWaitSeconds},
        {"KORVANECTL Restart System", kRestartWaitSeconds},
        {"korvanectl package all", kLongWorkWaitSeconds},
        {"korvanectl delete all", kLongWorkWaitSeconds},
        {"korvanectl delete ap all", kLongWorkWaitSeconds},
        {"restart systemd", kQuickWaitSeconds},  // not the system: the service answers at once
        {"hello", kQuickWaitSeconds},
        // Answered at once or never: no long wait for a reply that does not come.
        {"korvanectl delete wcn x", kQuickWaitSeconds},        // the reply is empty
        {"korvanectl package all system", kQuickWaitSeconds},  // "system" decides: fail at once
        {"korvanectl delete", kQuickWaitSeconds},              // a format error
        {"korvanectl set cp level 3", kQuickWaitSeconds},      // "Type CP Unsupport"
        // Refused, and rsyslog restarted all the same.
        {"korvanectl set wcn level 3", kRestartWaitSeconds},
        {"korvanectl set wcn path /mnt/media", kRestartWaitSeconds},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ReplyWaitSeconds(c.command), c.want) << c.command;
    }
}

}  // namespace
