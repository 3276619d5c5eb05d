#include "CmdInvoker.h"

#include <cctype>
#include <chrono>
#include <syslog.h>

#include "APLogHandler.h"
#include "BoardPaths.h"
#include "ComCommand.h"
#include "CommandTable.h"
#include "TextWords.h"
#include "CommandWords.h"
#include "ComInfoHandler.h"
#include "ConfManager.h"
#include "ExeManager.h"
#include "ForwardManager.h"
#include "WcnLogHandler.h"
#include "DebugLog.h"
#include "DeleteCommand.h"
#include "DryRun.h"
#include "Diagnostics.h"
#include "MaskSecret.h"
#include "QueryCommand.h"
#include "QueueNotice.h"
#include "ReplyWait.h"
#include "SetCommand.h"
#include "ShellQuote.h"

CmdInvoker* CmdInvoker::m_cmdinvoker_ = nullptr;
std::mutex CmdInvoker::s_instance_mutex_;

CmdInvoker* CmdInvoker::GetInstance()
{
    // The socket and D-Bus threads may both bring the first command; without
    // the lock each could build an invoker of its own.
    std::lock_guard<std::mutex> lock(s_instance_mutex_);
    if (m_cmdinvoker_ == nullptr) {
        m_cmdinvoker_ = new CmdInvoker();
    }
    return m_cmdinvoker_;
}

void CmdInvoker::FreeInstance()
{
    // The lock stays held while the destructor waits for the command thread, so GetInstance on
    // another thread blocks until the last queued command has ended.
    std::lock_guard<std::mutex> lock(s_instance_mutex_);
    delete m_cmdinvoker_;
    m_cmdinvoker_ = nullptr;
}

CmdInvoker::CmdInvoker()
    : m_aploghandler_(nullptr),
      m_cominfohandler_(nullptr),
      m_wcnloghandler_(nullptr),
      m_query_(nullptr),
      m_set_(nullptr),
      m_delete_(nullptr),
      m_common_(nullptr),
      m_cmdparser_(nullptr),
      m_korvanemonitor_(nullptr)
{
    m_cmdparser_ = new CmdParser();
    m_aploghandler_ = new APLogHandler();
    m_wcnloghandler_ = new WcnLogHandler();
    m_cominfohandler_ = new ComInfoHandler();
    // The uevent listener comes with the first command, not at start-up.
    m_korvanemonitor_ = new KorvaneMonitor();
    m_korvanemonitor_->StartWork();
    m_command_thread_ = std::thread(&CmdInvoker::CommandThread, this);
    for (int i = 0; i < kQueryThreads; ++i) {
        m_query_threads_.emplace_back(&CmdInvoker::QueryThread, this, i == 0);
    }
}

CmdInvoker::~CmdInvoker()
{
    {
        std::lock_guard<std::mutex> hold(m_queue_mutex_);
        m_stopping_ = true;
    }
    m_queue_cv_.notify_one();
    m_queries_cv_.notify_all();
    if (m_command_thread_.joinable()) {
        m_command_thread_.join();
    }
    for (std::thread& t : m_query_threads_) {
        t.join();
    }
    delete m_cmdparser_;
    m_cmdparser_ = nullptr;
    delete m_aploghandler_;
    m_aploghandler_ = nullptr;
    delete m_cominfohandler_;
    m_cominfohandler_ = nullptr;
    // Its thread is not stopped; it touches nothing of the object once its
    // socket is open.
    delete m_korvanemonitor_;
    m_korvanemonitor_ = nullptr;
    delete m_wcnloghandler_;
    m_wcnloghandler_ = nullptr;
}

bool CmdInvoker::Dispatch(const std::string& req, const ReplyHandler& done)
{
    return Route(req, done, ClientHooks()) != kQueued;
}

bool CmdInvoker::Dispatch(const std::string& req, const ReplyHandler& done, const ClientHooks& hooks)
{
    return Route(req, done, hooks) != kQueued;
}

namespace {

// What is answered without reading a file: a CP request, and the queries of
// the service's own state (its version, the last copy) or of words it does
// not know. Everything else the handlers answer from the rule, ini and
// logrotate files.
bool NeedsNoReading(const CMD_INFO& cmd_info)
{
    if (cmd_info.handle_type == CMD_HANDLE_TYPE_CP) {
        return true;
    }
    if (cmd_info.cmd_type != CMD_TYPE_QUERY || cmd_info.handle_type != CMD_HANDLE_TYPE_COM) {
        return false;
    }
    const std::string& word = cmd_info.cmd_content;
    return word != "system" && word != "usedspace" && word != "runtime";
}

// The files of a reading answered on the thread that took the query in: a
// board's set is a few KiB; a reading of more is left to a query thread, and
// one this size takes well under a millisecond.
const off_t kAtOnceReadingBytes = 64 * 1024;

// Whether a query is answered from the configuration reading alone (and a
// few small looks at rsyslogd's state): the queries of the AP logs (not the
// forwarding one, which reads its own rule and rsyslog's figures), of the
// WCN log and of the whole system's status. The disk usage lists the log
// directory and the run time reads an ini file: those stay on a query
// thread.
bool AnsweredFromTheReading(const CMD_INFO& cmd_info)
{
    if (cmd_info.cmd_type != CMD_TYPE_QUERY) {
        return false;
    }
    switch (cmd_info.handle_type) {
    case CMD_HANDLE_TYPE_AP:
        return !ForwardManager::IsForwardContent(cmd_info.cmd_content);
    case CMD_HANDLE_TYPE_WCN:
        return true;
    case CMD_HANDLE_TYPE_COM:
        return cmd_info.cmd_content == "system";
    default:
        return false;
    }
}

// Whether such a query is answered on the thread that took it in: when the
// reading it needs is there already or small, handing it to a query thread
// and its reply back would cost more than the query (two thread wake-ups,
// some 50 us on a loaded machine, against some 20 us of reading). The
// reading is then made for it; false leaves nothing made.
bool AnsweredAtOnce(const CMD_INFO& cmd_info)
{
    return AnsweredFromTheReading(cmd_info) && ConfManager::PrepareWithin(kAtOnceReadingBytes);
}

// What most replies of a query take (a log's six lines, its long path
// included).
const size_t kUsualReplyBytes = 256;

// A command's text as a notice shows it: without the "korvanectl " the
// command-line tool puts before every command.
std::string ShownText(const std::string& text)
{
    const std::string tool = "korvanectl ";
    return text.compare(0, tool.size(), tool) == 0 ? text.substr(tool.size()) : text;
}

}  // namespace

CmdInvoker::RouteTaken CmdInvoker::Route(const std::string& text, const ReplyHandler& reply_to,
                                         const ClientHooks& hooks)
{
    if (DebugLog::Writes(MMI_LOG_INFO)) {
        DebugLog::Info("Enter CmdInvoker:DistrCommand req = %s", MaskSecret(text).c_str());
    }
    // "dryrun COMMAND": the plan of a command that changes something; a
    // query, or a text that is no command, answers as itself.
    std::string planned_text;
    bool json = false;
    const bool planned = SplitPlanWord(text, &planned_text, &json);
    const std::string& req = planned ? planned_text : text;
    // Looked up once: the command table's row decides both.
    const bool audited = AuditedCommand(req);
    const bool plan = planned && audited;
    // A command that changes something leaves its audit line once its
    // client has the reply; a plan changes nothing. Any other reply goes to
    // the caller's handler as it is, without a copy of it.
    ReplyHandler wrapped;
    if (plan) {
        wrapped = [reply_to, json](const std::string& rsp) { reply_to(PlanReply(ReplyOnlyPlan(rsp), json)); };
    } else if (audited) {
        AuditClock clock;
        AuditPeer peer = hooks.peer_of ? hooks.peer_of() : hooks.peer;
        wrapped = [reply_to, req, peer, clock](const std::string& rsp) {
            reply_to(rsp);
            AuditCommand(peer, req, rsp, clock.Ms());
        };
    }
    const ReplyHandler& done = wrapped ? wrapped : reply_to;
    CMD_INFO cmd_info;
    cmd_info.cmd_type = CMD_TYPE_COMMON;
    cmd_info.handle_type = CMD_HANDLE_TYPE_COM;
    if (m_cmdparser_->GetCmdParserParams(req, &cmd_info) != 1) {
        // Written whatever the diagnostic level: a malformed command is
        // always worth a record.
        SendDiagnostic(LOG_USER | LOG_ERR, "cmd format error:%s", MaskSecret(req).c_str());
        done(" cmd format error");
        return kUnparsed;
    }
    std::string refusal = ArgumentRefusal(req);
    if (!refusal.empty()) {
        done(refusal);
        return kAtOnce;
    }
    if (plan && IsLongWork(req)) {
        // Long work is not planned by running it: what it would touch is
        // listed, on a query thread, as it only reads.
        Job job{cmd_info, reply_to, hooks.still_waiting, req};
        job.plan = json ? Job::kPlanJson : Job::kPlanText;
        {
            std::lock_guard<std::mutex> hold(m_queue_mutex_);
            m_queries_.push_back(std::move(job));
        }
        m_queries_cv_.notify_one();
        return kQueued;
    }
    if (NeedsNoReading(cmd_info)) {
        done(RunAtOnce(&cmd_info));
        return kAtOnce;
    }
    if (AnsweredAtOnce(cmd_info)) {
        done(RunAtOnce(&cmd_info));
        return kAtOnce;
    }
    if (cmd_info.cmd_type == CMD_TYPE_QUERY) {
        {
            std::lock_guard<std::mutex> hold(m_queue_mutex_);
            m_queries_.push_back(Job{cmd_info, done, hooks.still_waiting, req});
        }
        m_queries_cv_.notify_one();
        return kQueued;
    }
    Job job{cmd_info, done, hooks.still_waiting, req};
    if (plan) {
        job.done = reply_to;
        job.plan = json ? Job::kPlanJson : Job::kPlanText;
    }
    QueueNotice notice;
    {
        std::lock_guard<std::mutex> hold(m_queue_mutex_);
        if (m_running_) {
            notice.ahead = 1;
            notice.seconds = static_cast<long>(ReplyWaitSeconds(m_running_text_));
            notice.running = MaskSecret(ShownText(m_running_text_));
        }
        for (const Job& ahead : m_jobs_) {
            ++notice.ahead;
            notice.seconds += static_cast<long>(ReplyWaitSeconds(ahead.text));
        }
        m_jobs_.push_back(std::move(job));
    }
    m_queue_cv_.notify_one();
    if (notice.ahead > 0 && hooks.queued) {
        hooks.queued(FormatQueueNotice(notice));
    }
    return kQueued;
}

std::string CmdInvoker::ArgumentRefusal(const std::string& req)
{
    // Lower-cased into a buffer the thread keeps: every command passes here.
    thread_local std::string text;
    text.assign(req);
    LowerAscii(&text);
    CommandWords::Reroute r = CommandWords::FindReroute(text);
    if (r.word == nullptr) {
        return "";
    }
    // Routed as the text stands, the command would be another one ("copylog
    // path /tmp/x stop system" stops rsyslog): it is refused before it
    // reaches a handler. A key is never shown, not even the word in it.
    std::string why;
    if (r.argument == CommandWords::kKey) {
        DebugLog::Error("key refused: it holds a word commands are routed by");
        why = " key not allowed: holds a word commands are routed by\n";
    } else {
        DebugLog::Error("path refused: it holds the routing word %s", r.word);
        why = std::string(" path not allowed: holds \"") + r.word + "\", a word commands are routed by\n";
    }
    // The verdict as the command's own handler gives it: a system command's
    // with a line feed, a setting's without.
    return why + (r.system ? "fail\n" : "fail");
}

int CmdInvoker::DistrCommand(std::string* req, std::string* rsp)
{
    std::mutex lock;
    std::condition_variable cv;
    bool ended = false;
    std::string reply;
    ClientHooks hooks;
    hooks.peer.via = "dbus-signal";
    RouteTaken route = Route(
        *req,
        [&](const std::string& r) {
            std::lock_guard<std::mutex> hold(lock);
            reply = r;
            ended = true;
            cv.notify_one();
        },
        hooks);
    {
        std::unique_lock<std::mutex> hold(lock);
        cv.wait(hold, [&] { return ended; });
    }
    *rsp = reply;
    return route == kUnparsed ? -1 : 0;
}

std::string CmdInvoker::RunAtOnce(CMD_INFO* cmd_info)
{
    if (cmd_info->handle_type == CMD_HANDLE_TYPE_CP) {
        return "Type CP Unsupport";
    }
    BaseCmdHandler* handler = HandlerOf(cmd_info->handle_type);
    std::string reply;
    if (handler == nullptr) {
        DebugLog::Error("CommandHandle Type Error(%d)", cmd_info->handle_type);
        return reply;
    }
    // Command objects of its own: the invoker's belong to the queued command.
    // A query thread's reading is its own too (one per thread).
    QueryCommand query(handler);
    // Room for the usual reply at once, not grown line by line.
    reply.reserve(kUsualReplyBytes);
    query.execute(cmd_info, &reply);
    // The reading of a query may be kept for the next command.
    ConfManager::EndCommand(true);
    ExeManager::FreeInstance();
    // A large reading kept here, on another query thread than the one that
    // watches such readings, is told to that one, which may be asleep with
    // nothing to watch. Told under the queue's lock, which it looks under.
    if (ConfManager::KeptWatched()) {
        std::lock_guard<std::mutex> hold(m_queue_mutex_);
        m_queries_cv_.notify_all();
    }
    return reply;
}

std::string CmdInvoker::RunQueued(CMD_INFO* cmd_info)
{
    std::lock_guard<std::mutex> lock(m_distr_mutex_);
    std::string reply;
    BaseCmdHandler* handler = HandlerOf(cmd_info->handle_type);
    if (handler == nullptr) {
        DebugLog::Error("CommandHandle Type Error(%d)", cmd_info->handle_type);
        return reply;
    }
    // Route hands queries to RunAtOnce, so this is false for the jobs it queues, and Exit then
    // drops their reading.
    m_changed_nothing_ = cmd_info->cmd_type == CMD_TYPE_QUERY;
    Enter(handler);
    HandleCommand(cmd_info, &reply);
    Exit();
    return reply;
}

void CmdInvoker::CommandThread()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(m_queue_mutex_);
            // The command before may have left a large reading kept: the
            // query thread that watches one is told.
            if (ConfManager::KeptWatched()) {
                m_queries_cv_.notify_all();
            }
            m_queue_cv_.wait(hold, [this] { return m_stopping_ || !m_jobs_.empty(); });
            if (m_jobs_.empty()) {
                return;  // stopping, and nothing left to run
            }
            job = std::move(m_jobs_.front());
            m_jobs_.pop_front();
            m_running_ = true;
            m_running_text_ = job.text;
        }
        // A dropped command's client gets nothing: it has gone.
        if (!StillWanted(job)) {
            job.done(std::string());
        } else if (job.plan != Job::kNoPlan) {
            Plan plan = MakePlan([this, &job] { return RunQueued(&job.cmd_info); });
            job.done(PlanReply(plan, job.plan == Job::kPlanJson));
        } else {
            job.done(RunQueued(&job.cmd_info));
        }
        std::lock_guard<std::mutex> hold(m_queue_mutex_);
        m_running_ = false;
        m_running_text_.clear();
    }
}

bool CmdInvoker::StillWanted(const Job& job)
{
    if (!job.still_waiting || job.still_waiting()) {
        return true;
    }
    DebugLog::Warn("command dropped before it started: its client has gone: %s", MaskSecret(job.text).c_str());
    return false;
}

void CmdInvoker::QueryThread(bool sweeper)
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(m_queue_mutex_);
            while (!m_stopping_ && m_queries_.empty()) {
                // A large kept reading is looked at once a second while
                // nothing else runs here, and freed once its files changed
                // or went; otherwise the thread sleeps until work comes.
                if (sweeper && ConfManager::KeptWatched()) {
                    if (m_queries_cv_.wait_for(hold, std::chrono::seconds(1)) == std::cv_status::timeout) {
                        hold.unlock();
                        (void) ConfManager::DropStaleKept();
                        hold.lock();
                    }
                } else {
                    m_queries_cv_.wait(hold);
                }
            }
            if (m_queries_.empty()) {
                return;
            }
            job = std::move(m_queries_.front());
            m_queries_.pop_front();
        }
        if (!StillWanted(job)) {
            job.done(std::string());
        } else if (job.plan != Job::kNoPlan) {
            job.done(PlanReply(LongWorkPlan(job.cmd_info), job.plan == Job::kPlanJson));
        } else {
            job.done(RunAtOnce(&job.cmd_info));
        }
    }
}

bool CmdInvoker::IsLongWork(const std::string& text)
{
    const korvane::CommandRow* row = korvane::FindCommandRow(text);
    return row != nullptr && row->kind == korvane::CommandKind::kLong;
}

Plan CmdInvoker::LongWorkPlan(const CMD_INFO& cmd_info)
{
    // The files of the log directory each would touch: the AP logs' for an
    // AP delete, every file for the others.
    const bool ap = cmd_info.handle_type == CMD_HANDLE_TYPE_AP;
    const std::string& content = cmd_info.cmd_content;
    std::string dir;
    Plan plan;
    if (cmd_info.handle_type == CMD_HANDLE_TYPE_WCN ||
        ConfManager::GetInstance()->GetLogDir(ap ? AP_LOG : ALL_LOG, dir) != 0) {
        plan = ReplyOnlyPlan(" plan not made: no log directory for this command\nfail");
    } else if (cmd_info.cmd_type == CMD_TYPE_DELETE) {
        std::vector<std::string> patterns = ap ? std::vector<std::string>{"syslog*", "lastlog*", "kern.log*",
                                                                          "user.log*", "current.log*"}
                                               : std::vector<std::string>{"*"};
        std::vector<std::string> run;
        for (const std::string& p : patterns) {
            run.push_back("rm -f " + ShellQuote(dir) + p);
        }
        run.push_back(SyslogScript() + " restart");
        plan = ListedPlan(dir, patterns, "remove", run, ap ? "success" : "success");
    } else if (content.find(CommandWords::kPackage) != std::string::npos) {
        plan = ListedPlan(dir, {"*"}, "pack and remove",
                          {"tar czf (archive beside " + dir + ")", "rm -f " + ShellQuote(dir) + "*",
                           SyslogScript() + " restart"},
                          "success\n");
    } else {
        plan = ListedPlan(dir, {"*"}, "copy", {}, "success\n");
    }
    ConfManager::EndCommand(true);
    ExeManager::FreeInstance();
    return plan;
}

BaseCmdHandler* CmdInvoker::HandlerOf(CMD_HANDLE_TYPE_LIST type)
{
    switch (type) {
    case CMD_HANDLE_TYPE_AP:
        return m_aploghandler_;
    case CMD_HANDLE_TYPE_WCN:
        return m_wcnloghandler_;
    case CMD_HANDLE_TYPE_COM:
        return m_cominfohandler_;
    default:
        return nullptr;
    }
}

void CmdInvoker::Enter(BaseCmdHandler* basecmdhandler)
{
    DebugLog::Info("Enter CmdInvoker:Enter");
    m_query_ = new QueryCommand(basecmdhandler);
    m_set_ = new SetCommand(basecmdhandler);
    m_delete_ = new DeleteCommand(basecmdhandler);
    m_common_ = new ComCommand(basecmdhandler);
}

void CmdInvoker::Exit()
{
    DebugLog::Info("Enter CmdInvoker:Exit");
    delete m_query_;
    m_query_ = nullptr;
    delete m_set_;
    m_set_ = nullptr;
    delete m_delete_;
    m_delete_ = nullptr;
    delete m_common_;
    m_common_ = nullptr;
    // Nothing of a command survives into the next one but files, and the
    // reading of them a query leaves, which the next command takes only
    // while the files are as they were read.
    ConfManager::EndCommand(m_changed_nothing_);
    m_changed_nothing_ = false;
    ExeManager::FreeInstance();
}

void CmdInvoker::Submit(BaseCommand* basecommand, CMD_INFO* cmd_info, std::string* rsp)
{
    basecommand->execute(cmd_info, rsp);
}

int CmdInvoker::HandleCommand(CMD_INFO* cmd_info, std::string* rsp)
{
    DebugLog::Info("Enter CmdInvoker:HandleCommand");
    if (DebugLog::Writes(MMI_LOG_INFO)) {
        DebugLog::Info("HandleCommand req = %s, cmd_type=%d, cmd_handle_type= %d",
                       MaskSecret(cmd_info->cmd_content).c_str(), cmd_info->cmd_type, cmd_info->handle_type);
    }
    switch (cmd_info->cmd_type) {
    case CMD_TYPE_QUERY:
        Submit(m_query_, cmd_info, rsp);
        return 0;
    case CMD_TYPE_SET:
        Submit(m_set_, cmd_info, rsp);
        return 0;
    case CMD_TYPE_DELETE:
        Submit(m_delete_, cmd_info, rsp);
        return 0;
    case CMD_TYPE_COMMON:
        Submit(m_common_, cmd_info, rsp);
        return 0;
    }
    DebugLog::Error("HandleCommand Type Error(%d)", cmd_info->cmd_type);
    return -1;
}
