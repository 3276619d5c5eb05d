#ifndef CONTROLVIEW_SETUPACTIONMENU_H
#define CONTROLVIEW_SETUPACTIONMENU_H

#include "MenuItem.h"

// An action on an entered text: SetStringValue takes it; the item's name is the prompt.
class SetupActionMenu : public MenuItem {
public:
    SetupActionMenu();
};

#endif
