/*
 * Feeds CmdResponse with literal replies and checks what it makes of them, with no socket
 * involved. A reply is stored with HandleResponse and then read in one of three ways: raw, as the
 * value that a query key asks for, or as the verdict on a setting. The key decides which part of
 * the reply is searched and how the value is worded, so one reply serves many keys in the case
 * table. The two cutting helpers are tested apart at the end.
 */
#include "CmdResponse.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

#include "LogCommon.h"

namespace {

// Replies as the service sends them.
const char kKernEnabled[] = "Status:enable\nPath:/mnt/media/log/\nlevel:6\nsize:10\nrotate:5\ncompress:1\n";
// This reply and the next hold the two ends of the level range: 7 must come out as 8 and 0 as 1.
const char kKernLevel7[] = "Status:enable\nPath:/mnt/media/log/\nlevel:7\nsize:10\nrotate:5\ncompress:1\n";
const char kKernLevel0[] = "Status:enable\nPath:/mnt/media/log/\nlevel:0\nsize:10\nrotate:5\ncompress:1\n";
// The level line is there but holds no number, so the extractor must fail and still hand on its
// text.
const char kKernNoLevel[] =
    "Status:enable\nPath:/mnt/media/log/\nlevel:find faild\nsize:10\nrotate:5\ncompress:1\n";
// Disabled, yet with its settings listed: "rotate:0" is a valid answer here, while the shorter
// reply below has no such line and the same keys fail.
const char kUserDisabledRotated[] = "Status:disable\nPath:  \nsize:10\nrotate:0\ncompress:0\n";
const char kUserDisabled[] = "Status:disable\nPath:  \n";
// Has no "Status:" line, so the switch extractor finds nothing.
const char kLastLogNoCurrent[] = "not config current.log\n";
const char kSystem[] = "Status:enable\nPath:/mnt/media/log/\n";
const char kSystemParked[] = "Status:disable\nPath:/mnt/media/log/\n";
const char kLogDir[] = "path:/mnt/media/log/\nsize:200\nrotate:3\ncompress:0\n";
const char kWcn[] = "Status:enable\npath:/mnt/data/wcn/\nsize:20\nrotate:2\ncompress:1\n";
const char kWcnOff[] = "Status:disable\n";
// Three numbers stand before an "M"; the one wanted is the last, behind "available size:", and not
// the first match.
const char kUsedSpace[] = "log size:35M\ntotal size:3724M\navailable size:3520M\n";
// The error text has no line feed, so the total size runs on in the same line. The available size
// still has a line of its own and must be found.
const char kUsedSpaceNoDir[] = "open dir failedtotal size:3724M\navailable size:3520M\n";
const char kVersion[] = "Rsyslog:8.2202\n Korvane:1.0\n";

struct Case {
    const char* reply;
    int key;
    // 0 for a usable value, -9 when the reply holds none for this key.
    int want_ret;
    // Compared after a failure too, because the output is filled in that case as well.
    const char* want_output;
};

// Keys that read the same line may word it differently. "rotate:5" gives "1" as a switch, since
// any count above zero means on, and "Current rotate count is:5" as a count. On failure the
// switch, compression and level keys hand on the raw value or "error: not find content", while the
// count and size keys give a full sentence: "rotate:abc" becomes "abc" for the one and "Get rotate
// count fail!" for the other.
const Case kCases[] = {
    // Log switches: the first "Status:" line.
    {kKernEnabled, AP_KERNLOG_STATUES, 0, "1"},
    {kUserDisabled, AP_USERLOG_STATUES, 0, "0"},
    {kSystem, SYSTEM_STATUES, 0, "1"},
    {kSystemParked, SYSTEM_STATUES, 0, "0"},
    {kWcnOff, WCN_LOG_STATUES, 0, "0"},
    {kLastLogNoCurrent, AP_LASTLOG_STATUES, -9, "error: not find content"},
    {"Status:unknown\n", AP_SYSLOG_STATUES, -9, "unknown"},

    // Rotate switch and count: the "rotate:" line.
    {kKernEnabled, AP_KERNLOG_ROTATE_STATUES, 0, "1"},
    {kKernEnabled, AP_KERNLOG_ROTATE_COUNT, 0, "Current rotate count is:5"},
    {kUserDisabledRotated, AP_USERLOG_ROTATE_STATUES, 0, "0"},
    {kUserDisabledRotated, AP_USERLOG_ROTATE_COUNT, 0, "Rotate disable, count=0."},
    {kLogDir, AP_FOLDER_ROTATE_COUNT, 0, "Current rotate count is:3"},
    {kWcn, WCN_LOG_ROTATE_STATUES, 0, "1"},
    {kUserDisabled, AP_USERLOG_ROTATE_STATUES, -9, "error: not find content"},
    {kUserDisabled, AP_USERLOG_ROTATE_COUNT, -9, "Need open this log switch!"},
    {kWcnOff, WCN_LOG_ROTATE_COUNT, -9, "Need open this log switch!"},
    {"rotate:abc\n", AP_SYSLOG_ROTATE_STATUES, -9, "abc"},  // raw value kept
    {"rotate:abc\n", AP_SYSLOG_ROTATE_COUNT, -9, "Get rotate count fail!"},
    {"rotate:-1\n", AP_SYSLOG_ROTATE_STATUES, -9, "-1"},
    {"Status:enable\nrotate:4", AP_SYSLOG_ROTATE_COUNT, 0, "Current rotate count is:4"},  // no last line feed

    // Maximum size: the first "size:" line.
    {kKernEnabled, AP_KERNLOG_FILE_MAXSIZE, 0, "Current log maxsize is:10"},
    {kLogDir, AP_LOG_FOLDER_MAXSIZE, 0, "Current log maxsize is:200"},
    {kWcn, WCN_LOG_FILE_MAXSIZE, 0, "Current log maxsize is:20"},
    {"Status:enable\nsize:0\n", AP_SYSLOG_FILE_MAXSIZE, -9, "Get log maxsize fail!"},
    {kUserDisabled, AP_USERLOG_FILE_MAXSIZE, -9, "Need open this log switch!"},

    // Compression: the "compress:" line.
    {kKernEnabled, AP_KERNLOG_COMPRESS_STATUES, 0, "1"},
    {kLogDir, AP_FOLDER_COMPRESS_STATUES, 0, "0"},
    {kUserDisabled, AP_USERLOG_COMPRESS_STATUES, -9, "error: not find content"},
    {"compress:2\n", WCN_LOG_COMPRESS_STATUES, -9, "2"},

    // Level: the service's 0..7 become the menu's 1..8.
    {kKernEnabled, AP_KERNLOG_LEVEL, 0, "7"},
    {kKernLevel7, AP_KERNLOG_LEVEL, 0, "8"},
    {kKernLevel0, AP_KERNLOG_LEVEL, 0, "1"},
    {kKernNoLevel, AP_KERNLOG_LEVEL, -9, "find faild"},
    {kUserDisabled, AP_USERLOG_LEVEL, -9, "error: not find content"},

    // Available space: the number before "M".
    {kUsedSpace, LOG_AVAILABLE_SIZE, 0, "3520"},
    {kUsedSpaceNoDir, LOG_AVAILABLE_SIZE, 0, "3520"},
    {"open dir failed", LOG_AVAILABLE_SIZE, -9, "error: not find content"},

    // Path: only the lower-case "path:" of the log-directory and WCN replies.
    {kLogDir, AP_LOG_PATH, 0, "/mnt/media/log/"},
    {kKernEnabled, AP_LOG_PATH, -9, "error: not find content"},

    // Encryption: the whole reply ("disable" does not contain "enable").
    {"Gcry enable\n", AP_ENCRY_STATUES, 0, "1"},
    {"Gcry disable\n", AP_ENCRY_STATUES, 0, "0"},

    // Version: the whole reply, untouched.
    {kVersion, LOG_VERSION, 0, kVersion},
};

TEST(CmdResponseQuery, ExtractorsOverServiceReplies)
{
    for (const Case& c : kCases) {
        CmdResponse rsp;
        rsp.HandleResponse(c.reply);
        // Filled beforehand, so an extractor that leaves the output alone is caught.
        std::string out = "stale";
        EXPECT_EQ(rsp.HandleQueryCmdRsp(c.key, &out), c.want_ret) << "key " << c.key << " reply '" << c.reply << "'";
        EXPECT_EQ(out, c.want_output) << "key " << c.key << " reply '" << c.reply << "'";
        std::string stored;
        rsp.GetResponse(&stored);
        EXPECT_EQ(stored, c.reply) << "extracting never changes the stored reply";
    }
}

// Encryption is judged by words in the whole reply, so a text with neither word must not pass for
// "off". Only the code is pinned; the output is left open.
TEST(CmdResponseQuery, EncryptionReplyWithNeitherWordFails)
{
    CmdResponse rsp;
    rsp.HandleResponse("not support\n");
    std::string out;
    EXPECT_EQ(rsp.HandleQueryCmdRsp(AP_ENCRY_STATUES, &out), -9);
}

TEST(CmdResponseQuery, KeysWithoutExtractorGiveMinusTwoAndEmptyOutput)
{
    const int kNoExtractor[] = {
        SYSTEM_RESTART, SYSTEM_START, SYSTEM_STOP, SYSTEM_DELETE, ALL_AP_LOG_STATUES,
        AP_LOG_DELETE, ALL_LOG_DELETE, LOG_PACKAGE_ALL, RESTORE_DEFAULTS, LOG_RUNTIME,
        DATA_SCENCE, LOG_USEDSPACE, AP_LOG_TO_EXTERNAL, LOG_SCENCE_INFORMATION,
        LOG_NOMAL_SCENCE_MODE, LOG_DATA_SCENCE_MODE, LOG_AUDIO_SCENCE_MODE, LOG_WCN_SCENCE_MODE,
    };
    std::set<int> missing(std::begin(kNoExtractor), std::end(kNoExtractor));
    // Guards the list itself: a name entered twice, or two names with one value, would make the
    // set smaller.
    ASSERT_EQ(missing.size(), 18u);
    // With the 18 above this makes 64 keys, so a key added to the range has to change one of the
    // two numbers.
    EXPECT_EQ(handle_query_cmdrsp_table.size(), 46u);

    CmdResponse rsp;
    rsp.HandleResponse(kKernEnabled);
    for (int key = -1; key <= LOG_WCN_SCENCE_MODE + 1; ++key) {
        bool has = handle_query_cmdrsp_table.count(key) == 1;
        bool expect_missing = missing.count(key) == 1 || key < 0 || key > LOG_WCN_SCENCE_MODE;
        // Exactly one of the two must hold. A new key that gets neither an extractor nor a place
        // in the list fails here with its number.
        EXPECT_NE(has, expect_missing) << "key " << key;
        if (!has) {
            std::string out = "stale";
            EXPECT_EQ(rsp.HandleQueryCmdRsp(key, &out), -2) << "key " << key;
            // Emptied, unlike the -9 cases, so no value from an earlier key can be taken for this
            // one's.
            EXPECT_EQ(out, "") << "key " << key;
        }
    }
}

TEST(CmdResponseQuery, NullOutput)
{
    CmdResponse rsp;
    rsp.HandleResponse(kKernEnabled);
    EXPECT_EQ(rsp.HandleQueryCmdRsp(AP_KERNLOG_STATUES, nullptr), -7);
    // This key has no extractor and would give -2 with a real output, so -7 shows that the pointer
    // is checked before the key is looked up.
    EXPECT_EQ(rsp.HandleQueryCmdRsp(LOG_RUNTIME, nullptr), -7);
    EXPECT_EQ(rsp.HandleSetCmdRsp(nullptr), -7);
}

// The verdict rests on finding "success" anywhere in the reply. "fail" need not be there for a
// refusal, as the last two cases show.
TEST(CmdResponseSet, JudgesTheReplyAndHandsItOn)
{
    struct SetCase {
        const char* reply;
        int want;
    };
    const SetCase kSetCases[] = {
        {"success", 0},
        {"success\n", 0},
        {"fail", -3},
        {"fail\n", -3},
        {"gcry enable, please close first\nfail", -3},
        {"please input 16-digit key\nfail", -3},
        {"send cmd error\nsuccess", 0},  // "success" wins over anything else
        {"err path\n", -3},             // neither word
        {"", -3},
    };
    for (const SetCase& c : kSetCases) {
        CmdResponse rsp;
        rsp.HandleResponse(c.reply);
        std::string out = "stale";
        EXPECT_EQ(rsp.HandleSetCmdRsp(&out), c.want) << "reply '" << c.reply << "'";
        // The reply comes back whole, line feed included. After a refusal it is the only place for
        // the reason, as the code is -3 whatever went wrong.
        EXPECT_EQ(out, c.reply);
    }
}

TEST(CmdResponseStore, EachReplyReplacesTheLast)
{
    CmdResponse rsp;
    std::string out = "stale";
    rsp.GetResponse(&out);
    EXPECT_EQ(out, "") << "empty until the first reply";
    rsp.HandleResponse("Status:enable\n");
    rsp.HandleResponse("Gcry disable\n");
    rsp.GetResponse(&out);
    EXPECT_EQ(out, "Gcry disable\n");
    // The encryption reply has no "Status:" line, so a success here would mean that the first
    // reply was still being searched.
    EXPECT_EQ(rsp.HandleQueryCmdRsp(AP_KERNLOG_STATUES, &out), -9);
}

// Both helpers change the string they are given and also return the result, so each gets its own
// copy and both are compared. The symbol itself is dropped: "size:10M\n" cut at "M" leaves "\n"
// behind it and "size:10" before it.
TEST(CmdResponseHelpers, CutAroundTheFirstSymbol)
{
    struct HelperCase {
        const char* text;
        const char* symbol;
        const char* behind;
        const char* before;
    };
    const HelperCase kHelperCases[] = {
        {"OK 100", "OK ", "100", ""},
        {"OK 1 OK 2", "OK ", "1 OK 2", ""},
        {"3520M", "M", "", "3520"},
        {"size:10M\n", "M", "\n", "size:10"},
        {"ERROR", "OK ", "ERROR", "ERROR"},  // absent: unchanged
        {"", "OK", "", ""},
    };
    for (const HelperCase& c : kHelperCases) {
        std::string a = c.text;
        EXPECT_EQ(ExtraStringBehindSymbol(a, c.symbol), c.behind) << c.text;
        EXPECT_EQ(a, c.behind) << c.text;
        std::string b = c.text;
        EXPECT_EQ(ExtraStringBeforeSymbol(b, c.symbol), c.before) << c.text;
        EXPECT_EQ(b, c.before) << c.text;
    }
}

}  // namespace
