#ifndef KORVANE_CMDPARSER_H
#define KORVANE_CMDPARSER_H

#include <string>

#include "common.h"

// Splits a command text into command type, target and content. Keywords are
// plain substrings found anywhere in the lower-cased text, in a fixed order
// ("query", "set", "delete"; then "ap", "cp", "wcn"); the prefix word is not
// checked. That order decides how odd texts are routed, so it is part of the
// protocol.
class CmdParser {
public:
    virtual ~CmdParser() {}

    // 1 when parsed, 0 when a keyword ends the text (malformed).
    int GetCmdParserParams(std::string* cmd, CMD_INFO* cmd_info);
    // The same; `cmd` is only read.
    int GetCmdParserParams(const std::string& cmd, CMD_INFO* cmd_info);
    int ParserCmdType(std::string* cmd, CMD_TYPE_LIST& cmd_type);
    int ParserCmdHandleType(std::string* cmd, CMD_HANDLE_TYPE_LIST& handle_type);
};

#endif
