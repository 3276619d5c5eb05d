#include <unistd.h>

#include "CControlMgr.h"
#include "DebugLog.h"

int main(int argc, char** /*argv*/)
{
    // Never deleted: the service runs until it is killed. Static, so that it
    // stays reachable when main returns at once (with an argument): a leak
    // checker would otherwise report it.
    static CControlMgr* control = new CControlMgr();
    if (control->BeginRun() < 0) {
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
