// The bash completion against the words the service routes by: it offers no
// word the service does not know, and every word of the command language
// is offered somewhere.

#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Command.h"
#include "CommandTable.h"
#include "CommandWords.h"

namespace {

using namespace korvane_test;

const std::string kCompletion = std::string(KORVANE_SOURCE_DIR) + "/socket-library/korvanectl.bash-completion";

// What the completion offers after `words` (the word being typed is empty).
std::vector<std::string> Offered(const std::string& words)
{
    std::string script = "source \"$0\"; COMP_WORDS=(korvanectl " + words +
                         " ''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _korvanectl; printf '%s\\n' \"${COMPREPLY[@]}\"";
    CommandResult r = RunProgram({"/bin/bash", "-c", script, kCompletion});
    EXPECT_EQ(r.status, 0) << words << ": " << r.err;
    std::vector<std::string> offered;
    std::istringstream in(r.out);
    for (std::string w; std::getline(in, w);) {
        if (!w.empty()) {
            offered.push_back(w);
        }
    }
    return offered;
}

TEST(KorvanectlCompletion, OffersTheWordsTheServiceRoutesBy)
{
    std::set<std::string> shared;
    for (const char* w : korvane::AllRoutingWords()) {
        shared.insert(w);
    }
    // korvanectl's own words, never sent as they stand.
    const std::set<std::string> kOwn = {"status", "show", "follow", "history"};
    // Known to the service and left out on purpose.
    const std::set<std::string> kNotOffered = {
        CommandWords::kCp,        // every CP command is answered "Type CP Unsupport"
        CommandWords::kUbootlog,  // no rule writes it; korvanectl knows no file of it
    };

    std::set<std::string> offered_anywhere;
    for (const char* words : {"", "query", "query ap", "query wcn", "set", "set ap", "set wcn", "delete", "start",
                              "stop", "restart", "package", "copylog"}) {
        std::vector<std::string> offered = Offered(words);
        EXPECT_FALSE(offered.empty()) << "nothing offered after '" << words << "'";
        for (const std::string& w : offered) {
            EXPECT_TRUE(shared.count(w) == 1 || kOwn.count(w) == 1)
                << "after '" << words << "' the completion offers '" << w << "', which the service does not route by";
            offered_anywhere.insert(w);
        }
    }
    for (const std::string& w : shared) {
        if (kNotOffered.count(w) == 0) {
            EXPECT_EQ(offered_anywhere.count(w), 1u) << "the completion never offers '" << w << "'";
        }
    }
}

// The words of the rows of one type and target, every match kind, with
// `extra` added.
std::set<std::string> RowWordsOf(korvane::CommandType type, korvane::CommandTarget target,
                                 std::set<std::string> extra = {})
{
    for (const korvane::CommandRow& row : korvane::CommandRows()) {
        if (row.type == type && row.target == target && row.word != nullptr) {
            extra.insert(row.word);
        }
    }
    return extra;
}

TEST(KorvanectlCompletion, OffersEachGroupTheWordsOfItsRows)
{
    using korvane::CommandTarget;
    using korvane::CommandType;
    const std::set<std::string> kLogs(korvane::ApSetLogWords().begin(), korvane::ApSetLogWords().end());
    std::set<std::string> ap_set = RowWordsOf(CommandType::kSet, CommandTarget::kAp, kLogs);
    std::set<std::string> wcn_set(korvane::WcnSetLogWords().begin(), korvane::WcnSetLogWords().end());
    wcn_set = RowWordsOf(CommandType::kSet, CommandTarget::kWcn, wcn_set);
    std::set<std::string> query_ap = RowWordsOf(CommandType::kQuery, CommandTarget::kAp);
    query_ap.erase(CommandWords::kUbootlog);  // no rule writes it
    const struct Case {
        const char* words;
        std::set<std::string> want;
    } kCases[] = {
        {"query", RowWordsOf(CommandType::kQuery, CommandTarget::kNone, {CommandWords::kAp, CommandWords::kWcn})},
        {"query ap", query_ap},
        {"query wcn", RowWordsOf(CommandType::kQuery, CommandTarget::kWcn)},
        {"set", RowWordsOf(CommandType::kSet, CommandTarget::kNone, {CommandWords::kAp, CommandWords::kWcn})},
        {"set ap", ap_set},
        {"set wcn", wcn_set},
        {"delete", RowWordsOf(CommandType::kDelete, CommandTarget::kNone, {CommandWords::kAp})},
    };
    for (const Case& c : kCases) {
        std::vector<std::string> offered = Offered(c.words);
        EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), c.want) << "after '" << c.words << "'";
    }
}

}  // namespace
