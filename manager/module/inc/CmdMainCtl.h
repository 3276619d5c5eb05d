#ifndef KORVANE_CMDMAINCTL_H
#define KORVANE_CMDMAINCTL_H

#include "CmdTransport.h"
#include "LogModule.h"

// The top object of korvane-manager: owns the root module (and through it
// every controller) and drives the menu framework through start-up. Used by
// main on the main thread only; the framework's UI thread then calls the
// controllers.
class CmdMainCtl {
public:
    // Builds the whole object graph; sends no command.
    CmdMainCtl();
    ~CmdMainCtl();

    void SetUiType(int type);
    // Reads the command line: "lvgl" UI type 2, "command" UI type 1 (the
    // later word wins), "--debug" echoes the log lines on standard output;
    // other words are ignored. Without a UI word, UI type 1. Call before
    // KorvaneManagerInit.
    void ApplyArguments(int argc, char* argv[]);
    // Creates the framework's UI and builds the menu tree under its root.
    void KorvaneManagerInit();
    // Starts the UI. Always 0.
    int KorvaneManagerStartWork();
    // Returns once the UI has stopped, looking every `poll_ms`; the
    // first look comes at once.
    static void WaitForUiEnd(unsigned int poll_ms);
    // Starts the board's desktop, which the manager's UI replaced; its
    // result is not looked at.
    static void StartDesktop();

private:
    CmdMainCtl(const CmdMainCtl&) = delete;
    CmdMainCtl& operator=(const CmdMainCtl&) = delete;

    LogModule* m_log_module_;
    CmdTransport* m_cmdtransport_;
};

#endif
