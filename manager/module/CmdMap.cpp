/*
 * Turns a numeric key and a command type into the text of a command. GetCmdString serves
 * korvanectl: it picks a table and puts a fixed prefix before the entry. GetCPCmdString serves the
 * modem side, whose entries are returned as they stand. The tables are constant and the functions
 * keep no state, so calls may come in any order. A key without an entry raises no error, it just
 * adds an empty text, so the caller has to recognise that case from the result.
 */
#include "CmdMap.h"

#include "KorvaneManagerLog.h"
#include "MaskSecret.h"

namespace {

// The prefixes end without a space, so each entry of the three korvanectl tables starts with one:
// "korvanectl query" and " ap syslog" join to "korvanectl query ap syslog". A new entry without it
// would fuse with the last word of the prefix.
const char kQueryPrefix[] = "korvanectl query";
const char kSetPrefix[] = "korvanectl set";
const char kOtherPrefix[] = "korvanectl";
// Handed out in place of a command when the type is not supported. It is ordinary text, so a
// caller can tell it from a command only by comparing.
const char kBadType[] = "err get cmd string";

std::string Lookup(const std::map<int, std::string>& table, int key)
{
    // A const map has no operator[], and at() would throw for an unknown key; find lets a missing
    // entry become an empty string.
    auto it = table.find(key);
    return it == table.end() ? std::string() : it->second;
}

}  // namespace

// Many keys share one query text: the reply parser picks the field the key
// asks for.
const std::map<int, std::string> g_query_cmd_table = {
    {SYSTEM_STATUES, " system"},
    {AP_KERNLOG_STATUES, " ap kernlog"},
    {AP_KERNLOG_ROTATE_STATUES, " ap kernlog"},
    {AP_KERNLOG_ROTATE_COUNT, " ap kernlog"},
    {AP_KERNLOG_FILE_MAXSIZE, " ap kernlog"},
    {AP_KERNLOG_COMPRESS_STATUES, " ap kernlog"},
    {AP_KERNLOG_LEVEL, " ap kernlog"},
    {AP_SYSLOG_STATUES, " ap syslog"},
    {AP_SYSLOG_ROTATE_STATUES, " ap syslog"},
    {AP_SYSLOG_ROTATE_COUNT, " ap syslog"},
    {AP_SYSLOG_FILE_MAXSIZE, " ap syslog"},
    {AP_SYSLOG_COMPRESS_STATUES, " ap syslog"},
    {AP_SYSLOG_LEVEL, " ap syslog"},
    {AP_LASTLOG_STATUES, " ap lastlog"},
    {AP_LASTLOG_ROTATE_STATUES, " ap lastlog"},
    {AP_LASTLOG_ROTATE_COUNT, " ap lastlog"},
    {AP_LASTLOG_COMPRESS_STATUES, " ap lastlog"},
    {AP_CURRENTLOG_STATUES, " ap currentlog"},
    {AP_CURRENTLOG_ROTATE_STATUES, " ap currentlog"},
    {AP_CURRENTLOG_ROTATE_COUNT, " ap currentlog"},
    {AP_CURRENTLOG_FILE_MAXSIZE, " ap currentlog"},
    {AP_CURRENTLOG_COMPRESS_STATUES, " ap currentlog"},
    {AP_CURRENTLOG_LEVEL, " ap currentlog"},
    {AP_USERLOG_STATUES, " ap userlog"},
    {AP_USERLOG_ROTATE_STATUES, " ap userlog"},
    {AP_USERLOG_ROTATE_COUNT, " ap userlog"},
    {AP_USERLOG_FILE_MAXSIZE, " ap userlog"},
    {AP_USERLOG_COMPRESS_STATUES, " ap userlog"},
    {AP_USERLOG_LEVEL, " ap userlog"},
    {WCN_LOG_STATUES, " wcn status"},
    {WCN_LOG_ROTATE_STATUES, " wcn status"},
    {WCN_LOG_ROTATE_COUNT, " wcn status"},
    {WCN_LOG_FILE_MAXSIZE, " wcn status"},
    {WCN_LOG_COMPRESS_STATUES, " wcn status"},
    {AP_ENCRY_STATUES, " ap gcry"},
    {AP_FOLDER_ROTATE_STATUES, " ap logdir"},
    {AP_FOLDER_ROTATE_COUNT, " ap logdir"},
    {AP_LOG_FOLDER_MAXSIZE, " ap logdir"},
    {AP_FOLDER_COMPRESS_STATUES, " ap logdir"},
    {AP_LOG_PATH, " ap logdir"},
    {WCN_LOG_FOLDER_ROTATE_STATUES, " wcn logdir"},
    {WCN_LOG_FOLDER_ROTATE_COUNT, " wcn logdir"},
    {WCN_LOG_FOLDER_MAXSIZE, " wcn logdir"},
    {WCN_LOG_FOLDER_COMPRESS_STATUES, " wcn logdir"},
    {LOG_RUNTIME, " runtime"},
    {LOG_VERSION, " version"},
    {LOG_USEDSPACE, " usedspace"},
};

// A rotate switch and the rotate count of the same log share one text: the
// value the caller adds ("enable"/"disable" or a number) tells them apart.
const std::map<int, std::string> g_set_cmd_table = {
    {AP_KERNLOG_STATUES, " ap kernlog"},
    {AP_SYSLOG_STATUES, " ap syslog"},
    {AP_LASTLOG_STATUES, " ap lastlog"},
    {AP_CURRENTLOG_STATUES, " ap currentlog"},
    {AP_USERLOG_STATUES, " ap userlog"},
    {WCN_LOG_STATUES, " wcn"},
    {AP_ENCRY_STATUES, " ap gcry"},
    {AP_KERNLOG_ROTATE_STATUES, " ap kernlog rotate"},
    {AP_SYSLOG_ROTATE_STATUES, " ap syslog rotate"},
    {AP_LASTLOG_ROTATE_STATUES, " ap lastlog rotate"},
    {AP_CURRENTLOG_ROTATE_STATUES, " ap currentlog rotate"},
    {AP_USERLOG_ROTATE_STATUES, " ap userlog rotate"},
    {AP_FOLDER_ROTATE_STATUES, " ap logdir rotate"},
    {WCN_LOG_ROTATE_STATUES, " wcn rotate"},
    {WCN_LOG_FOLDER_ROTATE_STATUES, " wcn logdir rotate"},
    {AP_KERNLOG_ROTATE_COUNT, " ap kernlog rotate"},
    {AP_SYSLOG_ROTATE_COUNT, " ap syslog rotate"},
    {AP_LASTLOG_ROTATE_COUNT, " ap lastlog rotate"},
    {AP_CURRENTLOG_ROTATE_COUNT, " ap currentlog rotate"},
    {AP_USERLOG_ROTATE_COUNT, " ap userlog rotate"},
    {AP_FOLDER_ROTATE_COUNT, " ap logdir rotate"},
    {WCN_LOG_ROTATE_COUNT, " wcn rotate"},
    {WCN_LOG_FOLDER_ROTATE_COUNT, " wcn logdir rotate"},
    {AP_LOG_FOLDER_MAXSIZE, " ap logdir logmaxsize"},
    {AP_KERNLOG_FILE_MAXSIZE, " ap kernlog logmaxsize"},
    {AP_SYSLOG_FILE_MAXSIZE, " ap syslog logmaxsize"},
    {AP_CURRENTLOG_FILE_MAXSIZE, " ap currentlog logmaxsize"},
    {AP_USERLOG_FILE_MAXSIZE, " ap userlog logmaxsize"},
    {WCN_LOG_FILE_MAXSIZE, " wcn logmaxsize"},
    {WCN_LOG_FOLDER_MAXSIZE, " wcn logdir logmaxsize"},
    {AP_KERNLOG_COMPRESS_STATUES, " ap kernlog compress"},
    {AP_SYSLOG_COMPRESS_STATUES, " ap syslog compress"},
    {AP_LASTLOG_COMPRESS_STATUES, " ap lastlog compress"},
    {AP_CURRENTLOG_COMPRESS_STATUES, " ap currentlog compress"},
    {AP_USERLOG_COMPRESS_STATUES, " ap userlog compress"},
    {AP_FOLDER_COMPRESS_STATUES, " ap logdir compress"},
    {WCN_LOG_FOLDER_COMPRESS_STATUES, " wcn logdir compress"},
    {WCN_LOG_COMPRESS_STATUES, " wcn compress"},
    {AP_KERNLOG_LEVEL, " ap kernlog level"},
    {AP_SYSLOG_LEVEL, " ap syslog level"},
    {AP_CURRENTLOG_LEVEL, " ap currentlog level"},
    {AP_USERLOG_LEVEL, " ap userlog level"},
    {AP_LOG_PATH, " ap logdir path"},
};

// The verb is part of the entry here, since the prefix is the bare program name: RESTORE_DEFAULTS
// becomes "korvanectl set default". The copylog entry stops after the word "path" and holds no
// destination.
const std::map<int, std::string> g_other_cmd_table = {
    {SYSTEM_RESTART, " restart system"},
    {SYSTEM_START, " start system"},
    {SYSTEM_STOP, " stop system"},
    {AP_LOG_DELETE, " delete ap all"},
    {ALL_LOG_DELETE, " delete all"},
    {LOG_PACKAGE_ALL, " package all"},
    {RESTORE_DEFAULTS, " set default"},
    {AP_LOG_TO_EXTERNAL, " copylog path"},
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

// The entries have three shapes, and the caller completes each differently. Those with a leading
// underscore are the tail of a command word and need a front part. Those with a trailing space
// take a value directly, so "SET_LOG_FILE_SIZE GNSS " plus "10" gives "SET_LOG_FILE_SIZE GNSS 10";
// trimming that space would join the two. The rest, such as "set armlog", have no separator at the
// end.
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

// Different keys can give the same text: AP_KERNLOG_LEVEL and AP_KERNLOG_STATUES both give
// "korvanectl query ap kernlog". The caller must therefore keep the key to pick the field out of
// the reply. An unknown key gives the bare "korvanectl query".
std::string GetQueryCmdString(int key)
{
    std::string cmd = kQueryPrefix + Lookup(g_query_cmd_table, key);
    // The masked text goes to the log only; the caller gets the command itself.
    UM_DEBUG("Generate Query Cmd is %s", MaskSecret(cmd).c_str());
    return cmd;
}

// The result stops before the new value: AP_SYSLOG_ROTATE_COUNT gives "korvanectl set ap syslog
// rotate". No entry of this table ends in a space, so whoever adds the value has to add the
// separator too.
std::string GetSetCmdString(int key)
{
    std::string cmd = kSetPrefix + Lookup(g_set_cmd_table, key);
    UM_DEBUG("Generate Set Cmd is %s", MaskSecret(cmd).c_str());
    return cmd;
}

// An unknown key leaves "korvanectl" with no verb.
std::string GetOtherCmdString(int key)
{
    std::string cmd = kOtherPrefix + Lookup(g_other_cmd_table, key);
    UM_DEBUG("Generate Other Cmd is %s", MaskSecret(cmd).c_str());
    return cmd;
}

// The key makes no difference here, and GetCmdString does not route to this function. The delete
// commands are ordinary entries of g_other_cmd_table.
std::string GetDelCmdString(int key)
{
    (void) key;
    return "error cmd";
}

// rsp_type selects the kind of command to build and so the table; the same key can stand in both
// the query and the set table with different texts.
std::string GetCmdString(int key, int rsp_type)
{
    switch (rsp_type) {
    case CMD_TYPE_SET:
        return GetSetCmdString(key);
    case CMD_TYPE_QUERY:
        return GetQueryCmdString(key);
    case CMD_TYPE_OTHER:
        return GetOtherCmdString(key);
    // An unsupported type is logged and answered with a fixed text, while an unknown key passes
    // through the cases above without an error line.
    default:
        UM_ERROR("%s error key value", "GetCmdString");
        return kBadType;
    }
}

// With no prefix to fall back on, an unknown key gives an empty string. That is also the result
// for the keys named above the query table as having no entry.
std::string GetCPQueryCmdString(int key)
{
    std::string cmd = Lookup(g_query_cp_cmd_table, key);
    UM_DEBUG("Generate CP Query Cmd is %s", cmd.c_str());
    return cmd;
}

// The entry may still be a fragment: MODEM_LOG_STATUES gives "_LOG 5MODE", which lacks its front
// part.
std::string GetCPSetCmdString(int key)
{
    std::string cmd = Lookup(g_set_cp_cmd_table, key);
    UM_DEBUG("Generate CP Set Cmd is %s", cmd.c_str());
    return cmd;
}

std::string GetCPCmdString(int key, int rsp_type)
{
    switch (rsp_type) {
    case CMD_TYPE_SET:
        return GetCPSetCmdString(key);
    case CMD_TYPE_QUERY:
        return GetCPQueryCmdString(key);
    // CMD_TYPE_OTHER ends here as well, since the modem side has only a query and a set table.
    default:
        UM_ERROR("%s error key value", "GetCPCmdString");
        return kBadType;
    }
}
