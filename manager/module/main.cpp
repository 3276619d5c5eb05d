#include "CmdMainCtl.h"
#include "KorvaneManagerLog.h"

namespace {

// How often the main thread looks whether the menus have ended: the desktop
// starts, and the program ends, within this of the user leaving them.
const unsigned int kPollMs = 100;

}  // namespace

int main(int argc, char* argv[])
{
    CmdMainCtl* ctl = new CmdMainCtl();
    ctl->ApplyArguments(argc, argv);
    ctl->KorvaneManagerInit();
    ctl->KorvaneManagerStartWork();
    CmdMainCtl::WaitForUiEnd(kPollMs);
    UM_INFO("korvane lvgl break");
    delete ctl;
    CmdMainCtl::StartDesktop();
    return 0;
}
