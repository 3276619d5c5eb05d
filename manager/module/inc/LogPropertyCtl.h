#ifndef KORVANE_LOGPROPERTYCTL_H
#define KORVANE_LOGPROPERTYCTL_H

#include <map>
#include <string>
#include <vector>

#include "BaseModule.h"
#include "CmdResponse.h"
#include "CmdTransport.h"
#include "MultiCmdHandler.h"

// Handler kinds of the four dispatch tables, keyed by CMD_KEY.
typedef enum {
    COMMON_SIZE_SET_CMD = 0,       // rotate counts
    LOG_FILE_MAXSIZE_SET_CMD = 1,  // file and folder maximum sizes
    LOG_PATH_SET_CMD = 2,          // the AP log path
    LOG_TO_EXTEARNAL = 3,          // copy the AP logs to external storage
} SET_STR_VAL_FUNC;

typedef enum {
    SYSTEM_STATUES_CMD = 0,  // the service on and off
    COMMON_SET_CMD = 1,      // enable / disable switches
    LEVEL_SET_CMD = 2,       // AP log levels
} SET_INT_VAL_FUNC;

typedef enum {
    COMMON_QUERY_CMD_RSP_STRING = 0,  // one value cut out of a query reply
    DATA_SCENCE_CMD = 1,              // the "Data scence" report
    ALL_AP_LOG_STATE_CMD = 2,         // the "All ap log statues" report
    COMMON_OTHER_CMD = 3,             // actions whose reply text is shown
} GET_STR_VAL_FUNC;

typedef enum {
    COMMON_QUERY_CMD_RSP_INT = 0,  // a 0/1 state or a list position
} GET_INT_VAL_FUNC;

// CMD_KEY -> handler kind; filled before main runs and only read afterwards.
extern const std::map<int, int> set_string_func_table;
extern const std::map<int, int> set_int_func_table;
extern const std::map<int, int> get_string_func_table;
extern const std::map<int, int> get_int_func_table;

// The module behind every menu item that concerns korvane-service: the AP
// and WCN logs, encryption, rotation, compression, sizes, levels, the log
// path, deletion, packaging, copying, restoring defaults and two reports.
// Each call builds one command text from the command tables, sends it
// through the shared CmdTransport and reads the reply with its own
// CmdResponse; nothing is cached between calls. Called by the menu
// framework, one call at a time; the modem and scene controllers hold
// instances of their own.
//
// Results: 0 success; -2 key not in the dispatch table; -3 path not
// writable, or a set reply without "success"; -6 entered number below 1;
// -7 null out-pointer; -9 reply text not a number, or a negative available
// size; -11/-12/-13 from the transport; -14 entered size larger than the
// available space; -15 a copy to external storage that started but failed
// (its reason noted with NoteFailureDetail).
//
// The package and the copy items report how far their work has got through
// the menu framework's progress call, where it has one.
class LogPropertyCtl : public BaseModule {
public:
    LogPropertyCtl();
    ~LogPropertyCtl() override;

    int DoAction(int key) override;
    int SetStringValue(int key, std::string value) override;
    int SetIntValue(int key, int value) override;
    int GetStringValue(int key, std::string* information) override;
    int GetIntValue(int key, int* value) override;
    // Keys 44 to 47: the eight "Log Level N (...)" choices; other keys leave
    // the list alone. Returns 0.
    int InitDisplaySringList(int key, std::vector<std::string>& list) override;

    int HandleSetSystemStatus(int value);
    int HandleCommonSetCmd(int key, int rsp_type, int value);
    // Sends the list position minus 1: the list counts from 1, the service's
    // levels from 0.
    int HandleLogLevelCmd(int key, int rsp_type, int value);
    // The entered text is sent as entered, not the number read from it.
    int HandleCommonSizeSetCmd(int key, int rsp_type, std::string value);
    int HandleFileMaxsizeSetCmd(int key, int rsp_type, std::string value);
    // For the copy to external storage (CMD_TYPE_OTHER) the copy's end is
    // the result: 0 once it is done, -15 when it failed.
    int HandleLogPathSetCmd(int key, int rsp_type, std::string value);
    // On a failed send *information becomes "Send cmd fail!".
    int HandleCommonQueryCmdRspString(int key, int rsp_type, std::string* information);
    // *value is left alone on any failure.
    int HandleCommonQueryCmdRspInt(int key, int rsp_type, int* value);
    // *information receives the service's reply text.
    int HandleCommonOtherCmd(int key, int rsp_type, std::string* information);
    // The space still free for logs, in MiB, from the "usedspace" query.
    int HandleGetAvailableSize(int* size);
    int HandleAllLogStateCmd(int rsp_type, std::string* information);
    int HandleDataScenceCmd(int rsp_type, std::string* information);

    // The decimal value of an entered text as atoi reads it (blanks, a sign,
    // digits up to the first other character; 0 without digits), clamped to
    // the int range instead of overflowing.
    static int EnteredNumber(const std::string& text);

    // The AP log directory the service reports ("query ap logdir"): 0, or
    // -1 when it cannot be told (no answer, no absolute path).
    int QueryLogDir(std::string* dir);

private:
    LogPropertyCtl(const LogPropertyCtl&) = delete;
    LogPropertyCtl& operator=(const LogPropertyCtl&) = delete;

    // Sends `cmd` and judges the reply with HandleSetCmdRsp; the send code
    // when the exchange fails.
    int SendAndJudge(const char* handler, const std::string& cmd);
    // Sends "package all" while a thread measures the growing archive; the
    // send code.
    int SendPackage(const std::string& cmd);
    // Adds to a package's reply text where the archive lies.
    void NameArchive(std::string* information);
    // Asks after the copy to `dest` the service started until it ends or
    // the long wait is over: 0 done, -15 failed (or its end unknown), or the
    // transport's code.
    int FollowCopy(const std::string& dest);
    int RunMultiCmd(MultiCmdHandler* handler, int rsp_type, std::string* information);

    CmdTransport* m_cmd_transport_;
    CmdResponse* m_response_;
    MultiCmdHandler* m_multi_cmd_handler_;
    // The log directory the last package was sent for; "" when unknown.
    std::string m_package_dir_;
};

#endif
