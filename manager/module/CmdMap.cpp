/*
 * Turns a menu key and a command type into the text to send, for the korvanectl service commands
 * and for the two modem-side daemons. The korvanectl tables are filled during static
 * initialization from the rows of the command table, while the daemon tables hold literal texts. A
 * getter looks its key up, puts the prefix in front where the family has one, logs the result and
 * returns it by value; GetCmdString and GetCPCmdString pick the getter by type. The tables are
 * const, so lookups share no changing state. An unknown key is not reported as an error: it yields
 * the bare prefix, or an empty text for the daemons.
 */
#include "CmdMap.h"

#include <cctype>

#include "CommandTable.h"
#include "CommandWords.h"
#include "KorvaneManagerLog.h"
#include "MaskSecret.h"

namespace {

using korvane::CommandId;

// The texts come from the command table's rows, so the manager sends no
// word the service does not route by. Each begins with a blank.
std::string TargetText(const korvane::CommandRow& row)
{
    // The enum value is the index into TargetWords(), so the order of CommandTarget and the order
    // of the words must stay in step. A row without a target gives an empty text rather than a
    // lone blank, which keeps the joined command free of double blanks.
    return row.target == korvane::CommandTarget::kNone
               ? std::string()
               : std::string(" ") + korvane::TargetWords()[static_cast<size_t>(row.target)];
}

// A query without its type word: " ap kernlog".
std::string QueryText(CommandId id)
{
    // RowOf runs while the maps below are being initialized, so the command table must already be
    // usable at that point.
    const korvane::CommandRow& row = korvane::RowOf(id);
    // The result begins with a blank whether or not the row has a target, so it can be joined
    // straight onto "korvanectl query".
    return TargetText(row) + " " + row.word;
}

// A setting without its type word, for `log` (nullptr: the target's own
// log): " ap kernlog rotate". An enable row gives no setting word: the
// caller adds "enable" or "disable".
std::string SetText(CommandId id, const char* log)
{
    const korvane::CommandRow& row = korvane::RowOf(id);
    std::string text = TargetText(row);
    // The log word stands between target and setting. The WCN rows pass nullptr for the log of WCN
    // itself and kLogdir for its folder, so one row serves both keys.
    if (log != nullptr) {
        text += std::string(" ") + log;
    }
    // Both sides are pointers, so this compares addresses and not letters: an enable row must hold
    // the CommandWords::kEnable constant itself. Another string that also reads "enable" would be
    // appended here, and the caller's own "enable" or "disable" would then follow it.
    if (row.setting != nullptr && row.setting != CommandWords::kEnable) {
        text += std::string(" ") + row.setting;
    }
    return text;
}

// A command of its own: its form up to the first value it takes
// (" copylog path").
std::string OtherText(CommandId id)
{
    // The form is the row's usage text, with fixed words in lower case and values starting with a
    // capital. With a form such as "copylog path DIR", the loop takes "copylog" and "path", stops
    // at "DIR" and returns " copylog path".
    std::string form = korvane::RowOf(id).form;
    std::string text;
    size_t at = 0;
    while (at < form.size()) {
        size_t end = form.find(' ', at);
        std::string word = form.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // An empty word, from a leading or a doubled blank, ends the text just as a value does, so
        // forms need single blanks between their words. The cast is needed because isupper is
        // undefined for a negative char.
        if (word.empty() || isupper(static_cast<unsigned char>(word[0]))) {
            break;
        }
        text += " " + word;
        // After the last word, end is npos, and npos + 1 would wrap to 0 and start the form over
        // without end; setting at to the size finishes the loop instead.
        at = end == std::string::npos ? form.size() : end + 1;
    }
    return text;
}

// Commands of their own follow this directly; queries and settings get their type word from
// PrefixOf first. It has no trailing blank because the table texts bring their own leading one.
const char kOtherPrefix[] = "korvanectl";
// "korvanectl query", "korvanectl set".
std::string PrefixOf(korvane::CommandType type)
{
    // As with the targets, the enum value is the index, so CommandType and TypeWords() must keep
    // the same order.
    return std::string(kOtherPrefix) + " " + korvane::TypeWords()[static_cast<size_t>(type)];
}
// Returned in place of a command when the type is unknown. It is an ordinary non-empty string, so
// a caller that checks only for an empty text will not notice it.
const char kBadType[] = "err get cmd string";

// A missing key gives an empty string and leaves the table as it is. The getters pass that on
// without a log line of its own, so a forgotten table entry shows up only as a command cut short.
std::string Lookup(const std::map<int, std::string>& table, int key)
{
    auto it = table.find(key);
    return it == table.end() ? std::string() : it->second;
}

}  // namespace

// Many keys share one query text: the reply parser picks the field the key
// asks for.
const std::map<int, std::string> g_query_cmd_table = {
    {SYSTEM_STATUES, QueryText(CommandId::kQuerySystem)},
    {AP_KERNLOG_STATUES, QueryText(CommandId::kQueryApKernlog)},
    {AP_KERNLOG_ROTATE_STATUES, QueryText(CommandId::kQueryApKernlog)},
    {AP_KERNLOG_ROTATE_COUNT, QueryText(CommandId::kQueryApKernlog)},
    {AP_KERNLOG_FILE_MAXSIZE, QueryText(CommandId::kQueryApKernlog)},
    {AP_KERNLOG_COMPRESS_STATUES, QueryText(CommandId::kQueryApKernlog)},
    {AP_KERNLOG_LEVEL, QueryText(CommandId::kQueryApKernlog)},
    {AP_SYSLOG_STATUES, QueryText(CommandId::kQueryApSyslog)},
    {AP_SYSLOG_ROTATE_STATUES, QueryText(CommandId::kQueryApSyslog)},
    {AP_SYSLOG_ROTATE_COUNT, QueryText(CommandId::kQueryApSyslog)},
    {AP_SYSLOG_FILE_MAXSIZE, QueryText(CommandId::kQueryApSyslog)},
    {AP_SYSLOG_COMPRESS_STATUES, QueryText(CommandId::kQueryApSyslog)},
    {AP_SYSLOG_LEVEL, QueryText(CommandId::kQueryApSyslog)},
    {AP_LASTLOG_STATUES, QueryText(CommandId::kQueryApLastlog)},
    {AP_LASTLOG_ROTATE_STATUES, QueryText(CommandId::kQueryApLastlog)},
    {AP_LASTLOG_ROTATE_COUNT, QueryText(CommandId::kQueryApLastlog)},
    {AP_LASTLOG_COMPRESS_STATUES, QueryText(CommandId::kQueryApLastlog)},
    {AP_CURRENTLOG_STATUES, QueryText(CommandId::kQueryApCurrentlog)},
    {AP_CURRENTLOG_ROTATE_STATUES, QueryText(CommandId::kQueryApCurrentlog)},
    {AP_CURRENTLOG_ROTATE_COUNT, QueryText(CommandId::kQueryApCurrentlog)},
    {AP_CURRENTLOG_FILE_MAXSIZE, QueryText(CommandId::kQueryApCurrentlog)},
    {AP_CURRENTLOG_COMPRESS_STATUES, QueryText(CommandId::kQueryApCurrentlog)},
    {AP_CURRENTLOG_LEVEL, QueryText(CommandId::kQueryApCurrentlog)},
    {AP_USERLOG_STATUES, QueryText(CommandId::kQueryApUserlog)},
    {AP_USERLOG_ROTATE_STATUES, QueryText(CommandId::kQueryApUserlog)},
    {AP_USERLOG_ROTATE_COUNT, QueryText(CommandId::kQueryApUserlog)},
    {AP_USERLOG_FILE_MAXSIZE, QueryText(CommandId::kQueryApUserlog)},
    {AP_USERLOG_COMPRESS_STATUES, QueryText(CommandId::kQueryApUserlog)},
    {AP_USERLOG_LEVEL, QueryText(CommandId::kQueryApUserlog)},
    {WCN_LOG_STATUES, QueryText(CommandId::kQueryWcnStatus)},
    {WCN_LOG_ROTATE_STATUES, QueryText(CommandId::kQueryWcnStatus)},
    {WCN_LOG_ROTATE_COUNT, QueryText(CommandId::kQueryWcnStatus)},
    {WCN_LOG_FILE_MAXSIZE, QueryText(CommandId::kQueryWcnStatus)},
    {WCN_LOG_COMPRESS_STATUES, QueryText(CommandId::kQueryWcnStatus)},
    {AP_ENCRY_STATUES, QueryText(CommandId::kQueryApGcry)},
    {AP_FOLDER_ROTATE_STATUES, QueryText(CommandId::kQueryApLogdir)},
    {AP_FOLDER_ROTATE_COUNT, QueryText(CommandId::kQueryApLogdir)},
    {AP_LOG_FOLDER_MAXSIZE, QueryText(CommandId::kQueryApLogdir)},
    {AP_FOLDER_COMPRESS_STATUES, QueryText(CommandId::kQueryApLogdir)},
    {AP_LOG_PATH, QueryText(CommandId::kQueryApLogdir)},
    {WCN_LOG_FOLDER_ROTATE_STATUES, QueryText(CommandId::kQueryWcnLogdir)},
    {WCN_LOG_FOLDER_ROTATE_COUNT, QueryText(CommandId::kQueryWcnLogdir)},
    {WCN_LOG_FOLDER_MAXSIZE, QueryText(CommandId::kQueryWcnLogdir)},
    {WCN_LOG_FOLDER_COMPRESS_STATUES, QueryText(CommandId::kQueryWcnLogdir)},
    {LOG_RUNTIME, QueryText(CommandId::kQueryRuntime)},
    {LOG_VERSION, QueryText(CommandId::kQueryVersion)},
    {LOG_USEDSPACE, QueryText(CommandId::kQueryUsedspace)},
};

// A rotate switch and the rotate count of the same log share one text: the
// value the caller adds ("enable"/"disable" or a number) tells them apart.
const std::map<int, std::string> g_set_cmd_table = {
    {AP_KERNLOG_STATUES, SetText(CommandId::kSetApEnable, CommandWords::kKernlog)},
    {AP_SYSLOG_STATUES, SetText(CommandId::kSetApEnable, CommandWords::kSyslog)},
    {AP_LASTLOG_STATUES, SetText(CommandId::kSetApEnable, CommandWords::kLastlog)},
    {AP_CURRENTLOG_STATUES, SetText(CommandId::kSetApEnable, CommandWords::kCurrentlog)},
    {AP_USERLOG_STATUES, SetText(CommandId::kSetApEnable, CommandWords::kUserlog)},
    {WCN_LOG_STATUES, SetText(CommandId::kSetWcnEnable, nullptr)},
    {AP_ENCRY_STATUES, SetText(CommandId::kSetApEnable, CommandWords::kGcry)},
    {AP_KERNLOG_ROTATE_STATUES, SetText(CommandId::kSetApRotate, CommandWords::kKernlog)},
    {AP_SYSLOG_ROTATE_STATUES, SetText(CommandId::kSetApRotate, CommandWords::kSyslog)},
    {AP_LASTLOG_ROTATE_STATUES, SetText(CommandId::kSetApRotate, CommandWords::kLastlog)},
    {AP_CURRENTLOG_ROTATE_STATUES, SetText(CommandId::kSetApRotate, CommandWords::kCurrentlog)},
    {AP_USERLOG_ROTATE_STATUES, SetText(CommandId::kSetApRotate, CommandWords::kUserlog)},
    {AP_FOLDER_ROTATE_STATUES, SetText(CommandId::kSetApRotate, CommandWords::kLogdir)},
    {WCN_LOG_ROTATE_STATUES, SetText(CommandId::kSetWcnRotate, nullptr)},
    {WCN_LOG_FOLDER_ROTATE_STATUES, SetText(CommandId::kSetWcnRotate, CommandWords::kLogdir)},
    {AP_KERNLOG_ROTATE_COUNT, SetText(CommandId::kSetApRotate, CommandWords::kKernlog)},
    {AP_SYSLOG_ROTATE_COUNT, SetText(CommandId::kSetApRotate, CommandWords::kSyslog)},
    {AP_LASTLOG_ROTATE_COUNT, SetText(CommandId::kSetApRotate, CommandWords::kLastlog)},
    {AP_CURRENTLOG_ROTATE_COUNT, SetText(CommandId::kSetApRotate, CommandWords::kCurrentlog)},
    {AP_USERLOG_ROTATE_COUNT, SetText(CommandId::kSetApRotate, CommandWords::kUserlog)},
    {AP_FOLDER_ROTATE_COUNT, SetText(CommandId::kSetApRotate, CommandWords::kLogdir)},
    {WCN_LOG_ROTATE_COUNT, SetText(CommandId::kSetWcnRotate, nullptr)},
    {WCN_LOG_FOLDER_ROTATE_COUNT, SetText(CommandId::kSetWcnRotate, CommandWords::kLogdir)},
    {AP_LOG_FOLDER_MAXSIZE, SetText(CommandId::kSetApLogmaxsize, CommandWords::kLogdir)},
    {AP_KERNLOG_FILE_MAXSIZE, SetText(CommandId::kSetApLogmaxsize, CommandWords::kKernlog)},
    {AP_SYSLOG_FILE_MAXSIZE, SetText(CommandId::kSetApLogmaxsize, CommandWords::kSyslog)},
    {AP_CURRENTLOG_FILE_MAXSIZE, SetText(CommandId::kSetApLogmaxsize, CommandWords::kCurrentlog)},
    {AP_USERLOG_FILE_MAXSIZE, SetText(CommandId::kSetApLogmaxsize, CommandWords::kUserlog)},
    {WCN_LOG_FILE_MAXSIZE, SetText(CommandId::kSetWcnLogmaxsize, nullptr)},
    {WCN_LOG_FOLDER_MAXSIZE, SetText(CommandId::kSetWcnLogmaxsize, CommandWords::kLogdir)},
    {AP_KERNLOG_COMPRESS_STATUES, SetText(CommandId::kSetApCompress, CommandWords::kKernlog)},
    {AP_SYSLOG_COMPRESS_STATUES, SetText(CommandId::kSetApCompress, CommandWords::kSyslog)},
    {AP_LASTLOG_COMPRESS_STATUES, SetText(CommandId::kSetApCompress, CommandWords::kLastlog)},
    {AP_CURRENTLOG_COMPRESS_STATUES, SetText(CommandId::kSetApCompress, CommandWords::kCurrentlog)},
    {AP_USERLOG_COMPRESS_STATUES, SetText(CommandId::kSetApCompress, CommandWords::kUserlog)},
    {AP_FOLDER_COMPRESS_STATUES, SetText(CommandId::kSetApCompress, CommandWords::kLogdir)},
    {WCN_LOG_FOLDER_COMPRESS_STATUES, SetText(CommandId::kSetWcnCompress, CommandWords::kLogdir)},
    {WCN_LOG_COMPRESS_STATUES, SetText(CommandId::kSetWcnCompress, nullptr)},
    {AP_KERNLOG_LEVEL, SetText(CommandId::kSetApLevel, CommandWords::kKernlog)},
    {AP_SYSLOG_LEVEL, SetText(CommandId::kSetApLevel, CommandWords::kSyslog)},
    {AP_CURRENTLOG_LEVEL, SetText(CommandId::kSetApLevel, CommandWords::kCurrentlog)},
    {AP_USERLOG_LEVEL, SetText(CommandId::kSetApLevel, CommandWords::kUserlog)},
    {AP_LOG_PATH, SetText(CommandId::kSetApPath, CommandWords::kLogdir)},
};

// These rows carry their whole wording in the form, so no type word is added, not even for
// RESTORE_DEFAULTS with its kSetDefault row. AP_LOG_TO_EXTERNAL ends before its value, and the
// caller has to add a blank and the path.
const std::map<int, std::string> g_other_cmd_table = {
    {SYSTEM_RESTART, OtherText(CommandId::kRestartSystem)},
    {SYSTEM_START, OtherText(CommandId::kStartSystem)},
    {SYSTEM_STOP, OtherText(CommandId::kStopSystem)},
    {AP_LOG_DELETE, OtherText(CommandId::kDeleteAp)},
    {ALL_LOG_DELETE, OtherText(CommandId::kDeleteAll)},
    {LOG_PACKAGE_ALL, OtherText(CommandId::kPackageAll)},
    {RESTORE_DEFAULTS, OtherText(CommandId::kSetDefault)},
    {AP_LOG_TO_EXTERNAL, OtherText(CommandId::kCopylogPath)},
};

// Keys 0 to 4, 7 to 11 and 18 to 24 go to the pelkmodem daemon, keys 5 and
// 12 to 17 to the modem log service daemon. Key 6 (connectivity level) is set
// through the shell and keys 25 to 28 (logs to the PC) send whole texts of
// their own, so none of them has an entry.
const std::map<int, std::string> g_query_cp_cmd_table = {
    {MODEM_LOG_STATUES, "GET_LOG_STATE 5MODE"},
    {MODEM_LOG_ROTATE_STATUES, "GET_LOG_OVERWRITE 5MODE"},
    {MODEM_LOG_FILE_MAXSIZE, "GET_LOG_FILE_SIZE 5MODE"},
    {MODEM_LOG_FOLDER_MAXSIZE_INTERNAL, "GET_CP_LOG_SIZE 5MODE internal"},
    {MODEM_LOG_FOLDER_MAXSIZE_EXTERNAL, "GET_CP_LOG_SIZE 5MODE external"},
    {MODEM_LOG_LEVEL, "get loglevel"},
    {GNSS_LOG_STATUES, "GET_LOG_STATE GNSS"},
    {GNSS_LOG_ROTATE_STATUES, "GET_LOG_OVERWRITE GNSS"},
    {GNSS_LOG_FILE_MAXSIZE, "GET_LOG_FILE_SIZE GNSS"},
    {GNSS_LOG_FOLDER_MAXSIZE_INTERNAL, "GET_CP_LOG_SIZE GNSS internal"},
    {GNSS_LOG_FOLDER_MAXSIZE_EXTERNAL, "GET_CP_LOG_SIZE GNSS external"},
    {PS_LOG_STATUES, "get armlog"},
    {ARMPCM_LOG_STATUES, "get armpcmlog"},
    {DSP_LOG_STATUES, "get dsplog"},
    {DSPPCM_LOG_STATUES, "get dsppcmlog"},
    {ETB_LOG_STATUES, "get etb"},
    {CAP_LOG_STATUES, "get caplog"},
    {AGDSP_LOG_STATUES, "GET_LOG_STATE AG-DSP"},
    {AGDSP_LOG_OUTPUT_STATUES, "GET_AGDSP_LOG_OUTPUT"},
    {AGDSP_PCM_LOG_STATUES, "GET_AGDSP_PCM_OUTPUT"},
    {AGDSP_LOG_ROTATE_STATUES, "GET_LOG_OVERWRITE AG-DSP"},
    {AGDSP_LOG_FILE_MAXSIZE, "GET_LOG_FILE_SIZE AG-DSP"},
    {AGDSP_LOG_FOLDER_MAXSIZE_INTERNAL, "GET_CP_LOG_SIZE AG-DSP internal"},
    {AGDSP_LOG_FOLDER_MAXSIZE_EXTERNAL, "GET_CP_LOG_SIZE AG-DSP external"},
};

// Holds the same keys as g_query_cp_cmd_table, but the texts are pieces to be completed. Those
// starting with "_LOG" take a word directly in front, with no blank between. The size texts end in
// a blank so that the number can follow at once: "SET_LOG_FILE_SIZE 5MODE " and "100" give
// "SET_LOG_FILE_SIZE 5MODE 100". The others, such as "set loglevel", have no closing blank, so
// whoever adds a value must add the separator too. Trimming or evening out these strings would
// break the joined commands.
const std::map<int, std::string> g_set_cp_cmd_table = {
    {MODEM_LOG_STATUES, "_LOG 5MODE"},
    {MODEM_LOG_ROTATE_STATUES, "_LOG_OVERWRITE 5MODE"},
    {MODEM_LOG_FILE_MAXSIZE, "SET_LOG_FILE_SIZE 5MODE "},
    {MODEM_LOG_FOLDER_MAXSIZE_INTERNAL, "SET_CP_LOG_SIZE 5MODE internal "},
    {MODEM_LOG_FOLDER_MAXSIZE_EXTERNAL, "SET_CP_LOG_SIZE 5MODE external "},
    {MODEM_LOG_LEVEL, "set loglevel"},
    {GNSS_LOG_STATUES, "_LOG GNSS"},
    {GNSS_LOG_ROTATE_STATUES, "_LOG_OVERWRITE GNSS"},
    {GNSS_LOG_FILE_MAXSIZE, "SET_LOG_FILE_SIZE GNSS "},
    {GNSS_LOG_FOLDER_MAXSIZE_INTERNAL, "SET_CP_LOG_SIZE GNSS internal "},
    {GNSS_LOG_FOLDER_MAXSIZE_EXTERNAL, "SET_CP_LOG_SIZE GNSS external "},
    {PS_LOG_STATUES, "set armlog"},
    {ARMPCM_LOG_STATUES, "set armpcmlog"},
    {DSP_LOG_STATUES, "set dsplog"},
    {DSPPCM_LOG_STATUES, "set dsppcmlog"},
    {ETB_LOG_STATUES, "set etb"},
    {CAP_LOG_STATUES, "set caplog"},
    {AGDSP_LOG_STATUES, "_LOG AG-DSP"},
    {AGDSP_LOG_OUTPUT_STATUES, "SET_AGDSP_LOG_OUTPUT"},
    {AGDSP_PCM_LOG_STATUES, "SET_AGDSP_PCM_OUTPUT"},
    {AGDSP_LOG_ROTATE_STATUES, "_LOG_OVERWRITE AG-DSP"},
    {AGDSP_LOG_FILE_MAXSIZE, "SET_LOG_FILE_SIZE AG-DSP "},
    {AGDSP_LOG_FOLDER_MAXSIZE_INTERNAL, "SET_CP_LOG_SIZE AG-DSP internal "},
    {AGDSP_LOG_FOLDER_MAXSIZE_EXTERNAL, "SET_CP_LOG_SIZE AG-DSP external "},
};

// AP_KERNLOG_LEVEL and AP_KERNLOG_ROTATE_COUNT both give "korvanectl query ap kernlog", so the
// caller must keep the key to pick its field out of the reply. A key without an entry gives just
// "korvanectl query".
std::string GetQueryCmdString(int key)
{
    std::string cmd = PrefixOf(korvane::CommandType::kQuery) + Lookup(g_query_cmd_table, key);
    // Only the log line gets the masked form; the caller receives cmd itself.
    UM_DEBUG("Generate Query Cmd is %s", MaskSecret(cmd).c_str());
    return cmd;
}

// The value is still missing from the result, and there is no blank at the end.
// AP_KERNLOG_ROTATE_COUNT gives "korvanectl set ap kernlog rotate", to which the caller adds " 5";
// AP_KERNLOG_STATUES gives "korvanectl set ap kernlog", to be followed by " enable" or " disable".
std::string GetSetCmdString(int key)
{
    std::string cmd = PrefixOf(korvane::CommandType::kSet) + Lookup(g_set_cmd_table, key);
    UM_DEBUG("Generate Set Cmd is %s", MaskSecret(cmd).c_str());
    return cmd;
}

// Deletes, start, stop and restart are built here and not under the set type. A key without an
// entry leaves the bare word "korvanectl".
std::string GetOtherCmdString(int key)
{
    std::string cmd = kOtherPrefix + Lookup(g_other_cmd_table, key);
    UM_DEBUG("Generate Other Cmd is %s", MaskSecret(cmd).c_str());
    return cmd;
}

std::string GetDelCmdString(int key)
{
    (void) key;
    return "error cmd";
}

// The same key can stand in several tables, so rsp_type decides the meaning:
// AP_KERNLOG_ROTATE_STATUES gives "korvanectl query ap kernlog" as a query and "korvanectl set ap
// kernlog rotate" as a setting.
std::string GetCmdString(int key, int rsp_type)
{
    switch (rsp_type) {
    case CMD_TYPE_SET:
        return GetSetCmdString(key);
    case CMD_TYPE_QUERY:
        return GetQueryCmdString(key);
    case CMD_TYPE_OTHER:
        return GetOtherCmdString(key);
    // Reached through an unknown rsp_type; an unknown key passes through the cases above and comes
    // back as a bare prefix.
    default:
        UM_ERROR("%s error key value", "GetCmdString");
        return kBadType;
    }
}

// The daemons take the table text as it stands, without the korvanectl prefix. A key without an
// entry, such as 6, gives an empty string, which the caller has to tell from a command before
// sending.
std::string GetCPQueryCmdString(int key)
{
    std::string cmd = Lookup(g_query_cp_cmd_table, key);
    UM_DEBUG("Generate CP Query Cmd is %s", cmd.c_str());
    return cmd;
}

// Returns the unfinished piece from g_set_cp_cmd_table; the caller completes it in front or
// behind, depending on the key.
std::string GetCPSetCmdString(int key)
{
    std::string cmd = Lookup(g_set_cp_cmd_table, key);
    UM_DEBUG("Generate CP Set Cmd is %s", cmd.c_str());
    return cmd;
}

// There is no daemon table for CMD_TYPE_OTHER, so that type ends in the default branch here,
// although GetCmdString accepts it.
std::string GetCPCmdString(int key, int rsp_type)
{
    switch (rsp_type) {
    case CMD_TYPE_SET:
        return GetCPSetCmdString(key);
    case CMD_TYPE_QUERY:
        return GetCPQueryCmdString(key);
    default:
        UM_ERROR("%s error key value", "GetCPCmdString");
        return kBadType;
    }
}
