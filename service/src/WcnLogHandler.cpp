#include "WcnLogHandler.h"

#include "CommandTable.h"
#include "ConfManager.h"
#include "DebugLog.h"
#include "ExeManager.h"
#include "MaskSecret.h"

void WcnLogHandler::Query(CMD_INFO* cmd_info, std::string* rsp)
{
    if (cmd_info == nullptr) {
        DebugLog::Error("%s,cmd_info is NULL", "Query");
        return;
    }
    const std::string& content = cmd_info->cmd_content;
    if (DebugLog::Writes(MMI_LOG_INFO)) {
        DebugLog::Info("%s,WCNLog input req = %s", "Query", MaskSecret(content).c_str());
    }
    const korvane::CommandRow* row =
        korvane::FindRowIn(korvane::CommandType::kQuery, korvane::CommandTarget::kWcn, content);
    if (row != nullptr && row->id == korvane::CommandId::kQueryWcnStatus) {
        ConfManager::GetInstance()->GetWCNStatus(rsp);
    } else if (row != nullptr && row->id == korvane::CommandId::kQueryWcnLogdir) {
        ConfManager::GetInstance()->GetWCNLogdirStatus(rsp);
    } else {
        // The reply stays empty, so the socket server sends nothing.
        DebugLog::Debug("not support cmd");
    }
}

void WcnLogHandler::Set(CMD_INFO* cmd_info, std::string* rsp)
{
    if (cmd_info == nullptr) {
        DebugLog::Error("%s,cmd_info is NULL", "Set");
        return;
    }
    if (DebugLog::Writes(MMI_LOG_INFO)) {
        DebugLog::Info("%s,WcnLog input req = %s", "Set", MaskSecret(cmd_info->cmd_content).c_str());
    }
    std::string cmd_s = cmd_info->cmd_content;
    int reboot_flag = 0;
    int num = ConfManager::FindNumInString(&cmd_s);
    SET_TYPE_LIST settype = ConfManager::CmdGetSetType(cmd_s, reboot_flag, num, rsp);
    if (settype == SET_NOTYPE) {
        return;
    }
    ConfManager* conf = ConfManager::GetInstance();
    std::string path;
    // Its result is not tested; a text it appends stays in the reply.
    (void) conf->CmdGetPath(&cmd_s, path, rsp);

    int ret;
    // The WCN directory when the content names it, else the WCN log.
    if (korvane::FirstHeld(cmd_s, korvane::WcnSetLogWords()) != nullptr) {
        ret = conf->SetWCNLogdirStatus(settype, num, &path, rsp);
    } else {
        ret = conf->SetWCNStatus(settype, num, rsp);
    }
    // The restart happens whether the change succeeded or not.
    if (reboot_flag != 0) {
        ret += ExeManager::GetInstance()->RestartRsyslog(0);
    }
    rsp->append(ret != 0 ? "fail" : "success");
}

void WcnLogHandler::Delete(CMD_INFO* /*cmd_info*/, std::string* /*rsp*/) {}

void WcnLogHandler::Common(CMD_INFO* /*cmd_info*/, std::string* /*rsp*/) {}
