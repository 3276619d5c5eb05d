#include "ManagerConfirm.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "BoardPaths.h"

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

// The plan of `command` from the service ("dryrun-json COMMAND", one line
// of JSON however long): what it would change, run and answer. false when
// the service gives none within `seconds`.
bool AskPlan(const std::string& command, nlohmann::json* plan, int seconds)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const std::string path = ServiceSocketPath();
    std::string request = "dryrun-json " + command;
    bool ok = path.size() < sizeof addr.sun_path;
    if (ok) {
        path.copy(addr.sun_path, path.size());
        ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
             send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }
    std::string got;
    for (int waited = 0; ok && waited < seconds * 10 && (got.empty() || got.back() != '\n');) {
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready == 0) {
            ++waited;
            continue;
        }
        char buf[4096];
        ssize_t n = ready > 0 ? recv(fd, buf, sizeof buf, 0) : -1;
        ok = n > 0;
        if (ok) {
            got.append(buf, static_cast<size_t>(n));
        }
    }
    (void) close(fd);
    *plan = nlohmann::json::parse(got, nullptr, false);
    return ok && plan->is_object() && plan->contains("files") && plan->contains("reply");
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/', path.size() > 1 ? path.size() - 2 : 0);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The plan in one sentence: each file it would rewrite, make or remove,
// with the lines its diff changes, and the programs it would run.
std::string PlanSentence(const std::string& command)
{
    nlohmann::json plan;
    if (!AskPlan(command, &plan, 10)) {
        return " The service gives no plan of it now.";
    }
    std::string files;
    for (const auto& f : plan["files"]) {
        const std::string diff = f.value("diff", "");
        const std::string name = BaseName(f.value("path", ""));
        int lines = 0;
        size_t at = 0;
        while (at < diff.size()) {
            size_t end = diff.find('\n', at);
            std::string line = diff.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? diff.size() : end + 1;
            if ((line[0] == '+' || line[0] == '-') && line.compare(0, 4, "+++ ") != 0 &&
                line.compare(0, 4, "--- ") != 0) {
                ++lines;
            }
        }
        const char* what = diff.compare(0, 14, "--- /dev/null\n") == 0           ? "makes "
                           : diff.find("\n+++ /dev/null\n") != std::string::npos ? "removes "
                                                                                 : "rewrites ";
        files += (files.empty() ? "" : ", ") + std::string(what) + name + " (" + std::to_string(lines) +
                 (lines == 1 ? " line)" : " lines)");
    }
    // Each program by its name and arguments: "syslog restart".
    std::string run;
    for (const auto& r : plan["run"]) {
        std::string line = r.is_string() ? r.get<std::string>() : r.dump();
        if (line.size() > 1 && line[0] == '\'') {
            size_t close = line.find('\'', 1);
            if (close != std::string::npos) {
                line = BaseName(line.substr(1, close - 1)) + line.substr(close + 1);
            }
        }
        run += (run.empty() ? "" : ", ") + line;
    }
    return " Its plan: " + (files.empty() ? std::string("no file changes") : files) +
           (run.empty() ? "" : "; runs " + run) + ".";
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
           (known ? " (" + What(dir, false) + ")." : std::string(".")) + PlanSentence("set default");
}
