// The settings of ConfManager: the parsing of a setting command's words and
// the changes of the rule, logrotate and ini files, with encryption and its
// key. They run once a setting, whose time goes to the crash-safe writes and
// rsyslogd's restart, and are compiled for size (service/CMakeLists.txt);
// the reading and the queries stay in ConfManager.cpp, compiled for speed.
#include "ConfManager.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BoardPaths.h"
#include "CommandTable.h"
#include "CommandWords.h"
#include "ConfParseList.h"
#include "DebugLog.h"
#include "FileWriter.h"
#include "IniEdit.h"
#include "LogrotateParse.h"
#include "MaskSecret.h"
#include "RsyslogWatch.h"
#include "ServiceCaches.h"
#include "TextWords.h"

namespace {

// The key a board ships with, used when the service ini names none.
const char kShippedKey[] = "5081736294qwerpa";
const size_t kKeyLength = 16;

// Sizes are given in mebibytes and become a byte count in an int: above
// 2047 MiB it would wrap.
const int kMaxSizeMiB = 2047;

bool Contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

std::string WithTrailingSlash(const std::string& dir)
{
    if (dir.empty() || dir.back() != '/') {
        return dir + "/";
    }
    return dir;
}

PARAM_TYPE_LIST ParamOf(SET_TYPE_LIST set_type)
{
    switch (set_type) {
    case SET_COMPRESS:
        return COMPRESS;
    case SET_SIZE:
        return SIZE;
    case SET_ROTATE:
        return ROTATE;
    default:
        return NOTYPE;
    }
}

bool IsKeyChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsValidKey(const std::string& key)
{
    if (key.size() != kKeyLength) {
        return false;
    }
    for (char c : key) {
        if (!IsKeyChar(c)) {
            return false;
        }
    }
    return true;
}

// Whether log forwarding is on: its rule file is there.
bool ForwardingOn()
{
    struct stat st;
    return lstat(ForwardRulePath().c_str(), &st) == 0;
}

// Whether the default rule file is there to take a log setting: a file (or a
// link to one), not a directory or nothing.
bool DefaultRuleFileUsable()
{
    struct stat st;
    return stat(DefaultRulePath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int ConfManager::FindNumInString(std::string* str)
{
    DebugLog::Debug("ConfManager::FindNumInString str %s", MaskSecret(*str).c_str());
    return FirstNumber(*str);
}

LOG_TYPE_LIST ConfManager::CmdGetLogType(std::string& cmd_s)
{
    DebugLog::Debug("ConfManager::LogType rsp %s", MaskSecret(cmd_s).c_str());
    // The first log word of the command table's order found anywhere.
    const char* word = korvane::FirstHeld(cmd_s, korvane::ApSetLogWords());
    static const struct {
        const char* word;
        LOG_TYPE_LIST type;
    } kTypes[] = {
        {CommandWords::kLastlog, LAST_LOG},
        {CommandWords::kKernlog, KERN_LOG},
        {CommandWords::kUserlog, USER_LOG},
        {CommandWords::kSyslog, SYS_LOG},
        {CommandWords::kCurrentlog, CURRENT_LOG},
        {CommandWords::kLogdir, LOG_DIR},
        {CommandWords::kGcry, GCRY_LOG},
    };
    for (const auto& t : kTypes) {
        if (word == t.word) {
            return t.type;
        }
    }
    return ALL_LOG;
}

SET_TYPE_LIST ConfManager::CmdGetSetType(std::string& cmd_s, int& reboot_flag, int& num, std::string* rsp)
{
    DebugLog::Debug("ConfManager::SetType cmd_s %s", MaskSecret(cmd_s).c_str());
    if (rsp == nullptr) {
        DebugLog::Error("rsp is NULL");
        return SET_NOTYPE;
    }
    // The first setting word of the command table's order found anywhere.
    const char* setting = korvane::FirstHeld(cmd_s, korvane::SettingWords());
    if (setting == CommandWords::kCompress) {
        return CmdCompress(cmd_s, num, rsp);
    }
    if (setting == CommandWords::kRotate) {
        return CmdRotate(cmd_s, num, rsp);
    }
    if (setting == CommandWords::kLogmaxsize) {
        return CmdSize(reboot_flag, num, rsp);
    }
    if (setting == CommandWords::kLevel) {
        return CmdLevel(reboot_flag, num, rsp);
    }
    if (setting == CommandWords::kPath) {
        return CmdPath(reboot_flag);
    }
    if (setting == CommandWords::kKey) {
        return CmdGcry();
    }
    if (setting == CommandWords::kEnable) {
        return CmdEnable(reboot_flag);
    }
    if (setting == CommandWords::kDisable) {
        return CmdDisable(reboot_flag);
    }
    DebugLog::Error("not find cmd");
    rsp->append("cmd error\n");
    return SET_NOTYPE;
}

SET_TYPE_LIST ConfManager::CmdCompress(std::string& cmd_s, int& num, std::string* rsp)
{
    if (Contains(cmd_s, CommandWords::kDisable)) {
        num = 0;
    } else if (Contains(cmd_s, CommandWords::kEnable)) {
        num = 1;
    } else {
        DebugLog::Error("error cmd: not set enable/disable");
        rsp->append("send cmd error\n");
        return SET_NOTYPE;
    }
    return SET_COMPRESS;
}

SET_TYPE_LIST ConfManager::CmdRotate(std::string& cmd_s, int& num, std::string* rsp)
{
    if (Contains(cmd_s, CommandWords::kEnable)) {
        num = 10;
    } else if (Contains(cmd_s, CommandWords::kDisable)) {
        num = -1;
    } else if (num != -1 && num < 1) {
        DebugLog::Error("error cmd: not set num or enable/disable");
        rsp->append("send cmd error\n");
        return SET_NOTYPE;
    }
    return SET_ROTATE;
}

SET_TYPE_LIST ConfManager::CmdSize(int& reboot_flag, int& num, std::string* rsp)
{
    if (num < 1 || num > kMaxSizeMiB) {
        DebugLog::Error("error cmd: not or error set num");
        rsp->append("send cmd error\n");
        return SET_NOTYPE;
    }
    reboot_flag = 1;
    return SET_SIZE;
}

SET_TYPE_LIST ConfManager::CmdLevel(int& reboot_flag, int& num, std::string* rsp)
{
    if (static_cast<unsigned>(num) > 7) {
        DebugLog::Error("error cmd: not or error set num");
        rsp->append("send cmd error\n");
        return SET_NOTYPE;
    }
    reboot_flag = 1;
    return SET_LEVEL;
}

SET_TYPE_LIST ConfManager::CmdPath(int& reboot_flag)
{
    reboot_flag = 1;
    return SET_LOGDIR;
}

SET_TYPE_LIST ConfManager::CmdEnable(int& reboot_flag)
{
    reboot_flag = 1;
    return SET_ENABLE;
}

SET_TYPE_LIST ConfManager::CmdDisable(int& reboot_flag)
{
    reboot_flag = 1;
    return SET_DISABLE;
}

SET_TYPE_LIST ConfManager::CmdGcry()
{
    return SET_GCRY;
}

int ConfManager::SetLogStatus(LOG_TYPE_LIST log_type, SET_TYPE_LIST set_type, int num, std::string* rsp)
{
    DebugLog::Debug("ConfManager::SetLogStatus log type: %d set type : %d , num :%d", log_type, set_type, num);
    std::string scratch;
    if (GetGcry(&scratch) == 0) {
        *rsp = "gcry enable, please close first\n";
        return -1;
    }
    if (!DefaultRuleFileUsable()) {
        DebugLog::Error("ConfManager::SetLogStatus default rule file missing or not a file");
        return -1;
    }
    switch (set_type) {
    case SET_ENABLE:
    case SET_DISABLE:
    case SET_LEVEL:
        return m_confParseList->SetLogStatus(log_type, set_type, num);
    case SET_SIZE:
        // A log without a channel of its own takes the size in its rotation
        // entry alone; a rule file that could not be written is a failure.
        (void) m_confParseList->SetLogStatus(log_type, SET_SIZE, num);
        if (m_confParseList->WriteFailed()) {
            return -1;
        }
        if (log_type == LAST_LOG) {
            return 0;
        }
        break;
    case SET_COMPRESS:
    case SET_ROTATE:
        break;
    default:
        return -1;
    }

    std::string dir;
    scratch.clear();
    m_confParseList->GetLogStatus(log_type, &scratch, &dir);
    if (dir.empty()) {
        return 0;
    }
    std::string file = LogFilePath(log_type, dir);
    return m_logrotate->SetLogrotateStatus(&file, ParamOf(set_type), num);
}

int ConfManager::APHandlerLogDir(SET_TYPE_LIST settype, const std::string* cmd_s, int num, std::string* rsp)
{
    std::string scratch;
    if (GetGcry(&scratch) == 0) {
        *rsp = "gcry enable, please close first\n";
        return -1;
    }
    if (settype == SET_ENABLE || settype == SET_DISABLE) {
        rsp->append("err cmd");
        return -1;
    }
    std::string path;
    if (settype == SET_LOGDIR) {
        if (CmdGetPath(cmd_s, path, rsp) != 0) {
            rsp->append("err path\n");
            DebugLog::Error("err path");
            return -1;
        }
    }
    return SetLogDirStatus(settype, &path, num, rsp);
}

int ConfManager::SetLogDirStatus(SET_TYPE_LIST set_type, const std::string* setpath, int num, std::string* /*rsp*/)
{
    DebugLog::Debug("ConfManager::SetLogDirStatus set type : %d , setpath :%s", set_type, setpath->c_str());
    if (set_type == SET_LOGDIR) {
        return SetLogPath(ALL_LOG, setpath);
    }
    if (set_type != SET_COMPRESS && set_type != SET_SIZE && set_type != SET_ROTATE) {
        return -1;
    }
    std::string scratch;
    std::string dir;
    m_confParseList->GetLogStatus(SYS_LOG, &scratch, &dir);
    if (dir.empty()) {
        DebugLog::Error("not find logtype: syslog");
        return -1;
    }
    size_t at = dir.find("syslog");
    if (at != std::string::npos) {
        dir = dir.substr(0, at);
    }
    dir = WithoutNoSyncMark(dir);
    DebugLog::Debug("ConfManager::SetLogDirStatus path %s", dir.c_str());
    // The kind is one the file knows, so only a lost write fails here.
    return m_dir_logrotate->SetLogrotateStatus(&dir, ParamOf(set_type), num) != 0 ? -1 : 0;
}

int ConfManager::SetLogPath(LOG_TYPE_LIST logtype, const std::string* setpath)
{
    DebugLog::Debug("ConfManager::SetLogPath logtype:%d, path:%s", logtype, setpath->c_str());
    std::string dest = WithTrailingSlash(*setpath);
    if (const char* why = PathRefusal(dest, PathUse::kLogDirectory)) {
        DebugLog::Error("ConfManager::SetLogPath path refused (%s)", why);
        return -1;
    }
    std::string source;
    if (GetLogDir(CURRENT_LOG, source) != 0) {
        source.clear();
    }

    std::vector<std::string> oldpath;
    std::vector<std::string> newpath;
    int sum = m_confParseList->SetLogPath(logtype, dest, &oldpath, &newpath);
    if (sum != 0) {
        // The rule file kept its old directory: rotation entries for the new
        // one would rotate files nothing writes.
        DebugLog::Error("ConfManager::SetLogPath rule file not changed, rotation entries left alone");
        return sum;
    }
    oldpath.push_back(source + "lastlog");
    newpath.push_back(dest + "lastlog");
    // One rewrite for all the logs' entries: a crash in between must not
    // leave some logs moved and others not. The old paths' entries go with
    // it: logrotate runs as root, and would go on copying and truncating
    // through whatever those paths become once nothing of ours lives there.
    std::vector<std::pair<std::string, std::string>> copies;
    for (size_t i = 0; i < oldpath.size() && i < newpath.size(); ++i) {
        copies.emplace_back(WithoutNoSyncMark(oldpath[i]), WithoutNoSyncMark(newpath[i]));
    }
    std::vector<std::string> drop;
    for (const auto& c : copies) {
        bool still_used = false;
        for (const auto& n : copies) {
            still_used = still_used || n.second == c.first;
        }
        if (!still_used && !(source.empty() && c.first == "lastlog")) {
            drop.push_back(c.first);
        }
    }
    sum += m_logrotate->CopyConfs(copies, drop);
    if (logtype == ALL_LOG) {
        std::vector<std::string> drop_dir;
        std::string wcn;
        // The directory's entry stays while the WCN log lives there.
        if (!source.empty() && source != dest &&
            (m_confParseList->GetWcnLogState(wcn) != 0 || WithoutNoSyncMark(wcn) != source)) {
            drop_dir.push_back(source);
        }
        if (source.empty()) {
            source = Contains(dest, "/mnt/media") ? MediaLogDir() : DataLogDir();
        }
        // A directory without an entry of its own is no failure; a lost
        // write is.
        (void) m_dir_logrotate->CopyConfs({{source, dest}}, drop_dir);
        if (m_dir_logrotate->WriteFailed()) {
            sum -= 1;
        }
    }
    return sum;
}

int ConfManager::CmdGetPath(const std::string* cmd_s, std::string& path, std::string* rsp, PathUse use)
{
    DebugLog::Debug("ConfManager::GetPath cmd_s %s", MaskSecret(*cmd_s).c_str());
    size_t at = cmd_s->find(CommandWords::kPath);
    if (at == std::string::npos) {
        return 0;
    }
    std::string found = cmd_s->substr(at + 4);
    if (found.empty()) {
        DebugLog::Debug("empty path");
        rsp->append(" empty path\n");
        return -1;
    }
    size_t start = found.find_first_not_of(" \t");
    found = start == std::string::npos ? "" : found.substr(start);
    if (found.empty() || found[0] != '/') {
        found = "/" + found;
    }
    // The name is judged before the file system is asked anything: a refused
    // name gets the same answer whether or not such a directory exists.
    if (const char* why = PathRefusal(found, use)) {
        DebugLog::Error("path refused (%s): %s", why, PrintablePath(found).c_str());
        rsp->append(std::string(" path not allowed: ") + why + "\n");
        return -1;
    }

    // Walked from "/" without following a link. A log or WCN directory, which
    // rsyslogd and logrotate use by name from then on, must also be out of
    // reach of every user but root: see ControlRefusal.
    SafeDir dir;
    int ret = use == PathUse::kLogDirectory ? OpenLogDirectory(found, &dir) : dir.Open(found);
    if (ret != 0) {
        int err = errno;
        if (err == EPERM || (err == ELOOP && !dir.FailedAtEnd())) {
            DebugLog::Error("path refused (%s): %s", PrintablePath(dir.Why()).c_str(), PrintablePath(found).c_str());
            rsp->append(" path not allowed: " + dir.Why() + "\n");
            return -1;
        }
        if (dir.FailedAtEnd() && (err == ELOOP || err == ENOTDIR)) {
            DebugLog::Debug("path:%s is not dir", found.c_str());
            rsp->append(found + " is not dir");
            return -1;
        }
        DebugLog::Debug("path:%s is not exit", found.c_str());
        return -1;
    }
    // Asked of the directory reached, not of its name.
    if (access(dir.ProcPath().c_str(), W_OK) != 0) {
        DebugLog::Debug("path:%s have not write premission", found.c_str());
        rsp->append(found + " have not write premission");
        return -1;
    }
    DebugLog::Debug("path:%s", found.c_str());
    path = found;
    return 0;
}

int ConfManager::SetWCNStatus(SET_TYPE_LIST set_type, int num, std::string* rsp)
{
    DebugLog::Debug("ConfManager::SetWCNStatus set_type:%d num:%d", set_type, num);
    if (set_type == SET_ENABLE || set_type == SET_DISABLE) {
        std::string empty;
        return m_confParseList->SetWcnLogState(set_type, &empty);
    }
    if (set_type != SET_COMPRESS && set_type != SET_SIZE && set_type != SET_ROTATE) {
        rsp->append("not support set type\n");
        return -1;
    }
    std::string dir;
    if (m_confParseList->GetWcnLogState(dir) != 0) {
        rsp->append("wcn log not enable\n");
        return -1;
    }
    if (dir.empty()) {
        return 0;
    }
    std::string file = WithoutNoSyncMark(dir + "wcn.log");
    DebugLog::Debug("path: %s", file.c_str());
    return m_logrotate->SetLogrotateStatus(&file, ParamOf(set_type), num);
}

int ConfManager::SetWCNLogdirStatus(SET_TYPE_LIST set_type, int num, const std::string* setdir, std::string* rsp)
{
    DebugLog::Debug("ConfManager::SetWCNLogdirStatus set_type:%d num:%d setdir:%s", set_type, num,
                    setdir != nullptr ? setdir->c_str() : "");
    if (set_type == SET_LOGDIR) {
        if (setdir == nullptr || setdir->empty()) {
            return -1;
        }
        std::string dest = WithTrailingSlash(*setdir);
        if (const char* why = PathRefusal(dest, PathUse::kLogDirectory)) {
            DebugLog::Error("ConfManager::SetWCNLogdirStatus path refused (%s)", why);
            return -1;
        }
        std::string old;
        if (m_confParseList->GetWcnLogState(old) != 0) {
            rsp->append("wcn log not enable\n");
            return -1;
        }
        int sum = m_confParseList->SetWcnLogState(SET_LOGDIR, &dest);
        if (sum != 0) {
            // The input still writes to the old directory: its rotation
            // entries stay the only ones.
            return sum;
        }
        // The old directory's entries go, as when the AP logs move; its
        // directory entry stays while an AP log lives there.
        std::vector<std::string> drop_dir;
        std::string ap_dir;
        if (old != dest && (GetLogDir(SYS_LOG, ap_dir) != 0 || WithoutNoSyncMark(ap_dir) != WithoutNoSyncMark(old))) {
            drop_dir.push_back(old);
        }
        sum += m_dir_logrotate->CopyConfs({{old, dest}}, drop_dir) < 0 ? -1 : 0;
        std::string old_file = old + "wcn.log";
        std::string new_file = dest + "wcn.log";
        std::vector<std::string> drop_file;
        if (old_file != new_file) {
            drop_file.push_back(old_file);
        }
        sum += m_logrotate->CopyConfs({{old_file, new_file}}, drop_file) < 0 ? -1 : 0;
        return sum;
    }
    if (set_type != SET_COMPRESS && set_type != SET_SIZE && set_type != SET_ROTATE) {
        return -1;
    }
    std::string dir;
    if (m_confParseList->GetWcnLogState(dir) != 0) {
        rsp->append("wcn log not enable\n");
        return -1;
    }
    if (dir.empty()) {
        return 0;
    }
    dir = WithoutNoSyncMark(dir);
    return m_dir_logrotate->SetLogrotateStatus(&dir, ParamOf(set_type), num);
}

std::string ConfManager::DefaultKey()
{
    std::string key = kShippedKey;
    IniFile ini;
    if (ini.Load(ServiceIniPath()) != 0) {
        return key;
    }
    const char* configured = ini.GetString("Gcry:DefaultKey", nullptr);
    if (configured != nullptr) {
        if (IsValidKey(configured)) {
            key = configured;
        } else {
            // The value itself is never logged.
            DebugLog::Error("Gcry:DefaultKey is not 16 letters or digits, using the shipped key");
        }
    }
    return key;
}

int ConfManager::SetGcry(const std::string* cmd_s, SET_TYPE_LIST set_type, std::string* rsp)
{
    DebugLog::Debug("ConfManager::SetGcry settype:%d", set_type);
    if (set_type == SET_GCRY) {
        // The text may come as it was typed (the key keeps its case), so
        // the word is looked for in its lower-cased form.
        std::string lower = *cmd_s;
        for (char& c : lower) {
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        }
        std::string text;
        size_t at = lower.find(CommandWords::kKey);
        if (at != std::string::npos && at + 4 <= cmd_s->size()) {
            text = cmd_s->substr(at + 4);
        }
        std::string key;
        if (CmdGetKey(&text, rsp, key) != 0) {
            return -1;
        }
        return SetKey(&key, rsp);
    }
    std::string ini = KorvaneIniPath();
    std::string gcry = GcryRulePath();
    if (set_type == SET_ENABLE) {
        return EnableGcry(ini, gcry, rsp);
    }
    if (set_type == SET_DISABLE) {
        return DisableGcry(ini, gcry);
    }
    // "set ap gcry rotate 5" and the like change nothing: not a success.
    rsp->append("not support set type\n");
    return -1;
}

int ConfManager::EnableGcry(const std::string& ini, const std::string& gcry, std::string* rsp)
{
    // The forwarding rule sends every line to the collector as rsyslog takes
    // it, before any encryption: encrypted logs would leave the board in the
    // clear. Refused until forwarding is off, as forwarding is refused while
    // encryption is on; nothing is changed.
    if (ForwardingOn()) {
        DebugLog::Error("ConfManager: encryption refused while forwarding is on");
        rsp->append("forward enable, please close first\n");
        return -1;
    }
    // Nothing that keeps logging going is removed before the encrypted set is
    // whole: the key, the encrypted rule file and the switch come first, the
    // plain rule file goes last. A step that fails undoes those before it, so
    // a failed switch-on leaves encryption off, as it was.
    if (access(KeyFilePath().c_str(), F_OK) != 0) {
        std::string key = DefaultKey();
        if (SetKey(&key, rsp) != 0) {
            return -1;
        }
    }
    if (CopyFileAtomic(FactoryGcryRulePath(), gcry) != 0) {
        return -1;
    }
    if (IniSetFileNumber(ini, "Log", "gcry_status", 1) != 0) {
        (void) RemoveFile(gcry);
        return -1;
    }
    if (KeepPlainRuleFile() != 0) {
        (void) RemoveFile(gcry);
        (void) IniSetFileNumber(ini, "Log", "gcry_status", 0);
        return -1;
    }
    // The plain rule file is kept aside by now: encryption stays on, and the
    // plain file left beside it makes the command fail.
    return RemoveFile(CfbRulePath()) != 0 ? -1 : 0;
}

int ConfManager::KeepPlainRuleFile()
{
    // The user's rule file (levels, channels) goes aside under a name rsyslog
    // does not load, whole, to come back as it was when encryption goes off.
    // A file parked by a stop is the one kept when no working one is there.
    std::string kept = KeptRulePath();
    for (const std::string& plain : {DefaultRulePath(), ParkedRulePath()}) {
        struct stat st;
        if (lstat(plain.c_str(), &st) != 0) {
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            return RemoveFile(plain);
        }
        if (rename(plain.c_str(), kept.c_str()) != 0) {
            DebugLog::Error("ConfManager: cannot keep %s aside, %s", plain.c_str(), strerror(errno));
            return -1;
        }
        // A parked copy left beside the kept working file would bring plain
        // logging back with the next start.
        return RemoveFile(ParkedRulePath());
    }
    return 0;
}

int ConfManager::DisableGcry(const std::string& ini, const std::string& gcry)
{
    // The plain rule file comes back first: the one kept aside when
    // encryption went on, as it was, else the factory copy, as a checked
    // start would lay it. Logging goes on, unencrypted, with the restart
    // that follows. Then the switch, then the encrypted rule file; a step
    // that fails undoes those before it and leaves encryption on.
    std::string plain = DefaultRulePath();
    std::string kept = KeptRulePath();
    enum {
        NOTHING,
        RENAMED,
        COPIED
    } laid = NOTHING;
    if (!m_confParseList->hasOmfile()) {
        struct stat st;
        if (lstat(kept.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            if (rename(kept.c_str(), plain.c_str()) != 0) {
                DebugLog::Error("ConfManager: cannot bring %s back, %s", kept.c_str(), strerror(errno));
                return -1;
            }
            laid = RENAMED;
        } else {
            if (CopyFileAtomic(FactoryDefaultRulePath(), plain) != 0) {
                return -1;
            }
            laid = COPIED;
        }
    }
    auto undo = [&] {
        if (laid == RENAMED && rename(plain.c_str(), kept.c_str()) != 0) {
            DebugLog::Error("ConfManager: cannot keep %s aside again, %s", plain.c_str(), strerror(errno));
        } else if (laid == COPIED) {
            (void) RemoveFile(plain);
        }
    };
    if (IniSetFileNumber(ini, "Log", "gcry_status", 0) != 0) {
        undo();
        return -1;
    }
    if (RemoveFile(gcry) != 0) {
        (void) IniSetFileNumber(ini, "Log", "gcry_status", 1);
        undo();
        return -1;
    }
    // Whatever is still kept (a rule file with a file action was there
    // already) is of no further use.
    (void) RemoveFile(kept);
    return 0;
}

int ConfManager::CmdGetKey(const std::string* sub_cmd, std::string* rsp, std::string& key)
{
    std::string text = sub_cmd != nullptr ? *sub_cmd : "";
    size_t first = 0;
    while (first < text.size() && !IsKeyChar(text[first])) {
        ++first;
    }
    size_t last = text.size();
    while (last > first && !IsKeyChar(text[last - 1])) {
        --last;
    }
    text = text.substr(first, last - first);
    // Only the two ends are trimmed: a blank, a line feed or any other byte
    // inside would reach the key file and make the key another one.
    if (!IsValidKey(text)) {
        rsp->append("please input 16-digit key\n");
        return -1;
    }
    key = text;
    return 0;
}

int ConfManager::SetKey(std::string* key, std::string* rsp)
{
    DebugLog::Debug("ConfManager::SetKey key");
    if (key == nullptr || !IsValidKey(*key)) {
        DebugLog::Debug("err key");
        rsp->append("please input 16-digit key\n");
        return -1;
    }
    std::string path = KeyFilePath();
    // Only the owner may read the key, from the first byte on disk.
    if (WriteFileAtomicMode(path, *key, 0600) != 0) {
        DebugLog::Error("open fail:%s (%s)", path.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}
