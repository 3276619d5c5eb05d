#include "Controller.h"

#include <cstdio>
#include <iostream>
#include <system_error>

#include "CommandUi.h"
#include "CursesUi.h"
#include "MenuTreeView.h"
#include "SubMenu.h"

namespace {

// Shown in the title bar and the command menu's header for the root, unless
// the application gives the root a title of its own.
const char kRootTitle[] = "Main menu";

}  // namespace

Controller* Controller::GetInstance()
{
    // Never freed: the application polls it until its very end.
    static Controller* instance = new Controller();
    return instance;
}

Controller::Controller() : m_root_menu_(nullptr), m_working_(false) {}

Controller::~Controller()
{
    if (m_ui_thread_.joinable()) {
        m_ui_thread_.join();
    }
    delete m_root_menu_;
}

int Controller::CreateUI()
{
    if (m_working_) {
        return -1;
    }
    if (m_ui_thread_.joinable()) {
        m_ui_thread_.join();
    }
    delete m_root_menu_;
    m_root_menu_ = new SubMenu();
    m_root_menu_->SetName("root");
    m_root_menu_->SetTitle(kRootTitle);
    return 0;
}

MenuItem* Controller::GetRootMenu() { return m_root_menu_; }

int Controller::StartUI()
{
    if (m_root_menu_ == nullptr || m_working_) {
        return -1;
    }
    if (m_ui_thread_.joinable()) {
        m_ui_thread_.join();
    }
    // Set before the thread starts: the application's first GetWorking comes
    // at once and must see the UI running.
    m_working_ = true;
    try {
        m_ui_thread_ = std::thread(&Controller::RunUi, this, MenuTreeView::UiType());
    } catch (const std::system_error& e) {
        fprintf(stderr, "controlview: cannot start the UI thread: %s\n", e.what());
        m_working_ = false;
        return -1;
    }
    return 0;
}

bool Controller::GetWorking() { return m_working_; }

void Controller::RunUi(int ui_type)
{
    bool done = false;
    if (ui_type == 2) {
        CursesUi ui(m_root_menu_);
        if (ui.Run() == 0) {
            done = true;
        } else {
            // No terminal to draw on (a pipe, or TERM unknown): the line
            // menu still lets the user work.
            fprintf(stderr, "controlview: no usable terminal, using the command menu\n");
        }
    }
    if (!done) {
        CommandUi ui(m_root_menu_, std::cin, std::cout);
        ui.Run();
    }
    m_working_ = false;
}
