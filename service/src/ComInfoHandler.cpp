#include "ComInfoHandler.h"

#include "CommandWords.h"
#include "ConfManager.h"
#include "ConfParseList.h"
#include "DebugLog.h"
#include "ExeManager.h"
#include "MaskSecret.h"
#include "RsyslogWatch.h"
#include "TextWords.h"

namespace {

const char kVersionReply[] = "Rsyslog:8.2202\n Korvane:1.0\n";

bool Contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

}  // namespace

void ComInfoHandler::Query(CMD_INFO* cmd_info, std::string* rsp)
{
    if (cmd_info == nullptr) {
        DebugLog::Error("%s,cmd_info is NULL", "Query");
        return;
    }
    const std::string& content = cmd_info->cmd_content;
    DebugLog::Info("%s,ComInfo input req = %s", "Query", MaskSecret(content).c_str());
    // Query words must match the whole content.
    if (content == CommandWords::kSystem) {
        ConfManager::GetInstance()->GetLogStatus(ALL_LOG, rsp);
    } else if (content == CommandWords::kUsedspace) {
        ExeManager::GetInstance()->LogDirSize(rsp);
        ExeManager::GetInstance()->BlockSize(rsp);
    } else if (content == CommandWords::kVersion) {
        rsp->append(kVersionReply);
    } else if (content == CommandWords::kRuntime) {
        ExeManager::GetInstance()->GetLogRunTime(rsp);
    } else if (content == CommandWords::kCopylog) {
        ExeManager::CopyStatus(rsp);
    } else if (content == CommandWords::kRsyslog) {
        RsyslogWatch::Status(rsp);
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
    DebugLog::Info("%s,ComInfo input req = %s", "Set", MaskSecret(cmd_info->cmd_content).c_str());
    if (cmd_info->cmd_content == CommandWords::kDefault) {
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
    DebugLog::Info("%s,ComInfo input req = %s", "Delete", MaskSecret(cmd_info->cmd_content).c_str());
    if (!Contains(cmd_info->cmd_content, CommandWords::kAll)) {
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
    DebugLog::Info("%s,ComInfo input req = %s", "Common", MaskSecret(content).c_str());

    int ret;
    if (HasWord(content, CommandWords::kSystem)) {
        ExeManager* exe = ExeManager::GetInstance();
        // "restart" first: "start" is inside it.
        if (Contains(content, CommandWords::kRestart)) {
            ret = exe->RestartRsyslog(1);
            ConfParseList::EngIni_Set("log:syslog_user", "0");
        } else if (Contains(content, CommandWords::kStart)) {
            ret = exe->StartRsyslog();
            ConfParseList::EngIni_Set("log:syslog_user", "0");
        } else if (Contains(content, CommandWords::kStop)) {
            ret = exe->StopRsyslog();
            ConfParseList::EngIni_Set("log:syslog_user", "1");
        } else {
            DebugLog::Debug("cmd %s not support", MaskSecret(content).c_str());
            ret = -1;
        }
    } else if (Contains(content, CommandWords::kPackage) && Contains(content, CommandWords::kAll)) {
        ret = ExeManager::GetInstance()->LogfilePackage();
    } else if (Contains(content, CommandWords::kCopylog) && Contains(content, CommandWords::kPath)) {
        std::string dest;
        if (ConfManager::GetInstance()->CmdGetPath(&content, dest, rsp, PathUse::kCopyDestination) == 0) {
            ret = ExeManager::GetInstance()->ForkCopylog(&dest);
        } else {
            ret = -1;
        }
    } else {
        DebugLog::Debug("cmd %s not support", MaskSecret(content).c_str());
        rsp->append("cmd error\n");
        return;
    }
    if (ret == -1) {
        rsp->append("fail\n");
    } else if (ret == 0) {
        rsp->append("success\n");
    }
}
