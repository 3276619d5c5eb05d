#ifndef CONTROLVIEW_PROXYUI_H
#define CONTROLVIEW_PROXYUI_H

#include <atomic>

// Chooses the front end StartUI runs: 1, a line menu on standard input and
// output (a serial console); 2, a full-screen terminal UI. Type 1 is in force
// until SetUiType says otherwise.
class ProxyUI {
public:
    static ProxyUI* GetInstance();
    virtual ~ProxyUI();
    // 0, or -1 for a type other than 1 and 2, which leaves the type alone.
    int SetUiType(int type);

private:
    ProxyUI();
    friend class MenuTreeView;
    std::atomic<int> m_ui_type_;
};

#endif
