#ifndef CONTROLVIEW_CONTROLLER_H
#define CONTROLVIEW_CONTROLLER_H

#include <atomic>
#include <thread>

class MenuItem;

// The single controller of the menu UI: owns the menu tree and the UI thread.
// Call order: ProxyUI::GetInstance()->SetUiType(), CreateUI(), fill
// GetRootMenu(), StartUI(), then poll GetWorking() until it turns false.
// The UI thread (for the terminal UI, a calling thread of its own) makes
// every module call; the UI ends when the user leaves the top menu, quits,
// or (front end 1) standard input ends.
class Controller {
public:
    static Controller* GetInstance();
    virtual ~Controller();

    // Makes a fresh, empty root menu (a previous tree is deleted). 0, or -1
    // while the UI runs.
    int CreateUI();
    // The root menu, or null before CreateUI.
    MenuItem* GetRootMenu();
    // Starts the UI of the type set on ProxyUI on its own thread. 0, or -1
    // without CreateUI, while a UI runs, or when no thread can be started.
    // GetWorking() turns true before this returns 0, so a poll right after
    // it sees the UI running (unless the user has already left it).
    int StartUI();
    // True while the UI runs.
    bool GetWorking();

private:
    Controller();
    void RunUi(int ui_type);

    MenuItem* m_root_menu_;
    std::atomic<bool> m_working_;
    std::thread m_ui_thread_;
};

#endif
