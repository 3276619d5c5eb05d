#include "CmdParser.h"

#include <cctype>
#include <utility>

#include "CommandTable.h"
#include "TextWords.h"
#include "DebugLog.h"
#include "MaskSecret.h"

namespace {

// The values of the table's type and target words, in their order.
constexpr int kCmdTypes[] = {CMD_TYPE_QUERY, CMD_TYPE_SET, CMD_TYPE_DELETE};
constexpr int kHandleTypes[] = {CMD_HANDLE_TYPE_AP, CMD_HANDLE_TYPE_CP, CMD_HANDLE_TYPE_WCN};

// Looks for the words one after another; the first one found anywhere in
// the text wins. The text then becomes what follows the word and the one
// character behind it (normally a blank, skipped whatever it is). Returns 1
// with *value set, 1 with *value = fallback when no word is there, 0 when
// the word ends the text.
int CutAtKeyword(std::string* cmd, const std::vector<const char*>& words, const int* values, int fallback,
                 int* value)
{
    for (size_t i = 0; i < words.size(); ++i) {
        size_t p = cmd->find(words[i]);
        if (p == std::string::npos) {
            continue;
        }
        size_t end = p + std::char_traits<char>::length(words[i]);
        if (end == cmd->size()) {
            return 0;
        }
        cmd->erase(0, end + 1);
        *value = values[i];
        return 1;
    }
    *value = fallback;
    return 1;
}

}  // namespace

int CmdParser::ParserCmdType(std::string* cmd, CMD_TYPE_LIST& cmd_type)
{
    int value = CMD_TYPE_COMMON;
    if (CutAtKeyword(cmd, korvane::TypeWords(), kCmdTypes, CMD_TYPE_COMMON, &value) == 0) {
        return 0;
    }
    cmd_type = static_cast<CMD_TYPE_LIST>(value);
    if (DebugLog::Writes(MMI_LOG_DEBUG)) {
        DebugLog::Debug("ParserCmdType: cmd = %s", MaskSecret(*cmd).c_str());
    }
    return 1;
}

int CmdParser::ParserCmdHandleType(std::string* cmd, CMD_HANDLE_TYPE_LIST& handle_type)
{
    int value = CMD_HANDLE_TYPE_COM;
    if (CutAtKeyword(cmd, korvane::TargetWords(), kHandleTypes, CMD_HANDLE_TYPE_COM, &value) == 0) {
        return 0;
    }
    handle_type = static_cast<CMD_HANDLE_TYPE_LIST>(value);
    if (DebugLog::Writes(MMI_LOG_DEBUG)) {
        DebugLog::Debug("ParserCmdHandleType: cmd = %s", MaskSecret(*cmd).c_str());
    }
    return 1;
}

int CmdParser::GetCmdParserParams(std::string* cmd, CMD_INFO* cmd_info)
{
    return GetCmdParserParams(*cmd, cmd_info);
}

int CmdParser::GetCmdParserParams(const std::string& cmd, CMD_INFO* cmd_info)
{
    DebugLog::Info("Enter GetCmdParserParams");
    std::string text = cmd;
    LowerAscii(&text);
    if (DebugLog::Writes(MMI_LOG_DEBUG)) {
        DebugLog::Debug("GetCmdParserParams: transform_cmd = %s", MaskSecret(text).c_str());
    }

    CMD_TYPE_LIST cmd_type = CMD_TYPE_COMMON;
    if (ParserCmdType(&text, cmd_type) == 0) {
        return 0;
    }
    CMD_HANDLE_TYPE_LIST handle_type = CMD_HANDLE_TYPE_COM;
    if (ParserCmdHandleType(&text, handle_type) == 0) {
        return 0;
    }
    DebugLog::Debug("GetCmdParserParams: cmd_type=%d, cmd_handle_type= %d", cmd_type, handle_type);
    cmd_info->cmd_type = cmd_type;
    cmd_info->handle_type = handle_type;
    // The content is the tail of the text, and lower-casing keeps every
    // byte where it is.
    cmd_info->cmd_content_typed.assign(cmd, cmd.size() - text.size(), std::string::npos);
    cmd_info->cmd_content = std::move(text);
    return 1;
}
