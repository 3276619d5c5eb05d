#ifndef KORVANE_CMDINVOKER_H
#define KORVANE_CMDINVOKER_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Audit.h"
#include "BaseCmdHandler.h"
#include "BaseCommand.h"
#include "CmdParser.h"
#include "DryRun.h"
#include "KorvaneMonitor.h"
#include "common.h"

// The process-wide command dispatcher. Both front-ends (the socket server
// and D-Bus) hand every request text to it; it parses the text, binds four
// command objects to the target's handler, runs the one of the command type
// and releases everything per-command again, so the next command starts from
// freshly read files.
//
// Queries only read files, but reading a large rule file takes long (half a
// second for 50 MB): they run on the invoker's query threads, a few at a
// time, and the front-ends go on serving other clients meanwhile. What needs
// no reading (`query version`, `query copylog`, a query word the service
// does not know, a text it cannot parse, a CP request) is answered at once
// on the front-end's thread, and so is a query of the logs' settings whose
// reading is kept and current (a handful of stats) or small; a query whose
// reading is larger goes to a query thread. Every other command may change
// files and may
// run external programs for many seconds (a package, a delete, an rsyslog
// restart): those run on the invoker's command thread, one at a time in
// arrival order. A query sees every file old or new, whole, as the writers
// replace files crash-safe.
class CmdInvoker {
public:
    virtual ~CmdInvoker();

    static CmdInvoker* GetInstance();
    // Deletes the instance; only the owner of the whole service calls it.
    // The commands already queued are run first.
    static void FreeInstance();

    // Receives the complete reply of a command.
    using ReplyHandler = std::function<void(const std::string& rsp)>;

    // Runs the command `req` and hands its reply to `done`. What needs no
    // reading of the files, or only the kept reading or a small one, is
    // answered at once: `done` has been called when this returns true. A
    // query that reads more goes to a query thread, any
    // other command to the command thread's queue; that thread calls `done`
    // when the command ends (false).
    bool Dispatch(const std::string& req, const ReplyHandler& done);

    // What a front-end knows of its client beyond the reply.
    struct ClientHooks {
        // False once the client has gone (closed its connection): asked
        // right before its command starts; a command nobody waits for any
        // more is dropped, with a diagnostic line. Empty: always waiting.
        std::function<bool()> still_waiting;
        // Called at once, on the caller's thread, with the notice line
        // (QueueNotice.h) when the command is queued behind other work.
        // Empty: the client is not told.
        std::function<void(const std::string& notice)> queued;
        // Who sent the command, for the audit trail.
        AuditPeer peer;
        // When set, who sent it is looked up by this instead, and only for
        // a command the audit trail records (a query needs no look-up).
        std::function<AuditPeer()> peer_of;
    };
    bool Dispatch(const std::string& req, const ReplyHandler& done, const ClientHooks& hooks);

    // Dispatch, waiting for the reply: replaces *rsp with it. 0, or -1 when
    // the text cannot be parsed (the reply is then " cmd format error").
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

    enum RouteTaken { kUnparsed, kAtOnce, kQueued };
    // How many queries read the files at the same time: a large rule file
    // costs hundreds of bytes of memory per line while it is read.
    static const int kQueryThreads = 2;
    RouteTaken Route(const std::string& req, const ReplyHandler& done, const ClientHooks& hooks);

    struct Job {
        CMD_INFO cmd_info;
        ReplyHandler done;
        std::function<bool()> still_waiting;
        std::string text;  // as the client sent it, for the queue's notices
        // Run for real, or planned on a scratch copy (DryRun.h) and
        // answered with the plan as text or JSON.
        enum PlanForm {
            kNoPlan,
            kPlanText,
            kPlanJson
        };
        PlanForm plan = kNoPlan;
    };
    // Package, deletes and the copy: their plan lists what they would touch.
    static bool IsLongWork(const std::string& text);
    Plan LongWorkPlan(const CMD_INFO& cmd_info);
    // False, with a diagnostic line, when the job's client has gone.
    static bool StillWanted(const Job& job);
    // Answers a query (or a CP request) on the calling thread.
    std::string RunAtOnce(CMD_INFO* cmd_info);
    // The reply that refuses `req` when an argument of it (a path, a key)
    // holds a word that would route it elsewhere; "" when it may run.
    static std::string ArgumentRefusal(const std::string& req);
    // Runs one queued command with the invoker's command objects.
    std::string RunQueued(CMD_INFO* cmd_info);
    void CommandThread();
    // `sweeper`: this thread also frees a large kept reading whose files
    // changed while the service idles.
    void QueryThread(bool sweeper);
    BaseCmdHandler* HandlerOf(CMD_HANDLE_TYPE_LIST type);

    // The queue of changing commands and its thread.
    std::mutex m_queue_mutex_;
    std::condition_variable m_queue_cv_;
    std::deque<Job> m_jobs_;
    bool m_stopping_ = false;
    // The command the command thread runs, if any.
    bool m_running_ = false;
    std::string m_running_text_;
    std::thread m_command_thread_;

    // The queries waiting for a query thread, and those threads.
    std::deque<Job> m_queries_;
    std::condition_variable m_queries_cv_;
    std::vector<std::thread> m_query_threads_;

    // Guards the command objects below: they belong to the queued command
    // being run (and to direct callers of HandleCommand).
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
