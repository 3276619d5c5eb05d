#ifndef CONTROLVIEW_MENUITEM_H
#define CONTROLVIEW_MENUITEM_H

#include <string>
#include <vector>

class BaseModule;

// One entry of the menu tree. Created with `new` as one of its kinds
// (SubMenu, InfoLeafMenu, OnOffLeafMenu, ListLeafMenu, InputLeafMenu,
// SetupActionMenu); once added to a menu it belongs to the tree, which
// deletes it. Build the tree before StartUI: the UI thread reads it while it
// runs.
class MenuItem {
public:
    virtual ~MenuItem();
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    // The name: for input and action items the prompt ("range:>0").
    void SetName(std::string name);
    // The text shown in the menu.
    void SetTitle(std::string title);
    // 1 shows an input or action item's entry field in a popup box.
    void SetPopupType(int type);
    // A null module is ignored and keeps the one bound before.
    void BindActionObject(BaseModule* module);
    void SetActionKey(int key);
    // Both add `item` at the end of this menu; the menu shows its items in
    // the order of these calls, whichever of the two added them. Return 0,
    // or -1 (nothing added) when this item is not a SubMenu, `item` is null,
    // already in a menu, or this menu itself or one above it.
    int AddMenuItem(MenuItem* item);
    int AddLeafMenu(MenuItem* item);

protected:
    explicit MenuItem(int kind);

private:
    friend class MenuTreeView;
    int AddItem(MenuItem* item, bool as_leaf);

    int m_kind_;
    std::string m_name_;
    std::string m_title_;
    int m_popup_type_;
    BaseModule* m_module_;
    int m_action_key_;
    bool m_added_as_leaf_;
    MenuItem* m_parent_;
    std::vector<MenuItem*> m_items_;
};

#endif
