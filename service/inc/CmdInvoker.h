#ifndef KORVANE_CMDINVOKER_H
#define KORVANE_CMDINVOKER_H

#include <mutex>
#include <string>

#include "BaseCmdHandler.h"
#include "BaseCommand.h"
#include "CmdParser.h"
#include "KorvaneMonitor.h"
#include "common.h"

// The process-wide command dispatcher. Both front-ends (the socket server
// and D-Bus) hand every request text to DistrCommand, which parses it, binds
// four command objects to the target's handler, runs the one of the command
// type and releases everything per-command again, so the next command starts
// from freshly read files.
//
// DistrCommand is serialised by one mutex: the command objects and the
// per-command managers behind the handlers are shared state, and the socket
// and D-Bus threads would otherwise run commands at the same moment.
class CmdInvoker {
public:
    virtual ~CmdInvoker();

    static CmdInvoker* GetInstance();
    // Deletes the instance; only the owner of the whole service calls it.
    static void FreeInstance();

    // Replaces *rsp with the complete reply. 0, or -1 when the text cannot
    // be parsed (the reply is then " cmd format error").
    int DistrCommand(std::string* req, std::string* rsp);

    void Enter(BaseCmdHandler* basecmdhandler);
    void Exit();
    void Submit(BaseCommand* basecommand, CMD_INFO* cmd_info, std::string* rsp);
    int HandleCommand(CMD_INFO* cmd_info, std::string* rsp);

private:
    CmdInvoker();
    CmdInvoker(const CmdInvoker&) = delete;
    CmdInvoker& operator=(const CmdInvoker&) = delete;

    static CmdInvoker* m_cmdinvoker_;
    static std::mutex s_instance_mutex_;

    std::mutex m_distr_mutex_;
    // The command being run is a query: its configuration reading may be
    // kept for the next command.
    bool m_changed_nothing_ = false;
    BaseCmdHandler* m_aploghandler_;
    BaseCmdHandler* m_cominfohandler_;
    BaseCmdHandler* m_wcnloghandler_;
    BaseCommand* m_query_;
    BaseCommand* m_set_;
    BaseCommand* m_delete_;
    BaseCommand* m_common_;
    CmdParser* m_cmdparser_;
    KorvaneMonitor* m_korvanemonitor_;
};

#endif
