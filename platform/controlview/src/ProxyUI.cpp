#include "ProxyUI.h"

ProxyUI* ProxyUI::GetInstance()
{
    // Never freed: the UI thread may still read it while the process exits.
    static ProxyUI* instance = new ProxyUI();
    return instance;
}

ProxyUI::ProxyUI() : m_ui_type_(1) {}

ProxyUI::~ProxyUI() {}

int ProxyUI::SetUiType(int type)
{
    if (type != 1 && type != 2) {
        return -1;
    }
    m_ui_type_ = type;
    return 0;
}
