// The command table routes a text as the service does: the first word of
// each list that the text holds wins, wherever it stands.
#include "CommandTable.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

using korvane::CommandId;
using korvane::CommandKind;

TEST(CommandTable, RoutesEachTextToTheRowTheServiceTakes)
{
    const struct Case {
        const char* text;
        bool has_row;
        CommandId id;  // when has_row
    } kCases[] = {
        {"korvanectl query ap kernlog", true, CommandId::kQueryApKernlog},
        {"KORVANECTL Query AP KernLog", true, CommandId::kQueryApKernlog},
        {"query,ap kernlog", true, CommandId::kQueryApKernlog},
        {"query ap kernlog syslog", true, CommandId::kQueryApKernlog},  // the first of the fixed order
        {"query ap syslog kernlog", true, CommandId::kQueryApKernlog},
        {"query ap logdir", true, CommandId::kQueryApLogdir},
        {"query ap forward", true, CommandId::kQueryApForward},
        {"query ap forwarded kernlog", true, CommandId::kQueryApKernlog},  // forward only as a word of its own
        {"query wcn logdir status", true, CommandId::kQueryWcnStatus},
        {"query system", true, CommandId::kQuerySystem},
        {"query system now", false, CommandId::kQuerySystem},  // the whole content or nothing
        {"query version ", false, CommandId::kQuerySystem},
        {"query rsyslog", true, CommandId::kQueryRsyslog},
        {"set ap kernlog rotate 7", true, CommandId::kSetApRotate},
        {"set ap kernlog7 rotate", true, CommandId::kSetApRotate},
        {"set ap syslog compress enable", true, CommandId::kSetApCompress},  // compress before enable
        {"set ap kernlog rotate enable", true, CommandId::kSetApRotate},
        {"set ap gcry enable", true, CommandId::kSetApEnable},
        {"set ap gcry key 0123456789abcdef", true, CommandId::kSetApKey},
        {"set ap logdir path /mnt/levels", true, CommandId::kSetApLevel},  // a word inside a path reroutes
        {"set ap forward relp compress-rotate.key 514", true, CommandId::kSetApForward},
        {"set ap kernlog foo", false, CommandId::kQuerySystem},
        {"set wcn logdir path /mnt/x", true, CommandId::kSetWcnPath},
        {"set wcn level 3", false, CommandId::kQuerySystem},  // no level for the WCN log
        {"set default", true, CommandId::kSetDefault},
        {"set defaults", false, CommandId::kQuerySystem},
        {"set ap logdir path /mnt/queryfiles", false, CommandId::kQuerySystem},  // a query of "iles"
        {"delete all", true, CommandId::kDeleteAll},
        {"delete ap kernlog", true, CommandId::kDeleteAp},
        {"delete wcn x", false, CommandId::kQuerySystem},
        {"delete", false, CommandId::kQuerySystem},  // a keyword at the end: a format error
        {"restart system", true, CommandId::kRestartSystem},
        {"KORVANECTL Restart System", true, CommandId::kRestartSystem},
        {"start system", true, CommandId::kStartSystem},
        {"stop system", true, CommandId::kStopSystem},
        {"restart systemd", false, CommandId::kQuerySystem},
        {"system", false, CommandId::kQuerySystem},
        {"package all system", false, CommandId::kQuerySystem},  // "system" decides alone
        {"package all", true, CommandId::kPackageAll},
        {"package copylog path /tmp/x", true, CommandId::kCopylogPath},  // package without all falls through
        {"copylog path /tmp/x", true, CommandId::kCopylogPath},
        {"copylog path /tmp/x stop system", true, CommandId::kStopSystem},
        {"query cp x", false, CommandId::kQuerySystem},
        {"foo ap bar", false, CommandId::kQuerySystem},
        {"hello", false, CommandId::kQuerySystem},
    };
    for (const Case& c : kCases) {
        const korvane::CommandRow* row = korvane::FindCommandRow(c.text);
        if (!c.has_row) {
            EXPECT_EQ(row, nullptr) << c.text << " routed to " << (row ? row->form : "");
        } else if (row == nullptr) {
            ADD_FAILURE() << c.text << ": no row";
        } else {
            EXPECT_EQ(row->id, c.id) << c.text << " routed to " << row->form;
        }
    }
}

TEST(CommandTable, RowsAreWholeAndKeepTheirWordsTogether)
{
    const auto& rows = korvane::CommandRows();
    std::set<int> ids;
    for (size_t i = 0; i < rows.size(); ++i) {
        const korvane::CommandRow& row = rows[i];
        EXPECT_TRUE(ids.insert(static_cast<int>(row.id)).second) << row.form << ": its id twice";
        EXPECT_EQ(&korvane::RowOf(row.id), &row) << row.form;
        EXPECT_EQ(row.word == nullptr, row.match == korvane::WordMatch::kAny) << row.form;
        // A query changes nothing and is answered at once.
        if (row.kind == CommandKind::kQuery) {
            EXPECT_FALSE(row.restarts) << row.form;
        }
        if (row.restarts) {
            EXPECT_GE(row.wait_seconds, 30) << row.form << ": no room for the restart";
        }
        // The rows of one word stand together, or the first one would end
        // the search before the others are tried.
        for (size_t j = i + 2; j < rows.size() && row.word != nullptr; ++j) {
            if (rows[j].type == row.type && rows[j].target == row.target && rows[j].word == row.word) {
                EXPECT_EQ(rows[j - 1].word, row.word) << rows[j].form << " apart from " << row.form;
            }
        }
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(CommandId::kCopylogPath) + 1) << "an id without a row";
}

}  // namespace
