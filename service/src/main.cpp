#include <unistd.h>

#include "CControlMgr.h"
#include "DebugLog.h"

namespace {

// Never deleted: the service runs until it is killed, and with an argument
// the process ends while the front-end threads still use it.
CControlMgr* g_control = nullptr;

}  // namespace

int main(int argc, char** /*argv*/)
{
    g_control = new CControlMgr();
    CControlMgr* control = g_control;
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
