#ifndef KORVANE_CONFPARSELIST_H
#define KORVANE_CONFPARSELIST_H

#include <string>
#include <vector>

#include "ConfManager.h"
#include "ConfParse.h"
#include "FileStamp.h"

// All rsyslog configuration files of the device at once: "/etc/rsyslog.conf"
// and every file its $IncludeConfig lines name, one ConfParse per file in
// reading order. Answers the status of a log in the texts the commands
// return, applies the log settings (enable, disable, level, size, directory,
// WCN input) to the default rule file, and keeps the last-log switch in
// "/mnt/data/rsyslog.d/korvane.ini".
//
// The configuration manager owns one set per command; GetInstance() keeps one
// for the life of the process for the rsyslog start operations. No locks: the
// list of file names is per thread, so two sets must never be built at the
// same time on one thread, and one set is used by one thread at a time.
class ConfParseList {
public:
    ConfParseList();
    virtual ~ConfParseList();

    // The process-wide set; the first call builds it from "/etc/rsyslog.conf".
    static ConfParseList* GetInstance();
    static void FreeInstance();

    // Queues `name` and reads every queued file, including those queued while
    // reading (the included files). A file that cannot be read stays in the set
    // as an empty reader. Always 0.
    int CreatFileList(const char* name);
    // Queues the files an include pattern ("/etc/rsyslog.d/*.conf") names.
    static void Addfile(std::string& pattern);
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

    // Where the last-log status finds the current log's directory: 0 and the
    // directory, or non-zero when there is none. The configuration manager
    // installs its own lookup; without one (null) this set's own current-log
    // status answers, which is read from the same files.
    typedef int (*CurrentLogDirLookup)(std::string* dir);
    static void SetCurrentLogDirLookup(CurrentLogDirLookup lookup);

    // The readers, in reading order, and the names queued for reading.
    const std::vector<ConfParse>& GetFileList() const { return f_file_list; }
    static const std::vector<std::string>& GetFileNameList() { return f_filename_list; }
    // Every file and include directory the set was read from, stamped just
    // before it was read (a file that changes while it is read therefore
    // never matches its stamp again).
    const std::vector<FileStamp>& GetReadStamps() const { return m_read_stamps; }
    // Drops what a command learnt beyond the files' model (the last-log
    // switch read from the ini file), so that a set kept for the next
    // command starts it like a set read afresh.
    void ForgetCommandState() { m_last_log_statue = 0; }
    // Whether a write of a rule file or of the ini file failed since the set
    // was made: a setting whose result is otherwise not decisive (a size
    // without a channel to carry it) must still not hide a lost write.
    bool WriteFailed() const { return m_write_failed; }

private:
    ConfParseList(const ConfParseList&) = delete;
    ConfParseList& operator=(const ConfParseList&) = delete;

    int NumToPri(int num, std::string* pri);
    int PriToNum(std::string* pri);
    void GetIniConfig();
    // Writes the last-log switch into the ini file. 0, or -1 when the file
    // is missing or cannot be written.
    int SetIniConfig();
    // Writes `conf` and reads the whole set again. 0, or -1 when the write
    // failed (recorded for WriteFailed).
    int WriteAndReload(ConfParse* conf);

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

    static ConfParseList* m_fileparselist;
    // Where the include handler stamps the directories it lists, while a
    // set is being read.
    // Per thread: a query and a command may read their sets at the same
    // time on two threads.
    static thread_local std::vector<FileStamp>* s_stamping;
    static thread_local std::vector<std::string> f_filename_list;
    static thread_local CurrentLogDirLookup s_current_log_dir_lookup;
};

#endif
