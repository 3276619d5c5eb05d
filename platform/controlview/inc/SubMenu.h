#ifndef CONTROLVIEW_SUBMENU_H
#define CONTROLVIEW_SUBMENU_H

#include "MenuItem.h"

// A menu of further items; opening it shows them.
class SubMenu : public MenuItem {
public:
    SubMenu();
};

#endif
