#include "ConfManager.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <atomic>
#include <malloc.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BoardPaths.h"
#include "CommandTable.h"
#include "CommandWords.h"
#include "ConfParseList.h"
#include "DebugLog.h"
#include "LogrotateParse.h"
#include "MaskSecret.h"
#include "RsyslogWatch.h"
#include "ServiceCaches.h"
#include "TextWords.h"

namespace {

void AppendRotation(LogrotateParse* model, std::string_view key, std::initializer_list<PARAM_TYPE_LIST> kinds,
                    std::string* rsp)
{
    model->AppendStatuses(key, kinds, rsp);
}

}  // namespace

thread_local ConfManager* ConfManager::m_conf_instance = nullptr;

namespace {

// A reading of larger files than this is not kept for the next command: its
// model holds some ten times the bytes of its files, and an idle service
// must not sit on tens of megabytes for one large rule file.
const off_t kKeepBytesLimit = 4 * 1048576;

// A reading of more than this many bytes of files leaves enough freed
// memory behind to be worth handing back to the system (malloc_trim walks
// the free chunks of every arena: microseconds for the board's own files,
// about a millisecond after a large reading). A kept reading this large is
// also watched while the service idles, and freed once its files change or
// go, instead of waiting for the next command.
const off_t kTrimBytes = 64 * 1024;

off_t BytesRead(const std::vector<FileStamp>& stamps)
{
    off_t total = 0;
    for (const FileStamp& stamp : stamps) {
        // Files that were missing and anything that is not a regular file add nothing to the
        // total.
        if (stamp.exists && S_ISREG(stamp.mode)) {
            total += stamp.size;
        }
    }
    return total;
}

// Takes the kept reading, if there is one, for the calling thread.
ConfManager* TakeKept(ServiceCaches::KeptReading* kept)
{
    std::lock_guard<std::mutex> hold(kept->lock);
    ConfManager* taken = kept->reading;
    kept->reading = nullptr;
    kept->watched = false;
    return taken;
}

// Keeps `reading` (of `bytes` bytes of files) and returns the one it
// replaces.
ConfManager* GiveKept(ServiceCaches::KeptReading* kept, ConfManager* reading, off_t bytes)
{
    std::lock_guard<std::mutex> hold(kept->lock);
    ConfManager* old = kept->reading;
    kept->reading = reading;
    kept->watched = bytes > kTrimBytes;
    return old;
}

// Frees a reading; after a large one the freed memory goes back to the
// system instead of staying with the process (and with the arena of the
// thread that read it).
void FreeReading(ServiceCaches::KeptReading* kept, ConfManager* reading, off_t bytes)
{
    delete reading;
    if (bytes > kTrimBytes) {
        (void) malloc_trim(0);
        ++kept->trims;
    }
}

// True for an empty list as well, which is why ReadingCurrent rules that case out first.
bool AllUnchanged(const std::vector<FileStamp>& stamps)
{
    for (const FileStamp& stamp : stamps) {
        if (!stamp.Unchanged()) {
            return false;
        }
    }
    return true;
}

bool AllSettled(const std::vector<FileStamp>& stamps, const timespec& when, long settle_ms)
{
    for (const FileStamp& stamp : stamps) {
        if (!stamp.Settled(when, settle_ms)) {
            return false;
        }
    }
    return true;
}

}  // namespace

ConfManager* ConfManager::GetInstance()
{
    DebugLog::Debug("GetInstance addr:0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_conf_instance)));
    if (m_conf_instance != nullptr) {
        return m_conf_instance;
    }
    ServiceCaches& caches = ServiceCaches::Process();
    if (TakeCurrentKept(caches)) {
        return m_conf_instance;
    }
    m_conf_instance = new ConfManager(caches);
    return m_conf_instance;
}

bool ConfManager::TakeCurrentKept(ServiceCaches& caches)
{
    if (ConfManager* kept = TakeKept(&caches.kept)) {
        if (caches.knobs.reuse && kept->Refresh()) {
            DebugLog::Debug("ConfManager::GetInstance rule files unchanged, reading kept");
            kept->m_confParseList->ForgetCommandState();
            m_conf_instance = kept;
            return true;
        }
        FreeReading(&caches.kept, kept, BytesRead(kept->m_read_stamps));
    }
    return false;
}

bool ConfManager::PrepareWithin(off_t bytes)
{
    if (m_conf_instance != nullptr) {
        return true;
    }
    ServiceCaches& caches = ServiceCaches::Process();
    if (TakeCurrentKept(caches)) {
        return true;
    }
    ReadLimit limit(bytes);
    ConfManager* reading = new ConfManager(caches);
    if (ReadLimit::Exceeded()) {
        // Given up before the large file was read: no reading to count, and
        // only small files' memory to give back.
        --caches.kept.readings;
        delete reading;
        return false;
    }
    m_conf_instance = reading;
    return true;
}

void ConfManager::FreeInstance()
{
    DebugLog::Debug("FreeInstance addr:0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_conf_instance)));
    ServiceCaches::KeptReading* kept = &ServiceCaches::Process().kept;
    if (m_conf_instance != nullptr) {
        FreeReading(kept, m_conf_instance, BytesRead(m_conf_instance->m_read_stamps));
        m_conf_instance = nullptr;
    }
    if (ConfManager* reading = TakeKept(kept)) {
        FreeReading(kept, reading, BytesRead(reading->m_read_stamps));
    }
}

void ConfManager::EndCommand(bool changed_nothing)
{
    if (m_conf_instance == nullptr) {
        return;
    }
    ServiceCaches& caches = *m_conf_instance->m_caches;
    off_t bytes = BytesRead(m_conf_instance->m_read_stamps);
    if (caches.knobs.reuse && changed_nothing && bytes <= kKeepBytesLimit && m_conf_instance->RuleSetSettled()) {
        ConfManager* old = GiveKept(&caches.kept, m_conf_instance, bytes);
        m_conf_instance = nullptr;
        if (old != nullptr) {
            FreeReading(&caches.kept, old, BytesRead(old->m_read_stamps));
        }
        return;
    }
    FreeReading(&caches.kept, m_conf_instance, bytes);
    m_conf_instance = nullptr;
}

bool ConfManager::KeptWatched() { return ServiceCaches::Process().kept.watched; }

bool ConfManager::DropStaleKept()
{
    ServiceCaches::KeptReading* kept = &ServiceCaches::Process().kept;
    ConfManager* stale = nullptr;
    {
        // Checked under the lock: a command meanwhile neither misses a
        // current reading nor takes a stale one.
        std::lock_guard<std::mutex> hold(kept->lock);
        if (kept->reading != nullptr && !kept->reading->ReadingCurrent()) {
            stale = kept->reading;
            kept->reading = nullptr;
            kept->watched = false;
        }
    }
    if (stale == nullptr) {
        return false;
    }
    DebugLog::Debug("ConfManager: kept reading freed, its files changed");
    FreeReading(kept, stale, BytesRead(stale->m_read_stamps));
    return true;
}

bool ConfManager::ReadingCurrent() const
{
    // A device root changed under the process (tests do it) names other files.
    if (m_read_stamps.empty() || m_read_stamps.front().path != RsyslogConfPath()) {
        return false;
    }
    return AllUnchanged(m_read_stamps);
}

bool ConfManager::ReadingSettled() const { return AllSettled(m_read_stamps, m_read_at, m_caches->knobs.settle_ms); }

bool ConfManager::RuleSetSettled() const
{
    const long settle = m_caches->knobs.settle_ms;
    for (size_t i = 0; i + kRotationStamps < m_read_stamps.size(); ++i) {
        if (!m_read_stamps[i].Settled(m_read_at, settle)) {
            return false;
        }
    }
    return m_read_stamps.size() > kRotationStamps;
}

bool ConfManager::Refresh()
{
    // A device root changed under the process (tests do it) names other files.
    if (m_read_stamps.size() <= kRotationStamps || m_read_stamps.front().path != RsyslogConfPath()) {
        return false;
    }
    const long settle = m_caches->knobs.settle_ms;
    const size_t rotation = m_read_stamps.size() - kRotationStamps;
    // The rule set is one reading: any of its files changed (or one that had
    // not settled when it was read) and it is all read again.
    for (size_t i = 0; i < rotation; ++i) {
        if (!m_read_stamps[i].Settled(m_read_at, settle) || !m_read_stamps[i].Unchanged()) {
            return false;
        }
    }
    // Each logrotate file is a model of its own: only one that changed, or
    // had not settled when it was read, is read again.
    LogrotateParse** models[kRotationStamps] = {&m_logrotate, &m_dir_logrotate};
    bool stale[kRotationStamps];
    bool any = false;
    for (size_t k = 0; k < kRotationStamps; ++k) {
        const FileStamp& stamp = m_read_stamps[rotation + k];
        stale[k] = !stamp.Settled(m_read_at, settle) || !stamp.Unchanged();
        any = any || stale[k];
    }
    if (!any) {
        return true;
    }
    ++m_caches->kept.readings;
    // The files read now are judged settled against now; the rest had
    // settled before the earlier reading, so before now as well.
    (void) clock_gettime(CLOCK_REALTIME, &m_read_at);
    auto restamp = [this](const FileStamp& written) { Restamp(written); };
    for (size_t k = 0; k < kRotationStamps; ++k) {
        if (!stale[k]) {
            continue;
        }
        FileStamp& stamp = m_read_stamps[rotation + k];
        std::string path = stamp.path;
        DebugLog::Debug("ConfManager: %s changed, read again", path.c_str());
        // Read into the model it replaces: a small change costs no new
        // strings.
        LogrotateParse* model = *models[k];
        (void) model->ReadAgain(path, &stamp);
        model->SetWrittenHandler(restamp);
    }
    return true;
}

ConfManager::ConfManager(ServiceCaches& caches)
    : m_logrotate(nullptr), m_dir_logrotate(nullptr), m_confParseList(nullptr), m_read_at(), m_caches(&caches)
{
    DebugLog::Debug("ConfManager::new confmamager");
    ++caches.kept.readings;
    (void) clock_gettime(CLOCK_REALTIME, &m_read_at);
    m_logrotate = new LogrotateParse();
    m_dir_logrotate = new LogrotateParse();
    m_confParseList = new ConfParseList(&caches.listings);
    std::string conf = RsyslogConfPath();
    m_confParseList->CreatFileList(&conf[0]);
    // The rsyslog set's stamps first: the main file's tells the device root.
    // Then the two logrotate files', each stamped as it is opened for reading.
    m_read_stamps = m_confParseList->TakeReadStamps();
    m_read_stamps.reserve(m_read_stamps.size() + 2);
    std::string rotate = LogrotatePath();
    m_read_stamps.emplace_back();
    m_logrotate->LogrotateRead(&rotate[0], &m_read_stamps.back());
    std::string dir_rotate = DirLogrotatePath();
    m_read_stamps.emplace_back();
    m_dir_logrotate->LogrotateRead(&dir_rotate[0], &m_read_stamps.back());
    // What the models write replaces the stamp of what they read: the
    // reading stays the files' model without reading them again.
    auto restamp = [this](const FileStamp& written) { Restamp(written); };
    m_confParseList->SetWrittenHandler(restamp);
    m_logrotate->SetWrittenHandler(restamp);
    m_dir_logrotate->SetWrittenHandler(restamp);
    m_confParseList->PrintFileList();
    m_logrotate->PrintLogrotate();
    m_dir_logrotate->PrintLogrotate();
}

void ConfManager::Restamp(const FileStamp& written)
{
    for (FileStamp& stamp : m_read_stamps) {
        if (stamp.path == written.path) {
            stamp = written;
        }
    }
}

ConfManager::~ConfManager()
{
    delete m_logrotate;
    m_logrotate = nullptr;
    delete m_confParseList;
    m_confParseList = nullptr;
    delete m_dir_logrotate;
    m_dir_logrotate = nullptr;
}

std::string ConfManager::WithoutNoSyncMark(const std::string& path)
{
    if (!path.empty() && path[0] == '-') {
        return path.substr(1);
    }
    return path;
}

// For LAST_LOG the rule already names the whole file, so it is returned unchanged. For the other
// types the name of the type is appended to the directory, without the no-sync mark.
std::string ConfManager::LogFilePath(LOG_TYPE_LIST type, const std::string& dir)
{
    if (type == LAST_LOG) {
        return dir;
    }
    return WithoutNoSyncMark(dir) + ConfParseList::LogTypetoString(type);
}

int ConfManager::GetLogDir(LOG_TYPE_LIST log_type, std::string& path)
{
    DebugLog::Debug("ConfManager::GetLogDir log_type %d", log_type);
    // Some types have no directory of their own to look up: ALL_LOG and AP_LOG use that of
    // SYS_LOG, and LAST_LOG uses that of CURRENT_LOG.
    LOG_TYPE_LIST mapped;
    switch (log_type) {
    case ALL_LOG:
    case AP_LOG:
        mapped = SYS_LOG;
        break;
    case LAST_LOG:
        mapped = CURRENT_LOG;
        break;
    case KERN_LOG:
    case USER_LOG:
    case SYS_LOG:
    case CURRENT_LOG:
        mapped = log_type;
        break;
    default:
        DebugLog::Error("not support logtype:%d", log_type);
        return -1;
    }
    std::string scratch;
    std::string dir;
    m_confParseList->GetLogStatus(mapped, &scratch, &dir);
    // The no-sync mark belongs to the rule, not to the directory: the
    // commands that act on the directory must not see it.
    dir = WithoutNoSyncMark(dir);
    // On failure path is not touched, so a caller can tell nothing from it and must look at the
    // result.
    if (dir.empty()) {
        DebugLog::Error("not find logtype:%d", log_type);
        return -1;
    }
    path = dir;
    DebugLog::Debug("ConfManager::GetLogDir path %s", path.c_str());
    return 0;
}

void ConfManager::GetLogStatus(LOG_TYPE_LIST type, std::string* status)
{
    if (status == nullptr) {
        DebugLog::Error("ConfManager::GetLogStatus:status is NULL");
        return;
    }
    DebugLog::Debug("ConfManager::GetLogStatus type: %d", type);
    if (type == ALL_LOG) {
        std::string dir;
        bool running = RsyslogWatch::FileLoggingRuns(HasOmfile());
        if (GetLogDir(ALL_LOG, dir) != 0) {
            dir = "not find";
        }
        *status = std::string("Status:") + (running ? "enable" : "disable") + "\n" + "Path:" + dir + "\n";
        return;
    }
    // Room for the log's directory and the file name the key adds to it.
    std::string dir;
    dir.reserve(128);
    m_confParseList->GetLogStatus(type, status, &dir);
    if (dir.empty()) {
        DebugLog::Error("not find logtype:%d", type);
        return;
    }
    if (type == LAST_LOG) {
        AppendRotation(m_logrotate, dir, {SIZE, ROTATE, COMPRESS}, status);
        return;
    }
    // The rotation entry's key (LogFilePath) made in the directory's string
    // itself: no string of its own.
    if (dir[0] == '-') {
        dir.erase(0, 1);
    }
    dir.append(ConfParseList::LogTypetoString(type));
    AppendRotation(m_logrotate, dir, {SIZE, ROTATE, COMPRESS}, status);
}

void ConfManager::GetLogControlStatus(LOG_TYPE_LIST log_type, std::string* rsp)
{
    std::string dir;
    m_confParseList->GetLogStatus(log_type, rsp, &dir);
    if (dir.empty()) {
        DebugLog::Error("not find logtype:%d", log_type);
        return;
    }
    // The path from the rule is the rotation key as it stands here, apart from the mark;
    // GetLogStatus puts the name of the type behind it first.
    AppendRotation(m_logrotate, WithoutNoSyncMark(dir), {COMPRESS, ENCRYTED, ROTATE}, rsp);
}

void ConfManager::GetLogDirStatus(LOG_TYPE_LIST log_type, std::string* rsp)
{
    std::string dir;
    if (GetLogDir(log_type, dir) != 0) {
        DebugLog::Error("not find logtype:%d", log_type);
        return;
    }
    rsp->append("path:" + dir + "\n");
    // GetLogDir has already taken off the no-sync mark, so dir can serve as the key directly.
    AppendRotation(m_dir_logrotate, dir, {SIZE, ROTATE, COMPRESS}, rsp);
}

void ConfManager::GetLogLevels(std::string* rsp)
{
    static const struct {
        LOG_TYPE_LIST type;
        const char* name;
    } kLogs[] = {
        {KERN_LOG, CommandWords::kKernlog},
        {SYS_LOG, CommandWords::kSyslog},
        {USER_LOG, CommandWords::kUserlog},
        {CURRENT_LOG, CommandWords::kCurrentlog},
    };
    for (const auto& log : kLogs) {
        std::string status;
        std::string dir;
        m_confParseList->GetLogStatus(log.type, &status, &dir);
        const size_t at = status.find("\nlevel:");
        std::string level = "disable";
        if (at != std::string::npos) {
            const size_t from = at + strlen("\nlevel:");
            level = status.substr(from, status.find('\n', from) - from);
        }
        rsp->append(std::string(log.name) + ":" + level + "\n");
    }
}

int ConfManager::GetWcnLogDir(std::string& path)
{
    return m_confParseList->GetWcnLogState(path);
}

bool ConfManager::HasOmfile()
{
    return m_confParseList->hasOmfile();
}

int ConfManager::GetWCNStatus(std::string* rsp)
{
    std::string dir;
    // A result other than 0 means the wcn log is off. That is a valid answer to a status query, so
    // the method still returns 0.
    if (m_confParseList->GetWcnLogState(dir) != 0) {
        rsp->append("Status:disable\n");
        return 0;
    }
    rsp->append("Status:enable\n");
    rsp->append("path:" + dir + "\n");
    AppendRotation(m_logrotate, dir + "wcn.log", {SIZE, ROTATE, COMPRESS}, rsp);
    return 0;
}

int ConfManager::GetWCNLogdirStatus(std::string* rsp)
{
    std::string dir;
    (void) m_confParseList->GetWcnLogState(dir);
    rsp->append("path:" + dir + "\n");
    AppendRotation(m_dir_logrotate, dir, {SIZE, ROTATE, COMPRESS}, rsp);
    return 0;
}

// Encryption counts as on when the encrypted rule file exists; the gcry_status switch in the ini
// is not consulted. Returns 0 for on and -1 for off, and the setters use it as a plain test with a
// scratch reply.
int ConfManager::GetGcry(std::string* rsp)
{
    if (access(GcryRulePath().c_str(), F_OK) == 0) {
        rsp->append("Gcry enable\n");
        return 0;
    }
    rsp->append("Gcry disable\n");
    return -1;
}
