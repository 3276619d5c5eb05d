#include "CmdMainCtl.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "BoardPaths.h"
#include "Controller.h"
#include "ExecCmd.h"
#include "KorvaneManagerLog.h"
#include "ManagerResultText.h"
#include "ProxyUI.h"
#include "ShellQuote.h"

// Only the host's stand-in of the menu framework lets an application name
// the reasons of failures; a board's library shows them its own way.
#if __has_include("ResultText.h")
#include "ResultText.h"
#define KORVANE_HAVE_RESULT_TEXT_HOOK 1
#endif
// Likewise the questions before the items that act at once.
#if __has_include("ControlViewConfirm.h")
#include "ControlViewConfirm.h"
#include "ManagerConfirm.h"
#define KORVANE_HAVE_CONFIRM_HOOK 1
#endif

namespace {

const int kUiCommand = 1;
const int kUiLvgl = 2;

}  // namespace

CmdMainCtl::CmdMainCtl() : m_log_module_(new LogModule()), m_cmdtransport_(CmdTransport::GetInstance()) {}

CmdMainCtl::~CmdMainCtl()
{
    UM_INFO("Enter %s", "~CmdMainCtl");
    delete m_log_module_;
    m_log_module_ = nullptr;
}

void CmdMainCtl::SetUiType(int type)
{
    (void) ProxyUI::GetInstance()->SetUiType(type);
}

void CmdMainCtl::ApplyArguments(int argc, char* argv[])
{
    if (argc <= 1) {
        SetUiType(kUiCommand);
        return;
    }
    bool ui_chosen = false;
    // The last UI word wins: "lvgl command" sets 2 and then 1. Unknown words are skipped.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "lvgl") == 0) {
            SetUiType(kUiLvgl);
            ui_chosen = true;
        } else if (strcmp(argv[i], "command") == 0) {
            SetUiType(kUiCommand);
            ui_chosen = true;
        } else if (strcmp(argv[i], "--debug") == 0) {
            SetDebugOnOff(DEBUG_STATUES_ON);
        }
    }
    // "--debug" alone picks no UI, so the command UI is set here.
    if (!ui_chosen) {
        SetUiType(kUiCommand);
    }
}

void CmdMainCtl::KorvaneManagerInit()
{
#ifdef KORVANE_HAVE_RESULT_TEXT_HOOK
    ControlViewSetResultTextHook(ManagerResultText);
#endif
#ifdef KORVANE_HAVE_CONFIRM_HOOK
    ControlViewSetConfirmHook(ManagerConfirmText);
#endif
    (void) Controller::GetInstance()->CreateUI();
    m_log_module_->InitMenuTree(Controller::GetInstance()->GetRootMenu());
}

int CmdMainCtl::KorvaneManagerStartWork()
{
    (void) Controller::GetInstance()->StartUI();
    return 0;
}

void CmdMainCtl::WaitForUiEnd(unsigned int poll_ms)
{
    while (Controller::GetInstance()->GetWorking()) {
        usleep(static_cast<useconds_t>(poll_ms) * 1000);
    }
}

void CmdMainCtl::StartDesktop()
{
    UM_INFO("korvane-manager start desktop");
    std::string cmd = ShellQuote(DesktopInitScript()) + " start";
    // The menus are gone by now: a failure may be told on the terminal
    // (the shell's own words went to the log with the command).
    if (exec_cmd("%s", cmd.c_str()) != 0) {
        std::string errors = LastShellErrors();
        fprintf(stderr, "korvane-manager: %s start failed%s%s", DesktopInitScript().c_str(),
                errors.empty() ? "\n" : ": ", errors.c_str());
        if (!errors.empty() && errors.back() != '\n') {
            fputc('\n', stderr);
        }
    }
}
