#include "LogPropertyCtl.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <unistd.h>
#include <utility>

#include "AllLogScenceHandler.h"
#include "CmdMap.h"
#include "CommandTable.h"
#include "DataScenceHandler.h"
#include "KorvaneManagerLog.h"
#include "LogCommon.h"
#include "ManagerResultText.h"
#include "ManagerUtils.h"
#include "MaskSecret.h"
#include "ReplyWait.h"
#include "WorkProgress.h"

// Only the host's stand-in of the menu framework shows how long work goes;
// a board's library has no such call.
#if __has_include("ControlViewProgress.h")
#include "ControlViewProgress.h"
#define KORVANE_HAVE_PROGRESS_HOOK 1
#endif

namespace {

// The question the manager asks to follow a copy.
std::string CopyStatusCmd()
{
    return std::string("korvanectl ") + korvane::RowOf(korvane::CommandId::kQueryCopylog).form;
}

// The platform's tool that puts the modem side's log settings back after the
// service restored its own; its result is not looked at.
const char kCpLogRestore[] = "cplogctl restore";
const char kSendFail[] = "Send cmd fail!";
// What became of the copy the service started last.
// How often a running copy is asked after, and a package's archive measured.
const int kCopyPollMs = 500;
const int kPackagePollMs = 250;
// A copy that ended without all its files, or whose end cannot be told.
const int kCopyFailed = -15;

// Shows `text` beside the call under way, where the framework can.
void ReportProgress(const std::string& text)
{
#ifdef KORVANE_HAVE_PROGRESS_HOOK
    ControlViewReportProgress(text.c_str());
#else
    (void) text;
#endif
}

// Both ends are included, and whatever the enum numbers between them gets the same kind. A key
// inserted into the enum inside such a span therefore joins the table without a change here.
struct KeyRange {
    int first;
    int last;
    int kind;
};

// Expands the spans so that a lookup is one map search. A range with equal ends gives one entry,
// one with `first` above `last` gives none, and where ranges overlap the later one wins.
std::map<int, int> MakeTable(std::initializer_list<KeyRange> ranges)
{
    std::map<int, int> table;
    for (const KeyRange& r : ranges) {
        for (int key = r.first; key <= r.last; ++key) {
            table[key] = r.kind;
        }
    }
    return table;
}

// Looks `key` up; logs the miss with the name of the table searched.
bool FindKind(const std::map<int, int>& table, const char* table_name, const char* caller, int key, int* kind)
{
    auto it = table.find(key);
    if (it == table.end()) {
        UM_ERROR("%s: Not find the key to func from %s!", caller, table_name);
        return false;
    }
    *kind = it->second;
    return true;
}

}  // namespace

// AP_LOG_PATH and AP_LOG_TO_EXTERNAL have separate kinds though both end in HandleLogPathSetCmd,
// because their command type differs. A kind entered here needs a case in SetStringValue, or the
// key ends in -2.
const std::map<int, int> set_string_func_table = MakeTable({
    {AP_KERNLOG_ROTATE_COUNT, WCN_LOG_FOLDER_ROTATE_COUNT, COMMON_SIZE_SET_CMD},
    {AP_LOG_FOLDER_MAXSIZE, WCN_LOG_FOLDER_MAXSIZE, LOG_FILE_MAXSIZE_SET_CMD},
    {AP_LOG_PATH, AP_LOG_PATH, LOG_PATH_SET_CMD},
    {AP_LOG_TO_EXTERNAL, AP_LOG_TO_EXTERNAL, LOG_TO_EXTEARNAL},
});

const std::map<int, int> set_int_func_table = MakeTable({
    {SYSTEM_STATUES, SYSTEM_STATUES, SYSTEM_STATUES_CMD},
    {AP_KERNLOG_STATUES, WCN_LOG_FOLDER_ROTATE_STATUES, COMMON_SET_CMD},
    {AP_KERNLOG_COMPRESS_STATUES, WCN_LOG_COMPRESS_STATUES, COMMON_SET_CMD},
    {AP_KERNLOG_LEVEL, AP_USERLOG_LEVEL, LEVEL_SET_CMD},
});

// One range covers both counts and sizes, where set_string_func_table needs two: setting checks
// them differently, querying does not. Commands that act, such as AP_LOG_DELETE, are listed here
// too, because their answer is handed back as text.
const std::map<int, int> get_string_func_table = MakeTable({
    {AP_KERNLOG_ROTATE_COUNT, WCN_LOG_FOLDER_MAXSIZE, COMMON_QUERY_CMD_RSP_STRING},
    {AP_LOG_PATH, AP_LOG_PATH, COMMON_QUERY_CMD_RSP_STRING},
    {LOG_VERSION, LOG_VERSION, COMMON_QUERY_CMD_RSP_STRING},
    {DATA_SCENCE, DATA_SCENCE, DATA_SCENCE_CMD},
    {ALL_AP_LOG_STATUES, ALL_AP_LOG_STATUES, ALL_AP_LOG_STATE_CMD},
    {SYSTEM_RESTART, SYSTEM_STOP, COMMON_OTHER_CMD},
    {AP_LOG_DELETE, RESTORE_DEFAULTS, COMMON_OTHER_CMD},
});

const std::map<int, int> get_int_func_table = MakeTable({
    {SYSTEM_STATUES, SYSTEM_STATUES, COMMON_QUERY_CMD_RSP_INT},
    {AP_KERNLOG_STATUES, WCN_LOG_FOLDER_ROTATE_STATUES, COMMON_QUERY_CMD_RSP_INT},
    {AP_KERNLOG_COMPRESS_STATUES, AP_USERLOG_LEVEL, COMMON_QUERY_CMD_RSP_INT},
});

LogPropertyCtl::LogPropertyCtl()
    : m_cmd_transport_(CmdTransport::GetInstance()), m_response_(new CmdResponse()), m_multi_cmd_handler_(nullptr)
{
}

// The transport is the shared instance and stays; only the response and a handler still held are
// ours to delete.
LogPropertyCtl::~LogPropertyCtl()
{
    delete m_multi_cmd_handler_;
    m_multi_cmd_handler_ = nullptr;
    delete m_response_;
    m_response_ = nullptr;
}

// Text that does not start with a number gives 0, so callers must tell that from a real 0: the
// size handlers refuse whatever is below 1, and HandleCommonQueryCmdRspInt looks at the first
// character. "99999999999" gives INT_MAX whether long has 32 or 64 bits, as strtol limits the
// value itself in the first case.
int LogPropertyCtl::EnteredNumber(const std::string& text)
{
    // strtol, not atoi: an entered "99999999999" must not be undefined.
    long value = strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

int LogPropertyCtl::DoAction(int key)
{
    (void) key;
    return 0;
}

int LogPropertyCtl::SetStringValue(int key, std::string value)
{
    UM_INFO("enter %s", __func__);
    int kind = 0;
    if (!FindKind(set_string_func_table, "set_string_func_table", __func__, key, &kind)) {
        UM_ERROR("%s Error key!", __func__);
        return -2;
    }
    switch (kind) {
    case COMMON_SIZE_SET_CMD:
        return HandleCommonSizeSetCmd(key, CMD_TYPE_SET, value);
    case LOG_FILE_MAXSIZE_SET_CMD:
        return HandleFileMaxsizeSetCmd(key, CMD_TYPE_SET, value);
    case LOG_PATH_SET_CMD:
        return HandleLogPathSetCmd(key, CMD_TYPE_SET, value);
    case LOG_TO_EXTEARNAL:
        return HandleLogPathSetCmd(key, CMD_TYPE_OTHER, value);
    }
    UM_ERROR("%s Error key!", __func__);
    return -2;
}

int LogPropertyCtl::SetIntValue(int key, int value)
{
    UM_INFO("enter %s", __func__);
    int kind = 0;
    if (!FindKind(set_int_func_table, "set_int_func_table", __func__, key, &kind)) {
        UM_ERROR("%s Error key!", __func__);
        return -2;
    }
    switch (kind) {
    case SYSTEM_STATUES_CMD:
        return HandleSetSystemStatus(value);
    case COMMON_SET_CMD:
        return HandleCommonSetCmd(key, CMD_TYPE_SET, value);
    case LEVEL_SET_CMD:
        return HandleLogLevelCmd(key, CMD_TYPE_SET, value);
    }
    UM_ERROR("%s Error key!", __func__);
    return -2;
}

int LogPropertyCtl::GetStringValue(int key, std::string* information)
{
    UM_INFO("enter %s", __func__);
    if (information == nullptr) {
        UM_ERROR("%s information point is NULL!", __func__);
        return -7;
    }
    int kind = 0;
    if (!FindKind(get_string_func_table, "get_string_func_table", __func__, key, &kind)) {
        UM_ERROR("%s Error key!", __func__);
        return -2;
    }
    switch (kind) {
    case COMMON_QUERY_CMD_RSP_STRING:
        return HandleCommonQueryCmdRspString(key, CMD_TYPE_QUERY, information);
    case DATA_SCENCE_CMD:
        return HandleDataScenceCmd(CMD_TYPE_QUERY, information);
    case ALL_AP_LOG_STATE_CMD:
        return HandleAllLogStateCmd(CMD_TYPE_QUERY, information);
    case COMMON_OTHER_CMD:
        return HandleCommonOtherCmd(key, CMD_TYPE_OTHER, information);
    }
    UM_ERROR("%s Error key!", __func__);
    return -2;
}

int LogPropertyCtl::GetIntValue(int key, int* value)
{
    UM_INFO("enter %s", __func__);
    if (value == nullptr) {
        UM_ERROR("%s value point is NULL!", __func__);
        return -7;
    }
    int kind = 0;
    // The kind is compared as well as the key, so a row of another kind added to the table is
    // refused instead of being queried as a plain integer.
    if (!FindKind(get_int_func_table, "get_int_func_table", __func__, key, &kind) ||
        kind != COMMON_QUERY_CMD_RSP_INT) {
        UM_ERROR("%s Error key!", __func__);
        return -2;
    }
    return HandleCommonQueryCmdRspInt(key, CMD_TYPE_QUERY, value);
}

// The entry at index n is level n, while HandleLogLevelCmd expects n + 1: "Log Level 3 (Warn)" is
// at index 3, is set with 4 and goes out as 3. For other keys the list is left as it was, and the
// result is still 0.
int LogPropertyCtl::InitDisplaySringList(int key, std::vector<std::string>& list)
{
    UM_INFO("enter %s", __func__);
    if (key >= AP_KERNLOG_LEVEL && key <= AP_USERLOG_LEVEL) {
        list = {
            "Log Level 0 (None)",   "Log Level 1 (Emerg)", "Log Level 2 (Error)", "Log Level 3 (Warn)",
            "Log Level 4 (Notice)", "Log Level 5 (Info)",  "Log Level 6 (Debug)", "Log Level 7 (All)",
        };
    }
    return 0;
}

// Common end of the set handlers. When the send fails, the transport's negative code is returned
// and m_response_ is not read, as no new reply was put into it. Otherwise the result is
// HandleSetCmdRsp's verdict.
int LogPropertyCtl::SendAndJudge(const char* handler, const std::string& cmd)
{
    UM_INFO("%s cmd is %s", handler, MaskSecret(cmd).c_str());
    // Clears the text noted for an earlier refusal, so that it is not taken for this command's.
    NoteRefusal("");
    int ret = m_cmd_transport_->SendCmdAndWaitResponse(cmd, m_response_);
    if (ret < 0) {
        UM_ERROR("%s send cmd fail, ret is %d", handler, ret);
        return ret;
    }
    std::string reply;
    ret = m_response_->HandleSetCmdRsp(&reply);
    if (ret == -3) {
        // -3 stands for several causes; the service's reply says which.
        NoteRefusal(reply);
    }
    return ret;
}

int LogPropertyCtl::HandleSetSystemStatus(int value)
{
    UM_INFO("enter %s", __func__);
    std::string cmd;
    if (value == 1) {
        cmd = GetOtherCmdString(SYSTEM_START);
    } else if (value == 0) {
        cmd = GetOtherCmdString(SYSTEM_STOP);
    }
    return SendAndJudge(__func__, cmd);
}

int LogPropertyCtl::HandleCommonSetCmd(int key, int rsp_type, int value)
{
    UM_INFO("enter %s", __func__);
    std::string cmd = GetCmdString(key, rsp_type);
    if (value == 1) {
        cmd += " enable";
    } else if (value == 0) {
        cmd += " disable";
    }
    return SendAndJudge(__func__, cmd);
}

int LogPropertyCtl::HandleLogLevelCmd(int key, int rsp_type, int value)
{
    UM_INFO("enter %s", __func__);
    std::string cmd = GetCmdString(key, rsp_type) + " " + std::to_string(value - 1);
    return SendAndJudge(__func__, cmd);
}

int LogPropertyCtl::HandleCommonSizeSetCmd(int key, int rsp_type, std::string value)
{
    UM_INFO("enter %s", __func__);
    if (EnteredNumber(value) < 1) {
        UM_ERROR("%s: input value error, error value is:%s", __func__, value.c_str());
        return -6;
    }
    return SendAndJudge(__func__, GetCmdString(key, rsp_type) + " " + value);
}

// Nothing is changed until three checks have passed: the entry is at least 1 (else -6), the
// available space could be had (else that query's code), and it is no smaller than the entry (else
// -14). With 500 available, 600 is refused and 500 is sent on.
int LogPropertyCtl::HandleFileMaxsizeSetCmd(int key, int rsp_type, std::string value)
{
    UM_INFO("enter %s", __func__);
    int wanted = EnteredNumber(value);
    if (wanted < 1) {
        UM_ERROR("%s: input value error, error value is:%s", __func__, value.c_str());
        return -6;
    }
    int available = 0;
    int ret = HandleGetAvailableSize(&available);
    if (ret != 0) {
        return ret;
    }
    if (available < wanted) {
        UM_ERROR("%s: input value:%s exceed the avaiable space size:%d", __func__, value.c_str(), available);
        return -14;
    }
    return SendAndJudge(__func__, GetCmdString(key, rsp_type) + " " + value);
}

int LogPropertyCtl::HandleLogPathSetCmd(int key, int rsp_type, std::string value)
{
    UM_INFO("enter %s", __func__);
    // The path is used as entered: it names a directory of the user's choice.
    if (access(value.c_str(), W_OK) != 0) {
        // Saved at once, since the logging call may change errno before the reason is used again.
        int err = errno;
        UM_ERROR("%s: path %s can not be written: %s", __func__, value.c_str(), strerror(err));
        NoteRefusal(value + ": " + strerror(err));
        return -3;
    }
    int ret = SendAndJudge(__func__, GetCmdString(key, rsp_type) + " " + value);
    // A new log path is finished with the service's answer; only the copy, sent as CMD_TYPE_OTHER,
    // goes on to be followed.
    if (ret != 0 || rsp_type != CMD_TYPE_OTHER) {
        return ret;
    }
    // "success" only says that the copy started: its end is the item's result.
    return FollowCopy(value);
}

int LogPropertyCtl::FollowCopy(const std::string& dest)
{
    UM_INFO("enter %s", __func__);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int ret = m_cmd_transport_->SendCmdAndWaitResponse(CopyStatusCmd(), m_response_);
        if (ret < 0) {
            UM_ERROR("%s: the copy's status cannot be had, ret is %d", __func__, ret);
            return ret;
        }
        std::string reply;
        (void) m_response_->GetResponse(&reply);
        CopyProgress copy;
        std::string failure;
        CopyVerdict verdict = JudgeCopy(reply, dest, &copy, &failure);
        if (verdict == CopyVerdict::kDone) {
            UM_INFO("%s: copied %s bytes to %s", __func__, std::to_string(copy.bytes).c_str(), dest.c_str());
            return 0;
        } else if (verdict == CopyVerdict::kRunning) {
            ReportProgress(ProgressLine("copying", -1, CopyDetail(copy)));
            std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
            if (taken.count() < kLongWorkWaitSeconds) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kCopyPollMs));
                continue;
            }
            failure = "still running after " + std::to_string(static_cast<long>(kLongWorkWaitSeconds)) +
                      " s; see \"korvanectl query copylog\"";
        }
        UM_ERROR("%s: copy to %s: %s", __func__, dest.c_str(), failure.c_str());
        NoteFailureDetail(failure);
        return kCopyFailed;
    }
}

int LogPropertyCtl::HandleCommonQueryCmdRspString(int key, int rsp_type, std::string* information)
{
    UM_INFO("enter %s", __func__);
    std::string cmd = GetCmdString(key, rsp_type);
    UM_INFO("%s cmd is %s", __func__, cmd.c_str());
    int ret = m_cmd_transport_->SendCmdAndWaitResponse(cmd, m_response_);
    if (ret < 0) {
        *information = kSendFail;
        return ret;
    }
    return m_response_->HandleQueryCmdRsp(key, information);
}

int LogPropertyCtl::HandleCommonQueryCmdRspInt(int key, int rsp_type, int* value)
{
    UM_INFO("enter %s", __func__);
    std::string cmd = GetCmdString(key, rsp_type);
    UM_INFO("%s cmd is %s", __func__, cmd.c_str());
    int ret = m_cmd_transport_->SendCmdAndWaitResponse(cmd, m_response_);
    if (ret < 0) {
        return ret;
    }
    std::string text;
    ret = m_response_->HandleQueryCmdRsp(key, &text);
    if (ret < 0) {
        return ret;
    }
    int number = EnteredNumber(text);
    // A 0 may be a real value or come from text without a number, so the first character decides:
    // "0" passes, "off" gives -9. The caller's value is written only after this test.
    if (number == 0 && text.compare(0, 1, "0") != 0) {
        UM_ERROR("string value to int fail.");
        return -9;
    }
    *value = number;
    return ret;
}

int LogPropertyCtl::HandleCommonOtherCmd(int key, int rsp_type, std::string* information)
{
    UM_INFO("enter %s", __func__);
    std::string cmd = GetCmdString(key, rsp_type);
    UM_INFO("%s cmd is %s", __func__, cmd.c_str());
    NoteRefusal("");
    int ret = key == LOG_PACKAGE_ALL ? SendPackage(cmd) : m_cmd_transport_->SendCmdAndWaitResponse(cmd, m_response_);
    if (ret < 0) {
        return ret;
    }
    const korvane::CommandRow* row = korvane::FindCommandRow(cmd);
    if (row != nullptr && row->id == korvane::CommandId::kSetDefault) {
        UM_INFO("exec_cmd %s", kCpLogRestore);
        (void) exec_cmd("%s", kCpLogRestore);
    }
    ret = m_response_->HandleSetCmdRsp(information);
    if (ret == -3) {
        NoteRefusal(*information);
    }
    if (ret >= 0 && key == LOG_PACKAGE_ALL) {
        NameArchive(information);
    }
    return ret;
}

void LogPropertyCtl::NameArchive(std::string* information)
{
    // The service answers "success" alone: the archive is the newest one
    // beside the log directory asked for before it (unknown: nothing said).
    if (m_package_dir_.empty()) {
        return;
    }
    std::string archive = PackageProbe::NewestArchive(m_package_dir_);
    if (!information->empty() && information->back() != '\n') {
        information->push_back('\n');
    }
    information->append(archive.empty() ? "the archive cannot be found beside the log directory\n"
                                        : "packed into " + archive + "\n");
}

int LogPropertyCtl::QueryLogDir(std::string* dir)
{
    if (m_cmd_transport_->SendCmdAndWaitResponse(GetCmdString(AP_LOG_PATH, CMD_TYPE_QUERY), m_response_) > 0 &&
        m_response_->HandleQueryCmdRsp(AP_LOG_PATH, dir) == 0 && !dir->empty() && (*dir)[0] == '/') {
        return 0;
    }
    return -1;
}

int LogPropertyCtl::SendPackage(const std::string& cmd)
{
#ifdef KORVANE_HAVE_PROGRESS_HOOK
    // The log directory the service packs; without it the package runs all
    // the same, only unwatched.
    std::string dir;
    m_package_dir_.clear();
    if (m_cmd_transport_->SendCmdAndWaitResponse(GetCmdString(AP_LOG_PATH, CMD_TYPE_QUERY), m_response_) > 0 &&
        m_response_->HandleQueryCmdRsp(AP_LOG_PATH, &dir) == 0 && !dir.empty() && dir[0] == '/') {
        m_package_dir_ = dir;
        PackageProbe probe(dir);
        WorkProgress progress([&probe] { ReportProgress(ProgressLine("packing", -1, PackageDetail(probe.Measure()))); },
                              kPackagePollMs);
        return m_cmd_transport_->SendCmdAndWaitResponse(cmd, m_response_);
    }
    UM_ERROR("%s: the log directory is unknown, the package is not watched", __func__);
#endif
    return m_cmd_transport_->SendCmdAndWaitResponse(cmd, m_response_);
}

// Sends the LOG_USEDSPACE query but reads the reply under LOG_AVAILABLE_SIZE, the part wanted
// here. The caller's size is written only when 0 is returned, so it must not be used after another
// result.
int LogPropertyCtl::HandleGetAvailableSize(int* size)
{
    UM_INFO("enter %s", __func__);
    if (size == nullptr) {
        return -7;
    }
    std::string cmd = GetCmdString(LOG_USEDSPACE, CMD_TYPE_QUERY);
    UM_INFO("%s cmd is %s", __func__, cmd.c_str());
    int ret = m_cmd_transport_->SendCmdAndWaitResponse(cmd, m_response_);
    if (ret < 0) {
        return ret;
    }
    std::string text;
    ret = m_response_->HandleQueryCmdRsp(LOG_AVAILABLE_SIZE, &text);
    UM_INFO("%s Get available size is: %s", __func__, text.c_str());
    int available = EnteredNumber(text);
    if (available < 0) {
        return -9;
    }
    if (ret == 0) {
        *size = available;
    }
    return ret;
}

// Takes ownership of `handler` and deletes it after the run; callers pass a fresh object and must
// not keep the pointer. The handler's own result is dropped, so 0 says only that it ran, and the
// outcome is whatever it put into `information`.
int LogPropertyCtl::RunMultiCmd(MultiCmdHandler* handler, int rsp_type, std::string* information)
{
    m_multi_cmd_handler_ = handler;
    (void) m_multi_cmd_handler_->CmdsHandler(m_cmd_transport_, m_response_, rsp_type, information);
    delete m_multi_cmd_handler_;
    m_multi_cmd_handler_ = nullptr;
    return 0;
}

int LogPropertyCtl::HandleAllLogStateCmd(int rsp_type, std::string* information)
{
    UM_INFO("enter %s", __func__);
    return RunMultiCmd(new AllLogScenceHandler(), rsp_type, information);
}

// The handler brings its own list of commands, which is why no key is passed on.
int LogPropertyCtl::HandleDataScenceCmd(int rsp_type, std::string* information)
{
    UM_INFO("enter %s", __func__);
    return RunMultiCmd(new DataScenceHandler(), rsp_type, information);
}
