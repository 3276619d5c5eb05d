#ifndef CONTROLVIEW_MENUTREEVIEW_H
#define CONTROLVIEW_MENUTREEVIEW_H

#include <string>
#include <vector>

class BaseModule;
class MenuItem;

// The kind of a menu item.
typedef enum {
    MENU_KIND_SUB = 0,      // SubMenu
    MENU_KIND_INFO = 1,     // InfoLeafMenu
    MENU_KIND_ONOFF = 2,    // OnOffLeafMenu
    MENU_KIND_LIST = 3,     // ListLeafMenu
    MENU_KIND_INPUT = 4,    // InputLeafMenu
    MENU_KIND_ACTION = 5,   // SetupActionMenu
} MENU_KIND_TYPE;

// Read access to what an application put into the tree and into ProxyUI:
// the front ends draw from it, and an application's tests check their tree
// with it. An addition of this stand-in, not part of a board's library.
class MenuTreeView {
public:
    static int Kind(const MenuItem* item);
    static std::string Name(const MenuItem* item);
    static std::string Title(const MenuItem* item);
    // 0 until SetPopupType.
    static int PopupType(const MenuItem* item);
    // Null until a module is bound.
    static BaseModule* Module(const MenuItem* item);
    // -1 until SetActionKey.
    static int ActionKey(const MenuItem* item);
    // True when AddLeafMenu added the item, false for AddMenuItem or not added.
    static bool AddedAsLeaf(const MenuItem* item);
    // The menu the item was added to, or null.
    static MenuItem* Parent(const MenuItem* item);
    // A menu's items in the order they were added.
    static const std::vector<MenuItem*>& Items(const MenuItem* item);
    // The UI type in force on ProxyUI.
    static int UiType();
};

#endif
