#ifndef KORVANE_CMDRESPONSE_H
#define KORVANE_CMDRESPONSE_H

#include <map>
#include <string>

// The extractor kinds: which value of a service reply a query key asks for.
typedef enum {
    EXTRA_ROTATE_STATUES = 0,      // "rotate:" -> "1" (count >= 1) or "0"
    EXTRA_ROTATE_COUNT = 1,        // "rotate:" -> a sentence with the count
    EXTRA_FILE_MAXSIZE = 2,        // "size:" -> a sentence with the size
    EXTRA_COMPRESS_STATUES = 3,    // "compress:" -> "1" or "0"
    EXTRA_NOT_HANDLE = 4,          // the whole reply
    EXTRA_LOG_STATUES = 5,         // "Status:" -> "1" (enable) or "0" (disable)
    EXTRA_LOG_LEVEL = 6,           // "level:" -> the level raised by one
    EXTRA_LOG_AVAILABLE_SIZE = 7,  // "available size:" -> the number before "M"
    EXTRA_LOG_PATH = 8,            // "path:" -> the rest of the line
    EXTRA_ENABLE_STATUES = 9,      // whole reply -> "1" (enable) or "0" (disable)
} HANDLE_QUERY_CMDRSP_FUNC;

// CMD_KEY -> HANDLE_QUERY_CMDRSP_FUNC for the 46 query keys that have a value
// to show; filled before main runs and only read afterwards.
extern const std::map<int, int> handle_query_cmdrsp_table;

// Holds the last reply the service sent and cuts out of it the one value a
// menu shows. One per AP log controller, used on the user-interface thread
// only. The transport stores each reply with HandleResponse; the controller
// then asks HandleSetCmdRsp or HandleQueryCmdRsp once.
//
// Results: 0 success; -2 key without extractor; -3 a setting did not
// succeed; -7 null output pointer; -9 label not found or value not readable.
class CmdResponse {
public:
    CmdResponse();
    ~CmdResponse();

    // Replaces the stored reply with `rsp`. Returns 0.
    int HandleResponse(std::string rsp);
    // Copies the stored reply into *rsp. Returns 0 (-7 for a null pointer).
    int GetResponse(std::string* rsp);
    // 0 when the reply contains "success" (it wins over "fail"), -3
    // otherwise; *output receives the whole reply.
    int HandleSetCmdRsp(std::string* output);
    // Runs the extractor of `key` over the stored reply; *output receives
    // the value, or a fixed sentence or the empty text on failure.
    int HandleQueryCmdRsp(int key, std::string* output);

private:
    // In the first line holding `symbol`, what follows its first occurrence
    // up to the end of that line. Not found: "error: not find content", -9.
    int ExtraBehindSymbolContent(std::string* output, const std::string& symbol);
    // The whole first line holding `symbol`.
    int ExtraSignalLine(std::string* output, const std::string& symbol);
    int ExtraRotateStatues(std::string* output);
    int ExtraRotateCount(std::string* output);
    int ExtraFileMaxSize(std::string* output);
    int ExtraCompressStatues(std::string* output);
    int ExtraLogStatues(std::string* output);
    int ExtraLogLevel(std::string* output);
    int ExtraLogAvailableSize(std::string* output);
    int ExtraLogPath(std::string* output);
    int ExtraEnableStatues(std::string* output);

    std::string m_reponse_;
};

// Cuts `str` to what follows the first `symbol` (unchanged when absent) and
// returns a copy of the result.
std::string ExtraStringBehindSymbol(std::string& str, const std::string& symbol);
// Cuts `str` to what precedes the first `symbol` (unchanged when absent) and
// returns a copy of the result.
std::string ExtraStringBeforeSymbol(std::string& str, const std::string& symbol);

#endif
