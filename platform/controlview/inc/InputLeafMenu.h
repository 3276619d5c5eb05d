#ifndef CONTROLVIEW_INPUTLEAFMENU_H
#define CONTROLVIEW_INPUTLEAFMENU_H

#include "MenuItem.h"

// A value: GetStringValue gives the one in force, SetStringValue takes the entered text; the item's name is the prompt.
class InputLeafMenu : public MenuItem {
public:
    InputLeafMenu();
};

#endif
