#include "ConfParseList.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "BoardPaths.h"
#include "DebugLog.h"
#include "FileWriter.h"
#include "IniEdit.h"

namespace {

// The default rule file parked while file logging is off; still included.
const char kParkedSuffix[] = ".tmpconf";
const char kLastLogKey[] = "Log:LAST_LOG_STATUE";
const char kFileActionMark[] = ":omfile:$";
const char kTemplate[] = "TalvexTemplate";
const char kWcnType[] = "imwcn";
const char kWcnKey[] = "logpath";

const int kBytesPerMiB = 1048576;
// A channel size is an int of bytes: 2047 MiB is the largest that fits.
const int kMaxSizeMiB = 2047;

// Level number -> priority written into a rule.
const char* const kLevelPri[] = {"none", "emerg", "err", "warning", "notice", "info", "debug", "*"};

line_t BuiltinRule(LOG_TYPE_LIST type, const char* fac, const char* action)
{
    pri_and_fac_t pair;
    pair.pri = "*";
    pair.fac = fac;
    pair.ignorepri = 0;
    pair.singlpri = 1;

    line_t line;
    line.log_type = type;
    line.line_num = 0;
    line.pf_num = 0;
    line.pf.push_back(std::move(pair));
    line.filename = action;
    line.use_flag = 0;
    line.change_flag = LOG_UNCHANGE;
    line.status = 0;
    line.conftemplate = kTemplate;
    return line;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A directory that goes into a rule file as an $outchannel field: a comma
// would split the field and a line end would start a directive of its own.
bool IsSafeChannelDir(const std::string& dir)
{
    if (dir.empty()) {
        return false;
    }
    for (unsigned char c : dir) {
        if (c < 0x20 || c == 0x7f || c == ',') {
            return false;
        }
    }
    return true;
}

// A value that goes between the double quotes of an input() parameter.
bool IsSafeQuotedValue(const std::string& value)
{
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

// The names an include directory held when it was last listed, kept for
// the next reading: a board's include directory changes far less often than
// the files in it, and listing it costs more than reading a small file. A
// listing is used again only while one stat finds the directory exactly as
// stamped before it was listed, and only when that stamp was already settled
// then: a change within the same tick of the file system's clock as the
// directory's last one could leave its stamp as it was. The listings are the
// service's (ServiceCaches), shared by every set (and thread) behind their
// lock; small directories only. A set handed none lists every directory.
const size_t kMaxListings = 4;
const size_t kMaxListedNames = 64;

// Hands each name of the kept listing of the directory stamped `stamp` to
// `each`: true, or false when there is none for it.
template <typename Each>
bool ListedBefore(ServiceCaches::Listings* cache, const FileStamp& stamp, Each&& each)
{
    if (cache == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> hold(cache->lock);
    for (const ServiceCaches::DirListing& listing : cache->dirs) {
        if (listing.stamp == stamp) {
            for (const std::string& name : listing.names) {
                each(name);
            }
            return true;
        }
    }
    return false;
}

// Keeps a listing of a directory stamped at `looked_at`, before it was
// listed, when its stamp had settled by then.
void KeepListing(ServiceCaches::Listings* cache, const FileStamp& stamp, const timespec& looked_at,
                 std::vector<std::string> names)
{
    if (cache == nullptr || !stamp.Settled(looked_at, cache->knobs->listing_settle_ms)) {
        return;
    }
    std::lock_guard<std::mutex> hold(cache->lock);
    std::vector<ServiceCaches::DirListing>& listings = cache->dirs;
    for (ServiceCaches::DirListing& listing : listings) {
        if (listing.stamp.path == stamp.path) {
            listing.stamp = stamp;
            listing.names = std::move(names);
            return;
        }
    }
    if (listings.size() >= kMaxListings) {
        listings.erase(listings.begin());
    }
    listings.push_back(ServiceCaches::DirListing{stamp, std::move(names)});
}

}  // namespace

ConfParseList* ConfParseList::m_fileparselist = nullptr;

ConfParseList::ConfParseList() : ConfParseList(&ServiceCaches::Process().listings) {}

ConfParseList::ConfParseList(ServiceCaches::Listings* listings)
    : f_kern_log(BuiltinRule(KERN_LOG, "kern", ":omfile:$kernlog")),
      f_sys_log(BuiltinRule(SYS_LOG, "*", ":omfile:$syslog")),
      f_user_log(BuiltinRule(USER_LOG, "user", ":omfile:$userlog")),
      f_current_log(BuiltinRule(CURRENT_LOG, "*", ":omfile:$currentlog")),
      m_last_log_statue(0),
      wcntype(kWcnType),
      wcnkey(kWcnKey),
      m_listings(listings)
{
    m_wcn_input.type = kWcnType;
    m_wcn_input.keymap[kWcnKey] = DataLogDir();
    m_wcn_input.linenum = 0;
    m_wcn_input.linend = 0;
    m_wcn_input.change_flag = LOG_UNCHANGE;
}

ConfParseList::~ConfParseList() {}

ConfParseList* ConfParseList::GetInstance()
{
    if (m_fileparselist == nullptr) {
        m_fileparselist = new ConfParseList();
        m_fileparselist->CreatFileList(RsyslogConfPath().c_str());
    }
    return m_fileparselist;
}

void ConfParseList::FreeInstance()
{
    delete m_fileparselist;
    m_fileparselist = nullptr;
}

int ConfParseList::CreatFileList(const char* name)
{
    DebugLog::Debug("ConfParseList::CreatFileList name:%s", name);
    f_filename_list.push_back(name);
    m_reading = true;
    // A board's set is the main file, one include directory and a file or
    // two in it: room for them at once rather than grown (and every reader
    // moved) on the way.
    f_file_list.reserve(f_file_list.size() + 4);
    m_read_stamps.reserve(m_read_stamps.size() + 8);
    // The size is looked at again on every pass: reading a file queues the
    // files it includes, and they are read in turn.
    for (size_t i = 0; i < f_filename_list.size(); ++i) {
        f_file_list.emplace_back();
        ConfParse& parse = f_file_list.back();
        // Every $IncludeConfig pattern read queues the files it names.
        parse.SetIncludeHandler([this](std::string& pattern) { Addfile(pattern); });
        // The stamp goes in before the reading, whose includes add the
        // stamps of their directories after it. ReadConf is done with the
        // name before it parses, when the includes it reads may queue more
        // names and move the list's storage.
        m_read_stamps.emplace_back();
        size_t stamp_at = m_read_stamps.size() - 1;
        FileStamp stamp;
        (void) parse.ReadConf(f_filename_list[i].c_str(), &stamp);
        m_read_stamps[stamp_at] = std::move(stamp);
        parse.SetIncludeHandler(nullptr);
        parse.SetWrittenHandler([this](const FileStamp& written) { Written(written); });
        parse.PrintConfile();
    }
    m_reading = false;
    return 0;
}

void ConfParseList::Addfile(std::string& pattern)
{
    DebugLog::Debug("ConfParseList::Addfile pattern:%s", pattern.c_str());
    std::string dir = pattern;
    std::string suffix;
    size_t star = pattern.find('*');
    if (star != std::string::npos) {
        dir = pattern.substr(0, star);
        suffix = pattern.substr(star + 1);
    }

    // Listing order, unsorted: the set finds its files by name, never by
    // position, so the order only decides which file a size setting meets first.
    std::string full;
    auto queue = [&](std::string_view name) {
        if (name == "." || name == "..") {
            return;
        }
        if (!suffix.empty()) {
            size_t dot = name.rfind('.');
            if (dot == std::string_view::npos) {
                return;
            }
            std::string_view own = name.substr(dot);
            if (own != suffix && own != kParkedSuffix) {
                return;
            }
        }
        // The directory text as written, no "/" added.
        full.assign(dir).append(name.data(), name.size());
        for (const std::string& queued : f_filename_list) {
            if (queued == full) {
                return;
            }
        }
        f_filename_list.push_back(full);
    };

    timespec looked_at = {0, 0};
    (void) clock_gettime(CLOCK_REALTIME, &looked_at);
    FileStamp taken = FileStamp::Take(dir);
    const FileStamp* at = &taken;
    if (m_reading) {
        // Nothing else is stamped before this call returns.
        m_read_stamps.push_back(std::move(taken));
        at = &m_read_stamps.back();
    }
    const FileStamp& stamp = *at;
    if (stamp.exists && S_ISDIR(stamp.mode) && ListedBefore(m_listings, stamp, queue)) {
        return;
    }
    int fd = stamp.exists && S_ISDIR(stamp.mode) ? open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (fd < 0) {
        DebugLog::Debug("cannot open dir:%s\n", dir.c_str());
        return;
    }
    // Read with getdents64 into a buffer of our own: readdir's stream takes
    // a 32 KiB buffer from the heap for a directory of a few entries.
    alignas(struct dirent64) char buf[4096];
    std::vector<std::string> names;
    bool keep = true;
    for (;;) {
        ssize_t got = getdents64(fd, buf, sizeof buf);
        if (got < 0) {
            // The listing stops here, as readdir's would; it is not kept.
            keep = false;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t off = 0; off < got;) {
            const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buf + off);
            off += entry->d_reclen;
            std::string_view name = entry->d_name;
            queue(name);
            if (keep && names.size() < kMaxListedNames) {
                names.emplace_back(name);
            } else {
                keep = false;
            }
        }
    }
    (void) close(fd);
    if (keep) {
        KeepListing(m_listings, stamp, looked_at, std::move(names));
    }
}

void ConfParseList::Written(const FileStamp& written)
{
    for (FileStamp& stamp : m_read_stamps) {
        if (stamp.path == written.path) {
            stamp = written;
        }
    }
    if (m_written_handler) {
        m_written_handler(written);
    }
}

void ConfParseList::flash()
{
    if (f_filename_list.empty()) {
        f_file_list.clear();
        return;
    }
    std::string first = f_filename_list.front();
    f_filename_list.clear();
    f_file_list.clear();
    m_read_stamps.clear();
    CreatFileList(first.c_str());
}

void ConfParseList::PrintFileList()
{
    for (ConfParse& parse : f_file_list) {
        parse.PrintConfile();
    }
}

ConfParse* ConfParseList::FindDefaultConf()
{
    std::string def = DefaultRulePath();
    for (ConfParse& parse : f_file_list) {
        if (parse.filename == def) {
            return &parse;
        }
    }
    return nullptr;
}

void ConfParseList::GetLogStatus(LOG_TYPE_LIST type, std::string* status, std::string* path)
{
    DebugLog::Debug("ConfParseList::GetLogStatus type:%d", type);
    if (type == LAST_LOG) {
        LastLogStatus(status, path);
        return;
    }

    // A default rule file this set read was there a moment ago (its reader
    // has a name only when the file could be read): no second look at it.
    bool conf_exists = FindDefaultConf() != nullptr || FileExists(DefaultRulePath());
    if (!conf_exists) {
        DebugLog::Error("syslog conf not exit");
    }

    if (type == KERN_LOG || type == USER_LOG || type == SYS_LOG || type == CURRENT_LOG) {
        for (ConfParse& parse : f_file_list) {
            line_t& rule = parse.GetConf(type);
            const std::string& logpath = parse.logpath;
            if (logpath.empty()) {
                // Every board's rsyslog.conf has no log path: a line on
                // every query is no error.
                DebugLog::Debug("list.logpath is empty");
                continue;
            }
            *path = logpath;
            if (conf_exists && rule.use_flag == 1) {
                std::string level = "0";
                if (!rule.pf.empty()) {
                    int num = PriToNum(&rule.pf[0].pri);
                    if (num == -1) {
                        DebugLog::Error("error log level");
                        level = "find faild";
                    } else {
                        level = std::to_string(num);
                    }
                }
                std::string text;
                // Room for the rotation lines a query appends.
                text.reserve(64 + logpath.size() + level.size());
                text.append("Status:enable\nPath:").append(logpath).append("\nlevel:").append(level).append("\n");
                *status = std::move(text);
                return;
            }
        }
    }
    *status = "Status:disable\nPath:  \n";
}

// The last log is the current log's file "lastlog", kept while the switch in
// the ini file is on.
void ConfParseList::LastLogStatus(std::string* status, std::string* path)
{
    GetIniConfig();
    if (m_last_log_statue != 1) {
        *status = "Status:disable\n";
        return;
    }
    // The current log's directory, without the no-sync mark, as the
    // commands that act on the directory see it.
    std::string scratch;
    std::string dir;
    GetLogStatus(CURRENT_LOG, &scratch, &dir);
    if (!dir.empty() && dir[0] == '-') {
        dir.erase(0, 1);
    }
    if (dir.empty()) {
        *status = "not config current.log\n";
        return;
    }
    *status = "Status:enable\nPath:" + dir + "lastlog\n";
    path->append(dir + "lastlog");
}

int ConfParseList::SetLogStatus(LOG_TYPE_LIST type, SET_TYPE_LIST set_type, int num)
{
    DebugLog::Debug("ConfParseList::SetLogStatus type:%d set_type:%d num:%d", type, set_type, num);
    if (type == LAST_LOG || set_type == SET_SIZE) {
        return updateConf(type, set_type, num);
    }

    ConfParse* conf = FindDefaultConf();
    if (conf == nullptr) {
        // Missing, unreadable or not a file: the setting cannot be made.
        DebugLog::Error("syslog conf not exit");
        return -1;
    }

    line_t& rule = conf->GetConf(type);
    if (rule.use_flag == 1) {
        if (set_type == SET_DISABLE) {
            rule.change_flag = LOG_DEL;
        } else if (set_type == SET_LEVEL) {
            std::string pri;
            (void) NumToPri(num, &pri);
            rule.change_flag = LOG_CAHNGED;
            // A "!" stays with the pair: the writer puts it back.
            if (!rule.pf.empty()) {
                rule.pf[0].pri = pri;
            }
        } else if (rule.status == 0) {
            rule.change_flag = LOG_CAHNGED;
        }
    } else if (set_type == SET_ENABLE) {
        int ret;
        switch (type) {
        case SYS_LOG:
            ret = conf->AddConf(f_sys_log);
            break;
        case CURRENT_LOG:
            ret = conf->AddConf(f_current_log);
            break;
        case USER_LOG:
            ret = conf->AddConf(f_user_log);
            break;
        case KERN_LOG:
            ret = conf->AddConf(f_kern_log);
            break;
        default:
            DebugLog::Debug("not support log type");
            return -1;
        }
        if (ret != 0) {
            return -1;
        }
    }

    return WriteAndReload(conf);
}

int ConfParseList::WriteAndReload(ConfParse* conf)
{
    std::string written;
    if (conf->WriteConf(&written) != 0) {
        m_write_failed = true;
        // The set goes back to what the files hold.
        flash();
        return -1;
    }
    // The reader becomes what was written, from the bytes in hand: the file
    // just written is not read again, nor is the rest of the set.
    conf->TakeWritten(written);
    return 0;
}

int ConfParseList::updateConf(LOG_TYPE_LIST type, SET_TYPE_LIST set_type, int num)
{
    DebugLog::Debug("ConfParseList::updateConf type:%d set_type:%d num:%d", type, set_type, num);
    if (type == LAST_LOG) {
        if (set_type != SET_ENABLE && set_type != SET_DISABLE) {
            return 0;
        }
        // The switch in force is the one the ini file holds: a write that
        // failed changes nothing.
        int before = m_last_log_statue;
        m_last_log_statue = set_type == SET_ENABLE ? 1 : 0;
        if (SetIniConfig() != 0) {
            m_last_log_statue = before;
            return -1;
        }
        return 0;
    }
    if (set_type != SET_SIZE) {
        return -1;
    }
    // Larger sizes do not fit the channel's byte count.
    if (num < 1 || num > kMaxSizeMiB) {
        DebugLog::Error("error size:%d", num);
        return -1;
    }
    for (ConfParse& parse : f_file_list) {
        if (parse.setChannelParam(type, num * kBytesPerMiB) == 0) {
            return WriteAndReload(&parse);
        }
    }
    return -1;
}

int ConfParseList::SetLogPath(LOG_TYPE_LIST type, std::string setpath, std::vector<std::string>* oldpath,
                              std::vector<std::string>* newpath)
{
    DebugLog::Debug("ConfParseList::SetLogPath type:%d path:%s", type, setpath.c_str());
    ConfParse* conf = FindDefaultConf();
    if (conf == nullptr) {
        DebugLog::Error("syslog conf not exit");
        return -1;
    }
    if (!IsSafeChannelDir(setpath)) {
        DebugLog::Error("ConfParseList::SetLogPath invalid path:%s", setpath.c_str());
        return -1;
    }

    for (outchannel_t& channel : conf->m_outchannel) {
        if (type != ALL_LOG && channel.type != type) {
            continue;
        }
        std::string name;
        if (channel.type == UNKNOW_LOG) {
            // A channel of no known log keeps its own file name: pointing it
            // at the bare directory would leave rsyslog nothing to write.
            size_t slash = channel.path.rfind('/');
            name = slash == std::string::npos ? channel.path : channel.path.substr(slash + 1);
        } else {
            name = LogTypetoString(channel.type);
        }
        oldpath->push_back(channel.path);
        channel.path = setpath + name;
        newpath->push_back(channel.path);
        channel.change_flag = LOG_CAHNGED;
        if (type != ALL_LOG) {
            break;
        }
    }

    return WriteAndReload(conf);
}

int ConfParseList::SetWcnLogState(SET_TYPE_LIST set_type, const std::string* setstr)
{
    DebugLog::Debug("ConfParseList::SetWcnLogState set_type:%d", set_type);
    if (f_file_list.empty()) {
        return -1;
    }
    ConfParse* conf = FindDefaultConf();
    if (conf == nullptr) {
        DebugLog::Error("syslog conf not exit");
        return -1;
    }

    std::string current;
    bool has_block = conf->GetInputValue(&wcntype, &wcnkey, &current) == 0;
    switch (set_type) {
    case SET_LOGDIR:
        if (setstr == nullptr || !IsSafeQuotedValue(*setstr)) {
            DebugLog::Error("ConfParseList::SetWcnLogState invalid path");
            return -1;
        }
        return conf->SetInputValue(&wcntype, &wcnkey, setstr);
    case SET_DISABLE:
        if (has_block) {
            return conf->DelInputConf(&wcntype);
        }
        DebugLog::Debug("ConfParseList::SetWcnLogState wcn log alread disable");
        return 0;
    case SET_ENABLE:
        if (!has_block) {
            // The WCN logs go to the device's log directory, resolved now so
            // that a device root in force applies.
            m_wcn_input.keymap[wcnkey] = DataLogDir();
            return conf->AddInputConf(&m_wcn_input);
        }
        DebugLog::Debug("ConfParseList::SetWcnLogState wcn log alread enable");
        return 0;
    default:
        DebugLog::Debug("ConfParseList::SetWcnLogState not support settype");
        return -1;
    }
}

int ConfParseList::GetWcnLogState(std::string& path)
{
    for (ConfParse& parse : f_file_list) {
        std::string value;
        if (parse.GetInputValue(&wcntype, &wcnkey, &value) == 0) {
            path = value;
            return 0;
        }
    }
    return -1;
}

bool ConfParseList::hasOmfile()
{
    std::string text;
    if (ReadWholeFile(DefaultRulePath(), &text) != 0) {
        DebugLog::Error("syslog conf open failed");
        return false;
    }
    // The mark holds no line feed, so a hit in the whole text is a hit in one line.
    return text.find(kFileActionMark) != std::string::npos;
}

std::string ConfParseList::LogTypetoString(LOG_TYPE_LIST type)
{
    switch (type) {
    case KERN_LOG:
        return "kern.log";
    case USER_LOG:
        return "user.log";
    case SYS_LOG:
        return "syslog";
    case LAST_LOG:
        return "lastlog";
    case CURRENT_LOG:
        return "current.log";
    case UBOOT_LOG:
        return "uboot.log";
    case WCN_LOG:
        return "wcn.log";
    default:
        DebugLog::Error("ConfParseList::LogTypetoString not support type");
        return "";
    }
}

int ConfParseList::NumToPri(int num, std::string* pri)
{
    if (num < 0 || num > 7) {
        DebugLog::Error("error num:%d", num);
        *pri = "*";
        return -1;
    }
    *pri = kLevelPri[num];
    return 0;
}

int ConfParseList::PriToNum(std::string* pri)
{
    if (pri == nullptr || pri->empty()) {
        DebugLog::Error("pri is empty");
        return 0;
    }
    // Substring tests, first match decides: "=debug" is 6 and "error" is 2.
    struct Level {
        const char* text;
        int num;
    };
    static const Level kLevels[] = {
        {"*", 7},      {"debug", 6}, {"info", 5},  {"notice", 4}, {"warning", 3},
        {"err", 2},    {"emerg", 1}, {"crit", 1},  {"alert", 1},  {"none", 0},
    };
    for (const Level& level : kLevels) {
        if (pri->find(level.text) != std::string::npos) {
            return level.num;
        }
    }
    return -1;
}

void ConfParseList::GetIniConfig()
{
    IniFile ini;
    if (ini.Load(KorvaneIniPath()) != 0) {
        DebugLog::Error("%s, open fail, file does not exist", "GetIniConfig");
        return;
    }
    m_last_log_statue = ini.GetInt(kLastLogKey, -1);
}

int ConfParseList::SetIniConfig()
{
    IniStep failed = IniStep::kNone;
    if (WriteLastLogSwitch(m_last_log_statue, &failed) == 0) {
        return 0;
    }
    if (failed != IniStep::kLoad) {
        m_write_failed = true;
    }
    return -1;
}

int ConfParseList::WriteLastLogSwitch(int state, IniStep* failed)
{
    std::string path = KorvaneIniPath();
    std::string value = std::to_string(state);
    // Never creates the file: the setup script lays it down with the other
    // drop-in files.
    IniStep step = IniStep::kNone;
    int ret = IniSetFileEntry(path, kLastLogKey, value.c_str(), &step);
    if (ret != 0 && step == IniStep::kLoad) {
        DebugLog::Error("%s, open fail, file does not exist", "SetIniConfig");
    } else if (ret != 0) {
        DebugLog::Error("SetIniConfig write %s failed: %s", path.c_str(), strerror(errno));
    }
    if (failed != nullptr) {
        *failed = step;
    }
    return ret;
}

int ConfParseList::EngIni_Set(const char* key, const char* value)
{
    if (key == nullptr || value == nullptr) {
        return -1;
    }
    DebugLog::Debug("ConfParseList::EngIni_Set key:%s value:%s", key, value);
    // Durable when it returns: the writer syncs the file and its directory.
    IniStep failed = IniStep::kNone;
    if (IniSetFileEntry(KorvaneIniPath(), key, value, &failed) == 0) {
        return 0;
    }
    if (failed == IniStep::kLoad) {
        DebugLog::Debug("iniparser_load fail");
    } else if (failed == IniStep::kSet) {
        DebugLog::Debug("iniparser_set fail");
    } else {
        DebugLog::Debug("open fail, errno = %d", errno);
    }
    return -1;
}
