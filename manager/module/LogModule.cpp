/*
 * Builds the "log" branch of the menu tree: which entries there are, where they hang, and which
 * property controller and key each one acts through. InitMenuTree makes the "log" menu, fills it
 * through InitLogSettingTree and only then offers it to the root. The methods below that describe
 * their entries in local Leaf tables, which AddLeaves turns into menu objects. The four
 * controllers belong to this module and are shared by the leaves. An object that its parent menu
 * refuses is deleted here, since no tree holds it.
 */
#include "LogModule.h"

#include "InfoLeafMenu.h"
#include "InputLeafMenu.h"
#include "KorvaneManagerLog.h"
#include "ListLeafMenu.h"
#include "LogCommon.h"
#include "OnOffLeafMenu.h"
#include "SetupActionMenu.h"
#include "SubMenu.h"

namespace {

// A new kind needs its own case in NewLeaf, or a SetupActionMenu is built for it.
enum LeafKind { LEAF_ONOFF, LEAF_LIST, LEAF_INPUT, LEAF_INFO, LEAF_ACTION };

// The prompts only tell the user the range; the check comes when the value is set. For the counts
// and sizes that LogPropertyCtl handles, an entry below 1 comes back as -6.
const char kCountPrompt[] = "range:>0";
const char kSizePrompt[] = "range:>0,Unit:MByte";
// Offers 0 as "unlimited", so it suits only keys whose controller accepts 0. Both rows that use it
// go to m_pelkmodempropertyctl_; LogPropertyCtl turns 0 down for its own size keys.
const char kExternalSizePrompt[] = "range:>0,Unit:MByte;\nSize=0 MB:storage space unlimited.";

// The caller owns the result until a menu takes it. The default branch serves LEAF_ACTION and
// whatever kind has no case, so a null pointer is never returned.
MenuItem* NewLeaf(int kind)
{
    switch (kind) {
    case LEAF_ONOFF:
        return new OnOffLeafMenu();
    case LEAF_LIST:
        return new ListLeafMenu();
    case LEAF_INPUT:
        return new InputLeafMenu();
    case LEAF_INFO:
        return new InfoLeafMenu();
    default:
        return new SetupActionMenu();
    }
}

}  // namespace

// A builder's leaf array and its length.
#define LEAVES(array) array, sizeof(array) / sizeof(array[0])

LogModule::LogModule()
    : m_logpropertyctl_(new LogPropertyCtl()),
      m_pelkmodempropertyctl_(new PelkModemPropertyCtl()),
      m_modemlogservicepropertyctl_(new ModemLogServicePropertyCtl()),
      m_logscencepropertyctl_(new LogScencePropertyCtl())
{
}

// Deletes the controllers that the leaves were bound to, so keep this module alive for as long as
// the menu tree is in use.
LogModule::~LogModule()
{
    UM_INFO("Enter %s", "~LogModule");
    delete m_logpropertyctl_;
    m_logpropertyctl_ = nullptr;
    delete m_pelkmodempropertyctl_;
    m_pelkmodempropertyctl_ = nullptr;
    delete m_modemlogservicepropertyctl_;
    m_modemlogservicepropertyctl_ = nullptr;
    delete m_logscencepropertyctl_;
    m_logscencepropertyctl_ = nullptr;
}

// Returns 0 once the root holds "log", and -1 for a null root or a refusal. Entries refused deeper
// down are dropped by helpers that return nothing, so they do not change this result.
int LogModule::InitMenuTree(MenuItem* rootMenu)
{
    UM_INFO("logModule::InitMenuTree");
    if (rootMenu == nullptr) {
        UM_ERROR("%s null pointer", "InitMenuTree");
        return -1;
    }
    MenuItem* logMenu = new SubMenu();
    logMenu->SetName("log");
    logMenu->SetTitle("log");
    // Filled before it is attached, so the root never gets a half-built branch.
    InitLogSettingTree(logMenu);
    if (rootMenu->AddMenuItem(logMenu) != 0) {
        UM_ERROR("%s: the root menu refused \"log\"", "InitMenuTree");
        delete logMenu;
        return -1;
    }
    return 0;
}

// On -1 the submenu is in no tree and still belongs to the caller, which must delete it, as
// AddFilledSubMenu and AddLeafSubMenu do. Whatever non-zero code AddMenuItem gives is reduced to
// -1.
int LogModule::AddSubMenu(MenuItem* parentmenu, MenuItem* submenu, std::string name, std::string title)
{
    if (parentmenu == nullptr || submenu == nullptr) {
        UM_ERROR("%s null pointer", "AddSubMenu");
        return -1;
    }
    submenu->SetName(name);
    submenu->SetTitle(title);
    return parentmenu->AddMenuItem(submenu) == 0 ? 0 : -1;
}

// Sets the key and the controller before the leaf joins the menu, so an unbound leaf is never in
// the tree. Key and module belong together: LogPropertyCtl, for one, answers -2 for a key that its
// tables do not list. As with AddSubMenu, -1 leaves the leaf with the caller.
int LogModule::AddLeafmenu(MenuItem* submenu, MenuItem* leafmenu, std::string name, std::string title,
                           BaseModule* module, int key)
{
    if (submenu == nullptr || leafmenu == nullptr) {
        UM_ERROR("%s null pointer", "AddLeafmenu");
        return -1;
    }
    leafmenu->SetName(name);
    leafmenu->SetTitle(title);
    leafmenu->SetActionKey(key);
    leafmenu->BindActionObject(module);
    return submenu->AddLeafMenu(leafmenu) == 0 ? 0 : -1;
}

// Makes one menu object per row. After a refusal the loop goes on with the next row, so a bad row
// costs only itself.
void LogModule::AddLeaves(MenuItem* menu, const Leaf* leaves, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Leaf& leaf = leaves[i];
        MenuItem* item = NewLeaf(leaf.kind);
        if (leaf.kind == LEAF_INPUT || leaf.kind == LEAF_ACTION) {
            item->SetPopupType(1);
        }
        // A row's third entry is the leaf's name and may be nullptr; the title then serves as
        // both. The "Kernlog rotate count" row gets the name "range:>0" beside its title, while
        // the "Kernlog switch" row gets "Kernlog switch" twice. The title itself must not be null,
        // as it becomes a std::string.
        if (AddLeafmenu(menu, item, leaf.name != nullptr ? leaf.name : leaf.title, leaf.title, leaf.module,
                        leaf.key) != 0) {
            // Not in a tree, so still ours.
            delete item;
        }
    }
}

// For submenus that may have further levels: the member function `fill` builds the contents first,
// then the menu is attached with `title` as both its name and its title.
void LogModule::AddFilledSubMenu(MenuItem* parent, const char* title, void (LogModule::*fill)(MenuItem*))
{
    MenuItem* menu = new SubMenu();
    (this->*fill)(menu);
    if (AddSubMenu(parent, menu, title, title) != 0) {
        delete menu;
    }
}

// The flat counterpart of AddFilledSubMenu, for a submenu that holds only the leaves of one table.
// The table is read during the call and not kept, so a local array will do. LEAVES supplies the
// length and needs a real array, not a pointer.
void LogModule::AddLeafSubMenu(MenuItem* parent, const char* title, const Leaf* leaves, size_t count)
{
    MenuItem* menu = new SubMenu();
    AddLeaves(menu, leaves, count);
    if (AddSubMenu(parent, menu, title, title) != 0) {
        delete menu;
    }
}

void LogModule::InitLogSettingTree(MenuItem* logMenu)
{
    UM_INFO("%s", __func__);
    if (logMenu == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return;
    }
    AddFilledSubMenu(logMenu, "Log switch", &LogModule::InitLogSwitchMenuTree);
    AddFilledSubMenu(logMenu, "Log encryption", &LogModule::InitLogEncrySwitchMenuTree);
    AddFilledSubMenu(logMenu, "Log level", &LogModule::InitLogLevelMenuTree);
    AddFilledSubMenu(logMenu, "Log rotate", &LogModule::InitLogRotateMenuTree);
    AddFilledSubMenu(logMenu, "Log compress", &LogModule::InitLogCompressMenuTree);
    AddFilledSubMenu(logMenu, "Log file function", &LogModule::InitLogFileFunctionMenuTree);
    AddFilledSubMenu(logMenu, "Log scence", &LogModule::InitLogScenceFunctionMenuTree);
    // Leaves placed directly under "log", between the submenus. The first two keys run a
    // MultiCmdHandler in LogPropertyCtl, while RESTORE_DEFAULTS sends a single command.
    const Leaf reports[] = {
        {LEAF_INFO, "All ap log statues", nullptr, m_logpropertyctl_, ALL_AP_LOG_STATUES},
        {LEAF_INFO, "Data scence", nullptr, m_logpropertyctl_, DATA_SCENCE},
        {LEAF_INFO, "Restore defaults", nullptr, m_logpropertyctl_, RESTORE_DEFAULTS},
    };
    AddLeaves(logMenu, LEAVES(reports));
    AddFilledSubMenu(logMenu, "CP log to pc", &LogModule::InitPcLogtoPcScenceFunctionMenuTree);
}

void LogModule::InitLogSwitchMenuTree(MenuItem* subMenu)
{
    UM_INFO("%s", __func__);
    if (subMenu == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return;
    }
    // This key has a kind of its own in LogPropertyCtl: setting 1 sends "korvanectl start system"
    // and 0 sends "korvanectl stop system", where the log switches below append "enable" or
    // "disable" to a command looked up by key.
    const Leaf service[] = {
        {LEAF_ONOFF, "Rsyslog switch", nullptr, m_logpropertyctl_, SYSTEM_STATUES},
    };
    AddLeaves(subMenu, LEAVES(service));
    const Leaf ap[] = {
        {LEAF_ONOFF, "Kernlog switch", nullptr, m_logpropertyctl_, AP_KERNLOG_STATUES},
        {LEAF_ONOFF, "Syslog switch", nullptr, m_logpropertyctl_, AP_SYSLOG_STATUES},
        {LEAF_ONOFF, "Userlog switch", nullptr, m_logpropertyctl_, AP_USERLOG_STATUES},
    };
    AddLeafSubMenu(subMenu, "AP log switch", LEAVES(ap));
    // Only the modem switch goes through m_pelkmodempropertyctl_ here; the other six belong to
    // m_modemlogservicepropertyctl_.
    const Leaf cp[] = {
        {LEAF_ONOFF, "Modem log switch", nullptr, m_pelkmodempropertyctl_, MODEM_LOG_STATUES},
        {LEAF_ONOFF, "PS log switch", nullptr, m_modemlogservicepropertyctl_, PS_LOG_STATUES},
        {LEAF_ONOFF, "ARM PCM log switch", nullptr, m_modemlogservicepropertyctl_, ARMPCM_LOG_STATUES},
        {LEAF_ONOFF, "DSP log switch", nullptr, m_modemlogservicepropertyctl_, DSP_LOG_STATUES},
        {LEAF_ONOFF, "DSP PCM log switch", nullptr, m_modemlogservicepropertyctl_, DSPPCM_LOG_STATUES},
        {LEAF_ONOFF, "ETB Module log switch", nullptr, m_modemlogservicepropertyctl_, ETB_LOG_STATUES},
        {LEAF_ONOFF, "CP Cap log switch", nullptr, m_modemlogservicepropertyctl_, CAP_LOG_STATUES},
    };
    AddLeafSubMenu(subMenu, "CP log switch", LEAVES(cp));
    const Leaf other[] = {
        {LEAF_ONOFF, "AG-DSP log switch", nullptr, m_pelkmodempropertyctl_, AGDSP_LOG_STATUES},
        {LEAF_LIST, "AG-DSP log output type", nullptr, m_pelkmodempropertyctl_, AGDSP_LOG_OUTPUT_STATUES},
        {LEAF_ONOFF, "AG-DSP PCM log switch", nullptr, m_pelkmodempropertyctl_, AGDSP_PCM_LOG_STATUES},
    };
    AddLeafSubMenu(subMenu, "Other log switch", LEAVES(other));
}

void LogModule::InitLogEncrySwitchMenuTree(MenuItem* subMenu)
{
    UM_INFO("%s", __func__);
    if (subMenu == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return;
    }
    const Leaf leaves[] = {
        {LEAF_ONOFF, "AP log encryption switch", nullptr, m_logpropertyctl_, AP_ENCRY_STATUES},
    };
    AddLeaves(subMenu, LEAVES(leaves));
}

void LogModule::InitLogLevelMenuTree(MenuItem* subMenu)
{
    UM_INFO("%s", __func__);
    if (subMenu == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return;
    }
    const Leaf ap[] = {
        {LEAF_LIST, "AP kernlog level", nullptr, m_logpropertyctl_, AP_KERNLOG_LEVEL},
        {LEAF_LIST, "AP syslog level", nullptr, m_logpropertyctl_, AP_SYSLOG_LEVEL},
        {LEAF_LIST, "AP userlog level", nullptr, m_logpropertyctl_, AP_USERLOG_LEVEL},
    };
    AddLeafSubMenu(subMenu, "AP log level", LEAVES(ap));
    // A table of one row, added straight to "Log level" beside the "AP log level" submenu rather
    // than in a submenu of its own.
    const Leaf modem[] = {
        {LEAF_LIST, "Modem log level", nullptr, m_modemlogservicepropertyctl_, MODEM_LOG_LEVEL},
    };
    AddLeaves(subMenu, LEAVES(modem));
}

void LogModule::InitLogRotateMenuTree(MenuItem* subMenu)
{
    UM_INFO("%s", __func__);
    if (subMenu == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return;
    }
    // Counts and sizes look alike as rows but are checked differently in LogPropertyCtl:
    // AP_KERNLOG_ROTATE_COUNT needs only a value of at least 1, while AP_LOG_FOLDER_MAXSIZE must
    // also fit the space that the service reports.
    const Leaf ap[] = {
        {LEAF_ONOFF, "AP folder rotate switch", nullptr, m_logpropertyctl_, AP_FOLDER_ROTATE_STATUES},
        {LEAF_ONOFF, "Kernlog rotate switch", nullptr, m_logpropertyctl_, AP_KERNLOG_ROTATE_STATUES},
        {LEAF_ONOFF, "Syslog rotate switch", nullptr, m_logpropertyctl_, AP_SYSLOG_ROTATE_STATUES},
        {LEAF_ONOFF, "Userlog rotate switch", nullptr, m_logpropertyctl_, AP_USERLOG_ROTATE_STATUES},
        {LEAF_INPUT, "AP folder rotate count", kCountPrompt, m_logpropertyctl_, AP_FOLDER_ROTATE_COUNT},
        {LEAF_INPUT, "Kernlog rotate count", kCountPrompt, m_logpropertyctl_, AP_KERNLOG_ROTATE_COUNT},
        {LEAF_INPUT, "Syslog rotate count", kCountPrompt, m_logpropertyctl_, AP_SYSLOG_ROTATE_COUNT},
        {LEAF_INPUT, "Userlog rotate count", kCountPrompt, m_logpropertyctl_, AP_USERLOG_ROTATE_COUNT},
        {LEAF_INPUT, "AP log folder maxsize", kSizePrompt, m_logpropertyctl_, AP_LOG_FOLDER_MAXSIZE},
        {LEAF_INPUT, "Kernlog file maxsize", kSizePrompt, m_logpropertyctl_, AP_KERNLOG_FILE_MAXSIZE},
        {LEAF_INPUT, "Syslog file maxsize", kSizePrompt, m_logpropertyctl_, AP_SYSLOG_FILE_MAXSIZE},
        {LEAF_INPUT, "Userlog file maxsize", kSizePrompt, m_logpropertyctl_, AP_USERLOG_FILE_MAXSIZE},
    };
    AddLeafSubMenu(subMenu, "AP log rotate", LEAVES(ap));
    const Leaf cp[] = {
        {LEAF_ONOFF, "Modem Log rotate switch", nullptr, m_pelkmodempropertyctl_, MODEM_LOG_ROTATE_STATUES},
        {LEAF_INPUT, "Modem log file maxsize", kSizePrompt, m_pelkmodempropertyctl_, MODEM_LOG_FILE_MAXSIZE},
        {LEAF_INPUT, "Modem log folder maxsize (internal storage)", kSizePrompt, m_pelkmodempropertyctl_,
         MODEM_LOG_FOLDER_MAXSIZE_INTERNAL},
        {LEAF_INPUT, "Modem log folder maxsize (external storage)", kExternalSizePrompt, m_pelkmodempropertyctl_,
         MODEM_LOG_FOLDER_MAXSIZE_EXTERNAL},
    };
    AddLeafSubMenu(subMenu, "CP log rotate", LEAVES(cp));
    const Leaf other[] = {
        {LEAF_ONOFF, "AG-DSP Log rotate switch", nullptr, m_pelkmodempropertyctl_, AGDSP_LOG_ROTATE_STATUES},
        {LEAF_INPUT, "AG-DSP log file maxsize", kSizePrompt, m_pelkmodempropertyctl_, AGDSP_LOG_FILE_MAXSIZE},
        {LEAF_INPUT, "AG-DSP log folder maxsize (internal storage)", kSizePrompt, m_pelkmodempropertyctl_,
         AGDSP_LOG_FOLDER_MAXSIZE_INTERNAL},
        {LEAF_INPUT, "AG-DSP log folder maxsize (external storage)", kExternalSizePrompt, m_pelkmodempropertyctl_,
         AGDSP_LOG_FOLDER_MAXSIZE_EXTERNAL},
    };
    AddLeafSubMenu(subMenu, "Other log rotate", LEAVES(other));
}

void LogModule::InitLogCompressMenuTree(MenuItem* subMenu)
{
    UM_INFO("%s", __func__);
    if (subMenu == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return;
    }
    const Leaf ap[] = {
        {LEAF_ONOFF, "Kernlog compress switch", nullptr, m_logpropertyctl_, AP_KERNLOG_COMPRESS_STATUES},
        {LEAF_ONOFF, "Syslog compress switch", nullptr, m_logpropertyctl_, AP_SYSLOG_COMPRESS_STATUES},
        {LEAF_ONOFF, "Userlog compress switch", nullptr, m_logpropertyctl_, AP_USERLOG_COMPRESS_STATUES},
    };
    AddLeafSubMenu(subMenu, "AP log compress", LEAVES(ap));
}

void LogModule::InitLogFileFunctionMenuTree(MenuItem* subMenu)
{
    UM_INFO("%s", "InitLogDeleteMenuTree");
    if (subMenu == nullptr) {
        UM_ERROR("%s null pointer", "InitLogDeleteMenuTree");
        return;
    }
    // Two of these rows can take long: LOG_PACKAGE_ALL waits for the whole archive, and
    // AP_LOG_TO_EXTERNAL returns only when FollowCopy has seen the copy end, fail or outlast its
    // limit. AP_LOG_PATH shares a handler with the latter, and both need a path that can be
    // written.
    const Leaf leaves[] = {
        {LEAF_INFO, "AP log delete", nullptr, m_logpropertyctl_, AP_LOG_DELETE},
        {LEAF_INFO, "AP log file package", nullptr, m_logpropertyctl_, LOG_PACKAGE_ALL},
        {LEAF_INPUT, "AP log path", "Please input an existing path!", m_logpropertyctl_, AP_LOG_PATH},
        {LEAF_ACTION, "Internal storage To External(AP log folder)",
         "AP log from Internal storage To External(Please input path in:/mnt/media)", m_logpropertyctl_,
         AP_LOG_TO_EXTERNAL},
    };
    AddLeaves(subMenu, LEAVES(leaves));
}

void LogModule::InitLogScenceFunctionMenuTree(MenuItem* subMenu)
{
    UM_INFO("%s", __func__);
    if (subMenu == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return;
    }
    // All four rows belong to m_logscencepropertyctl_, which no other menu here uses.
    const Leaf leaves[] = {
        {LEAF_INFO, "Log scence information", nullptr, m_logscencepropertyctl_, LOG_SCENCE_INFORMATION},
        {LEAF_INFO, "Nomal log scence", nullptr, m_logscencepropertyctl_, LOG_NOMAL_SCENCE_MODE},
        {LEAF_INFO, "Data log scence", nullptr, m_logscencepropertyctl_, LOG_DATA_SCENCE_MODE},
        {LEAF_INFO, "Audio log scence", nullptr, m_logscencepropertyctl_, LOG_AUDIO_SCENCE_MODE},
    };
    AddLeaves(subMenu, LEAVES(leaves));
}

void LogModule::InitPcLogtoPcScenceFunctionMenuTree(MenuItem* subMenu)
{
    UM_INFO("%s", __func__);
    if (subMenu == nullptr) {
        UM_ERROR("%s null pointer", __func__);
        return;
    }
    // Opening and closing are two LEAF_INFO rows with a key each, not one LEAF_ONOFF switch.
    const Leaf modem[] = {
        {LEAF_INFO, "open modem log to pc", nullptr, m_pelkmodempropertyctl_, OPEN_MODEM_LOG_TO_PC},
        {LEAF_INFO, "close modem log to pc", nullptr, m_pelkmodempropertyctl_, CLOSE_MODEM_LOG_TO_PC},
    };
    AddLeafSubMenu(subMenu, "modem log to pc", LEAVES(modem));
    const Leaf dsp[] = {
        {LEAF_INFO, "open online AG-DSP log to pc", nullptr, m_pelkmodempropertyctl_, OPEN_AG_DSP_LOG_TO_PC},
        {LEAF_INFO, "open offline AG-DSP log to pc", nullptr, m_pelkmodempropertyctl_, CLOSE_AG_DSP_LOG_TO_PC},
    };
    AddLeafSubMenu(subMenu, "AG-DSP log to pc", LEAVES(dsp));
}
