#ifndef KORVANE_LOGMODULE_H
#define KORVANE_LOGMODULE_H

#include <string>

#include "BaseModule.h"
#include "LogPropertyCtl.h"
#include "LogScencePropertyCtl.h"
#include "MenuItem.h"
#include "ModemLogServicePropertyCtl.h"
#include "PelkModemPropertyCtl.h"

// The root module of the manager: owns the four controllers that serve the
// menus and builds the whole menu tree once, under the framework's root
// menu, binding every leaf to one controller and one key. A leaf's key is
// read in the key space of its module (CMD_KEY for the AP and scene
// controllers, MODEM_CMD_KEY for the two modem controllers), so the same
// number under two modules is two different operations. The items go to
// the framework and are never freed here.
class LogModule : public BaseModule {
public:
    // Creates the AP, pelkmodem, modem log service and scene controllers,
    // in this order; no command is sent.
    LogModule();
    ~LogModule() override;

    // Adds the submenu "log" with everything under it to `rootMenu`. A null
    // root is logged and nothing is added. Returns 0, -1 for a null root.
    int InitMenuTree(MenuItem* rootMenu) override;

    // Each fills the submenu it is given; a null one is logged and skipped.
    void InitLogSettingTree(MenuItem* logMenu);
    void InitLogSwitchMenuTree(MenuItem* subMenu);
    void InitLogEncrySwitchMenuTree(MenuItem* subMenu);
    void InitLogLevelMenuTree(MenuItem* subMenu);
    void InitLogRotateMenuTree(MenuItem* subMenu);
    void InitLogCompressMenuTree(MenuItem* subMenu);
    void InitLogFileFunctionMenuTree(MenuItem* subMenu);
    void InitLogScenceFunctionMenuTree(MenuItem* subMenu);
    void InitPcLogtoPcScenceFunctionMenuTree(MenuItem* subMenu);

    // Sets the submenu's name and title and adds it with AddMenuItem. 0, or
    // -1 when either pointer is null.
    int AddSubMenu(MenuItem* parentmenu, MenuItem* submenu, std::string name, std::string title);
    // Sets name, title, action key and module, in this order, and adds the
    // leaf with AddLeafMenu. 0, or -1 when either menu pointer is null.
    int AddLeafmenu(MenuItem* submenu, MenuItem* leafmenu, std::string name, std::string title,
                    BaseModule* module, int key);

private:
    LogModule(const LogModule&) = delete;
    LogModule& operator=(const LogModule&) = delete;

    // One leaf of a builder's list.
    struct Leaf {
        int kind;          // LEAF_* of LogModule.cpp
        const char* title;
        const char* name;  // null: the title; for input and action items the prompt
        BaseModule* module;
        int key;
    };
    void AddLeaves(MenuItem* menu, const Leaf* leaves, size_t count);
    // Creates a submenu, lets `fill` put its items in, then adds it to `parent`.
    void AddFilledSubMenu(MenuItem* parent, const char* title, void (LogModule::*fill)(MenuItem*));
    // Creates a submenu holding `leaves`, then adds it to `parent`.
    void AddLeafSubMenu(MenuItem* parent, const char* title, const Leaf* leaves, size_t count);

    LogPropertyCtl* m_logpropertyctl_;
    PelkModemPropertyCtl* m_pelkmodempropertyctl_;
    ModemLogServicePropertyCtl* m_modemlogservicepropertyctl_;
    LogScencePropertyCtl* m_logscencepropertyctl_;
};

#endif
