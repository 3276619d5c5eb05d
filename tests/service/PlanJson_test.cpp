// The JSON form of a plan is read by the menu and by korvanectl --json with
// nlohmann's parser, and scripts compare it as text: it must be the very
// bytes nlohmann's compact dump gives (members by name, no blanks, bytes
// that are no UTF-8 shown as U+FFFD), for every text a diff, a program line
// or a reply can hold.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "DryRun.h"

namespace {

// What the plan's JSON was made with before it was written by hand.
std::string Reference(const Plan& plan)
{
    nlohmann::json j;
    j["files"] = nlohmann::json::array();
    for (const PlannedFile& f : plan.files) {
        j["files"].push_back({{"path", f.path}, {"diff", f.diff}});
    }
    j["run"] = plan.run;
    j["reply"] = plan.reply;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// A plan with `text` in every place a text can be.
Plan Everywhere(const std::string& text)
{
    Plan plan;
    plan.files = {{text, text}, {"/etc/rsyslog.conf", "-" + text + "\n+" + text + "\n"}};
    plan.run = {text, "rsyslogsetup restart", text + text};
    plan.reply = text;
    return plan;
}

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) {
        s.push_back(static_cast<char>(b));
    }
    return s;
}

std::string Hex(const std::string& s)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
        out += ' ';
    }
    return out;
}

}  // namespace

TEST(PlanJson, GivesNlohmannsBytesForTextsOfEveryKind)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const Case kCases[] = {
        {"empty", ""},
        {"plain", "kern.*\t-/mnt/data/log/kern.log\n"},
        {"quotes and backslashes", "say \"hi\" \\ \\\\ \\\""},
        {"named escapes", "\b\t\n\f\r"},
        {"other control characters", Bytes({0x00, 0x01, 0x07, 0x0b, 0x0e, 0x1b, 0x1f, 0x20, 0x7f})},
        {"two-, three- and four-byte characters", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
        {"a stray continuation byte", Bytes({'a', 0x80, 'b', 0xbf})},
        {"bytes that start nothing", Bytes({0xc0, 0xaf, 0xc1, 0xbf, 0xf5, 0x80, 0xfe, 0xff})},
        {"an overlong three-byte form", Bytes({0xe0, 0x80, 0xaf, 'x'})},
        {"an overlong four-byte form", Bytes({0xf0, 0x80, 0x80, 0xaf})},
        {"a surrogate", Bytes({0xed, 0xa0, 0x80, 0xed, 0xbf, 0xbf})},
        {"past U+10FFFF", Bytes({0xf4, 0x90, 0x80, 0x80})},
        {"a sequence cut by ASCII", Bytes({0xe2, 0x82, 'x', 0xf0, 0x9f, 0x98, '"'})},
        {"a sequence cut by another start", Bytes({0xe2, 0xc3, 0xa9, 0xf0, 0x9f, 0xe2, 0x82, 0xac})},
        {"a text ending in a cut two-byte sequence", Bytes({'a', 0xc3})},
        {"a text ending in a cut four-byte sequence", Bytes({'a', 0xf0, 0x9f, 0x98})},
        {"long", std::string(70000, 'x') + "\xe2\x82\xac" + std::string(5000, '\n')},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Plan plan = Everywhere(c.text);
        const std::string got = PlanJson(plan);
        const std::string want = Reference(plan);
        EXPECT_EQ(got, want) << Hex(c.text);
        EXPECT_FALSE(nlohmann::json::parse(got, nullptr, false).is_discarded());
    }
}

TEST(PlanJson, EmptyPlanAndTheReplacementCharacterAsBytes)
{
    EXPECT_EQ(PlanJson(Plan{}), "{\"files\":[],\"reply\":\"\",\"run\":[]}\n");
    Plan plan;
    plan.reply = Bytes({'a', 0xe2, 0x82, 'b', 0xff});
    EXPECT_EQ(PlanJson(plan), "{\"files\":[],\"reply\":\"a\xef\xbf\xbd"
                              "b\xef\xbf\xbd\",\"run\":[]}\n");
}

// Every sequence of up to three bytes from those that decide a decoder's
// path (the edges of every lead byte's ranges), ASCII around it.
TEST(PlanJson, GivesNlohmannsBytesForEverySequenceOfEdgeBytes)
{
    const int kEdges[] = {0x00, 0x1f, 0x22, 0x41, 0x5c, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1,
                          0xc2, 0xdf, 0xe0, 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xff};
    std::vector<std::string> texts;
    for (int a : kEdges) {
        for (int b : kEdges) {
            texts.push_back(Bytes({a, b}));
            for (int c : kEdges) {
                texts.push_back(Bytes({'<', a, b, c, '>'}));
                texts.push_back(Bytes({a, b, c, 0x80}));
            }
        }
    }
    int wrong = 0;
    for (const std::string& text : texts) {
        Plan plan;
        plan.reply = text;
        if (PlanJson(plan) != Reference(plan)) {
            ADD_FAILURE() << Hex(text) << ": " << PlanJson(plan) << " against " << Reference(plan);
            if (++wrong == 10) {
                break;
            }
        }
    }
}
