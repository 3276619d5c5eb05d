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
    const std::set<std::string> kOwn = {"status", "show", "follow"};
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

}  // namespace
