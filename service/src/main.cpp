#include <cerrno>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "BoardPaths.h"
#include "CControlMgr.h"
#include "DebugLog.h"
#include "DevicePath.h"

// Never deleted: the service runs until it is killed, and with an argument
// the process ends while the front-end threads still use it. Kept in a
// global so the object stays reachable (and a leak checker sees it as such)
// for the life of the process. volatile: the program is linked with
// link-time optimisation, which sees that nothing reads the global and
// would drop the store.
CControlMgr* volatile g_korvane_control = nullptr;

namespace {

std::string ParentOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Why the start failed, as far as the files tell, on standard error: the
// diagnostic log may go nowhere yet (no syslog on an empty root).
void SayWhyNotStarted()
{
    std::string socket = ServiceSocketPath();
    std::string dir = ParentOf(socket);
    std::string why;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        why = dir + ": " + strerror(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        why = dir + " is no directory";
    } else if (access(dir.c_str(), W_OK) != 0) {
        why = dir + ": " + strerror(errno);
    } else {
        why = "see the diagnostic log";
    }
    fprintf(stderr, "korvane-service: cannot listen on %s (%s)\n", socket.c_str(), why.c_str());
    if (access(ServiceIniPath().c_str(), F_OK) != 0) {
        fprintf(stderr, "korvane-service: no service ini %s either\n", ServiceIniPath().c_str());
    }
    std::string root = DeviceRoot();
    if (!root.empty()) {
        fprintf(stderr,
                "korvane-service: is KORVANE_ROOT=%s a device root? (platform/host/korvane-sandbox DIR create "
                "lays one out)\n",
                root.c_str());
    }
}

}  // namespace

int main(int argc, char** /*argv*/)
{
    // One malloc arena for every thread. Each thread that allocates would
    // otherwise get an arena of its own (the query threads, the command
    // thread, the front-ends), and what a large rule file's reading leaves
    // in a thread's arena after it is freed and trimmed stays with the
    // process: a few hundred KiB against an idle service of a few MiB. The
    // threads allocate little at the same time (at most two readings run
    // at once, and the per-thread caches take the small blocks), so they do
    // not queue on the one arena's lock.
    (void) mallopt(M_ARENA_MAX, 1);
    g_korvane_control = new CControlMgr();
    if (g_korvane_control->BeginRun() < 0) {
        DebugLog::Error("Korvane service BeginRun fail!");
        // Another service holds the board: that was said already.
        if (!g_korvane_control->LockedOut()) {
            SayWhyNotStarted();
        }
        return -1;
    }
    if (argc == 1) {
        for (;;) {
            sleep(1);
        }
    }
    return 0;
}
