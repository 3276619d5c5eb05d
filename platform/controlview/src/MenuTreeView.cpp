/*
 * Gives the front ends' text code and other callers a read-only view of a MenuItem's fields and of
 * the ProxyUI singleton's UI type, with no null check on the item.
 */
#include "MenuTreeView.h"

#include "MenuItem.h"
#include "ProxyUI.h"

int MenuTreeView::Kind(const MenuItem* item) { return item->m_kind_; }

std::string MenuTreeView::Name(const MenuItem* item) { return item->m_name_; }

std::string MenuTreeView::Title(const MenuItem* item) { return item->m_title_; }

int MenuTreeView::PopupType(const MenuItem* item) { return item->m_popup_type_; }

BaseModule* MenuTreeView::Module(const MenuItem* item) { return item->m_module_; }

int MenuTreeView::ActionKey(const MenuItem* item) { return item->m_action_key_; }

bool MenuTreeView::AddedAsLeaf(const MenuItem* item) { return item->m_added_as_leaf_; }

MenuItem* MenuTreeView::Parent(const MenuItem* item) { return item->m_parent_; }

// The reference shows children added later; an addition may invalidate iterators taken from it.
const std::vector<MenuItem*>& MenuTreeView::Items(const MenuItem* item) { return item->m_items_; }

int MenuTreeView::UiType() { return ProxyUI::GetInstance()->m_ui_type_.load(); }
