// Which command texts reach the forwarding commands: the parser finds its
// keywords anywhere in the text, so every command the service already knows
// must miss the forwarding branch, and every forwarding command must reach it
// whatever routing words its host name holds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CmdParser.h"
#include "ForwardManager.h"

namespace {

// Whether the service takes `words` (as korvanectl sends them) for a
// forwarding command, and with which content.
bool TakenForForwarding(const std::string& words, std::string* content = nullptr)
{
    CmdParser parser;
    std::string text = "korvanectl " + words;
    CMD_INFO info;
    info.cmd_type = CMD_TYPE_COMMON;
    info.handle_type = CMD_HANDLE_TYPE_COM;
    if (parser.GetCmdParserParams(&text, &info) != 1) {
        return false;
    }
    if (content != nullptr) {
        *content = info.cmd_content;
    }
    // The AP handler looks for the forwarding words in its queries and
    // settings only; a delete of the AP logs does not look at its content.
    return info.handle_type == CMD_HANDLE_TYPE_AP &&
           (info.cmd_type == CMD_TYPE_QUERY || info.cmd_type == CMD_TYPE_SET) &&
           ForwardManager::IsForwardContent(info.cmd_content);
}

// Every command the command language had before forwarding, with the
// placeholders of its reference filled in, and the odd texts it lists.
const char* const kKnownCommands[] = {
    // queries
    "query system", "query version", "query runtime", "query usedspace", "query copylog",
    "query ap kernlog", "query ap syslog", "query ap userlog", "query ap currentlog", "query ap lastlog",
    "query ap ubootlog", "query ap control", "query ap logdir", "query ap gcry", "query wcn status",
    "query wcn logdir", "query ap kernlog syslog", "query wcn logdir status", "query,ap kernlog",
    "KORVANECTL Query AP KernLog", "query cp x", "query ap", "query ap x",
    // AP settings
    "set ap kernlog enable", "set ap syslog disable", "set ap userlog level 3", "set ap currentlog logmaxsize 20",
    "set ap lastlog enable", "set ap kernlog rotate 7", "set ap kernlog7 rotate", "set ap syslog rotate enable",
    "set ap syslog rotate disable", "set ap syslog rotate", "set ap userlog compress enable",
    "set ap userlog compress disable", "set ap logdir path /mnt/media/log", "set ap logdir logmaxsize 200",
    "set ap logdir rotate 3", "set ap logdir enable", "set ap logdir path /mnt/queryfiles",
    "set ap logdir path /mnt/data/syslogs", "set ap ubootlog disable", "set ap rotate 9", "set ap kernlog foo",
    "set ap logdir path /mnt/log2", "set ap logdir path", "set ap logdir path /mnt/media/my logs",
    // encryption
    "set ap gcry enable", "set ap gcry disable", "set ap gcry key 1234567890abcdef", "set ap gcry key -",
    // WCN
    "set wcn enable", "set wcn disable", "set wcn rotate 4", "set wcn compress enable", "set wcn logmaxsize 8",
    "set wcn logdir rotate 2", "set wcn logdir compress disable", "set wcn logdir logmaxsize 50",
    "set wcn logdir path /mnt/media/wcn", "set wcn path /mnt/x", "set wcn level 3",
    // system commands
    "start system", "stop system", "restart system", "restart systemd", "delete all", "delete ap all",
    "delete ap kernlog", "delete ap forward", "package all", "copylog path /mnt/media", "copylog path /mnt/media/app",
    "copylog path /mnt/media/Logs", "copylog path", "set default", "delete wcn x",
    // odd input
    "query", "set wcn", "delete", "hello", "", "foo ap bar", "query system now", "query version ",
};

TEST(ForwardRouting, NoKnownCommandReachesForwarding)
{
    for (const char* words : kKnownCommands) {
        EXPECT_FALSE(TakenForForwarding(words)) << words;
    }
}

// The examples of the command reference as a user types them
// ("$ korvanectl WORDS"): only those of the forwarding commands may reach
// forwarding, so a new example elsewhere that did is caught here too.
TEST(ForwardRouting, ReferenceExamplesReachForwardingOnlyWhenTheyForward)
{
    std::ifstream doc(std::string(KORVANE_SOURCE_DIR) + "/docs/commands.md");
    ASSERT_TRUE(doc) << "docs/commands.md";
    std::string line;
    int examples = 0;
    int forwarding = 0;
    const std::string mark = "$ korvanectl ";
    while (std::getline(doc, line)) {
        if (line.compare(0, mark.size(), mark) != 0) {
            continue;
        }
        std::string words = line.substr(mark.size());
        words = words.substr(0, words.find("  #"));  // a comment behind the command
        while (!words.empty() && words.back() == ' ') {
            words.pop_back();
        }
        // korvanectl takes the words as the shell leaves them.
        std::string unquoted;
        for (char c : words) {
            if (c != '\'') {
                unquoted += c;
            }
        }
        bool forwards = unquoted.find("ap forward") != std::string::npos;
        EXPECT_EQ(TakenForForwarding(unquoted), forwards) << unquoted;
        ++examples;
        forwarding += forwards;
    }
    EXPECT_GT(examples, 20);
    EXPECT_GE(forwarding, 3);
}

TEST(ForwardRouting, ForwardingCommandsReachItWhateverTheHostHolds)
{
    const char* const kHosts[] = {
        "10.0.0.5", "fd00::5", "logs.example.net",
        // every routing word but "query", inside names
        "ap.lab", "cp.lab", "wcn.lab", "syslog.lab", "set.lab", "delete.lab", "kernlog-logdir.gcry", "forward.lab",
        "tcp.relp.tls", "apcpwcn", "reset-delete-set", "control.logmaxsize.path", "disable.enable",
    };
    for (const char* host : kHosts) {
        for (const char* form : {"set ap forward tcp ", "set ap forward relp ", "SET AP Forward TCP "}) {
            for (const char* tail : {" 514 tls", " 514 tls reliable", " 514 Reliable"}) {
                std::string words = std::string(form) + host + tail;
                std::string content;
                EXPECT_TRUE(TakenForForwarding(words, &content)) << words;
                std::string want = words;
                for (char& c : want) {
                    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                }
                EXPECT_EQ(content, want.substr(std::string("set ap ").size())) << words;
            }
        }
    }
    EXPECT_TRUE(TakenForForwarding("set ap forward disable"));
    EXPECT_TRUE(TakenForForwarding("query ap forward"));
    EXPECT_TRUE(TakenForForwarding("Query AP Forward"));
}

// "query" is looked for before every other word: a host that holds it turns
// the whole command into a query, and never reaches the forwarding setting.
// The reference tells users to give such a collector by its address.
TEST(ForwardRouting, HostHoldingQueryCannotBeSet)
{
    for (const char* words : {"set ap forward tcp query.lab 514", "set ap forward relp logquery 514",
                              "set ap forward tcp ap-query.lab 514"}) {
        std::string content;
        bool taken = TakenForForwarding(words, &content);
        EXPECT_FALSE(taken && content.compare(0, 12, "forward tcp ") == 0) << words;
        EXPECT_FALSE(taken && content.compare(0, 13, "forward relp ") == 0) << words;
    }
}

}  // namespace
