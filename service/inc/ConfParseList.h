#ifndef KORVANE_CONFPARSELIST_H
#define KORVANE_CONFPARSELIST_H

#include <string>
#include <utility>
#include <vector>

#include "ConfTypes.h"
#include "ConfParse.h"
#include "FileStamp.h"
#include "IniEdit.h"
#include "ServiceCaches.h"

// All rsyslog configuration files of the device at once: "/etc/rsyslog.conf"
// and every file its $IncludeConfig lines name, one ConfParse per file in
// reading order. Answers the status of a log in the texts the commands
// return, applies the log settings (enable, disable, level, size, directory,
// WCN input) to the default rule file, and keeps the last-log switch in
// "/mnt/data/rsyslog.d/korvane.ini".
//
// The configuration manager owns one set per command and frees it with the
// command. A set keeps all it learns (the names queued for reading included)
// to itself; one set is used by one thread at a time. The one thing sets
// share is the listing of an include directory that has not changed since it
// was last listed, kept in the listings it is handed (ServiceCaches.h).
class ConfParseList {
public:
    // A set that keeps the listings of its include directories in the
    // service's caches, or in `listings` (null: none kept).
    ConfParseList();
    explicit ConfParseList(ServiceCaches::Listings* listings);
    virtual ~ConfParseList();

    // A process-wide set; the first call builds it from "/etc/rsyslog.conf".
    // Named by the board's interface; unused here: every owner builds its
    // own set, so that no two threads share one.
    static ConfParseList* GetInstance();
    static void FreeInstance();

    // Queues `name` and reads every queued file, including those queued while
    // reading (the included files). A file that cannot be read stays in the set
    // as an empty reader. Always 0.
    int CreatFileList(const char* name);
    // Queues the files an include pattern ("/etc/rsyslog.d/*.conf") names,
    // for the next reading of this set.
    void Addfile(std::string& pattern);
    // Reads the whole set again from its first file.
    void flash();
    void PrintFileList();

    // Replaces *status with the status text of the log; *path gets the
    // directory of its output channels.
    void GetLogStatus(LOG_TYPE_LIST type, std::string* status, std::string* path);
    // SET_ENABLE, SET_DISABLE, SET_LEVEL (num 0..7) on the default rule file,
    // SET_SIZE (num MiB) on the first file with a channel of the log, and the
    // LAST_LOG switch. 0 on success (also when there is nothing to change), -1
    // on failure.
    int SetLogStatus(LOG_TYPE_LIST type, SET_TYPE_LIST set_type, int num);
    int updateConf(LOG_TYPE_LIST type, SET_TYPE_LIST set_type, int num);
    // Points the output channels of the default rule file (all of them for
    // ALL_LOG, else the first of `type`) at `setpath`, a directory ending in
    // "/", and appends each channel's old and new file path to the lists.
    int SetLogPath(LOG_TYPE_LIST type, std::string setpath, std::vector<std::string>* oldpath,
                   std::vector<std::string>* newpath);
    // SET_ENABLE / SET_DISABLE the WCN input of the default rule file, or
    // SET_LOGDIR to point it at *setstr.
    int SetWcnLogState(SET_TYPE_LIST set_type, const std::string* setstr);
    // 0 with the WCN log directory in `path`, or -1 with `path` untouched.
    int GetWcnLogState(std::string& path);
    // Whether the default rule file holds a file action.
    bool hasOmfile();

    static std::string LogTypetoString(LOG_TYPE_LIST type);
    // Sets one "section:key" entry of the ini file and makes it durable.
    static int EngIni_Set(const char* key, const char* value);
    // Writes the last-log switch (1 on, 0 off) into the ini file, which is
    // never created: 0, or -1 with *failed (when given) naming the step.
    static int WriteLastLogSwitch(int state, IniStep* failed);

    // The readers, in reading order.
    const std::vector<ConfParse>& GetFileList() const { return f_file_list; }
    // Every file and include directory the set was read from, stamped just
    // before it was read (a file that changes while it is read therefore
    // never matches its stamp again).
    const std::vector<FileStamp>& GetReadStamps() const { return m_read_stamps; }
    // Hands the stamps over: GetReadStamps is empty afterwards, until the set
    // is read again.
    std::vector<FileStamp> TakeReadStamps() { return std::move(m_read_stamps); }
    // Drops what a command learnt beyond the files' model (the last-log
    // switch read from the ini file), so that a set kept for the next
    // command starts it like a set read afresh.
    void ForgetCommandState() { m_last_log_statue = 0; }
    // Whether a write of a rule file or of the ini file failed since the set
    // was made: a setting whose result is otherwise not decisive (a size
    // without a channel to carry it) must still not hide a lost write.
    bool WriteFailed() const { return m_write_failed; }
    // Receives the stamp of every file the set writes, for an owner that
    // keeps the stamps of what the set read (empty: none).
    void SetWrittenHandler(ConfParse::WrittenHandler handler) { m_written_handler = std::move(handler); }

private:
    ConfParseList(const ConfParseList&) = delete;
    ConfParseList& operator=(const ConfParseList&) = delete;

    int NumToPri(int num, std::string* pri);
    int PriToNum(std::string* pri);
    void GetIniConfig();
    // Writes the last-log switch into the ini file. 0, or -1 when the file
    // is missing or cannot be written.
    int SetIniConfig();
    // Writes `conf`, which then becomes what was written (the file is not
    // read again). 0, or -1 when the write failed (recorded for
    // WriteFailed): the whole set is read again then.
    int WriteAndReload(ConfParse* conf);
    // A reader of the set wrote its file: its stamp replaces the one taken
    // when it was read, and goes to the written handler.
    void Written(const FileStamp& written);

    // The reader of the default rule file, or null when it is not in the set.
    ConfParse* FindDefaultConf();
    void LastLogStatus(std::string* status, std::string* path);

    std::vector<ConfParse> f_file_list;
    line_t f_kern_log;
    line_t f_sys_log;
    line_t f_user_log;
    line_t f_current_log;
    // 1 on, anything else off; off until the ini file was read.
    int m_last_log_statue;
    input_t m_wcn_input;
    std::string wcntype;
    std::string wcnkey;
    std::vector<FileStamp> m_read_stamps;
    bool m_write_failed = false;
    ConfParse::WrittenHandler m_written_handler;
    // The names of the files to read, in order: the first file and the
    // files its include patterns name.
    std::vector<std::string> f_filename_list;
    // While the set is read: the include directories listed are stamped too.
    bool m_reading = false;

    ServiceCaches::Listings* m_listings;
    static ConfParseList* m_fileparselist;
};

#endif
