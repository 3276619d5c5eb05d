/*
 * Checks the item classes, the UI type setting and the result texts directly, with no UI running.
 * Setters and add calls change an item, and MenuTreeView reads the stored state back. A successful
 * add hands the item to its menu, so a tree is held by one unique_ptr on its top item and the
 * items below are raw pointers. The UI type and the text hook outlive a single test, so the tests
 * that change them put the starting state back.
 */
#include <gtest/gtest.h>
#include <memory>

#include "InfoLeafMenu.h"
#include "InputLeafMenu.h"
#include "ListLeafMenu.h"
#include "MenuTreeView.h"
#include "OnOffLeafMenu.h"
#include "ProxyUI.h"
#include "RecordingModule.h"
#include "ResultText.h"
#include "SetupActionMenu.h"
#include "SubMenu.h"

namespace {

TEST(MenuItem, KeepsWhatTheApplicationSet)
{
    struct Case {
        const char* what;
        MenuItem* item;
        int kind;
    };
    // The items are all allocated here and the loop takes them over one by one. The checks in the
    // loop are EXPECT, not ASSERT, so a failure does not end the loop early and leak the items
    // still waiting.
    const Case kCases[] = {
        {"SubMenu", new SubMenu(), MENU_KIND_SUB},
        {"InfoLeafMenu", new InfoLeafMenu(), MENU_KIND_INFO},
        {"OnOffLeafMenu", new OnOffLeafMenu(), MENU_KIND_ONOFF},
        {"ListLeafMenu", new ListLeafMenu(), MENU_KIND_LIST},
        {"InputLeafMenu", new InputLeafMenu(), MENU_KIND_INPUT},
        {"SetupActionMenu", new SetupActionMenu(), MENU_KIND_ACTION},
    };
    // Declared before the loop so that both modules outlive the items that point to them.
    RecordingModule first;
    RecordingModule second;
    for (const Case& c : kCases) {
        std::unique_ptr<MenuItem> item(c.item);
        EXPECT_EQ(MenuTreeView::Kind(item.get()), c.kind) << c.what;
        // Nothing set yet.
        EXPECT_EQ(MenuTreeView::PopupType(item.get()), 0) << c.what;
        // No key is -1 rather than 0, because 0 is itself a key that can be set, as shown below.
        EXPECT_EQ(MenuTreeView::ActionKey(item.get()), -1) << c.what;
        EXPECT_EQ(MenuTreeView::Module(item.get()), nullptr) << c.what;

        // A name with punctuation and a line feed shows that the text is stored as given.
        item->SetName("range:>0,Unit:MByte;\nSize=0 MB:storage space unlimited.");
        item->SetTitle("Modem log folder maxsize (external storage)");
        item->SetPopupType(1);
        item->SetActionKey(0);
        item->BindActionObject(&first);
        item->BindActionObject(nullptr);  // ignored: the first module stays
        EXPECT_EQ(MenuTreeView::Name(item.get()),
                  "range:>0,Unit:MByte;\nSize=0 MB:storage space unlimited.") << c.what;
        EXPECT_EQ(MenuTreeView::Title(item.get()), "Modem log folder maxsize (external storage)")
            << c.what;
        EXPECT_EQ(MenuTreeView::PopupType(item.get()), 1) << c.what;
        EXPECT_EQ(MenuTreeView::ActionKey(item.get()), 0) << c.what;
        EXPECT_EQ(MenuTreeView::Module(item.get()), &first) << c.what;
        // Unlike null, a second module does replace the first.
        item->BindActionObject(&second);
        EXPECT_EQ(MenuTreeView::Module(item.get()), &second) << c.what;
    }
}

TEST(MenuItem, MenuKeepsTheOrderOfBothAddCalls)
{
    std::unique_ptr<MenuItem> log(new SubMenu());
    MenuItem* sw = new SubMenu();
    MenuItem* all = new InfoLeafMenu();
    MenuItem* cp = new SubMenu();
    EXPECT_EQ(log->AddMenuItem(sw), 0);
    EXPECT_EQ(log->AddLeafMenu(all), 0);
    EXPECT_EQ(log->AddMenuItem(cp), 0);

    // Leaf and submenu adds are mixed on purpose: a menu that kept two separate lists would give
    // sw, cp, all instead.
    const std::vector<MenuItem*> want = {sw, all, cp};
    EXPECT_EQ(MenuTreeView::Items(log.get()), want);
    EXPECT_FALSE(MenuTreeView::AddedAsLeaf(sw));
    EXPECT_TRUE(MenuTreeView::AddedAsLeaf(all));
    EXPECT_EQ(MenuTreeView::Parent(cp), log.get());
    EXPECT_EQ(MenuTreeView::Parent(log.get()), nullptr);
}

// Each refusal would otherwise leave an item in two places or in a loop,
// and deleting the tree would free it twice.
TEST(MenuItem, RefusesAddsThatBreakTheTree)
{
    std::unique_ptr<MenuItem> root(new SubMenu());
    MenuItem* log = new SubMenu();
    MenuItem* inner = new SubMenu();
    ASSERT_EQ(root->AddMenuItem(log), 0);
    ASSERT_EQ(log->AddMenuItem(inner), 0);
    // These two never enter a tree. A refused add leaves the item with the caller, so each keeps
    // its own unique_ptr.
    std::unique_ptr<MenuItem> leaf(new OnOffLeafMenu());
    std::unique_ptr<MenuItem> loose(new InfoLeafMenu());

    EXPECT_EQ(root->AddMenuItem(nullptr), -1);
    EXPECT_EQ(root->AddLeafMenu(nullptr), -1);
    EXPECT_EQ(leaf->AddLeafMenu(loose.get()), -1) << "a leaf holds no items";
    EXPECT_EQ(root->AddMenuItem(inner), -1) << "already in a menu";
    EXPECT_EQ(root->AddMenuItem(root.get()), -1) << "itself";

    std::unique_ptr<MenuItem> top(new SubMenu());
    MenuItem* below = new SubMenu();
    ASSERT_EQ(top->AddMenuItem(below), 0);
    // top already holds below, so this add would close the loop top, below, top.
    EXPECT_EQ(below->AddMenuItem(top.get()), -1) << "a menu above it";

    // The refused adds left no trace: root still holds just log.
    EXPECT_EQ(MenuTreeView::Items(root.get()).size(), 1u);
    EXPECT_EQ(MenuTreeView::Items(leaf.get()).size(), 0u);
    EXPECT_EQ(MenuTreeView::Items(below).size(), 0u);
}

TEST(ProxyUI, TakesOnlyTypesOneAndTwo)
{
    ProxyUI* proxy = ProxyUI::GetInstance();
    // Holds only while nothing earlier in the same process has set the type.
    EXPECT_EQ(MenuTreeView::UiType(), 1) << "type 1 until set";
    EXPECT_EQ(proxy->SetUiType(2), 0);
    EXPECT_EQ(MenuTreeView::UiType(), 2);
    EXPECT_EQ(proxy->SetUiType(0), -1);
    EXPECT_EQ(proxy->SetUiType(3), -1);
    // Still the 2 set above, so a refused value is not stored.
    EXPECT_EQ(MenuTreeView::UiType(), 2);
    EXPECT_EQ(proxy->SetUiType(1), 0);
    EXPECT_EQ(MenuTreeView::UiType(), 1);
}

TEST(ResultText, NamesTheManagersCodesAndTakesAHook)
{
    struct Case {
        int result;
        const char* want;
    };
    // A code with its own text gets it, any other falls back to "failed", and both end with the
    // number in parentheses.
    const Case kCases[] = {
        {-1, "the action failed (-1)"},
        {-2, "no command for this item (-2)"},
        {-3, "refused, or the path is not writable (-3)"},
        {-5, "the modem log daemon did not answer OK (-5)"},
        {-6, "the value must be a number of at least 1 (-6)"},
        {-7, "no place for the answer (-7)"},
        {-9, "the answer is not a valid value (-9)"},
        {-11, "cannot connect to korvane-service (-11)"},
        {-12, "no answer from korvane-service (-12)"},
        {-13, "sending to korvane-service failed (-13)"},
        {-14, "larger than the available space (-14)"},
        {-15, "the copy failed (-15)"},
        {-4, "failed (-4)"},  // codes the manager does not use
        {-100, "failed (-100)"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ControlViewResultText(c.result), c.want) << c.result;
    }

    // The hook takes over even for -12, which has a text of its own.
    ControlViewSetResultTextHook([](int result) { return "hook " + std::to_string(result); });
    EXPECT_EQ(ControlViewResultText(-12), "hook -12");
    // Null brings the built-in texts back; a hook left in place would change what later tests see.
    ControlViewSetResultTextHook(nullptr);
    EXPECT_EQ(ControlViewResultText(-12), "no answer from korvane-service (-12)");
}

}  // namespace
