/*
 * Keeps the last reply of the log service and cuts the wanted value out of it. HandleResponse has
 * to store the text first; HandleSetCmdRsp then judges it by the words "success" and "fail", while
 * HandleQueryCmdRsp looks the key up in a table and runs one extractor. Most extractors find a
 * labelled line, keep what follows the label and turn it into a switch value or a sentence for
 * display. Reading leaves the stored reply unchanged, so several keys can be read from one reply.
 * Failures are negative codes, and the output may hold text even then.
 */
#include "CmdResponse.h"

#include <cstdlib>

#include "KorvaneManagerLog.h"
#include "LogCommon.h"

namespace {

const char kNotFound[] = "error: not find content";
const char kNeedOpen[] = "Need open this log switch!";

// The value read as a decimal integer from its start, as atoi reads it, and
// 0 when it does not start with one. strtol, not atoi: a reply is outside
// input and must not reach undefined behaviour on overflow.
// An out-of-range number clamps to LONG_MAX or LONG_MIN, which still counts
// as a number.
long LeadingNumber(const std::string& value)
{
    return strtol(value.c_str(), nullptr, 10);
}

// strtol gives 0 both for "0" and for text without a number, such as "find faild"; this test tells
// them apart. It looks at the very first byte, so the zero must follow the label directly.
bool StartsWithZero(const std::string& value)
{
    return !value.empty() && value[0] == '0';
}

}  // namespace

// Keys of different logs that ask for the same kind of field share one extractor, because the
// label in the reply is the same. A new query key needs a row here besides its command text, or
// HandleQueryCmdRsp has no extractor for it.
const std::map<int, int> handle_query_cmdrsp_table = {
    {AP_KERNLOG_ROTATE_STATUES, EXTRA_ROTATE_STATUES},
    {AP_SYSLOG_ROTATE_STATUES, EXTRA_ROTATE_STATUES},
    {AP_LASTLOG_ROTATE_STATUES, EXTRA_ROTATE_STATUES},
    {AP_CURRENTLOG_ROTATE_STATUES, EXTRA_ROTATE_STATUES},
    {AP_USERLOG_ROTATE_STATUES, EXTRA_ROTATE_STATUES},
    {AP_FOLDER_ROTATE_STATUES, EXTRA_ROTATE_STATUES},
    {WCN_LOG_ROTATE_STATUES, EXTRA_ROTATE_STATUES},
    {WCN_LOG_FOLDER_ROTATE_STATUES, EXTRA_ROTATE_STATUES},

    {AP_FOLDER_ROTATE_COUNT, EXTRA_ROTATE_COUNT},
    {AP_KERNLOG_ROTATE_COUNT, EXTRA_ROTATE_COUNT},
    {AP_SYSLOG_ROTATE_COUNT, EXTRA_ROTATE_COUNT},
    {AP_LASTLOG_ROTATE_COUNT, EXTRA_ROTATE_COUNT},
    {AP_CURRENTLOG_ROTATE_COUNT, EXTRA_ROTATE_COUNT},
    {AP_USERLOG_ROTATE_COUNT, EXTRA_ROTATE_COUNT},
    {WCN_LOG_ROTATE_COUNT, EXTRA_ROTATE_COUNT},
    {WCN_LOG_FOLDER_ROTATE_COUNT, EXTRA_ROTATE_COUNT},

    {AP_LOG_FOLDER_MAXSIZE, EXTRA_FILE_MAXSIZE},
    {AP_KERNLOG_FILE_MAXSIZE, EXTRA_FILE_MAXSIZE},
    {AP_SYSLOG_FILE_MAXSIZE, EXTRA_FILE_MAXSIZE},
    {AP_CURRENTLOG_FILE_MAXSIZE, EXTRA_FILE_MAXSIZE},
    {AP_USERLOG_FILE_MAXSIZE, EXTRA_FILE_MAXSIZE},
    {WCN_LOG_FILE_MAXSIZE, EXTRA_FILE_MAXSIZE},
    {WCN_LOG_FOLDER_MAXSIZE, EXTRA_FILE_MAXSIZE},

    {AP_FOLDER_COMPRESS_STATUES, EXTRA_COMPRESS_STATUES},
    {AP_KERNLOG_COMPRESS_STATUES, EXTRA_COMPRESS_STATUES},
    {AP_SYSLOG_COMPRESS_STATUES, EXTRA_COMPRESS_STATUES},
    {AP_LASTLOG_COMPRESS_STATUES, EXTRA_COMPRESS_STATUES},
    {AP_CURRENTLOG_COMPRESS_STATUES, EXTRA_COMPRESS_STATUES},
    {AP_USERLOG_COMPRESS_STATUES, EXTRA_COMPRESS_STATUES},
    {WCN_LOG_FOLDER_COMPRESS_STATUES, EXTRA_COMPRESS_STATUES},
    {WCN_LOG_COMPRESS_STATUES, EXTRA_COMPRESS_STATUES},

    {LOG_VERSION, EXTRA_NOT_HANDLE},

    {SYSTEM_STATUES, EXTRA_LOG_STATUES},
    {AP_KERNLOG_STATUES, EXTRA_LOG_STATUES},
    {AP_SYSLOG_STATUES, EXTRA_LOG_STATUES},
    {AP_LASTLOG_STATUES, EXTRA_LOG_STATUES},
    {AP_CURRENTLOG_STATUES, EXTRA_LOG_STATUES},
    {AP_USERLOG_STATUES, EXTRA_LOG_STATUES},
    {WCN_LOG_STATUES, EXTRA_LOG_STATUES},

    {AP_KERNLOG_LEVEL, EXTRA_LOG_LEVEL},
    {AP_SYSLOG_LEVEL, EXTRA_LOG_LEVEL},
    {AP_CURRENTLOG_LEVEL, EXTRA_LOG_LEVEL},
    {AP_USERLOG_LEVEL, EXTRA_LOG_LEVEL},

    {LOG_AVAILABLE_SIZE, EXTRA_LOG_AVAILABLE_SIZE},
    {AP_LOG_PATH, EXTRA_LOG_PATH},
    {AP_ENCRY_STATUES, EXTRA_ENABLE_STATUES},
};

// Changes str in place and also returns it. The cut is made behind the first match: "rotate:5"
// with "rotate:" is found at 0, so the text from 0 + 7 on, "5", remains. Without a match str stays
// whole, so the result alone does not show whether the symbol was there.
std::string ExtraStringBehindSymbol(std::string& str, const std::string& symbol)
{
    size_t pos = str.find(symbol);
    if (pos != std::string::npos) {
        str = str.substr(pos + symbol.size());
    }
    return str;
}

// Also works in place: "512M" cut at "M" leaves "512", and a text without the symbol stays whole.
std::string ExtraStringBeforeSymbol(std::string& str, const std::string& symbol)
{
    size_t pos = str.find(symbol);
    if (pos != std::string::npos) {
        str = str.substr(0, pos);
    }
    return str;
}

CmdResponse::CmdResponse() {}

CmdResponse::~CmdResponse() {}

// Replaces the earlier reply and never appends, so a reply that comes in pieces must be joined
// before this call.
int CmdResponse::HandleResponse(std::string rsp)
{
    UM_INFO("Enter %s", __func__);
    m_reponse_.clear();
    m_reponse_ = rsp;
    return 0;
}

int CmdResponse::GetResponse(std::string* rsp)
{
    UM_INFO("Enter %s", __func__);
    if (rsp == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return -7;
    }
    *rsp = m_reponse_;
    return 0;
}

int CmdResponse::HandleSetCmdRsp(std::string* output)
{
    UM_INFO("Enter %s", __func__);
    if (output == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return -7;
    }
    int ret = 0;
    if (m_reponse_.find("success") != std::string::npos) {
        UM_INFO("%s: set success", __func__);
    } else {
        // -3 stands for a reply with "fail" and for one with neither word; only the log line
        // differs. The output gets the full reply in both cases.
        ret = -3;
        if (m_reponse_.find("fail") != std::string::npos) {
            UM_ERROR("%s: set fail", __func__);
        } else {
            UM_ERROR("%s: error rsp", __func__);
        }
    }
    *output = m_reponse_;
    return ret;
}

int CmdResponse::HandleQueryCmdRsp(int key, std::string* output)
{
    UM_INFO("Enter %s", __func__);
    if (output == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return -7;
    }
    auto it = handle_query_cmdrsp_table.find(key);
    int func = -1;
    if (it == handle_query_cmdrsp_table.end()) {
        UM_ERROR("%s: Not find the key to func from handle_query_cmdrsp_table!", __func__);
    } else {
        func = it->second;
    }

    int ret;
    switch (func) {
    case EXTRA_ROTATE_STATUES:
        ret = ExtraRotateStatues(output);
        break;
    case EXTRA_ROTATE_COUNT:
        ret = ExtraRotateCount(output);
        break;
    case EXTRA_FILE_MAXSIZE:
        ret = ExtraFileMaxSize(output);
        break;
    case EXTRA_COMPRESS_STATUES:
        ret = ExtraCompressStatues(output);
        break;
    case EXTRA_NOT_HANDLE:
        *output = m_reponse_;
        ret = 0;
        break;
    case EXTRA_LOG_STATUES:
        ret = ExtraLogStatues(output);
        break;
    case EXTRA_LOG_LEVEL:
        ret = ExtraLogLevel(output);
        break;
    case EXTRA_LOG_AVAILABLE_SIZE:
        ret = ExtraLogAvailableSize(output);
        break;
    case EXTRA_LOG_PATH:
        ret = ExtraLogPath(output);
        break;
    case EXTRA_ENABLE_STATUES:
        ret = ExtraEnableStatues(output);
        break;
    default:
        // Emptied so that a value left from an earlier call is not taken for this key's answer.
        output->clear();
        UM_ERROR("%s error key value", __func__);
        return -2;
    }
    UM_DEBUG("%s output is:%s", __func__, output->c_str());
    return ret;
}

// Walks the reply line by line and stops at the first line that holds the symbol. In
// "a\nrotate:5\n" the first line ends at 1, the second runs from 2 to 10 and yields "5". An empty
// reply skips the loop and ends as not found, with -9 and a message in the output.
int CmdResponse::ExtraBehindSymbolContent(std::string* output, const std::string& symbol)
{
    UM_INFO("Enter %s", __func__);
    if (output == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return -7;
    }
    size_t start = 0;
    while (start < m_reponse_.size()) {
        size_t end = m_reponse_.find('\n', start);
        if (end == std::string::npos) {
            end = m_reponse_.size();  // a last line without a line feed counts
        }
        std::string line = m_reponse_.substr(start, end - start);
        if (line.find(symbol) != std::string::npos) {
            *output = ExtraStringBehindSymbol(line, symbol);
            UM_DEBUG("%s: output:%s", __func__, output->c_str());
            return 0;
        }
        // Steps over the line feed. After an unterminated last line start becomes size + 1, which
        // ends the loop.
        start = end + 1;
    }
    *output = kNotFound;
    UM_DEBUG("%s: not find %s", __func__, symbol.c_str());
    return -9;
}

// The same search, but the line is handed out whole, with the symbol and whatever stands before
// it.
int CmdResponse::ExtraSignalLine(std::string* output, const std::string& symbol)
{
    UM_INFO("Enter %s", __func__);
    if (output == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return -7;
    }
    size_t start = 0;
    while (start < m_reponse_.size()) {
        size_t end = m_reponse_.find('\n', start);
        if (end == std::string::npos) {
            end = m_reponse_.size();
        }
        std::string line = m_reponse_.substr(start, end - start);
        if (line.find(symbol) != std::string::npos) {
            *output = line;
            return 0;
        }
        start = end + 1;
    }
    *output = kNotFound;
    return -9;
}

int CmdResponse::ExtraRotateStatues(std::string* output)
{
    UM_INFO("Enter %s", __func__);
    int ret = ExtraBehindSymbolContent(output, "rotate:");
    if (ret != 0) {
        return ret;
    }
    long count = LeadingNumber(*output);
    // The reply carries a count, not a switch, so any count from 1 up means on: "rotate:5" gives
    // "1".
    if (count >= 1) {
        *output = "1";
        return 0;
    }
    // Text without a number also reads as 0, hence the second test; such text ends as -9 and stays
    // in the output.
    if (count == 0 && StartsWithZero(*output)) {
        *output = "0";
        return 0;
    }
    UM_ERROR("%s ROTATE_STATUES query fail", __func__);
    return -9;
}

int CmdResponse::ExtraRotateCount(std::string* output)
{
    UM_INFO("Enter %s", __func__);
    int ret = ExtraBehindSymbolContent(output, "rotate:");
    if (ret != 0) {
        *output = kNeedOpen;
        return ret;
    }
    long count = LeadingNumber(*output);
    // The number serves only as a test. The text is kept as it came, so "rotate:5" gives "Current
    // rotate count is:5".
    if (count != 0) {
        *output = "Current rotate count is:" + *output;
        return 0;
    }
    if (StartsWithZero(*output)) {
        *output = "Rotate disable, count=0.";
        return 0;
    }
    *output = "Get rotate count fail!";
    UM_ERROR("%s ROTATE_STATUES query fail", __func__);
    return -9;
}

int CmdResponse::ExtraFileMaxSize(std::string* output)
{
    UM_INFO("Enter %s", __func__);
    int ret = ExtraBehindSymbolContent(output, "size:");
    if (ret != 0) {
        *output = kNeedOpen;
        return ret;
    }
    // Zero and a missing number both count as failure here, while a rotate count of 0 means
    // disabled. A unit survives: "size:10M" gives "Current log maxsize is:10M".
    if (LeadingNumber(*output) == 0) {
        *output = "Get log maxsize fail!";
        UM_ERROR("%s ROTATE_STATUES query fail", __func__);
        return -9;
    }
    *output = "Current log maxsize is:" + *output;
    return 0;
}

int CmdResponse::ExtraCompressStatues(std::string* output)
{
    UM_INFO("Enter %s", __func__);
    int ret = ExtraBehindSymbolContent(output, "compress:");
    if (ret != 0) {
        return ret;
    }
    long flag = LeadingNumber(*output);
    // Only 1 means on, unlike the rotate switch: "compress:2" ends as -9 with "2" left in the
    // output.
    if (flag == 1) {
        *output = "1";
        return 0;
    }
    if (flag == 0 && StartsWithZero(*output)) {
        *output = "0";
        return 0;
    }
    UM_ERROR("%s COMPRESS_STATUES query fail", __func__);
    return -9;
}

int CmdResponse::ExtraLogStatues(std::string* output)
{
    UM_INFO("Enter %s", __func__);
    int ret = ExtraBehindSymbolContent(output, "Status:");
    if (ret != 0) {
        return ret;
    }
    // "disable" does not contain "enable", so the order of the tests is free.
    if (output->find("enable") != std::string::npos) {
        *output = "1";
        return 0;
    }
    // With neither word the call gives -9 and the output keeps the text found behind "Status:".
    if (output->find("disable") != std::string::npos) {
        *output = "0";
        return 0;
    }
    UM_ERROR("%s SYSTEM_STATUES query fail", __func__);
    return -9;
}

int CmdResponse::ExtraLogLevel(std::string* output)
{
    UM_INFO("Enter %s", __func__);
    int ret = ExtraBehindSymbolContent(output, "level:");
    if (ret != 0) {
        return ret;
    }
    // Level 0 is valid, so a zero result is a failure only if the text does not start with "0".
    // For "level:3" this block is skipped and the step below makes "4"; for "level:0" the text is
    // first cut to a lone "0" and then becomes "1".
    if (LeadingNumber(*output) == 0) {
        if (!StartsWithZero(*output)) {
            // For example "find faild", when the service found no level.
            UM_ERROR("%s log level query fail", __func__);
            return -9;
        }
        *output = "0";
    }
    // The service counts levels from 0, the menu's list positions from 1:
    // "0" to "7" become "1" to "8".
    (*output)[0] = static_cast<char>((*output)[0] + 1);
    return 0;
}

int CmdResponse::ExtraLogAvailableSize(std::string* output)
{
    UM_INFO("Enter %s", __func__);
    int ret = ExtraBehindSymbolContent(output, "available size:");
    // "available size:512M" leaves "512". This also runs after a failed search, where it changes
    // nothing, as the not-found message has no capital M.
    if (output != nullptr) {
        ExtraStringBeforeSymbol(*output, "M");
    }
    return ret;
}

int CmdResponse::ExtraLogPath(std::string* output)
{
    UM_INFO("Enter %s", __func__);
    // Lower case on purpose: the log-directory and WCN replies carry
    // "path:", while a single log's "Path:" line must not match.
    return ExtraBehindSymbolContent(output, "path:");
}

// Searches the whole reply for the words, with no label and no line split, unlike ExtraLogStatues,
// which looks only behind "Status:". If neither word occurs, the output is left as the caller
// passed it.
int CmdResponse::ExtraEnableStatues(std::string* output)
{
    UM_INFO("Enter %s", __func__);
    if (output == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return -7;
    }
    if (m_reponse_.find("enable") != std::string::npos) {
        *output = "1";
        return 0;
    }
    if (m_reponse_.find("disable") != std::string::npos) {
        *output = "0";
        return 0;
    }
    UM_ERROR("%s SYSTEM_STATUES query fail", __func__);
    return -9;
}
