#ifndef KORVANE_CMDMAP_H
#define KORVANE_CMDMAP_H

#include <map>
#include <string>

#include "LogCommon.h"

// The five command tables: every command text the manager sends starts from
// one of them. Keys are CMD_KEY values for the three service tables and
// MODEM_CMD_KEY values for the two modem daemon tables. The maps are filled
// during static initialisation and only read afterwards, so no lock is needed.
//
// Every text of the three service tables begins with one blank and is joined
// to its prefix with nothing in between; a text that ends in a blank is
// joined directly to the value the caller adds.
extern const std::map<int, std::string> g_query_cmd_table;
extern const std::map<int, std::string> g_set_cmd_table;
extern const std::map<int, std::string> g_other_cmd_table;
// A modem set text that begins with "_" receives "ENABLE" or "DISABLE" in
// front from its caller.
extern const std::map<int, std::string> g_query_cp_cmd_table;
extern const std::map<int, std::string> g_set_cp_cmd_table;

// "korvanectl query" / "korvanectl set" / "korvanectl" joined to the key's
// text. A key without an entry gives the bare prefix.
std::string GetQueryCmdString(int key);
std::string GetSetCmdString(int key);
std::string GetOtherCmdString(int key);
// There is no delete table (deletions are other commands): always "error cmd".
std::string GetDelCmdString(int key);
// rsp_type CMD_TYPE_SET, CMD_TYPE_QUERY or CMD_TYPE_OTHER picks the builder;
// any other value gives "err get cmd string", which callers send unchanged.
std::string GetCmdString(int key, int rsp_type);

// The modem daemon texts, with no prefix; a key without an entry gives "".
std::string GetCPQueryCmdString(int key);
std::string GetCPSetCmdString(int key);
// CMD_TYPE_SET or CMD_TYPE_QUERY; any other value gives "err get cmd string".
std::string GetCPCmdString(int key, int rsp_type);

#endif
