/*
 * Builds and owns the menu tree: AddMenuItem and AddLeafMenu both go through AddItem, which links
 * child and parent and records which of the two was used. The subclass constructors at the end
 * only fix the kind, and AddItem accepts children under MENU_KIND_SUB alone. Deleting the root
 * deletes the whole tree.
 */
#include "MenuItem.h"

#include <utility>

#include "InfoLeafMenu.h"
#include "InputLeafMenu.h"
#include "ListLeafMenu.h"
#include "MenuTreeView.h"
#include "OnOffLeafMenu.h"
#include "SetupActionMenu.h"
#include "SubMenu.h"

MenuItem::MenuItem(int kind)
    : m_kind_(kind),
      m_popup_type_(0),
      m_module_(nullptr),
      m_action_key_(-1),
      m_added_as_leaf_(false),
      m_parent_(nullptr)
{
}

MenuItem::~MenuItem()
{
    // Recursive, and the parent's list is not updated: never delete an item that is still
    // attached. The bound module is left alone.
    for (MenuItem* item : m_items_) {
        delete item;
    }
}

void MenuItem::SetName(std::string name) { m_name_ = std::move(name); }

void MenuItem::SetTitle(std::string title) { m_title_ = std::move(title); }

void MenuItem::SetPopupType(int type) { m_popup_type_ = type; }

void MenuItem::BindActionObject(BaseModule* module)
{
    // A null module keeps the earlier binding.
    if (module != nullptr) {
        m_module_ = module;
    }
}

void MenuItem::SetActionKey(int key) { m_action_key_ = key; }

int MenuItem::AddMenuItem(MenuItem* item) { return AddItem(item, false); }

int MenuItem::AddLeafMenu(MenuItem* item) { return AddItem(item, true); }

int MenuItem::AddItem(MenuItem* item, bool as_leaf)
{
    // On -1 nothing has changed and the caller still owns `item`; on 0 the tree owns it.
    if (m_kind_ != MENU_KIND_SUB || item == nullptr || item->m_parent_ != nullptr) {
        return -1;
    }
    // A menu inside `item` cannot take `item`: the tree would hold a loop and
    // delete it twice.
    for (const MenuItem* up = this; up != nullptr; up = up->m_parent_) {
        if (up == item) {
            return -1;
        }
    }
    item->m_parent_ = this;
    item->m_added_as_leaf_ = as_leaf;
    m_items_.push_back(item);
    return 0;
}

SubMenu::SubMenu() : MenuItem(MENU_KIND_SUB) {}
InfoLeafMenu::InfoLeafMenu() : MenuItem(MENU_KIND_INFO) {}
OnOffLeafMenu::OnOffLeafMenu() : MenuItem(MENU_KIND_ONOFF) {}
ListLeafMenu::ListLeafMenu() : MenuItem(MENU_KIND_LIST) {}
InputLeafMenu::InputLeafMenu() : MenuItem(MENU_KIND_INPUT) {}
SetupActionMenu::SetupActionMenu() : MenuItem(MENU_KIND_ACTION) {}
