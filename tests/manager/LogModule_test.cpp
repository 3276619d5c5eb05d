// The whole menu tree LogModule builds, read back with the stand-in
// framework's MenuTreeView.
#include "LogModule.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MenuTreeView.h"
#include "SubMenu.h"
#include "InfoLeafMenu.h"

namespace {

// The controller a menu item is bound to, as found by ModuleOf. NONE is what submenus carry, since
// they have no action of their own.
enum Module { NONE, AP, PELK, MODEMLOG, SCENE };

// One expected menu item. Rows are compared by position with the items Walk collects, so a new
// menu entry needs its row at the same place in the walk, not at the end of the table.
struct Row {
    const char* menu;  // titles of the menus above, joined by " / "
    const char* title;
    int kind;
    // Keys are unique only within one controller: 12 is the encryption switch for AP and the PS
    // log switch for MODEMLOG. A row is therefore identified by key and module together.
    int key;  // -1: none
    Module module;
    // Input and action items carry a hint here that differs from the title, for example the
    // permitted range. Other rows leave it null, and the comparison then expects the name to equal
    // the title.
    const char* name;  // null: the title
};

// Hints expected as the item name of the numeric input rows. They are compared character by
// character, so a change of wording in the menu has to be repeated here.
const char kCount[] = "range:>0";
const char kSize[] = "range:>0,Unit:MByte";
// Used for the two external storage folder sizes, whose hint goes on to a second line about the
// meaning of 0.
const char kExternal[] = "range:>0,Unit:MByte;\nSize=0 MB:storage space unlimited.";

// Short aliases that keep the rows of the table readable; the values stay those of the menu
// framework.
const int SUB = MENU_KIND_SUB;
const int ONOFF = MENU_KIND_ONOFF;
const int LIST = MENU_KIND_LIST;
const int INPUT = MENU_KIND_INPUT;
const int INFO = MENU_KIND_INFO;
const int ACTION = MENU_KIND_ACTION;

// In the order a depth-first walk meets them.
const Row kTree[] = {
    {"", "log", SUB, -1, NONE, nullptr},
    {"log", "Log switch", SUB, -1, NONE, nullptr},
    {"log / Log switch", "Rsyslog switch", ONOFF, 0, AP, nullptr},
    {"log / Log switch", "AP log switch", SUB, -1, NONE, nullptr},
    {"log / Log switch / AP log switch", "Kernlog switch", ONOFF, 6, AP, nullptr},
    {"log / Log switch / AP log switch", "Syslog switch", ONOFF, 7, AP, nullptr},
    {"log / Log switch / AP log switch", "Userlog switch", ONOFF, 10, AP, nullptr},
    {"log / Log switch", "CP log switch", SUB, -1, NONE, nullptr},
    {"log / Log switch / CP log switch", "Modem log switch", ONOFF, 0, PELK, nullptr},
    {"log / Log switch / CP log switch", "PS log switch", ONOFF, 12, MODEMLOG, nullptr},
    {"log / Log switch / CP log switch", "ARM PCM log switch", ONOFF, 13, MODEMLOG, nullptr},
    {"log / Log switch / CP log switch", "DSP log switch", ONOFF, 14, MODEMLOG, nullptr},
    {"log / Log switch / CP log switch", "DSP PCM log switch", ONOFF, 15, MODEMLOG, nullptr},
    {"log / Log switch / CP log switch", "ETB Module log switch", ONOFF, 16, MODEMLOG, nullptr},
    {"log / Log switch / CP log switch", "CP Cap log switch", ONOFF, 17, MODEMLOG, nullptr},
    {"log / Log switch", "Other log switch", SUB, -1, NONE, nullptr},
    {"log / Log switch / Other log switch", "AG-DSP log switch", ONOFF, 18, PELK, nullptr},
    {"log / Log switch / Other log switch", "AG-DSP log output type", LIST, 19, PELK, nullptr},
    {"log / Log switch / Other log switch", "AG-DSP PCM log switch", ONOFF, 20, PELK, nullptr},
    {"log", "Log encryption", SUB, -1, NONE, nullptr},
    {"log / Log encryption", "AP log encryption switch", ONOFF, 12, AP, nullptr},
    {"log", "Log level", SUB, -1, NONE, nullptr},
    {"log / Log level", "AP log level", SUB, -1, NONE, nullptr},
    {"log / Log level / AP log level", "AP kernlog level", LIST, 44, AP, nullptr},
    {"log / Log level / AP log level", "AP syslog level", LIST, 45, AP, nullptr},
    {"log / Log level / AP log level", "AP userlog level", LIST, 47, AP, nullptr},
    {"log / Log level", "Modem log level", LIST, 5, MODEMLOG, nullptr},
    {"log", "Log rotate", SUB, -1, NONE, nullptr},
    {"log / Log rotate", "AP log rotate", SUB, -1, NONE, nullptr},
    {"log / Log rotate / AP log rotate", "AP folder rotate switch", ONOFF, 18, AP, nullptr},
    {"log / Log rotate / AP log rotate", "Kernlog rotate switch", ONOFF, 13, AP, nullptr},
    {"log / Log rotate / AP log rotate", "Syslog rotate switch", ONOFF, 14, AP, nullptr},
    {"log / Log rotate / AP log rotate", "Userlog rotate switch", ONOFF, 17, AP, nullptr},
    {"log / Log rotate / AP log rotate", "AP folder rotate count", INPUT, 26, AP, kCount},
    {"log / Log rotate / AP log rotate", "Kernlog rotate count", INPUT, 21, AP, kCount},
    {"log / Log rotate / AP log rotate", "Syslog rotate count", INPUT, 22, AP, kCount},
    {"log / Log rotate / AP log rotate", "Userlog rotate count", INPUT, 25, AP, kCount},
    {"log / Log rotate / AP log rotate", "AP log folder maxsize", INPUT, 29, AP, kSize},
    {"log / Log rotate / AP log rotate", "Kernlog file maxsize", INPUT, 30, AP, kSize},
    {"log / Log rotate / AP log rotate", "Syslog file maxsize", INPUT, 31, AP, kSize},
    {"log / Log rotate / AP log rotate", "Userlog file maxsize", INPUT, 33, AP, kSize},
    {"log / Log rotate", "CP log rotate", SUB, -1, NONE, nullptr},
    {"log / Log rotate / CP log rotate", "Modem Log rotate switch", ONOFF, 1, PELK, nullptr},
    {"log / Log rotate / CP log rotate", "Modem log file maxsize", INPUT, 2, PELK, kSize},
    {"log / Log rotate / CP log rotate", "Modem log folder maxsize (internal storage)", INPUT, 3, PELK, kSize},
    {"log / Log rotate / CP log rotate", "Modem log folder maxsize (external storage)", INPUT, 4, PELK, kExternal},
    {"log / Log rotate", "Other log rotate", SUB, -1, NONE, nullptr},
    {"log / Log rotate / Other log rotate", "AG-DSP Log rotate switch", ONOFF, 21, PELK, nullptr},
    {"log / Log rotate / Other log rotate", "AG-DSP log file maxsize", INPUT, 22, PELK, kSize},
    {"log / Log rotate / Other log rotate", "AG-DSP log folder maxsize (internal storage)", INPUT, 23, PELK, kSize},
    {"log / Log rotate / Other log rotate", "AG-DSP log folder maxsize (external storage)", INPUT, 24, PELK,
     kExternal},
    {"log", "Log compress", SUB, -1, NONE, nullptr},
    {"log / Log compress", "AP log compress", SUB, -1, NONE, nullptr},
    {"log / Log compress / AP log compress", "Kernlog compress switch", ONOFF, 36, AP, nullptr},
    {"log / Log compress / AP log compress", "Syslog compress switch", ONOFF, 37, AP, nullptr},
    {"log / Log compress / AP log compress", "Userlog compress switch", ONOFF, 40, AP, nullptr},
    {"log", "Log file function", SUB, -1, NONE, nullptr},
    {"log / Log file function", "AP log delete", INFO, 49, AP, nullptr},
    {"log / Log file function", "AP log file package", INFO, 51, AP, nullptr},
    {"log / Log file function", "AP log path", INPUT, 48, AP, "Please input an existing path!"},
    {"log / Log file function", "Internal storage To External(AP log folder)", ACTION, 58, AP,
     "AP log from Internal storage To External(Please input path in:/mnt/media)"},
    {"log", "Log scence", SUB, -1, NONE, nullptr},
    {"log / Log scence", "Log scence information", INFO, 59, SCENE, nullptr},
    {"log / Log scence", "Nomal log scence", INFO, 60, SCENE, nullptr},
    {"log / Log scence", "Data log scence", INFO, 61, SCENE, nullptr},
    {"log / Log scence", "Audio log scence", INFO, 62, SCENE, nullptr},
    {"log", "All ap log statues", INFO, 5, AP, nullptr},
    {"log", "Data scence", INFO, 55, AP, nullptr},
    {"log", "Restore defaults", INFO, 52, AP, nullptr},
    {"log", "CP log to pc", SUB, -1, NONE, nullptr},
    {"log / CP log to pc", "modem log to pc", SUB, -1, NONE, nullptr},
    {"log / CP log to pc / modem log to pc", "open modem log to pc", INFO, 25, PELK, nullptr},
    {"log / CP log to pc / modem log to pc", "close modem log to pc", INFO, 26, PELK, nullptr},
    {"log / CP log to pc", "AG-DSP log to pc", SUB, -1, NONE, nullptr},
    {"log / CP log to pc / AG-DSP log to pc", "open online AG-DSP log to pc", INFO, 27, PELK, nullptr},
    {"log / CP log to pc / AG-DSP log to pc", "open offline AG-DSP log to pc", INFO, 28, PELK, nullptr},
};

// An item together with the path of the menus above it, in the same " / " notation as Row. The
// pointer is borrowed from the tree and is valid only until the root is deleted.
struct Seen {
    std::string menu;
    const MenuItem* item;
};

// Collects every item below a menu, depth first. An item is stored before its own children are
// visited, so a submenu's row comes directly ahead of its contents. The menu passed in is not
// stored itself, which is why the root has no row in the table.
void Walk(const MenuItem* menu, const std::string& path, std::vector<Seen>* out)
{
    for (const MenuItem* item : MenuTreeView::Items(menu)) {
        out->push_back({path, item});
        if (MenuTreeView::Kind(item) == MENU_KIND_SUB) {
            // The path grows by one title for each level: "" becomes "log", then "log / Log
            // switch". The empty case is treated apart so that top paths do not begin with a
            // separator. The path argument itself stays unchanged, so siblings visited later still
            // get the right parent.
            Walk(item, path.empty() ? MenuTreeView::Title(item) : path + " / " + MenuTreeView::Title(item), out);
        }
    }
}

// Finds the controller by its run-time class, because the tree only gives back a BaseModule
// pointer. A missing module and a class outside the four known ones both give NONE, so a leaf
// bound to something unexpected fails against its row.
Module ModuleOf(const MenuItem* item)
{
    BaseModule* m = MenuTreeView::Module(item);
    if (m == nullptr) {
        return NONE;
    }
    if (dynamic_cast<LogPropertyCtl*>(m) != nullptr) {
        return AP;
    }
    if (dynamic_cast<PelkModemPropertyCtl*>(m) != nullptr) {
        return PELK;
    }
    if (dynamic_cast<ModemLogServicePropertyCtl*>(m) != nullptr) {
        return MODEMLOG;
    }
    if (dynamic_cast<LogScencePropertyCtl*>(m) != nullptr) {
        return SCENE;
    }
    return NONE;
}

// Builds the full tree anew for each test and flattens it into m_seen, so the tests can go through
// a plain list instead of repeating the recursion.
class LogModuleTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body, so no test works on a
        // half-built tree. TearDown still runs and frees the root.
        ASSERT_EQ(m_module.InitMenuTree(m_root), 0);
        Walk(m_root, "", &m_seen);
    }
    // Only the root is deleted; the items below it are not deleted one by one. After this the
    // pointers in m_seen must not be used.
    void TearDown() override { delete m_root; }

    // InitMenuTree fills a root that the caller supplies and does not create one.
    MenuItem* m_root = new SubMenu();
    // Kept as a member so that it lives through the test body, where the items still point to the
    // controllers they were bound to.
    LogModule m_module;
    std::vector<Seen> m_seen;
};

TEST_F(LogModuleTree, EveryRowHasItsTitleNameKindKeyModuleAndPopup)
{
    // The loop below indexes kTree with positions from m_seen, so an unequal length has to end the
    // test before a read past the table.
    ASSERT_EQ(m_seen.size(), sizeof(kTree) / sizeof(kTree[0]));
    for (size_t i = 0; i < m_seen.size(); ++i) {
        const Row& want = kTree[i];
        const MenuItem* item = m_seen[i].item;
        // Names the row in each failure message, since an index alone would be hard to find in a
        // table of this length.
        std::string where = std::string(want.menu) + " / " + want.title;
        EXPECT_EQ(m_seen[i].menu, want.menu) << where;
        EXPECT_EQ(MenuTreeView::Title(item), want.title) << where;
        EXPECT_EQ(MenuTreeView::Name(item), want.name != nullptr ? want.name : want.title) << where;
        EXPECT_EQ(MenuTreeView::Kind(item), want.kind) << where;
        EXPECT_EQ(MenuTreeView::ActionKey(item), want.key) << where;
        EXPECT_EQ(ModuleOf(item), want.module) << where;
        // Only the kinds that ask the user for text have a popup: the inputs and the single action
        // item, whose hint asks for a path.
        bool popup = want.kind == INPUT || want.kind == ACTION;
        EXPECT_EQ(MenuTreeView::PopupType(item), popup ? 1 : 0) << where;
        // Submenus and leaves are attached through different calls, and the framework remembers
        // which one was used.
        EXPECT_EQ(MenuTreeView::AddedAsLeaf(item), want.kind != SUB) << where << ": leaves with AddLeafMenu";
    }
}

// A cross-check that does not use the table: a row and a menu item dropped together would still
// match in the test above, but not here. The six counts add up to the total: 19 + 23 + 5 + 15 + 13
// + 1 = 76.
TEST_F(LogModuleTree, CountsByKind)
{
    std::map<int, int> count;
    int popups = 0;
    for (const Seen& s : m_seen) {
        ++count[MenuTreeView::Kind(s.item)];
        // The comparison counts as 1 or 0. The expected 16 is the 15 inputs plus the one action.
        popups += MenuTreeView::PopupType(s.item) == 1;
    }
    EXPECT_EQ(m_seen.size(), 76u);
    EXPECT_EQ(count[MENU_KIND_SUB], 19);
    EXPECT_EQ(count[MENU_KIND_ONOFF], 23);
    EXPECT_EQ(count[MENU_KIND_LIST], 5);
    EXPECT_EQ(count[MENU_KIND_INPUT], 15);
    EXPECT_EQ(count[MENU_KIND_INFO], 13);
    EXPECT_EQ(count[MENU_KIND_ACTION], 1);
    EXPECT_EQ(popups, 16);
}

TEST_F(LogModuleTree, TheRootHoldsOnlyLogWithElevenItems)
{
    ASSERT_EQ(MenuTreeView::Items(m_root).size(), 1u);
    const MenuItem* log = MenuTreeView::Items(m_root)[0];
    std::vector<std::string> titles;
    for (const MenuItem* item : MenuTreeView::Items(log)) {
        titles.push_back(MenuTreeView::Title(item));
    }
    // Order matters as well as content, since the vectors are compared element by element.
    EXPECT_EQ(titles, (std::vector<std::string>{"Log switch", "Log encryption", "Log level", "Log rotate",
                                                "Log compress", "Log file function", "Log scence",
                                                "All ap log statues", "Data scence", "Restore defaults",
                                                "CP log to pc"}));
}

TEST_F(LogModuleTree, OneInstanceOfEachControllerAndKeysReusedAcrossModules)
{
    // Sets of pointers, so a controller created twice shows up as two entries under the same
    // module even though both objects have the same class.
    std::map<Module, std::set<BaseModule*>> instances;
    std::map<int, std::set<Module>> modules_of_key;
    for (const Seen& s : m_seen) {
        // Submenus are left out: they have no controller and would add a NONE entry with key -1.
        if (MenuTreeView::Kind(s.item) != MENU_KIND_SUB) {
            instances[ModuleOf(s.item)].insert(MenuTreeView::Module(s.item));
            modules_of_key[MenuTreeView::ActionKey(s.item)].insert(ModuleOf(s.item));
        }
    }
    // A leaf without a known controller would add NONE as a fifth entry beside the four.
    EXPECT_EQ(instances.size(), 4u) << "every leaf is bound to one of the four controllers";
    for (const auto& entry : instances) {
        EXPECT_EQ(entry.second.size(), 1u) << "module " << entry.first;
    }
    // Key 0 is the Rsyslog switch for AP and the modem log switch for PELK, so a key must be
    // looked up in the controller of its own item and not in a common table.
    EXPECT_EQ(modules_of_key[0], (std::set<Module>{AP, PELK}));
    EXPECT_EQ(modules_of_key[12], (std::set<Module>{AP, MODEMLOG}));
    // Reached only through the scenes, or not at all.
    for (int key : {8, 9, 11, 63}) {
        // Indexing the map with a key that was not seen creates an empty set, whose count is 0, so
        // keys absent from the tree pass without a separate lookup.
        EXPECT_EQ(modules_of_key[key].count(AP) + modules_of_key[key].count(SCENE), 0u) << key;
    }
    for (int key : {6, 7, 8, 9, 10, 11}) {
        EXPECT_EQ(modules_of_key[key].count(PELK) + modules_of_key[key].count(MODEMLOG), 0u) << key;
    }
}

// Covers the null checks of the building functions and then one valid call on the same objects,
// which shows that the refused calls left them usable.
TEST(LogModule, NullMenusAreSkipped)
{
    LogModule module;
    EXPECT_EQ(module.InitMenuTree(nullptr), -1);
    MenuItem* menu = new SubMenu();
    MenuItem* leaf = new InfoLeafMenu();
    EXPECT_EQ(module.AddSubMenu(nullptr, menu, "a", "a"), -1);
    EXPECT_EQ(module.AddSubMenu(menu, nullptr, "a", "a"), -1);
    EXPECT_EQ(module.AddLeafmenu(nullptr, leaf, "a", "a", nullptr, 1), -1);
    EXPECT_EQ(module.AddLeafmenu(menu, nullptr, "a", "a", nullptr, 1), -1);
    // These builders return nothing, so the check is that they come back from a null parent
    // without using it.
    module.InitLogSwitchMenuTree(nullptr);
    module.InitPcLogtoPcScenceFunctionMenuTree(nullptr);
    // The refused calls above named this menu as parent twice, and neither may leave an entry
    // behind.
    EXPECT_TRUE(MenuTreeView::Items(menu).empty());
    // The name comes before the title in the argument list; different letters are used so that a
    // swap would be noticed. A null module is accepted for a leaf and stored as null, unlike a
    // null parent or item.
    EXPECT_EQ(module.AddLeafmenu(menu, leaf, "n", "t", nullptr, 7), 0);
    EXPECT_EQ(MenuTreeView::Name(leaf), "n");
    EXPECT_EQ(MenuTreeView::Title(leaf), "t");
    EXPECT_EQ(MenuTreeView::ActionKey(leaf), 7);
    EXPECT_EQ(MenuTreeView::Module(leaf), nullptr);
    // The leaf was attached above, so it is not deleted separately.
    delete menu;
}

}  // namespace
