#include <unistd.h>

#include "CControlMgr.h"
#include "DebugLog.h"

// Never deleted: the service runs until it is killed, and with an argument
// the process ends while the front-end threads still use it. Kept in a
// global so the object stays reachable (and a leak checker sees it as such)
// for the life of the process. volatile: the program is linked with
// link-time optimisation, which sees that nothing reads the global and
// would drop the store.
CControlMgr* volatile g_korvane_control = nullptr;

int main(int argc, char** /*argv*/)
{
    g_korvane_control = new CControlMgr();
    if (g_korvane_control->BeginRun() < 0) {
        DebugLog::Error("Korvane service BeginRun fail!");
        return -1;
    }
    if (argc == 1) {
        for (;;) {
            sleep(1);
        }
    }
    return 0;
}
