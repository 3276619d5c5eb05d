/*
 * Reads one MenuItem field per call, plus the UI type kept in the ProxyUI singleton, changing
 * nothing and testing no pointer, so the item must be non-null.
 */
#include "MenuInspect.h"

#include "MenuItem.h"
#include "ProxyUI.h"

int MenuInspect::Kind(const MenuItem* item) { return item->m_kind_; }

std::string MenuInspect::Name(const MenuItem* item) { return item->m_name_; }

std::string MenuInspect::Title(const MenuItem* item) { return item->m_title_; }

int MenuInspect::PopupType(const MenuItem* item) { return item->m_popup_type_; }

BaseModule* MenuInspect::Module(const MenuItem* item) { return item->m_module_; }

int MenuInspect::ActionKey(const MenuItem* item) { return item->m_action_key_; }

bool MenuInspect::AddedAsLeaf(const MenuItem* item) { return item->m_added_as_leaf_; }

MenuItem* MenuInspect::Parent(const MenuItem* item) { return item->m_parent_; }

// Returns a reference into the item, not a copy: it must not outlive the item.
const std::vector<MenuItem*>& MenuInspect::Items(const MenuItem* item) { return item->m_items_; }

int MenuInspect::UiType() { return ProxyUI::GetInstance()->m_ui_type_.load(); }
