// A sample tree on both front ends, to try the stand-in by hand:
//   controlview-demo            line menu (UI type 1)
//   controlview-demo lvgl       full-screen UI (UI type 2)
// The module keeps its values in memory; "Always fails" gives -12 and
// "Slow report" takes three seconds and reports its steps, to show the
// status line, its progress and the busy marker.
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

#include "BaseModule.h"
#include "ControlViewProgress.h"
#include "Controller.h"
#include "InfoLeafMenu.h"
#include "InputLeafMenu.h"
#include "ListLeafMenu.h"
#include "OnOffLeafMenu.h"
#include "ProxyUI.h"
#include "SetupActionMenu.h"
#include "SubMenu.h"

namespace {

// Each key ties one menu item built in main to its branch or stored value in DemoModule; two
// switches given the same key would share one state.
enum { KEY_SWITCH = 1, KEY_LEVEL = 2, KEY_COUNT = 3, KEY_REPORT = 4, KEY_FAIL = 5,
       KEY_SLOW = 6, KEY_COPY = 7 };

// Numbers and texts sit in separate maps that start out empty, so the getters supply a default
// until the matching setter has run. There is no lock, because the framework makes its calls one
// at a time.
class DemoModule : public BaseModule {
public:
    int SetStringValue(int key, std::string value) override
    {
        // atoi gives 0 for text that does not begin with a number, so "abc" is refused like "0",
        // while "7x" counts as 7 and is stored as typed.
        if (key == KEY_COUNT && atoi(value.c_str()) < 1) {
            return -6;
        }
        m_strings[key] = value;
        return 0;
    }
    int SetIntValue(int key, int value) override
    {
        m_ints[key] = value;
        return 0;
    }
    int GetStringValue(int key, std::string* value) override
    {
        // A failing call can still hand back a text; the line menu prints it ahead of the reason
        // for -12.
        if (key == KEY_FAIL) {
            *value = "Send cmd fail!";
            return -12;
        }
        if (key == KEY_SLOW) {
            // Six steps of 500 ms make the three seconds. The report comes before the sleep, so
            // the text names the step under way.
            for (int step = 1; step <= 6; ++step) {
                ControlViewReportProgress(("step " + std::to_string(step) + " of 6").c_str());
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        }
        if (key == KEY_REPORT || key == KEY_SLOW) {
            value->clear();
            for (int i = 1; i <= 60; ++i) {
                *value += "report line " + std::to_string(i) + "\n";
            }
            return 0;
        }
        *value = "Current rotate count is:" + (m_strings.count(key) ? m_strings[key] : "5");
        return 0;
    }
    // A key not set yet reads as 1: on for the switch, the first choice for the list. Testing
    // count first keeps a read from inserting an entry.
    int GetIntValue(int key, int* value) override
    {
        *value = m_ints.count(key) ? m_ints[key] : 1;
        return 0;
    }
    int InitDisplaySringList(int key, std::vector<std::string>& list) override
    {
        if (key == KEY_LEVEL) {
            // SetIntValue receives the position counted from 1, so choosing "Log Level 2 (Error)"
            // stores 3.
            list = {"Log Level 0 (None)", "Log Level 1 (Emerg)", "Log Level 2 (Error)",
                    "Log Level 3 (Warn)"};
        }
        return 0;
    }

private:
    std::map<int, int> m_ints;
    std::map<int, std::string> m_strings;
};

void AddLeaf(MenuItem* menu, MenuItem* leaf, const std::string& name, const std::string& title,
             BaseModule* module, int key)
{
    leaf->SetName(name);
    leaf->SetTitle(title);
    leaf->SetActionKey(key);
    leaf->BindActionObject(module);
    // From here the tree owns the leaf and deletes it; the module stays the caller's.
    menu->AddLeafMenu(leaf);
}

}  // namespace

int main(int argc, char** argv)
{
    ProxyUI::GetInstance()->SetUiType(argc > 1 && strcmp(argv[1], "lvgl") == 0 ? 2 : 1);
    DemoModule module;
    Controller* controller = Controller::GetInstance();
    controller->CreateUI();

    MenuItem* log = new SubMenu();
    log->SetName("log");
    log->SetTitle("log");
    MenuItem* sw = new SubMenu();
    sw->SetName("Switches");
    sw->SetTitle("Switches");
    AddLeaf(sw, new OnOffLeafMenu(), "Kernlog switch", "Kernlog switch", &module, KEY_SWITCH);
    AddLeaf(sw, new ListLeafMenu(), "AP kernlog level", "AP kernlog level", &module, KEY_LEVEL);
    log->AddMenuItem(sw);
    MenuItem* count = new InputLeafMenu();
    count->SetPopupType(1);
    AddLeaf(log, count, "range:>0", "Kernlog rotate count", &module, KEY_COUNT);
    AddLeaf(log, new InfoLeafMenu(), "Long report", "Long report", &module, KEY_REPORT);
    AddLeaf(log, new InfoLeafMenu(), "Always fails", "Always fails", &module, KEY_FAIL);
    AddLeaf(log, new InfoLeafMenu(), "Slow report", "Slow report", &module, KEY_SLOW);
    MenuItem* copy = new SetupActionMenu();
    copy->SetPopupType(1);
    AddLeaf(log, copy, "Please input path in:/mnt/media", "Copy to external", &module, KEY_COPY);
    controller->GetRootMenu()->AddMenuItem(log);

    controller->StartUI();
    // The items point at the module on this stack, so main must not return while the UI can still
    // call it.
    while (controller->GetWorking()) {
        usleep(100 * 1000);
    }
    return 0;
}
