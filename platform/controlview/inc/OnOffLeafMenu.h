#ifndef CONTROLVIEW_ONOFFLEAFMENU_H
#define CONTROLVIEW_ONOFFLEAFMENU_H

#include "MenuItem.h"

// A switch: GetIntValue gives the state (0 off, 1 on), SetIntValue sets it.
class OnOffLeafMenu : public MenuItem {
public:
    OnOffLeafMenu();
};

#endif
