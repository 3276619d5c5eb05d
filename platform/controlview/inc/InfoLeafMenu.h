#ifndef CONTROLVIEW_INFOLEAFMENU_H
#define CONTROLVIEW_INFOLEAFMENU_H

#include "MenuItem.h"

// Opening it asks the module for a text (GetStringValue) and shows it.
class InfoLeafMenu : public MenuItem {
public:
    InfoLeafMenu();
};

#endif
