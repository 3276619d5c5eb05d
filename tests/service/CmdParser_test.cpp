#include <gtest/gtest.h>

#include "CmdParser.h"

namespace {

struct Case {
    const char* text;
    int parsed;  // 1 parsed, 0 malformed
    CMD_TYPE_LIST type;
    CMD_HANDLE_TYPE_LIST target;
    const char* content;
};

const Case kCases[] = {
    // The manager's own commands.
    {"korvanectl query ap kernlog", 1, CMD_TYPE_QUERY, CMD_HANDLE_TYPE_AP, "kernlog"},
    {"korvanectl set ap syslog rotate 5", 1, CMD_TYPE_SET, CMD_HANDLE_TYPE_AP, "syslog rotate 5"},
    {"korvanectl query wcn status", 1, CMD_TYPE_QUERY, CMD_HANDLE_TYPE_WCN, "status"},
    {"korvanectl query system", 1, CMD_TYPE_QUERY, CMD_HANDLE_TYPE_COM, "system"},
    {"korvanectl delete all", 1, CMD_TYPE_DELETE, CMD_HANDLE_TYPE_COM, "all"},
    {"korvanectl start system", 1, CMD_TYPE_COMMON, CMD_HANDLE_TYPE_COM, "korvanectl start system"},
    {"korvanectl query cp status", 1, CMD_TYPE_QUERY, CMD_HANDLE_TYPE_CP, "status"},
    // Upper case anywhere; the handlers see lower case only.
    {"KORVANECTL Query AP KernLog", 1, CMD_TYPE_QUERY, CMD_HANDLE_TYPE_AP, "kernlog"},
    // A keyword that ends the text is malformed.
    {"korvanectl query ap", 0, CMD_TYPE_COMMON, CMD_HANDLE_TYPE_COM, ""},
    {"korvanectl query", 0, CMD_TYPE_COMMON, CMD_HANDLE_TYPE_COM, ""},
    {"set", 0, CMD_TYPE_COMMON, CMD_HANDLE_TYPE_COM, ""},
    {"korvanectl copylog path /media/wcn", 0, CMD_TYPE_COMMON, CMD_HANDLE_TYPE_COM, ""},
    // Keywords are substrings, searched in a fixed order: "query" before "set".
    {"korvanectl set ap logdir path /mnt/queryfiles", 1, CMD_TYPE_QUERY, CMD_HANDLE_TYPE_COM, "iles"},
    // A target keyword inside a path routes to that handler, cut behind it.
    {"korvanectl copylog path /media/app", 1, CMD_TYPE_COMMON, CMD_HANDLE_TYPE_AP, ""},
    {"korvanectl copylog path /media/apps/x", 1, CMD_TYPE_COMMON, CMD_HANDLE_TYPE_AP, "s/x"},
    // The one character behind a keyword is skipped whatever it is.
    {"korvanectl query,ap kernlog", 1, CMD_TYPE_QUERY, CMD_HANDLE_TYPE_AP, "kernlog"},
    {"queryXapYkernlog", 1, CMD_TYPE_QUERY, CMD_HANDLE_TYPE_AP, "kernlog"},
    {"korvanectl query ap x", 1, CMD_TYPE_QUERY, CMD_HANDLE_TYPE_AP, "x"},
    {"korvanectl query ap ", 1, CMD_TYPE_QUERY, CMD_HANDLE_TYPE_AP, ""},
    // No keyword at all, even no text: common, whole text kept.
    {"", 1, CMD_TYPE_COMMON, CMD_HANDLE_TYPE_COM, ""},
    {"hello there", 1, CMD_TYPE_COMMON, CMD_HANDLE_TYPE_COM, "hello there"},
    {"korvanectl restart system\n", 1, CMD_TYPE_COMMON, CMD_HANDLE_TYPE_COM, "korvanectl restart system\n"},
    // "set" inside "reset" counts.
    {"korvanectl reset all", 1, CMD_TYPE_SET, CMD_HANDLE_TYPE_COM, "all"},
    // The target is searched in what the type left.
    {"ap query wcn x", 1, CMD_TYPE_QUERY, CMD_HANDLE_TYPE_WCN, "x"},
};

}  // namespace

TEST(CmdParser, ParsesTypeTargetAndContent)
{
    CmdParser parser;
    for (const Case& c : kCases) {
        std::string text = c.text;
        CMD_INFO info;
        info.cmd_type = CMD_TYPE_COMMON;
        info.handle_type = CMD_HANDLE_TYPE_COM;
        int parsed = parser.GetCmdParserParams(&text, &info);
        EXPECT_EQ(parsed, c.parsed) << "text: '" << c.text << "'";
        EXPECT_EQ(text, c.text) << "the request itself is left alone";
        if (parsed != 1 || c.parsed != 1) {
            continue;
        }
        EXPECT_EQ(info.cmd_type, c.type) << "text: '" << c.text << "'";
        EXPECT_EQ(info.handle_type, c.target) << "text: '" << c.text << "'";
        EXPECT_EQ(info.cmd_content, c.content) << "text: '" << c.text << "'";
    }
}

TEST(CmdParser, BytesBeyondAsciiPassThrough)
{
    CmdParser parser;
    std::string text = "korvanectl query ap \xff\xfe\x01";
    CMD_INFO info;
    ASSERT_EQ(parser.GetCmdParserParams(&text, &info), 1);
    EXPECT_EQ(info.cmd_content, "\xff\xfe\x01");
}

// The content is routed in lower case; a key is taken from the content as
// it was typed, which is the same tail of the request.
TEST(CmdParser, KeepsTheTypedContentBesideTheLowerCasedOne)
{
    CmdParser parser;
    std::string text = "KORVANECTL Set AP gcry key ABCDefgh12345678";
    CMD_INFO info;
    ASSERT_EQ(parser.GetCmdParserParams(&text, &info), 1);
    EXPECT_EQ(info.cmd_content, "gcry key abcdefgh12345678");
    EXPECT_EQ(info.cmd_content_typed, "gcry key ABCDefgh12345678");
}
