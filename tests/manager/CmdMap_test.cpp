/*
 * Checks which command text each key produces, by listing the expected tables the other way round,
 * one text with its keys, and turning them back into maps with ByKey. The main test compares each
 * such map with the program's own table and then runs the builder over the key range, so both the
 * table and the lookup through it are covered. The other tests tie the direct builders to the
 * dispatchers and pin the results for kinds or keys without a text. The tests share constant data
 * only and can run in any order.
 */
#include "CmdMap.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// The command texts as the service and the modem daemons expect them, one
// row per text with every key that sends it. Keys absent from a table give
// the bare prefix (service) or the empty text (modem daemons).
struct Row {
    // Compared byte for byte, blanks at either end included.
    const char* text;
    std::vector<int> keys;
};

// The blank in front belongs to the text, because prefix and text are joined with nothing between
// them: "korvanectl query" and " ap kernlog" give "korvanectl query ap kernlog". Keys such as 6,
// 13, 21, 30, 36 and 44 share a text since one reply carries all these settings of a log; the key
// picks the line from it afterwards.
const Row kQueryRows[] = {
    {" system", {0}},
    {" ap kernlog", {6, 13, 21, 30, 36, 44}},
    {" ap syslog", {7, 14, 22, 31, 37, 45}},
    {" ap lastlog", {8, 15, 23, 38}},
    {" ap currentlog", {9, 16, 24, 32, 39, 46}},
    {" ap userlog", {10, 17, 25, 33, 40, 47}},
    {" wcn status", {11, 19, 27, 34, 43}},
    {" ap gcry", {12}},
    {" ap logdir", {18, 26, 29, 41, 48}},
    {" wcn logdir", {20, 28, 35, 42}},
    {" runtime", {53}},
    {" version", {54}},
    {" usedspace", {56}},
};

// A setting has to name what it changes, so few keys share a text here. The 35 rows hold 43 keys,
// as eight rows carry two, and 43 is the table size expected below.
const Row kSetRows[] = {
    {" ap kernlog", {6}},
    {" ap syslog", {7}},
    {" ap lastlog", {8}},
    {" ap currentlog", {9}},
    {" ap userlog", {10}},
    {" wcn", {11}},
    {" ap gcry", {12}},
    // rotate switch and rotate count share a text
    {" ap kernlog rotate", {13, 21}},
    {" ap syslog rotate", {14, 22}},
    {" ap lastlog rotate", {15, 23}},
    {" ap currentlog rotate", {16, 24}},
    {" ap userlog rotate", {17, 25}},
    {" ap logdir rotate", {18, 26}},
    {" wcn rotate", {19, 27}},
    {" wcn logdir rotate", {20, 28}},
    {" ap logdir logmaxsize", {29}},
    {" ap kernlog logmaxsize", {30}},
    {" ap syslog logmaxsize", {31}},
    {" ap currentlog logmaxsize", {32}},
    {" ap userlog logmaxsize", {33}},
    {" wcn logmaxsize", {34}},
    {" wcn logdir logmaxsize", {35}},
    {" ap kernlog compress", {36}},
    {" ap syslog compress", {37}},
    {" ap lastlog compress", {38}},
    {" ap currentlog compress", {39}},
    {" ap userlog compress", {40}},
    {" ap logdir compress", {41}},
    {" wcn logdir compress", {42}},
    {" wcn compress", {43}},
    {" ap kernlog level", {44}},
    {" ap syslog level", {45}},
    {" ap currentlog level", {46}},
    {" ap userlog level", {47}},
    {" ap logdir path", {48}},
};

// None of these keys occurs in the query or set rows, so asking for one of them under those kinds
// gives the bare prefix.
const Row kOtherRows[] = {
    {" restart system", {1}},
    {" start system", {2}},
    {" stop system", {3}},
    {" delete ap all", {49}},
    {" delete all", {50}},
    {" package all", {51}},
    {" set default", {52}},
    {" copylog path", {58}},
};

// These keys are a numbering of their own: 0 is "GET_LOG_STATE 5MODE" here and " system" in the
// service's query rows. The texts go without a program prefix and therefore start without a blank.
const Row kCPQueryRows[] = {
    {"GET_LOG_STATE 5MODE", {0}},
    {"GET_LOG_OVERWRITE 5MODE", {1}},
    {"GET_LOG_FILE_SIZE 5MODE", {2}},
    {"GET_CP_LOG_SIZE 5MODE internal", {3}},
    {"GET_CP_LOG_SIZE 5MODE external", {4}},
    {"get loglevel", {5}},
    {"GET_LOG_STATE GNSS", {7}},
    {"GET_LOG_OVERWRITE GNSS", {8}},
    {"GET_LOG_FILE_SIZE GNSS", {9}},
    {"GET_CP_LOG_SIZE GNSS internal", {10}},
    {"GET_CP_LOG_SIZE GNSS external", {11}},
    {"get armlog", {12}},
    {"get armpcmlog", {13}},
    {"get dsplog", {14}},
    {"get dsppcmlog", {15}},
    {"get etb", {16}},
    {"get caplog", {17}},
    {"GET_LOG_STATE AG-DSP", {18}},
    {"GET_AGDSP_LOG_OUTPUT", {19}},
    {"GET_AGDSP_PCM_OUTPUT", {20}},
    {"GET_LOG_OVERWRITE AG-DSP", {21}},
    {"GET_LOG_FILE_SIZE AG-DSP", {22}},
    {"GET_CP_LOG_SIZE AG-DSP internal", {23}},
    {"GET_CP_LOG_SIZE AG-DSP external", {24}},
};

// A blank at the end is part of the comparison: "SET_LOG_FILE_SIZE GNSS " has one and "set
// loglevel" has none. Trimming the texts would change the commands joined from them.
const Row kCPSetRows[] = {
    {"_LOG 5MODE", {0}},
    {"_LOG_OVERWRITE 5MODE", {1}},
    {"SET_LOG_FILE_SIZE 5MODE ", {2}},
    {"SET_CP_LOG_SIZE 5MODE internal ", {3}},
    {"SET_CP_LOG_SIZE 5MODE external ", {4}},
    {"set loglevel", {5}},
    {"_LOG GNSS", {7}},
    {"_LOG_OVERWRITE GNSS", {8}},
    {"SET_LOG_FILE_SIZE GNSS ", {9}},
    {"SET_CP_LOG_SIZE GNSS internal ", {10}},
    {"SET_CP_LOG_SIZE GNSS external ", {11}},
    {"set armlog", {12}},
    {"set armpcmlog", {13}},
    {"set dsplog", {14}},
    {"set dsppcmlog", {15}},
    {"set etb", {16}},
    {"set caplog", {17}},
    {"_LOG AG-DSP", {18}},
    {"SET_AGDSP_LOG_OUTPUT", {19}},
    {"SET_AGDSP_PCM_OUTPUT", {20}},
    {"_LOG_OVERWRITE AG-DSP", {21}},
    {"SET_LOG_FILE_SIZE AG-DSP ", {22}},
    {"SET_CP_LOG_SIZE AG-DSP internal ", {23}},
    {"SET_CP_LOG_SIZE AG-DSP external ", {24}},
};

// Taking the array by reference lets N be deduced, so rows can be added without a count to keep in
// step.
template <size_t N>
std::map<int, std::string> ByKey(const Row (&rows)[N])
{
    std::map<int, std::string> out;
    for (const Row& row : rows) {
        for (int key : row.keys) {
            // A key listed in two rows would keep the later text, so each key belongs in one row
            // only.
            out[key] = row.text;
        }
    }
    return out;
}

struct Kind {
    const char* name;
    int rsp_type;
    // Expected even for a key without an entry; empty for the daemon kinds.
    const char* prefix;
    std::map<int, std::string> want;
    int last_key;
    std::string (*builder)(int, int);
    // Written by hand as a second guard: a key dropped from both the rows and the program's table
    // would leave the two maps equal, but not this number.
    size_t table_size;
    const std::map<int, std::string>* table;
};

// Every key of every kind, the ones without an entry included (one past the
// last key and a negative key too), through the dispatching builder.
TEST(CmdMap, EveryKeyGeneratesItsText)
{
    const Kind kKinds[] = {
        {"query", CMD_TYPE_QUERY, "korvanectl query", ByKey(kQueryRows), LOG_WCN_SCENCE_MODE,
         GetCmdString, 47, &g_query_cmd_table},
        {"set", CMD_TYPE_SET, "korvanectl set", ByKey(kSetRows), LOG_WCN_SCENCE_MODE, GetCmdString,
         43, &g_set_cmd_table},
        {"other", CMD_TYPE_OTHER, "korvanectl", ByKey(kOtherRows), LOG_WCN_SCENCE_MODE, GetCmdString,
         8, &g_other_cmd_table},
        {"cp query", CMD_TYPE_QUERY, "", ByKey(kCPQueryRows), CLOSE_AG_DSP_LOG_TO_PC, GetCPCmdString,
         24, &g_query_cp_cmd_table},
        {"cp set", CMD_TYPE_SET, "", ByKey(kCPSetRows), CLOSE_AG_DSP_LOG_TO_PC, GetCPCmdString, 24,
         &g_set_cp_cmd_table},
    };
    for (const Kind& kind : kKinds) {
        EXPECT_EQ(kind.table->size(), kind.table_size) << kind.name;
        EXPECT_EQ(*kind.table, kind.want) << kind.name;
        for (int key = -1; key <= kind.last_key + 1; ++key) {
            // A miss leaves the prefix alone: key 1 as a query gives "korvanectl query", while key
            // 13 gives "korvanectl query ap kernlog". For the daemon kinds a miss gives the empty
            // text.
            auto it = kind.want.find(key);
            std::string want = std::string(kind.prefix) + (it == kind.want.end() ? "" : it->second);
            EXPECT_EQ(kind.builder(key, kind.rsp_type), want) << kind.name << " key " << key;
        }
    }
}

// Compares two ways to the same text, so a prefix or table changed in one of them shows up. The
// texts themselves are pinned by the test above, and keys without an entry are compared too.
TEST(CmdMap, DirectBuildersMatchTheDispatcher)
{
    for (int key = 0; key <= LOG_WCN_SCENCE_MODE; ++key) {
        EXPECT_EQ(GetQueryCmdString(key), GetCmdString(key, CMD_TYPE_QUERY)) << key;
        EXPECT_EQ(GetSetCmdString(key), GetCmdString(key, CMD_TYPE_SET)) << key;
        EXPECT_EQ(GetOtherCmdString(key), GetCmdString(key, CMD_TYPE_OTHER)) << key;
    }
    for (int key = 0; key <= CLOSE_AG_DSP_LOG_TO_PC; ++key) {
        EXPECT_EQ(GetCPQueryCmdString(key), GetCPCmdString(key, CMD_TYPE_QUERY)) << key;
        EXPECT_EQ(GetCPSetCmdString(key), GetCPCmdString(key, CMD_TYPE_SET)) << key;
    }
}

TEST(CmdMap, EdgeCases)
{
    // A rotate switch and its count send one text; the value tells them apart.
    EXPECT_EQ(GetCmdString(AP_KERNLOG_ROTATE_STATUES, CMD_TYPE_SET),
              GetCmdString(AP_KERNLOG_ROTATE_COUNT, CMD_TYPE_SET));
    // The comparison above would also hold if both keys had lost their entry and gave the bare
    // prefix, so the text itself is pinned as well.
    EXPECT_EQ(GetCmdString(AP_KERNLOG_ROTATE_STATUES, CMD_TYPE_SET), "korvanectl set ap kernlog rotate");
    for (int key : {6, 21, 30, 36, 44}) {
        EXPECT_EQ(GetCmdString(13, CMD_TYPE_QUERY), GetCmdString(key, CMD_TYPE_QUERY)) << key;
    }
    EXPECT_EQ(GetCmdString(AP_LOG_DELETE, CMD_TYPE_OTHER), "korvanectl delete ap all");

    // No delete table: deletions are other commands.
    EXPECT_EQ(GetCmdString(6, CMD_TYPE_DEL), "err get cmd string");
    // An unknown kind is reported as an ordinary string with no code beside it, so a caller can
    // tell it from a command only by its text.
    EXPECT_EQ(GetCmdString(6, CMD_TYPE_NONE), "err get cmd string");
    EXPECT_EQ(GetCmdString(6, 99), "err get cmd string");
    // The direct delete builder has an error text of its own, different from the dispatcher's.
    EXPECT_EQ(GetDelCmdString(AP_LOG_DELETE), "error cmd");

    // Key 6 (connectivity level) is set through the shell: no daemon text.
    EXPECT_EQ(GetCPCmdString(CONNECTIVITY_LOG_LEVEL, CMD_TYPE_QUERY), "");
    // Empty, not the error text: the kind is known and only the key has no entry.
    EXPECT_EQ(GetCPCmdString(CONNECTIVITY_LOG_LEVEL, CMD_TYPE_SET), "");
    EXPECT_EQ(GetCPCmdString(2, CMD_TYPE_OTHER), "err get cmd string");
    EXPECT_EQ(GetCPCmdString(2, CMD_TYPE_DEL), "err get cmd string");

    // Size texts end in a blank: the entered number follows directly.
    EXPECT_EQ(GetCPCmdString(MODEM_LOG_FILE_MAXSIZE, CMD_TYPE_SET) + "100", "SET_LOG_FILE_SIZE 5MODE 100");
    // Switch texts get ENABLE/DISABLE in front.
    EXPECT_EQ("ENABLE" + GetCPCmdString(GNSS_LOG_STATUES, CMD_TYPE_SET), "ENABLE_LOG GNSS");
    // The underscore comes from the table, so the word in front must bring no separator.
    EXPECT_EQ("DISABLE" + GetCPCmdString(AGDSP_LOG_ROTATE_STATUES, CMD_TYPE_SET),
              "DISABLE_LOG_OVERWRITE AG-DSP");
}

}  // namespace
