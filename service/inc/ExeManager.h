#ifndef KORVANE_EXEMANAGER_H
#define KORVANE_EXEMANAGER_H

#include <string>

#include "ConfTypes.h"

// The service's system-action manager: starts, stops, restarts and resets
// rsyslog through its init scripts by moving the default rule file in and
// out of place, records the on/off state in korvane.ini, and maintains the
// log files (delete, package, copy, sizes, run time, SD card, WCN dump).
//
// One instance per command: created by the first GetInstance of a command,
// freed by the command invoker at its end. Runs on the command's thread; the
// copy, dump and self-restart jobs run on detached threads of their own.
class ExeManager {
public:
    virtual ~ExeManager() {}

    static ExeManager* GetInstance();
    static void FreeInstance();

    // rsyslog control. Each returns 0, or -1 when the deciding init-script
    // command failed or the rule file could not be moved where it belongs
    // (nothing is run then).
    int StartRsyslog();
    int StopRsyslog();
    // Tries the restart up to six times. With `check` set, the default rule
    // file is brought back first; when that fails, nothing is restarted.
    int RestartRsyslog(int check);
    // Brings the default rule file back: 0, or -1 when it could not.
    int CheckRsyslogSet();
    // 0 while file logging runs (the pid file names a live rsyslogd), -1
    // otherwise.
    int StatusRsyslog();
    // One restart of a rsyslogd that died, for the watch (RsyslogWatch),
    // which holds its lock: the init scripts as a restart runs them, once,
    // touching no rule file; with the default rule file parked the restart
    // keeps file logging recorded off. The syslog script's result.
    static int RestartDeadRsyslog();
    // The factory rule, ini and logrotate files in place of the working ones,
    // which are kept aside until the factory set is whole: -1 with the working
    // files as they were when it is not.
    int ResetRsyslog();
    // Finishes a reset cut short by the end of the process: the working files
    // come back unless the factory set had been laid whole. For the start-up,
    // before any command. Returns how many were found.
    static int RecoverInterruptedReset();

    // The "syslog_status" entry of korvane.ini: 0 when it is "1", else -1.
    int GetIniLogState();
    int SetIniLogState(int state);
    static std::string LibIni_GetString(const char* filepath, const char* key);
    static int LibIni_SetString(const char* filepath, const char* tag, const char* key, int vaule);

    // 1 userdebug build, 0 user build, -1 when /etc/os-release cannot be read.
    int IsUserVersion();
    int RestartKorvaneService();
    static void* RestartKorvaneServiceCmd(void* params);
    // 0 when the file is gone (or was not there), -1 when it is still there.
    static int DeleteFile(const char* filename);
    // Crash-safe: a temporary beside `destfile`, renamed over it. 0, or -1 on
    // any failure (a directory named `destfile` included), leaving nothing.
    static int CopyFile(const char* sourcefile, const char* destfile);

    // Log file maintenance. The log directory is checked again right before
    // a delete or the package runs (OpenLogDirectory: reached without a
    // link, out of every other user's reach), and worked on through that
    // descriptor only.
    //
    // 0 when no file to delete is left, -1 when one is, kLogDirRefused when
    // the log directory is no longer safe (nothing is run then). A log
    // directory that does not exist holds nothing to delete.
    static const int kLogDirRefused = -2;
    int DeleteLogFile(LOG_TYPE_LIST logtype);
    // -1 with the logs kept when the directory is refused or the archive
    // fails; -1 too when a log could not be deleted after it was packed.
    int LogfilePackage();
    // The destination and the log directories are opened without following
    // a link before the copy thread starts, which works on those
    // descriptors only. -1 when the destination cannot be opened or the
    // thread not started.
    int ForkCopylog(const std::string* destfile);
    // Thread body of ForkCopylog: `dest` is a heap CopyJob, owned and freed
    // by the thread.
    static void* Copylog(void* dest);
    // Appends the state of the last copy started: "Copy:none\n", or
    // "Copy:running|done|failed\n" with "Path:", "Bytes:" (written so far),
    // "Total:" (to write) and, for a failed one, "Reason:" lines.
    static void CopyStatus(std::string* rsp);
    int LogDirSize(std::string* rsp);
    int BlockSize(std::string* rsp);
    int GetLogRunTime(std::string* rsp);
    static int IsSD();
    int WcnDump();
    static void* WcnDumpexecmd(void* params);

private:
    ExeManager() {}
    ExeManager(const ExeManager&) = delete;
    ExeManager& operator=(const ExeManager&) = delete;

    // One per thread: a query and a changing command may run at once.
    static thread_local ExeManager* m_exemanager;
};

#endif
