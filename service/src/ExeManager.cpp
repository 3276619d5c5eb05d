#include "ExeManager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BoardPaths.h"
#include "ConfManager.h"
#include "ConfParseList.h"
#include "DebugLog.h"
#include "FileWriter.h"
#include "IniEdit.h"
#include "PathGate.h"
#include "RsyslogWatch.h"
#include "SafeDir.h"
#include "ServiceCaches.h"
#include "SetAside.h"
#include "ShellQuote.h"
#include "TreeCopy.h"
#include "utils.h"

namespace {

// What the service needs of the set "rsyslogsetup start" lays into the
// emptied directories. Where the platform keeps its factory copies, and what
// they hold, is the platform's business: the service never compares with
// them.
using BoardFile = std::string (*)(const std::string& root);
const BoardFile kLaidSet[] = {DefaultRulePath, KorvaneIniPath, LogrotatePath, DirLogrotatePath};

const int kRestartAttempts = 6;
// GNU tar's exit status when a file changed while it was archived.
const int kTarFileChanged = 1;
const useconds_t kRestartPauseUs = 2000;
std::string Script(const std::string& script, const char* args)
{
    return ShellQuote(script) + " " + args;
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Whatever is there, a dangling link included.
bool Present(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string TimeStamp()
{
    time_t now = time(nullptr);
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    char buf[32];
    snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm_now.tm_year + 1900, tm_now.tm_mon + 1,
             tm_now.tm_mday, tm_now.tm_hour, tm_now.tm_min, tm_now.tm_sec);
    return buf;
}

std::string ParentDir(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string FallbackLogDir()
{
    return ExeManager::IsSD() == 0 ? MediaLogDir() : DataLogDir();
}

// Whether the default rule file holds a file action; asks the configuration
// set of the command's configuration manager.
bool DefaultRuleHasFileAction()
{
    return ConfManager::GetInstance()->HasOmfile();
}

// Crash-safe, and never into a directory that has the rule file's name.
int RestoreFactoryRuleFile()
{
    return ExeManager::CopyFile(FactoryDefaultRulePath().c_str(), DefaultRulePath().c_str());
}

// While encryption is on the plain rule file is kept aside on purpose: a
// start or check lays no plain one then, or lines would go out in clear.
bool EncryptionOn()
{
    return Exists(GcryRulePath());
}

// The on/off entries of korvane.ini follow the rule file. A board without the
// ini keeps the move: the ini is never created here and the init script's
// result decides. An ini that is there but cannot be written is a failure.
bool IniMissing()
{
    return !Present(KorvaneIniPath());
}

// Brings the parked rule file back and records file logging on. -1 when the
// file cannot be moved or the ini not written; the file is parked again
// then, so that the ini and the rule files still agree.
int UnparkRuleFile(ExeManager* exe)
{
    std::string parked = ParkedRulePath();
    std::string rule = DefaultRulePath();
    if (rename(parked.c_str(), rule.c_str()) != 0) {
        DebugLog::Error("rename .tmpconf file failed, %s", strerror(errno));
        return -1;
    }
    // The last log is on again with file logging.
    int ret = ConfParseList::WriteLastLogSwitch(1, nullptr);
    ret += exe->SetIniLogState(1);
    if (ret != 0 && !IniMissing()) {
        DebugLog::Error("ExeManager: cannot record file logging on, %s parked again", rule.c_str());
        if (rename(rule.c_str(), parked.c_str()) != 0) {
            DebugLog::Error("rename %s back failed, %s", rule.c_str(), strerror(errno));
        }
        return -1;
    }
    return 0;
}

// Whether the laid set is complete: every file the service needs lies in
// the working directories as a non-empty regular file.
bool FactorySetLaid()
{
    for (BoardFile laid : kLaidSet) {
        const std::string path = laid(DeviceRoot());
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
            DebugLog::Error("ExeManager::ResetRsyslog: %s was not laid", path.c_str());
            return false;
        }
    }
    return true;
}

// What a reset sets aside: every entry of the two working directories.
std::vector<std::string> WorkingDirs()
{
    return {DropInDir(), LogrotateDir()};
}

// The name tar gives the members of the log directory `dir`: its path
// without the leading and trailing "/", as "tar -zcvf ARCHIVE DIR" names
// them, written for the replacement of a tar --transform expression.
std::string MemberPrefix(const std::string& dir)
{
    size_t first = dir.find_first_not_of('/');
    size_t last = dir.find_last_not_of('/');
    std::string name = first == std::string::npos ? "" : dir.substr(first, last - first + 1);
    std::string escaped;
    for (char c : name) {
        if (c == '\\' || c == '&' || c == ',') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// The gzip compressor of the pack: pigz on every core the service may run
// on, where it is installed; otherwise tar's own -z (gzip, one core). pigz
// writes the same format (one gzip stream of the same tar), so "tar xzf"
// reads either archive the same way.
const char kParallelGzip[] = "pigz";

// Whether an executable `name` lies in a directory of PATH, as the shell
// would find it.
bool OnPath(const std::string& name)
{
    const char* path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t at = 0;;) {
        size_t end = dirs.find(':', at);
        std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            return false;
        }
        at = end + 1;
    }
}

// The cores this thread may run on (its affinity, what taskset or a cgroup
// leaves it), which the tar and compressor it starts inherit.
int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

// The tar command that writes `inner` from the directory `proc_dir` with the
// member names `prefix`: "tar -zcvf" as ever without pigz; with pigz the
// archive stays tar's second word (what watches it expects), and tar runs
// pigz itself, so that tar's own status tells a compressor that failed (2)
// and no shell pipe can hide it. pigz is told the cores: by itself it
// counts the machine's, and would run as many threads on one pinned core.
std::string PackCommand(const std::string& inner, const std::string& proc_dir, const std::string& prefix,
                        bool parallel, int cores)
{
    std::string create = parallel ? "tar -cvf " + ShellQuote(inner) + " --use-compress-program=" +
                                        ShellQuote(std::string(kParallelGzip) + " -p " + std::to_string(cores))
                                  : "tar -zcvf " + ShellQuote(inner);
    return create + " -C " + ShellQuote(proc_dir) + " --transform=" + ShellQuote("s,^\\.," + prefix + ",S") + " .";
}

// Packs the log directory `logs` into `archive` with tar. tar opens its
// archive by name, and the name is easy to foresee: in a directory others
// may write, a link planted there, or swapped for a temporary file between
// its creation and tar's open, would be written through. So tar writes into
// a fresh private directory beside the archive, which nobody else can enter,
// and the whole archive is renamed to its name, replacing whatever entry was
// there. tar reads the directory through the checked descriptor (-C on its
// /proc path), so no rename on the way redirects it; the members keep the
// names "tar -zcvf ARCHIVE DIR" gives them. 0, or -1 with nothing left
// behind.
int WriteArchive(const std::string& archive, const SafeDir& logs)
{
    std::string work = TemporaryTemplate(archive);
    if (mkdtemp(&work[0]) == nullptr) {
        DebugLog::Error("ExeManager::LogfilePackage: cannot create a directory beside %s, %s", archive.c_str(),
                        strerror(errno));
        return -1;
    }
    std::string inner = work + "/" + archive.substr(archive.rfind('/') + 1);
    std::string cmd =
        PackCommand(inner, logs.ProcPath(), MemberPrefix(logs.path()), OnPath(kParallelGzip), UsableCores());
    DebugLog::Debug("ExeManager::LogfilePackage cmd :%s (%s)", cmd.c_str(), logs.path().c_str());
    // GNU tar exits 1 when a file changed while it read it. rsyslogd appends
    // to the live logs all the time, so on a running board that is the
    // common case, and the archive is whole: it holds each file as far as
    // tar read it. Any other failure keeps the logs.
    int status = RunShellCommand(cmd);
    LogShellErrors(cmd);
    int ret = 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kTarFileChanged) {
        DebugLog::Info("ExeManager::LogfilePackage: a log grew while tar read it");
    } else {
        ret = ecode_check(status);
    }
    if (ret == 0 && rename(inner.c_str(), archive.c_str()) != 0) {
        DebugLog::Error("ExeManager::LogfilePackage: rename to %s failed, %s", archive.c_str(), strerror(errno));
        ret = -1;
    }
    // The logs are deleted next: the archive must be on disk first.
    if (ret == 0 && SyncDirectory(ParentDir(archive)) != 0) {
        DebugLog::Error("ExeManager::LogfilePackage: sync %s failed, %s", archive.c_str(), strerror(errno));
        ret = -1;
    }
    if (RemoveTree(work) != 0) {
        DebugLog::Error("ExeManager::LogfilePackage: cannot remove %s, %s", work.c_str(), strerror(errno));
    }
    return ret;
}

// The log directory `dir` for a delete or the package, checked again right
// before they run: it may have been taken by an older version, or changed
// since. 0 with `*logs` open; 1 when it does not exist (nothing to delete);
// -1 when it is no longer safe or cannot be opened.
int OpenLogsAgain(const std::string& dir, SafeDir* logs, const char* who)
{
    if (OpenLogDirectory(dir, logs) == 0) {
        return 0;
    }
    if (errno == ENOENT) {
        DebugLog::Info("%s: %s does not exist", who, dir.c_str());
        return 1;
    }
    DebugLog::Error("%s: log directory %s refused: %s", who, PrintablePath(dir).c_str(),
                    PrintablePath(logs->Why()).c_str());
    return -1;
}

// The files directly in `logs` whose names match `pattern` as the shell's
// glob does (a leading "." only by a leading "."); subdirectories are not
// files to delete.
std::vector<std::string> FilesMatching(const SafeDir& logs, const char* pattern)
{
    std::vector<std::string> found;
    int fd = fcntl(logs.fd(), F_DUPFD_CLOEXEC, 0);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (d == nullptr) {
        int saved = errno;
        if (fd >= 0) {
            close(fd);
        }
        found.push_back(std::string("<unreadable: ") + strerror(saved) + ">");
        return found;
    }
    // The copy shares its offset with every other use of the descriptor.
    rewinddir(d);
    while (struct dirent* e = readdir(d)) {
        struct stat st;
        if (fnmatch(pattern, e->d_name, FNM_PERIOD) == 0 &&
            fstatat(logs.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
            found.push_back(e->d_name);
        }
    }
    closedir(d);
    return found;
}

// Runs "rm -f DIR<pattern>" for each pattern, DIR being the checked
// directory's /proc path, so that no rename on the way redirects it. Judged
// by what is left, as DeleteFile is: 0 when no file a pattern names is
// there any more (subdirectories stay, as they should), -1 when one is.
int RemoveMatching(const SafeDir& logs, const std::vector<const char*>& patterns)
{
    const std::string dir = ShellQuote(logs.ProcPath() + "/");
    for (const char* pattern : patterns) {
        if (exec_cmd("%s", ("rm -f " + dir + pattern).c_str()) != 0) {
            DebugLog::Info("ExeManager::DeleteLogFile: rm -f %s%s reported a failure", logs.path().c_str(), pattern);
        }
    }
    int ret = 0;
    for (const char* pattern : patterns) {
        for (const std::string& name : FilesMatching(logs, pattern)) {
            DebugLog::Error("ExeManager::DeleteLogFile: %s%s is still there", logs.path().c_str(), name.c_str());
            ret = -1;
        }
    }
    return ret;
}

const std::vector<const char*> kApLogPatterns = {"syslog*", "lastlog*", "kern.log*", "user.log*", "current.log*"};
const std::vector<const char*> kAllLogPatterns = {"*"};

}  // namespace

// What became of the last copy the service started, for "query copylog":
// the copy thread fills it in, a query reads it. A copy started while
// another runs becomes the last one; the older goes on unwatched. The last
// one is kept in the service's caches (ServiceCaches::LastCopy).
struct CopyRecord {
    std::mutex lock;
    std::string dest;
    enum State { kRunning, kDone, kFailed } state = kRunning;
    std::string reason;  // the first failure, for kFailed
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> total{0};
};

namespace {

// Notes the first failure of a copy in its record.
void NoteCopyFailure(CopyRecord* record, const std::string& reason)
{
    std::lock_guard<std::mutex> hold(record->lock);
    if (record->reason.empty()) {
        record->reason = reason;
    }
}

// One log directory copied on the copy thread, from descriptor to
// descriptor; the failures go to the log and the first one to the copy's
// record.
void CopyLogDir(const SafeDir& source, const SafeDir& dest, CopyRecord* record)
{
    if (!source.IsOpen()) {
        DebugLog::Error("copy of %s not started: %s", source.path().c_str(), source.Why().c_str());
        NoteCopyFailure(record, source.path() + ": open: " + source.Why());
        return;
    }
    std::string failures;
    if (CopyTreeAt(source.fd(), source.path(), dest.fd(), dest.path(), &failures, &record->bytes) == 0) {
        DebugLog::Info("copied %s to %s", source.path().c_str(), dest.path().c_str());
        return;
    }
    DebugLog::Error("copy of %s to %s incomplete", source.path().c_str(), dest.path().c_str());
    for (size_t at = 0, end; (end = failures.find('\n', at)) != std::string::npos; at = end + 1) {
        DebugLog::Error("  %s", failures.substr(at, end - at).c_str());
    }
    std::string reason = failures.substr(0, failures.find('\n'));
    NoteCopyFailure(record, reason.empty() ? "copy of " + source.path() + " incomplete" : reason);
}

// What the copy thread needs, looked up before it starts: the configuration
// manager is freed at the end of the command, long before the copy ends.
// The three directories are opened from "/" without following a link on the
// command's thread, and the copy works on those descriptors alone: a swap
// of any of them after that changes nothing of where the copy writes.
struct CopyJob {
    std::string dest;
    std::string sys_dir;
    std::string wcn_dir;
    SafeDir dest_dir;
    SafeDir sys;
    SafeDir wcn;
    std::shared_ptr<CopyRecord> record;
};

// Starts `body` on a detached thread; the jobs report only to the logs.
int StartDetached(void* (*body)(void*), void* arg)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    int ret = pthread_create(&tid, &attr, body, arg);
    pthread_attr_destroy(&attr);
    return ret;
}

}  // namespace

thread_local ExeManager* ExeManager::m_exemanager = nullptr;

ExeManager* ExeManager::GetInstance()
{
    if (m_exemanager == nullptr) {
        m_exemanager = new ExeManager();
    }
    return m_exemanager;
}

void ExeManager::FreeInstance()
{
    delete m_exemanager;
    m_exemanager = nullptr;
}

int ExeManager::StartRsyslog()
{
    DebugLog::Debug("ExeManager::StartRsyslog");
    RsyslogWatch::Control control;
    // A start that cannot bring the rule file back is no start of file
    // logging: nothing is run then.
    if (Present(ParkedRulePath())) {
        if (UnparkRuleFile(this) != 0) {
            return -1;
        }
    } else if (EncryptionOn()) {
        // The encrypted rule file is the one in force: the start records
        // logging on, as bringing a parked file back does.
        if (SetIniLogState(1) != 0 && !IniMissing()) {
            return -1;
        }
    } else if (!DefaultRuleHasFileAction()) {
        int ret = RestoreFactoryRuleFile();
        DebugLog::Debug("ExeManager::StartRsyslog ret:%d", ret);
        if (ret != 0) {
            return -1;
        }
    }
    exec_cmd("%s", Script(RsyslogSetupScript(), "start").c_str());
    if (!Exists(RsyslogPidPath())) {
        return exec_cmd("%s", Script(SyslogScript(), "start").c_str());
    }
    return exec_cmd("%s", Script(SyslogScript(), "restart from_service_start").c_str());
}

int ExeManager::StopRsyslog()
{
    DebugLog::Debug("ExeManager::StopRsyslog");
    // A rsyslogd this ends is not started again by the watch.
    RsyslogWatch::Control control(true);
    // A rule file that stays in place keeps logging on: the stop fails, and
    // changes nothing.
    std::string rule = DefaultRulePath();
    std::string parked = ParkedRulePath();
    bool moved = false;
    if (Present(rule)) {
        if (rename(rule.c_str(), parked.c_str()) != 0) {
            DebugLog::Error("ExeManager::StopRsyslog: park %s failed, %s", rule.c_str(), strerror(errno));
            return -1;
        }
        moved = true;
    }
    if (SetIniLogState(0) != 0 && !IniMissing()) {
        DebugLog::Error("ExeManager::StopRsyslog: cannot record file logging off");
        if (moved && rename(parked.c_str(), rule.c_str()) != 0) {
            DebugLog::Error("rename %s back failed, %s", parked.c_str(), strerror(errno));
        }
        return -1;
    }
    return exec_cmd("%s", Script(SyslogScript(), "restart from_service_stop").c_str());
}

int ExeManager::CheckRsyslogSet()
{
    if (Present(ParkedRulePath())) {
        return UnparkRuleFile(this);
    }
    if (!EncryptionOn() && !DefaultRuleHasFileAction()) {
        int ret = RestoreFactoryRuleFile();
        DebugLog::Debug("ExeManager::CheckRsyslogSet ret:%d", ret);
        return ret;
    }
    return 0;
}

int ExeManager::RestartRsyslog(int check)
{
    RsyslogWatch::Control control;
    if (check != 0 && CheckRsyslogSet() != 0) {
        return -1;
    }
    exec_cmd("%s", Script(RsyslogSetupScript(), "start").c_str());
    std::string restart = Script(SyslogScript(), "restart");
    int ret = exec_cmd("%s", restart.c_str());
    for (int attempt = 1; ret != 0 && attempt < kRestartAttempts; ++attempt) {
        ret = exec_cmd("%s", restart.c_str());
        usleep(kRestartPauseUs);
    }
    return ret;
}

int ExeManager::StatusRsyslog()
{
    DebugLog::Debug("ExeManager::StatusRsyslog");
    return RsyslogWatch::FileLoggingRuns(DefaultRuleHasFileAction()) ? 0 : -1;
}

int ExeManager::ResetRsyslog()
{
    DebugLog::Debug("ExeManager::ResetRsyslog");
    RsyslogWatch::Control control;
    // The working rule, ini and logrotate files go aside, not away, until the
    // factory set lies there whole: a full or read-only partition, or a setup
    // script that fails, leaves them as they were. A service killed on the
    // way finds them at its next start (RecoverInterruptedReset).
    // They are kept on the data partition the two directories lie on,
    // outside what rsyslog and logrotate include.
    SetAside working(DataDir(), WorkingDirs());
    if (working.MoveAside() != 0) {
        DebugLog::Error("ExeManager::ResetRsyslog: cannot move the working files aside, %s", strerror(errno));
        return -1;
    }
    int ret = exec_cmd("%s", Script(RsyslogSetupScript(), "start").c_str());
    if (ret != 0 || !FactorySetLaid()) {
        DebugLog::Error("ExeManager::ResetRsyslog: the factory files were not laid, the old ones are put back");
        if (working.PutBack() != 0) {
            DebugLog::Error("ExeManager::ResetRsyslog: %s is left for the next start", working.Path().c_str());
        }
        return -1;
    }
    if (working.Drop() != 0) {
        // The factory set is in force; what is left goes at the next start.
        DebugLog::Error("ExeManager::ResetRsyslog: cannot remove %s", working.Path().c_str());
    }
    if (IsUserVersion() == 0) {
        // Parked like a stop; the reset goes on whatever the rename says.
        if (rename(DefaultRulePath().c_str(), ParkedRulePath().c_str()) != 0) {
            DebugLog::Error("ExeManager::ResetRsyslog: park %s failed, %s", DefaultRulePath().c_str(), strerror(errno));
        }
        DebugLog::Debug("set log:syslog_user to 1");
        ConfParseList::EngIni_Set("log:syslog_user", "1");
    }
    return exec_cmd("%s", Script(SyslogScript(), "restart").c_str());
}

int ExeManager::RestartDeadRsyslog()
{
    DebugLog::Debug("ExeManager::RestartDeadRsyslog");
    exec_cmd("%s", Script(RsyslogSetupScript(), "start").c_str());
    // With file logging stopped the restart says so, as the stop did: the
    // run-time entry stays "closed".
    bool parked = Present(ParkedRulePath()) && !Present(DefaultRulePath());
    return exec_cmd("%s", Script(SyslogScript(), parked ? "restart from_service_stop" : "restart").c_str());
}

int ExeManager::RecoverInterruptedReset()
{
    return SetAside::Recover(DataDir(), WorkingDirs());
}

int ExeManager::GetIniLogState()
{
    std::string state = LibIni_GetString(KorvaneIniPath().c_str(), "Log:syslog_status");
    DebugLog::Info("GetIniLogState state:%s", state.c_str());
    return state == "1" ? 0 : -1;
}

int ExeManager::SetIniLogState(int state)
{
    return LibIni_SetString(KorvaneIniPath().c_str(), "log", "syslog_status", state);
}

std::string ExeManager::LibIni_GetString(const char* filepath, const char* key)
{
    IniFile ini;
    if (ini.Load(filepath) != 0) {
        DebugLog::Error("iniparser_load fail\n");
        return "";
    }
    std::string value = ini.GetString(key, "");
    DebugLog::Debug("Libini getstring is %s\n", value.c_str());
    return value;
}

int ExeManager::LibIni_SetString(const char* filepath, const char* tag, const char* key, int vaule)
{
    return IniSetFileNumber(filepath, tag, key, vaule);
}

int ExeManager::IsUserVersion()
{
    FILE* f = fopen(OsReleasePath().c_str(), "re");
    if (f == nullptr) {
        DebugLog::Error("open /etc/os-release failed:%d", errno);
        return -1;
    }
    int userdebug = 0;
    char* line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, f) != -1) {
        if (strstr(line, "userdebug") != nullptr) {
            userdebug = 1;
        }
    }
    free(line);
    fclose(f);
    return userdebug;
}

int ExeManager::RestartKorvaneService()
{
    DebugLog::Debug("ExeManager::RestartKorvaneService");
    if (StartDetached(RestartKorvaneServiceCmd, nullptr) != 0) {
        DebugLog::Error("Create restart korvane restart error!");
        return -1;
    }
    return 0;
}

void* ExeManager::RestartKorvaneServiceCmd(void* /*params*/)
{
    DebugLog::Debug("ExeManager::RestartKorvaneServiceCmd");
    usleep(2000);
    exec_cmd("%s", Script(ServiceInitScript(), "restart").c_str());
    return nullptr;
}

int ExeManager::DeleteFile(const char* filename) { return RemoveFile(filename); }

int ExeManager::CopyFile(const char* sourcefile, const char* destfile) { return CopyFileAtomic(sourcefile, destfile); }

int ExeManager::IsSD()
{
    DebugLog::Debug("ExeManager::IsSD");
    int fd = open(SdCardDevice().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    close(fd);
    return 0;
}

int ExeManager::DeleteLogFile(LOG_TYPE_LIST logtype)
{
    DebugLog::Debug("ExeManager::DeleteLogFile");
    if (logtype != AP_LOG && logtype != ALL_LOG) {
        DebugLog::Error("DeleteLogFile error logtype");
        return -1;
    }
    std::string dir;
    if (ConfManager::GetInstance()->GetLogDir(logtype, dir) != 0) {
        DebugLog::Debug("ExeManager::DeleteLogFile not find logpath");
        dir = FallbackLogDir();
    }
    SafeDir logs;
    int found = OpenLogsAgain(dir, &logs, "ExeManager::DeleteLogFile");
    if (found != 0) {
        // A directory that is not there holds nothing to delete.
        return found > 0 ? 0 : kLogDirRefused;
    }
    return RemoveMatching(logs, logtype == AP_LOG ? kApLogPatterns : kAllLogPatterns);
}

int ExeManager::LogfilePackage()
{
    DebugLog::Debug("ExeManager::LogfilePackage");
    std::string stamp = TimeStamp();
    DebugLog::Debug("time:%s", stamp.c_str());
    std::string dir;
    if (ConfManager::GetInstance()->GetLogDir(ALL_LOG, dir) != 0) {
        DebugLog::Error("ExeManager::LogfilePackage not find log path");
        return -1;
    }
    // Archived and emptied through one descriptor: the files deleted are
    // those of the directory packed.
    SafeDir logs;
    if (OpenLogsAgain(dir, &logs, "ExeManager::LogfilePackage") != 0) {
        return -1;
    }
    std::string archive = dir;
    if (!archive.empty() && archive.back() == '/') {
        archive.pop_back();
    }
    archive += "-" + stamp + ".gz";
    if (WriteArchive(archive, logs) != 0) {
        // Deleting the logs after a failed archive would lose them.
        DebugLog::Error("ExeManager::LogfilePackage archive failed, logs kept");
        return -1;
    }
    int deleted = RemoveMatching(logs, kAllLogPatterns);
    // rsyslogd writes new files even when an old one stayed.
    int ret = RestartRsyslog(0);
    return deleted != 0 ? -1 : ret;
}

int ExeManager::ForkCopylog(const std::string* destfile)
{
    DebugLog::Debug("ExeManager::ForkCopylog");
    std::unique_ptr<CopyJob> job(new CopyJob());
    job->dest = destfile != nullptr ? *destfile : "";
    std::string target = job->dest.empty() ? MediaDir() : job->dest;
    if (job->dest_dir.Open(target) != 0) {
        DebugLog::Error("ExeManager::ForkCopylog: %s: %s", PrintablePath(target).c_str(),
                        PrintablePath(job->dest_dir.Why()).c_str());
        return -1;
    }
    ConfManager* conf = ConfManager::GetInstance();
    if (conf->GetLogDir(SYS_LOG, job->sys_dir) != 0) {
        job->sys_dir.clear();
    }
    if (conf->GetWcnLogDir(job->wcn_dir) != 0) {
        job->wcn_dir.clear();
    }
    // A source that cannot be opened is the copy's failure, told by its
    // record.
    if (!job->sys_dir.empty()) {
        (void) job->sys.Open(job->sys_dir);
    }
    if (!job->wcn_dir.empty() && job->wcn_dir != job->sys_dir) {
        (void) job->wcn.Open(job->wcn_dir);
    }
    job->record = std::make_shared<CopyRecord>();
    job->record->dest = target;
    std::shared_ptr<CopyRecord> record = job->record;

    if (StartDetached(Copylog, job.get()) != 0) {
        DebugLog::Error("Create Copylog error!");
        return -1;
    }
    (void) job.release();
    ServiceCaches::LastCopy& last = ServiceCaches::Process().last_copy;
    std::lock_guard<std::mutex> hold(last.lock);
    last.record = record;
    return 0;
}

void ExeManager::CopyStatus(std::string* rsp)
{
    std::shared_ptr<CopyRecord> record;
    {
        ServiceCaches::LastCopy& last = ServiceCaches::Process().last_copy;
        std::lock_guard<std::mutex> hold(last.lock);
        record = last.record;
    }
    if (record == nullptr) {
        rsp->append("Copy:none\n");
        return;
    }
    std::lock_guard<std::mutex> hold(record->lock);
    static const char* const kStates[] = {"running", "done", "failed"};
    rsp->append(std::string("Copy:") + kStates[record->state] + "\n");
    rsp->append("Path:" + record->dest + "\n");
    rsp->append("Bytes:" + std::to_string(record->bytes.load()) + "\n");
    // A log that grew since it was measured has more to copy than was
    // counted: the bytes to do are never fewer than the bytes done.
    rsp->append("Total:" + std::to_string(std::max(record->total.load(), record->bytes.load())) + "\n");
    if (record->state == CopyRecord::kFailed) {
        rsp->append("Reason:" + record->reason + "\n");
    }
}

void* ExeManager::Copylog(void* dest)
{
    CopyJob* job = static_cast<CopyJob*>(dest);
    DebugLog::Info("CopyFile Copylog destfile:%s", job->dest.c_str());
    CopyRecord* record = job->record.get();
    bool copy_sys = !job->sys_dir.empty();
    bool copy_wcn = !job->wcn_dir.empty() && job->wcn_dir != job->sys_dir;
    // What there is to copy, measured first, so that the bytes done can be
    // read against it.
    record->total = (job->sys.IsOpen() ? TreeBytesAt(job->sys.fd()) : 0) +
                    (copy_wcn && job->wcn.IsOpen() ? TreeBytesAt(job->wcn.fd()) : 0);
    if (copy_sys) {
        CopyLogDir(job->sys, job->dest_dir, record);
    }
    if (copy_wcn) {
        CopyLogDir(job->wcn, job->dest_dir, record);
    }
    {
        std::lock_guard<std::mutex> hold(record->lock);
        record->state = record->reason.empty() ? CopyRecord::kDone : CopyRecord::kFailed;
        // The logs live on while they are copied: what was copied of a
        // finished copy is all there was to copy.
        if (record->state == CopyRecord::kDone) {
            record->total = record->bytes.load();
        }
    }
    delete job;
    return nullptr;
}

int ExeManager::LogDirSize(std::string* rsp)
{
    DebugLog::Debug("ExeManager::LogDirSize");
    std::string dir;
    if (ConfManager::GetInstance()->GetLogDir(ALL_LOG, dir) != 0) {
        DebugLog::Error("ExeManager::LogDirSize not find log path");
        return -1;
    }
    // Listed through a descriptor reached without following a link.
    SafeDir logs;
    int fd = logs.Open(dir) == 0 ? fcntl(logs.fd(), F_DUPFD_CLOEXEC, 0) : -1;
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (d == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        DebugLog::Error("opon dir %s fail", dir.c_str());
        *rsp = "open dir failed";
        return -1;
    }
    rewinddir(d);
    uint64_t total = 0;
    struct stat st;
    if (fstat(logs.fd(), &st) == 0) {
        total += static_cast<uint64_t>(st.st_size);
    }
    while (struct dirent* e = readdir(d)) {
        if (fstatat(logs.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            total += static_cast<uint64_t>(st.st_size);
        }
    }
    closedir(d);
    rsp->append("log size:" + std::to_string(total / 1048576) + "M\n");
    return 0;
}

int ExeManager::BlockSize(std::string* rsp)
{
    std::string dir;
    if (ConfManager::GetInstance()->GetLogDir(ALL_LOG, dir) != 0) {
        DebugLog::Error("ExeManager::BlockSize not find log path");
        return -1;
    }
    struct statfs fs;
    if (statfs(dir.c_str(), &fs) != 0) {
        DebugLog::Error("ExeManager::Get log path status failed");
        return -1;
    }
    uint64_t bsize = static_cast<uint64_t>(fs.f_bsize);
    uint64_t total = bsize * static_cast<uint64_t>(fs.f_blocks);
    uint64_t avail = bsize * static_cast<uint64_t>(fs.f_bavail);
    rsp->append("total size:" + std::to_string(total / 1048576) + "M\n");
    rsp->append("available size:" + std::to_string(avail / 1048576) + "M\n");
    return 0;
}

int ExeManager::GetLogRunTime(std::string* rsp)
{
    DebugLog::Debug("ExeManager::GetLogRunTime");
    if (rsp == nullptr) {
        return -1;
    }
    std::string value = LibIni_GetString(RunTimeIniPath().c_str(), "korvane:runtime");
    if (value.empty()) {
        *rsp = "Get runtime failed.";
        DebugLog::Debug("%s Get value from ini is empty,value is %s", "GetLogRunTime", value.c_str());
        return -1;
    }
    DebugLog::Debug("%s get time from ini is %s", "GetLogRunTime", value.c_str());
    long long started = strtoll(value.c_str(), nullptr, 10);
    // The entry stays as the last start wrote it when rsyslogd is killed.
    if (started == -1 || RsyslogWatch::LivePid() <= 0) {
        *rsp = "Rsyslog is closed";
        DebugLog::Debug("%s Rsyslog is closed", "GetLogRunTime");
        return -1;
    }
    struct sysinfo info;
    if (sysinfo(&info) != 0) {
        *rsp = "Get runtime failed.";
        return -1;
    }
    long long t = static_cast<long long>(info.uptime) - started;
    DebugLog::Debug("%s Diff_time is %llds", "GetLogRunTime", t);
    if (t < 0) {
        *rsp = "Get runtime failed.";
        DebugLog::Error("%s Get diff time <0, get runtime error.", "GetLogRunTime");
        return -1;
    }
    *rsp = std::to_string(t / 86400) + "day " + std::to_string((t % 86400) / 3600) + ":" +
           std::to_string((t % 3600) / 60) + ":" + std::to_string(t % 60) + "\n";
    return 0;
}

int ExeManager::WcnDump()
{
    DebugLog::Debug("ExeManager::WcnDump");
    if (StartDetached(WcnDumpexecmd, nullptr) != 0) {
        DebugLog::Error("Create WcnDump error!");
        return -1;
    }
    return 0;
}

void* ExeManager::WcnDumpexecmd(void* /*params*/)
{
    DebugLog::Debug("ExeManager::WcnDumpexecmd");
    std::string stamp = TimeStamp();
    DebugLog::Debug("time:%s", stamp.c_str());
    std::string cmd = ShellQuote(WcnDumpScript()) + " " + ShellQuote(FallbackLogDir() + stamp + "wcn.dump");
    DebugLog::Debug("cmd:%s", cmd.c_str());
    exec_cmd("%s", cmd.c_str());
    return nullptr;
}
