#include "ManagerConfirm.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "LogCommon.h"
#include "LogPropertyCtl.h"
#include "WorkProgress.h"

namespace {

// What "delete ap all" removes: every file of these AP logs, rotated ones
// included.
const char* const kApLogPrefixes[] = {"syslog", "lastlog", "kern.log", "user.log", "current.log"};

bool IsApLog(const std::string& name)
{
    for (const char* prefix : kApLogPrefixes) {
        if (name.compare(0, std::string(prefix).size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

std::string Files(size_t files, unsigned long long bytes)
{
    return std::to_string(files) + (files == 1 ? " file, " : " files, ") + ProgressBytes(bytes);
}

// "N files, X MiB, in DIR", or why they cannot be counted.
std::string What(const std::string& dir, bool ap_only)
{
    size_t files = 0;
    unsigned long long bytes = 0;
    if (CountLogFiles(dir, ap_only, &files, &bytes) != 0) {
        return "the files of " + dir + " (they cannot be counted now)";
    }
    return Files(files, bytes) + ", in " + dir;
}

// The archive "package all" writes: "DIR-YYYYMMDDhhmmss.gz" beside DIR.
std::string ArchivePattern(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir + "-YYYYMMDDhhmmss.gz";
}

}  // namespace

int CountLogFiles(const std::string& dir, bool ap_only, size_t* files, unsigned long long* bytes)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return -1;
    }
    int fd = dirfd(d);
    *files = 0;
    *bytes = 0;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || (ap_only && !IsApLog(name))) {
            continue;
        }
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            ++*files;
            *bytes += static_cast<unsigned long long>(st.st_size);
        }
    }
    closedir(d);
    return 0;
}

std::string ManagerConfirmText(BaseModule* module, int key)
{
    if (key != AP_LOG_DELETE && key != LOG_PACKAGE_ALL && key != RESTORE_DEFAULTS) {
        return "";
    }
    auto* ctl = dynamic_cast<LogPropertyCtl*>(module);
    std::string dir;
    bool known = ctl != nullptr && ctl->QueryLogDir(&dir) == 0;
    if (key == AP_LOG_DELETE) {
        return "AP log delete deletes the AP logs (syslog, lastlog, kern.log, user.log, current.log, rotated "
               "ones too): " +
               (known ? What(dir, true) : std::string("in the log directory, which the service does not tell now")) +
               ". Then rsyslog restarts.";
    }
    if (key == LOG_PACKAGE_ALL) {
        if (!known) {
            return "AP log file package packs the log directory into an archive beside it, then deletes its "
                   "files; the service does not tell the directory now.";
        }
        return "AP log file package packs " + dir + " into " + ArchivePattern(dir) + ", then deletes its files: " +
               What(dir, false) + ". Then rsyslog restarts.";
    }
    return "Restore defaults puts the factory rsyslog and logrotate files back: every level, size, rotation, "
           "compression, log switch, the log directory and forwarding go back to their factory values, and "
           "rsyslog restarts. The log files are kept" +
           (known ? " (" + What(dir, false) + ")." : std::string("."));
}
