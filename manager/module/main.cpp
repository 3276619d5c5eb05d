#include "CmdMainCtl.h"
#include "KorvaneManagerLog.h"

namespace {

// The desktop may start up to this long after the user left the menus.
const unsigned int kPollSeconds = 10;

}  // namespace

int main(int argc, char* argv[])
{
    CmdMainCtl* ctl = new CmdMainCtl();
    ctl->ApplyArguments(argc, argv);
    ctl->KorvaneManagerInit();
    ctl->KorvaneManagerStartWork();
    CmdMainCtl::WaitForUiEnd(kPollSeconds);
    UM_INFO("korvane lvgl break");
    delete ctl;
    CmdMainCtl::StartDesktop();
    return 0;
}
