#include "ForwardManager.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "BoardPaths.h"
#include "ConfManager.h"
#include "DebugLog.h"
#include "DevicePath.h"
#include "DryRun.h"
#include "ExecCmd.h"
#include "ExeManager.h"
#include "FileWriter.h"
#include "ForwardRule.h"
#include "IniEdit.h"
#include "ShellQuote.h"

namespace {

// In the rule directory rsyslog includes, sorted before the default rule
// file, so that a rule there that ends the processing of a line cannot keep
// it from the collector.
// On the data partition, outside the rule directory: "set default" sets the
// whole rule directory aside, and a queue must not go with it while rsyslogd
// writes it.
const char kSpoolName[] = "rsyslog-spool/";
// The rule alone, as rsyslogd is asked to check it before it is put in place.
const char kCheckName[] = "korvane-forward.check";
const char kQueuePrefix[] = "fwd-";
// rsyslog's report of the queue, in the run directory (a tmpfs on the board,
// so that it is written while the data partition is full).
const char kStatsName[] = "korvane-forward.stats";
// Less room than this on the spool's partition is a full spool.
const unsigned long long kSpoolRoom = 64 * 1024;
// Seconds after which rsyslog's last report is stale: it reports every second.
const time_t kStatsFresh = 5;
const char kCaFileKey[] = "Forward:CAFile";
const char kCertFileKey[] = "Forward:CertFile";
const char kKeyFileKey[] = "Forward:KeyFile";
const char kSystemCaFile[] = "/etc/ssl/certs/ca-certificates.crt";
// The rsyslogd the board's init script runs.
const char kRsyslogdEnv[] = "KORVANE_RSYSLOGD";
const char kRsyslogd[] = "rsyslogd";

bool StartsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

// Runs `body(name, st)` for every regular file of the spool whose name
// starts with `prefix`.
template <typename Body>
void ForEachSpoolFile(const std::string& prefix, Body body)
{
    std::string dir = ForwardManager::SpoolDir();
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    while (struct dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        struct stat st;
        if (StartsWith(name, prefix) && lstat((dir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            body(dir + name, st);
        }
    }
    (void) closedir(d);
}

// Removes the queue files of every target but `keep` ("" for all): lines
// queued for a collector that is no longer the target must not reach the
// next one. Only once rsyslogd runs without their queue.
void DropOtherQueues(const std::string& keep)
{
    ForEachSpoolFile(kQueuePrefix, [&](const std::string& path, const struct stat&) {
        std::string name = path.substr(path.rfind('/') + 1);
        if (!keep.empty() && StartsWith(name, keep + ".")) {
            return;
        }
        if (unlink(path.c_str()) != 0) {
            DebugLog::Error("ForwardManager: cannot remove %s, %s", path.c_str(), strerror(errno));
        }
    });
}

// Whether the spool's partition has no room left for a queue file's next
// write (root's reserve counted: rsyslogd writes as root).
bool SpoolFull()
{
    struct statvfs vfs;
    if (statvfs(ForwardManager::SpoolDir().c_str(), &vfs) != 0) {
        return false;
    }
    return static_cast<unsigned long long>(vfs.f_bfree) * vfs.f_frsize < kSpoolRoom;
}

// Waits up to `tenths` tenths of a second for rsyslogd's first report of the
// forwarding queue.
void WaitForStats(int tenths)
{
    if (Planning()) {
        return;  // a plan runs no rsyslogd: no report comes
    }
    for (int i = 0; i < tenths; ++i) {
        std::string bytes;
        if (ReadWholeFile(ForwardManager::StatsPath(), &bytes) == 0 && ForwardRule::ReadStats(bytes).known) {
            return;
        }
        usleep(100 * 1000);
    }
    DebugLog::Error("ForwardManager: no report of the queue from rsyslogd in %s", ForwardManager::StatsPath().c_str());
}

std::string Rsyslogd()
{
    const char* own = getenv(kRsyslogdEnv);
    return own != nullptr && own[0] != '\0' ? own : kRsyslogd;
}

// Whether rsyslogd takes the rule: a module that is not installed (omrelp,
// the gtls driver) or a parameter this rsyslog does not know fails here,
// before the board's configuration holds the rule. 0, 1 when rsyslogd
// refuses it, -1 when the check file cannot be written (errno kept).
int RuleAccepted(const std::string& bytes)
{
    std::string check = ForwardManager::SpoolDir() + kCheckName;
    if (WriteFileAtomic(check, bytes, 0600) != 0) {
        int err = errno;
        DebugLog::Error("ForwardManager: cannot write %s, %s", check.c_str(), strerror(err));
        errno = err;
        return -1;
    }
    int ret = exec_cmd("%s", (ShellQuote(Rsyslogd()) + " -N1 -f " + ShellQuote(check) + " >/dev/null 2>&1").c_str());
    (void) unlink(check.c_str());
    return ret != 0 ? 1 : 0;
}

// Makes the spool directory: 0, or -1. *made tells whether this call made
// it, so that a switch-on that fails later takes it away again.
int MakeSpoolDir(bool* made)
{
    std::string dir = ForwardManager::SpoolDir();
    *made = mkdir(dir.c_str(), 0700) == 0;
    if (!*made && errno != EEXIST) {
        int err = errno;
        DebugLog::Error("ForwardManager: cannot create %s, %s", dir.c_str(), strerror(err));
        errno = err;
        return -1;
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        DebugLog::Error("ForwardManager: %s is not a directory", dir.c_str());
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

// Takes away the spool directory a failed switch-on made, when it is still
// empty: a refused setting leaves nothing behind.
void UnmakeSpoolDir(bool made)
{
    if (made && rmdir(ForwardManager::SpoolDir().c_str()) != 0) {
        DebugLog::Error("ForwardManager: cannot remove %s, %s", ForwardManager::SpoolDir().c_str(), strerror(errno));
    }
}

// Why the TLS file `path` (named `what` in the reply) cannot go into the
// rule: 0, or -1 with the reason appended to *rsp. An empty path is "not
// set".
int CheckTlsFile(const char* what, const std::string& path, std::string* rsp)
{
    const char* why = path.empty() ? "not set" : ForwardRule::TlsFileRefusal(path);
    if (why == nullptr && access(path.c_str(), R_OK) != 0) {
        why = "cannot be read";
    }
    if (why == nullptr) {
        return 0;
    }
    DebugLog::Error("ForwardManager: %s file %s refused: %s", what, path.c_str(), why);
    rsp->append(std::string(" ") + what + " file not allowed: " + why + "\n");
    return -1;
}

// Puts the rule for `target` in place and restarts rsyslog: 0, or -1 with
// the reason appended to *rsp where there is one to tell.
int SwitchOn(const ForwardTarget& target, std::string* rsp)
{
    // Render names the board's certificate in RELP's TLS rule only.
    const ForwardTlsFiles tls = ForwardManager::TlsFiles();
    if (target.tls) {
        if (CheckTlsFile("ca", tls.ca, rsp) != 0) {
            return -1;
        }
        // RELP checks the collector's certificate only when the board shows
        // one of its own; without it librelp would fall back to anonymous
        // TLS, which no collector with a certificate takes and which checks
        // nothing: refused rather than switched on and never delivered.
        if (target.protocol == "relp") {
            if (CheckTlsFile("cert", tls.cert, rsp) != 0 || CheckTlsFile("key", tls.key, rsp) != 0) {
                return -1;
            }
        }
    }
    const std::string stats = ForwardManager::StatsPath();
    if (const char* why = ForwardRule::TlsFileRefusal(stats)) {
        DebugLog::Error("ForwardManager: stats file %s refused: %s", stats.c_str(), why);
        return -1;
    }
    bool made = false;
    if (MakeSpoolDir(&made) != 0) {
        rsp->append(std::string(" spool directory cannot be made: ") + strerror(errno) + "\n");
        return -1;
    }
    std::string bytes = ForwardRule::Render(target, ForwardManager::SpoolDir(), tls, stats);
    int accepted = RuleAccepted(bytes);
    if (accepted < 0) {
        // A full or read-only data partition: that is the reason, not the rule.
        rsp->append(std::string(" check file cannot be written: ") + strerror(errno) + "\n");
        UnmakeSpoolDir(made);
        return -1;
    }
    if (accepted != 0) {
        DebugLog::Error("ForwardManager: rsyslogd does not take the %s rule", target.protocol.c_str());
        rsp->append(" rule not accepted by rsyslogd (" + std::string(target.protocol == "relp" ? "omrelp" : "omfwd") +
                    (target.tls ? " with tls" : "") + ")\n");
        UnmakeSpoolDir(made);
        return -1;
    }
    std::string rule = ForwardManager::RulePath();
    if (WriteFileAtomic(rule, bytes, 0644) != 0) {
        int err = errno;
        DebugLog::Error("ForwardManager: cannot write %s, %s", rule.c_str(), strerror(err));
        rsp->append(std::string(" rule file cannot be written: ") + strerror(err) + "\n");
        UnmakeSpoolDir(made);
        return -1;
    }
    // Applied but not in force is a failure; the rule stays, as for every
    // setting.
    // The report of an earlier rule or rsyslogd is not this one's.
    (void) unlink(stats.c_str());
    if (ExeManager::GetInstance()->RestartRsyslog(0) != 0) {
        return -1;
    }
    DropOtherQueues(ForwardRule::QueueName(target));
    // A query right after the switch finds rsyslog's own figures.
    WaitForStats(30);
    return 0;
}

int SwitchOff()
{
    std::string rule = ForwardManager::RulePath();
    struct stat st;
    bool present = lstat(rule.c_str(), &st) == 0;
    if (present) {
        if (ExeManager::DeleteFile(rule.c_str()) != 0) {
            return -1;
        }
        if (ExeManager::GetInstance()->RestartRsyslog(0) != 0) {
            return -1;
        }
    }
    DropOtherQueues("");
    (void) unlink(ForwardManager::StatsPath().c_str());
    return 0;
}

}  // namespace

bool ForwardManager::IsForwardContent(const std::string& content)
{
    return content == "forward" || StartsWith(content, "forward ");
}

bool ForwardManager::IsOn()
{
    struct stat st;
    return lstat(RulePath().c_str(), &st) == 0;
}

std::string ForwardManager::RulePath()
{
    return ForwardRulePath();
}

std::string ForwardManager::StatsPath()
{
    return DevicePath(std::string("/run/") + kStatsName);
}

std::string ForwardManager::SpoolDir()
{
    return DataDir() + kSpoolName;
}

ForwardTlsFiles ForwardManager::TlsFiles()
{
    ForwardTlsFiles files;
    IniFile ini;
    if (ini.Load(ServiceIniPath()) == 0) {
        files.ca = ini.GetString(kCaFileKey, "");
        files.cert = ini.GetString(kCertFileKey, "");
        files.key = ini.GetString(kKeyFileKey, "");
    }
    if (files.ca.empty()) {
        files.ca = DevicePath(kSystemCaFile);
    }
    return files;
}

void ForwardManager::Set(const std::string& content, std::string* rsp)
{
    ForwardTarget target;
    const char* reason = nullptr;
    ForwardRule::Setting setting = ForwardRule::ReadSetting(content, &target, &reason);
    switch (setting) {
    case ForwardRule::Setting::kBadForm:
        DebugLog::Error("ForwardManager: not a forwarding setting");
        rsp->append("cmd error\n");
        return;
    case ForwardRule::Setting::kBadHost:
        DebugLog::Error("ForwardManager: host refused: %s", reason);
        rsp->append(std::string(" host not allowed: ") + reason + "\nfail");
        return;
    case ForwardRule::Setting::kBadPort:
        DebugLog::Error("ForwardManager: port refused: %s", reason);
        rsp->append(std::string(" port not allowed: ") + reason + "\nfail");
        return;
    case ForwardRule::Setting::kOff:
        rsp->append(SwitchOff() != 0 ? "fail" : "success");
        return;
    case ForwardRule::Setting::kOn:
        break;
    }
    // Switching on is an AP setting like the others: not while file logging
    // is stopped, and not while the log files are encrypted, whose lines
    // would leave the board in the clear. Switching off is always taken.
    if (ExeManager::GetInstance()->GetIniLogState() != 0) {
        DebugLog::Info("rsyslog not open");
        rsp->append("fail");
        return;
    }
    std::string gcry;
    if (ConfManager::GetGcry(&gcry) == 0) {
        rsp->append("gcry enable, please close first\nfail");
        return;
    }
    rsp->append(SwitchOn(target, rsp) != 0 ? "fail" : "success");
}

void ForwardManager::Query(std::string* rsp)
{
    std::string bytes;
    if (ReadWholeFile(RulePath(), &bytes) != 0) {
        rsp->append(errno == ENOENT ? ForwardRule::QueryReply(nullptr, ForwardQueueStats(), false)
                                    : "Forward:unknown\n");
        return;
    }
    ForwardTarget target;
    if (ForwardRule::ReadBack(bytes, &target) != 0) {
        // rsyslog forwards whatever the file says; the service cannot tell.
        rsp->append("Forward:unknown\n");
        return;
    }
    // rsyslog's own figures, reported every second; a report older than a
    // few seconds is of an rsyslogd that no longer runs.
    ForwardQueueStats stats;
    std::string report;
    struct stat st;
    if (stat(StatsPath().c_str(), &st) == 0 && time(nullptr) - st.st_mtime <= kStatsFresh &&
        ReadWholeFile(StatsPath(), &report) == 0) {
        stats = ForwardRule::ReadStats(report);
    }
    rsp->append(ForwardRule::QueryReply(&target, stats, SpoolFull()));
}
