#include "ComInfoHandler.h"

#include "Audit.h"
#include "CommandTable.h"
#include "ConfManager.h"
#include "ConfParseList.h"
#include "DebugLog.h"
#include "ExeManager.h"
#include "MaskSecret.h"
#include "RsyslogWatch.h"

namespace {

// Reply texts are the board's interface: the manager and scripts compare
// them byte for byte.
const char kVersionReply[] = "Rsyslog:8.2202\n Korvane:1.0\n";

// The table's row for a system-wide content; kNone when it has none.
const korvane::CommandRow* RowFor(korvane::CommandType type, const std::string& content)
{
    return korvane::FindRowIn(type, korvane::CommandTarget::kNone, content);
}

bool Is(const korvane::CommandRow* row, korvane::CommandId id) { return row != nullptr && row->id == id; }

}  // namespace

void ComInfoHandler::Query(CMD_INFO* cmd_info, std::string* rsp)
{
    if (cmd_info == nullptr) {
        DebugLog::Error("%s,cmd_info is NULL", "Query");
        return;
    }
    const std::string& content = cmd_info->cmd_content;
    if (DebugLog::Writes(MMI_LOG_INFO)) {
        DebugLog::Info("%s,ComInfo input req = %s", "Query", MaskSecret(content).c_str());
    }
    // Query words must match the whole content.
    const korvane::CommandRow* row = RowFor(korvane::CommandType::kQuery, content);
    if (Is(row, korvane::CommandId::kQuerySystem)) {
        ConfManager::GetInstance()->GetLogStatus(ALL_LOG, rsp);
    } else if (Is(row, korvane::CommandId::kQueryUsedspace)) {
        ExeManager::GetInstance()->LogDirSize(rsp);
        ExeManager::GetInstance()->BlockSize(rsp);
    } else if (Is(row, korvane::CommandId::kQueryVersion)) {
        rsp->append(kVersionReply);
    } else if (Is(row, korvane::CommandId::kQueryRuntime)) {
        ExeManager::GetInstance()->GetLogRunTime(rsp);
    } else if (Is(row, korvane::CommandId::kQueryCopylog)) {
        ExeManager::CopyStatus(rsp);
    } else if (Is(row, korvane::CommandId::kQueryRsyslog)) {
        RsyslogWatch::Status(rsp);
    } else if (Is(row, korvane::CommandId::kQueryAudit)) {
        rsp->append(AuditState());
    } else {
        DebugLog::Error("cmd error");
        *rsp = "cmd error\n";
    }
}

void ComInfoHandler::Set(CMD_INFO* cmd_info, std::string* rsp)
{
    if (cmd_info == nullptr) {
        DebugLog::Error("%s,cmd_info is NULL", "Set");
        return;
    }
    if (DebugLog::Writes(MMI_LOG_INFO)) {
        DebugLog::Info("%s,ComInfo input req = %s", "Set", MaskSecret(cmd_info->cmd_content).c_str());
    }
    if (Is(RowFor(korvane::CommandType::kSet, cmd_info->cmd_content), korvane::CommandId::kSetDefault)) {
        rsp->append(ExeManager::GetInstance()->ResetRsyslog() == 0 ? "success\n" : "fail\n");
    } else {
        DebugLog::Error("cmd error");
        *rsp = "cmd error\n";
    }
}

void ComInfoHandler::Delete(CMD_INFO* cmd_info, std::string* rsp)
{
    if (cmd_info == nullptr) {
        DebugLog::Error("%s,cmd_info is NULL", "Delete");
        return;
    }
    if (DebugLog::Writes(MMI_LOG_INFO)) {
        DebugLog::Info("%s,ComInfo input req = %s", "Delete", MaskSecret(cmd_info->cmd_content).c_str());
    }
    if (!Is(RowFor(korvane::CommandType::kDelete, cmd_info->cmd_content), korvane::CommandId::kDeleteAll)) {
        DebugLog::Error("Delete: not find log file");
        rsp->append("cmd error\n");
        return;
    }
    int deleted = ExeManager::GetInstance()->DeleteLogFile(ALL_LOG);
    // No line feed after these verdicts, unlike set and common commands.
    // A log directory that is no longer safe is left alone, and so is
    // rsyslogd: restarted, it would open its logs there again by name.
    if (deleted == ExeManager::kLogDirRefused) {
        rsp->append("fail");
        DebugLog::Error("Delete: log directory refused");
        return;
    }
    // rsyslogd reopens what was deleted even when some file stayed.
    if (ExeManager::GetInstance()->RestartRsyslog(0) != 0) {
        rsp->append("fail");
        DebugLog::Error("Delete: RestartRsyslog fail");
    } else if (deleted != 0) {
        rsp->append("fail");
        DebugLog::Error("Delete: a log file is still there");
    } else {
        rsp->append("success");
    }
}

void ComInfoHandler::Common(CMD_INFO* cmd_info, std::string* rsp)
{
    if (cmd_info == nullptr) {
        DebugLog::Error("%s,cmd_info is NULL", "Common");
        return;
    }
    const std::string& content = cmd_info->cmd_content;
    if (DebugLog::Writes(MMI_LOG_INFO)) {
        DebugLog::Info("%s,ComInfo input req = %s", "Common", MaskSecret(content).c_str());
    }

    // "system" decides alone: without start, stop or restart it fails.
    const korvane::CommandRow* row = RowFor(korvane::CommandType::kNone, content);
    const korvane::CommandId id = row != nullptr ? row->id : korvane::CommandId::kQuerySystem;
    int ret;
    if (id == korvane::CommandId::kRestartSystem) {
        ret = ExeManager::GetInstance()->RestartRsyslog(1);
        ConfParseList::EngIni_Set("log:syslog_user", "0");
    } else if (id == korvane::CommandId::kStartSystem) {
        ret = ExeManager::GetInstance()->StartRsyslog();
        ConfParseList::EngIni_Set("log:syslog_user", "0");
    } else if (id == korvane::CommandId::kStopSystem) {
        ret = ExeManager::GetInstance()->StopRsyslog();
        ConfParseList::EngIni_Set("log:syslog_user", "1");
    } else if (id == korvane::CommandId::kPackageAll) {
        ret = ExeManager::GetInstance()->LogfilePackage();
    } else if (id == korvane::CommandId::kCopylogPath) {
        std::string dest;
        if (ConfManager::GetInstance()->CmdGetPath(&content, dest, rsp, PathUse::kCopyDestination) == 0) {
            ret = ExeManager::GetInstance()->ForkCopylog(&dest);
        } else {
            ret = -1;
        }
    } else if (korvane::FindWordIn(korvane::CommandType::kNone, korvane::CommandTarget::kNone, content) ==
               korvane::RowOf(korvane::CommandId::kRestartSystem).word) {
        if (DebugLog::Writes(MMI_LOG_DEBUG)) {
            DebugLog::Debug("cmd %s not support", MaskSecret(content).c_str());
        }
        ret = -1;
    } else {
        if (DebugLog::Writes(MMI_LOG_DEBUG)) {
            DebugLog::Debug("cmd %s not support", MaskSecret(content).c_str());
        }
        rsp->append("cmd error\n");
        return;
    }
    if (ret == -1) {
        rsp->append("fail\n");
    } else if (ret == 0) {
        rsp->append("success\n");
    }
}
