// The menu framework's test program: builds a sample tree bound to a
// RecordingModule, runs the UI the way korvane-manager does (StartUI, then
// poll GetWorking) and, once the UI has ended, writes a report to LOGFILE:
// the results of the controller's calls, every module call, and on how many
// threads they came.
//
//   cv_test_app command|lvgl LOGFILE [--checks]
//
// --checks: reports GetWorking at once after StartUI and, while the UI thread
// is inside the call for "Top info", tries StartUI and CreateUI again and
// reports their results.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "ControlViewProgress.h"
#include "Controller.h"
#include "FileWriter.h"
#include "InfoLeafMenu.h"
#include "InputLeafMenu.h"
#include "ListLeafMenu.h"
#include "OnOffLeafMenu.h"
#include "ProxyUI.h"
#include "RecordingModule.h"
#include "SetupActionMenu.h"
#include "SubMenu.h"

namespace {

const int kTopInfoKey = 5;
const int kSlowKey = 98;

// Lets main act while the UI thread is inside a module call.
class CheckingModule : public RecordingModule {
public:
    int GetStringValue(int key, std::string* value) override
    {
        if (key == kTopInfoKey && m_checks) {
            std::unique_lock<std::mutex> hold(m_lock);
            m_inside = true;
            m_changed.notify_all();
            m_changed.wait_for(hold, std::chrono::seconds(10), [this] { return m_released; });
        }
        if (key == kSlowKey) {
            // Progress from a thread of the module's own while the call
            // runs, as a module that watches long work does.
            std::thread reporter([] {
                for (int step = 1; step <= 3; ++step) {
                    ControlViewReportProgress(("slow step " + std::to_string(step) + " of 3").c_str());
                    std::this_thread::sleep_for(std::chrono::milliseconds(400));
                }
            });
            int ret = RecordingModule::GetStringValue(key, value);
            reporter.join();
            return ret;
        }
        return RecordingModule::GetStringValue(key, value);
    }
    // True once the UI thread is inside the call; false after 10 s.
    bool WaitInside()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(10), [this] { return m_inside; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

    bool m_checks = false;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_inside = false;
    bool m_released = false;
};

MenuItem* Menu(const std::string& title)
{
    MenuItem* menu = new SubMenu();
    menu->SetName(title);
    menu->SetTitle(title);
    return menu;
}

void Leaf(MenuItem* menu, MenuItem* leaf, const std::string& name, const std::string& title,
          BaseModule* module, int key, int popup = 0)
{
    leaf->SetName(name);
    leaf->SetTitle(title);
    leaf->SetActionKey(key);
    leaf->BindActionObject(module);
    if (popup != 0) {
        leaf->SetPopupType(popup);
    }
    menu->AddLeafMenu(leaf);
}

void BuildTree(MenuItem* root, CheckingModule* module)
{
    module->SetInt(6, 1);
    module->SetList(44, {"Log Level 0 (None)", "Log Level 1 (Emerg)", "Log Level 2 (Error)",
                         "Log Level 3 (Warn)", "Log Level 4 (Notice)", "Log Level 5 (Info)",
                         "Log Level 6 (Debug)", "Log Level 7 (All)"});
    module->SetInt(44, 2);
    module->SetString(21, "Current rotate count is:5");
    std::string report;
    for (int i = 1; i <= 60; ++i) {
        report += "report line " + std::to_string(i) + "\n";
    }
    module->SetString(55, report);
    module->SetString(99, "Send cmd fail!");
    module->SetGetResult(99, -12);
    module->SetString(kSlowKey, "slow done");
    module->SetDelayMs(kSlowKey, 1500);
    module->SetString(kTopInfoKey, "top text");

    MenuItem* log = Menu("log");
    MenuItem* switches = Menu("Switches");
    Leaf(switches, new OnOffLeafMenu(), "Kernlog switch", "Kernlog switch", module, 6);
    Leaf(switches, new ListLeafMenu(), "AP kernlog level", "AP kernlog level", module, 44);
    log->AddMenuItem(switches);
    Leaf(log, new InputLeafMenu(), "range:>0", "Kernlog rotate count", module, 21, 1);
    Leaf(log, new InfoLeafMenu(), "Long report", "Long report", module, 55);
    Leaf(log, new InfoLeafMenu(), "Always fails", "Always fails", module, 99);
    Leaf(log, new InfoLeafMenu(), "Slow report", "Slow report", module, kSlowKey);
    Leaf(log, new SetupActionMenu(), "Please input path in:/mnt/media", "Copy to external",
         module, 58, 1);
    root->AddMenuItem(log);
    Leaf(root, new InfoLeafMenu(), "Top info", "Top info", module, kTopInfoKey);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: cv_test_app command|lvgl LOGFILE [--checks]\n");
        return 2;
    }
    CheckingModule module;
    module.m_checks = argc > 3 && strcmp(argv[3], "--checks") == 0;
    std::string report;
    Controller* controller = Controller::GetInstance();

    ProxyUI::GetInstance()->SetUiType(strcmp(argv[1], "lvgl") == 0 ? 2 : 1);
    report += "root-before-create " +
              std::string(controller->GetRootMenu() == nullptr ? "null" : "set") + "\n";
    report += "start-before-create " + std::to_string(controller->StartUI()) + "\n";
    report += "create " + std::to_string(controller->CreateUI()) + "\n";
    BuildTree(controller->GetRootMenu(), &module);
    report += "start " + std::to_string(controller->StartUI()) + "\n";
    if (module.m_checks) {
        // Only here is the answer certain: the UI cannot end before main
        // has released the call for "Top info". Without --checks the UI may
        // be over already (the script was "q").
        report += "working-after-start " + std::to_string(controller->GetWorking()) + "\n";
        if (module.WaitInside()) {
            report += "start-while-running " + std::to_string(controller->StartUI()) + "\n";
            report += "create-while-running " + std::to_string(controller->CreateUI()) + "\n";
        } else {
            report += "the UI never called Top info\n";
        }
        module.Release();
    }
    // As korvane-manager does, with a shorter period.
    while (controller->GetWorking()) {
        usleep(20 * 1000);
    }
    report += "calls:\n";
    for (const std::string& call : module.Calls()) {
        report += call + "\n";
    }
    std::set<std::thread::id> threads = module.Threads();
    report += "threads " + std::to_string(threads.size()) + "\n";
    report += "main-thread-calls " + std::to_string(threads.count(std::this_thread::get_id())) +
              "\n";
    return WriteFileAtomic(argv[2], report) == 0 ? 0 : 1;
}
