#ifndef KORVANE_CONFMANAGER_H
#define KORVANE_CONFMANAGER_H

#include <ctime>
#include <sys/types.h>
#include <string>
#include <vector>

#include "ConfTypes.h"
#include "FileStamp.h"
#include "PathGate.h"

class ConfParseList;
class LogrotateParse;
struct ServiceCaches;

// The configuration manager: the rsyslog configuration set and the two
// logrotate files behind one object, answering and applying what the AP and
// WCN handlers ask. One instance per command, so each command sees the files
// as they are: GetInstance reads every file, and the command invoker ends the
// instance with the command (EndCommand).
//
// Reading and parsing the files is most of the work of a query, and the
// files rarely change, so a query's instance is kept for the next command:
// GetInstance hands it on only when one stat per file and include directory
// finds every file as it was read, and reads the files afresh otherwise; when
// only a logrotate file changed, that file alone is read again (Refresh). Only
// an instance that changed nothing (a query) is kept, only when the rsyslog
// set's files had not changed within two seconds before they were read (a
// change in the same tick of the file system's clock as the read could not be
// told apart; a logrotate file that had not settled is read again by the next
// command),
// and only when its files are small: the reading of a large rule file is
// freed with its command and its memory handed back to the system. A kept
// reading of more than a few small files is watched while the service
// idles and freed once its files change (DropStaleKept). The kept reading,
// its counters and its knobs live in the service's caches (ServiceCaches.h).
// Each thread has its own instance; the kept reading goes to whichever thread
// asks first.
class ConfManager {
public:
    virtual ~ConfManager();

    static ConfManager* GetInstance();
    // Makes this thread's instance for the command to come (as GetInstance
    // does) only if its reading stays within `bytes` of files: true when the
    // instance is there (the kept reading, or one read afresh within the
    // limit), false with nothing made when a file would take it past the
    // limit, so that the caller can hand the command to a thread where a
    // long reading keeps no other client waiting.
    static bool PrepareWithin(off_t bytes);
    // Ends the instance and any kept one.
    static void FreeInstance();
    // Ends the command's instance: kept for the next command when
    // `changed_nothing` and its reading allows, freed otherwise.
    static void EndCommand(bool changed_nothing);
    // Whether the kept reading is large enough (over 64 KiB of files) to be
    // watched while the service idles: DropStaleKept then frees it once its
    // files are no longer as they were read, so that a large rule file
    // replaced or removed does not leave its model with an idle service.
    static bool KeptWatched();
    // Frees the kept reading when a file it was read from changed or went:
    // true when it did.
    static bool DropStaleKept();

    // Queries. GetLogDir fills `path` with the directory a log's rule writes
    // to (no-sync mark removed) and returns 0, or -1.
    int GetLogDir(LOG_TYPE_LIST log_type, std::string& path);
    void GetLogStatus(LOG_TYPE_LIST type, std::string* status);
    void GetLogControlStatus(LOG_TYPE_LIST log_type, std::string* rsp);
    void GetLogDirStatus(LOG_TYPE_LIST log_type, std::string* rsp);
    // The level of every AP log that has one, a line each ("kernlog:7"),
    // "disable" for a log that is off.
    void GetLogLevels(std::string* rsp);
    int GetWCNStatus(std::string* rsp);
    int GetWCNLogdirStatus(std::string* rsp);
    // 0 when encrypted logging is on ("Gcry enable\n"), -1 when off.
    static int GetGcry(std::string* rsp);
    // The WCN log's directory: 0, or -1 when WCN logging is off.
    int GetWcnLogDir(std::string& path);
    // Whether the default rule file holds a file action.
    bool HasOmfile();

    // Word helpers over a set command's text.
    // The first decimal number in the text: characters before the first
    // digit are skipped, the first non-digit after a digit ends it. -1 for an
    // empty text or one without digits ("rotate 5" -> 5, "12ab" -> 12).
    // A number too large for an int gives the largest int, which every size
    // and count check refuses.
    static int FindNumInString(std::string* str);
    static LOG_TYPE_LIST CmdGetLogType(std::string& cmd_s);
    static SET_TYPE_LIST CmdGetSetType(std::string& cmd_s, int& reboot_flag, int& num, std::string* rsp);

    // Settings. Each returns 0, or a negative result (a sum when several
    // files change); failure texts are appended to *rsp.
    int SetLogStatus(LOG_TYPE_LIST log_type, SET_TYPE_LIST set_type, int num, std::string* rsp);
    int APHandlerLogDir(SET_TYPE_LIST settype, const std::string* cmd_s, int num, std::string* rsp);
    int SetLogDirStatus(SET_TYPE_LIST set_type, const std::string* setpath, int num, std::string* rsp);
    int SetLogPath(LOG_TYPE_LIST logtype, const std::string* setpath);
    // 0 when the text names no path, or a writable directory whose name the
    // path gate takes for `use` (into `path`); -1 otherwise, with the reason
    // appended to *rsp.
    int CmdGetPath(const std::string* cmd_s, std::string& path, std::string* rsp,
                   PathUse use = PathUse::kLogDirectory);
    int SetWCNStatus(SET_TYPE_LIST set_type, int num, std::string* rsp);
    int SetWCNLogdirStatus(SET_TYPE_LIST set_type, int num, const std::string* setdir, std::string* rsp);
    int SetGcry(const std::string* cmd_s, SET_TYPE_LIST set_type, std::string* rsp);
    int SetKey(std::string* key, std::string* rsp);
    static int CmdGetKey(const std::string* sub_cmd, std::string* rsp, std::string& key);

    // The key written when encryption is switched on without a key file:
    // "Gcry:DefaultKey" of the service ini, or the shipped key.
    static std::string DefaultKey();

private:
    explicit ConfManager(ServiceCaches& caches);
    ConfManager(const ConfManager&) = delete;
    ConfManager& operator=(const ConfManager&) = delete;

    static SET_TYPE_LIST CmdCompress(std::string& cmd_s, int& num, std::string* rsp);
    static SET_TYPE_LIST CmdRotate(std::string& cmd_s, int& num, std::string* rsp);
    static SET_TYPE_LIST CmdSize(int& reboot_flag, int& num, std::string* rsp);
    static SET_TYPE_LIST CmdLevel(int& reboot_flag, int& num, std::string* rsp);
    static SET_TYPE_LIST CmdPath(int& reboot_flag);
    static SET_TYPE_LIST CmdEnable(int& reboot_flag);
    static SET_TYPE_LIST CmdDisable(int& reboot_flag);
    static SET_TYPE_LIST CmdGcry();
    // Switches encrypted logging on: 0, or -1 with encryption left as it was
    // as far as a failing step allows.
    int EnableGcry(const std::string& ini, const std::string& gcry, std::string* rsp);
    // Switches it off, with the plain rule file laid again: 0, or -1 with
    // encryption left on.
    int DisableGcry(const std::string& ini, const std::string& gcry);
    // Moves the plain rule file to KeptRulePath(); 0 when none is there.
    static int KeepPlainRuleFile();

    // The file a log's rotation entry is keyed by: its directory (no-sync
    // mark removed) and file name; for the last log the path as given.
    static std::string LogFilePath(LOG_TYPE_LIST type, const std::string& dir);
    // A rule file's target without the leading "-" (no sync) mark.
    static std::string WithoutNoSyncMark(const std::string& path);

    // Whether every file the instance was read from is as it was read, and
    // whether they had settled before the reading began.
    bool ReadingCurrent() const;
    bool ReadingSettled() const;
    // Whether the files of the rsyslog set had settled before the reading
    // began (the logrotate files' stamps, the last two, left out: Refresh
    // reads one that had not again).
    bool RuleSetSettled() const;
    // Makes a kept reading current for the next command: true when the rule
    // set's files are as read and had settled, with each logrotate file
    // that changed or had not settled read again (a reading counted);
    // false when the whole reading is to be made afresh.
    bool Refresh();
    // The stamps of the two logrotate files close m_read_stamps.
    static const size_t kRotationStamps = 2;
    // Makes the kept reading this thread's instance when its files are as
    // read: true when it did; a stale one is freed.
    static bool TakeCurrentKept(ServiceCaches& caches);
    // A model wrote a file: its stamp as written replaces the one read.
    void Restamp(const FileStamp& written);

    LogrotateParse* m_logrotate;
    LogrotateParse* m_dir_logrotate;
    ConfParseList* m_confParseList;
    timespec m_read_at;
    // Every file and include directory read, each stamped just before.
    std::vector<FileStamp> m_read_stamps;
    // The owner of the kept reading (and of the include listings the
    // configuration set keeps), with the knobs of both.
    ServiceCaches* m_caches;
    // The instance of the command running on this thread: queries run on the
    // front-end threads while a changing command runs on the worker.
    static thread_local ConfManager* m_conf_instance;
};

#endif
