#ifndef CONTROLVIEW_LISTLEAFMENU_H
#define CONTROLVIEW_LISTLEAFMENU_H

#include "MenuItem.h"

// A choice: InitDisplaySringList gives the choices, GetIntValue and SetIntValue the one in force, counted from 1.
class ListLeafMenu : public MenuItem {
public:
    ListLeafMenu();
};

#endif
