#include "APLogHandler.h"

#include "CommandTable.h"
#include "ConfManager.h"
#include "DebugLog.h"
#include "ExeManager.h"
#include "ForwardManager.h"
#include "MaskSecret.h"

void APLogHandler::Query(CMD_INFO* cmd_info, std::string* rsp)
{
    if (cmd_info == nullptr) {
        DebugLog::Error("%s,cmd_info is NULL", "Query");
        return;
    }
    const std::string& content = cmd_info->cmd_content;
    if (DebugLog::Writes(MMI_LOG_INFO)) {
        DebugLog::Info("%s,APLog input req = %s", "Query", MaskSecret(content).c_str());
    }
    // The first item word found decides, in the table's order, wherever it
    // stands; a forwarding command, which names a host that may hold any of
    // them, is looked at first.
    const korvane::CommandRow* row =
        korvane::FindRowIn(korvane::CommandType::kQuery, korvane::CommandTarget::kAp, content);
    if (row == nullptr) {
        DebugLog::Error("cmd = %s not support", MaskSecret(content).c_str());
        rsp->append("cmd error\n");
        return;
    }
    switch (row->id) {
    case korvane::CommandId::kQueryApForward:
        ForwardManager::Query(rsp);
        break;
    case korvane::CommandId::kQueryApKernlog:
        ConfManager::GetInstance()->GetLogStatus(KERN_LOG, rsp);
        break;
    case korvane::CommandId::kQueryApUbootlog:
        ConfManager::GetInstance()->GetLogStatus(UBOOT_LOG, rsp);
        break;
    case korvane::CommandId::kQueryApSyslog:
        ConfManager::GetInstance()->GetLogStatus(SYS_LOG, rsp);
        break;
    case korvane::CommandId::kQueryApLastlog:
        ConfManager::GetInstance()->GetLogStatus(LAST_LOG, rsp);
        break;
    case korvane::CommandId::kQueryApUserlog:
        ConfManager::GetInstance()->GetLogStatus(USER_LOG, rsp);
        break;
    case korvane::CommandId::kQueryApCurrentlog:
        ConfManager::GetInstance()->GetLogStatus(CURRENT_LOG, rsp);
        break;
    case korvane::CommandId::kQueryApControl:
        ConfManager::GetInstance()->GetLogControlStatus(SYS_LOG, rsp);
        break;
    case korvane::CommandId::kQueryApLogdir:
        ConfManager::GetInstance()->GetLogDirStatus(SYS_LOG, rsp);
        break;
    case korvane::CommandId::kQueryApGcry:
        ConfManager::GetGcry(rsp);
        break;
    case korvane::CommandId::kQueryApPriorities:
        ConfManager::GetInstance()->GetLogLevels(rsp);
        break;
    default:
        break;  // the table gives an AP query no other row
    }
}

void APLogHandler::Set(CMD_INFO* cmd_info, std::string* rsp)
{
    if (cmd_info == nullptr) {
        DebugLog::Error("%s,cmd_info is NULL", "Set");
        return;
    }
    if (DebugLog::Writes(MMI_LOG_INFO)) {
        DebugLog::Info("%s,APLog input req = %s", "Set", MaskSecret(cmd_info->cmd_content).c_str());
    }
    const korvane::CommandRow* row =
        korvane::FindRowIn(korvane::CommandType::kSet, korvane::CommandTarget::kAp, cmd_info->cmd_content);
    if (row != nullptr && row->id == korvane::CommandId::kSetApForward) {
        ForwardManager::Set(cmd_info->cmd_content, rsp);
        return;
    }
    std::string cmd_s = cmd_info->cmd_content;
    int reboot_flag = 0;
    int num = ConfManager::FindNumInString(&cmd_s);
    SET_TYPE_LIST settype = ConfManager::CmdGetSetType(cmd_s, reboot_flag, num, rsp);
    if (settype == SET_NOTYPE) {
        return;
    }
    LOG_TYPE_LIST logtype = ConfManager::CmdGetLogType(cmd_s);
    // The number read from a key command is made of the key's digits.
    if (settype == SET_GCRY) {
        DebugLog::Debug("ap set logtype:%d settype :%d num:*", logtype, settype);
    } else {
        DebugLog::Debug("ap set logtype:%d settype :%d num:%d", logtype, settype, num);
    }

    // No setting is changed while the AP system log is off.
    if (ExeManager::GetInstance()->GetIniLogState() != 0) {
        DebugLog::Info("rsyslog not open");
        rsp->append("fail");
        return;
    }

    ConfManager* conf = ConfManager::GetInstance();
    int ret = 0;
    switch (logtype) {
    case ALL_LOG:
        // All three are attempted whatever the first ones gave.
        ret = conf->SetLogStatus(SYS_LOG, settype, num, rsp);
        ret += conf->SetLogStatus(KERN_LOG, settype, num, rsp);
        ret += conf->SetLogStatus(USER_LOG, settype, num, rsp);
        break;
    case LOG_DIR:
        ret = conf->APHandlerLogDir(settype, &cmd_s, num, rsp);
        break;
    case GCRY_LOG:
        // The key keeps the case it was typed in: a log is decrypted with
        // the key the engineer wrote down.
        ret = conf->SetGcry(cmd_info->cmd_content_typed.size() == cmd_s.size() ? &cmd_info->cmd_content_typed : &cmd_s,
                            settype, rsp);
        break;
    default:
        ret = conf->SetLogStatus(logtype, settype, num, rsp);
        break;
    }

    // The verdict follows directly on what the manager appended, without a
    // line feed: the manager program matches these replies as text.
    if (ret != 0) {
        rsp->append("fail");
    } else if (reboot_flag != 0) {
        rsp->append(ExeManager::GetInstance()->RestartRsyslog(0) != 0 ? "fail" : "success");
    } else {
        rsp->append("success");
    }
}

void APLogHandler::Delete(CMD_INFO* cmd_info, std::string* rsp)
{
    if (cmd_info == nullptr) {
        DebugLog::Error("%s,cmd_info is NULL", "Delete");
        return;
    }
    if (DebugLog::Writes(MMI_LOG_INFO)) {
        DebugLog::Info("%s,APLog input req = %s", "Delete", MaskSecret(cmd_info->cmd_content).c_str());
    }
    // Whatever log the content names, all AP log files go.
    int deleted = ExeManager::GetInstance()->DeleteLogFile(AP_LOG);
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

void APLogHandler::Common(CMD_INFO* cmd_info, std::string* rsp)
{
    if (cmd_info == nullptr) {
        DebugLog::Error("%s,cmd_info is NULL", "Common");
        return;
    }
    rsp->append("APLog Common OK");
}
