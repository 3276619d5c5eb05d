#include "CmdParser.h"

#include <cctype>

#include "CommandWords.h"
#include "DebugLog.h"
#include "MaskSecret.h"

namespace {

struct Keyword {
    const char* word;
    int value;
};

constexpr Keyword kCmdTypes[] = {
    {CommandWords::kQuery, CMD_TYPE_QUERY},
    {CommandWords::kSet, CMD_TYPE_SET},
    {CommandWords::kDelete, CMD_TYPE_DELETE},
};

constexpr Keyword kHandleTypes[] = {
    {CommandWords::kAp, CMD_HANDLE_TYPE_AP},
    {CommandWords::kCp, CMD_HANDLE_TYPE_CP},
    {CommandWords::kWcn, CMD_HANDLE_TYPE_WCN},
};

// The order is the one korvanectl's word check judges paths by.
template <size_t N, size_t M>
constexpr bool InSharedOrder(const Keyword (&keywords)[N], const char* const (&words)[M])
{
    if (N != M) {
        return false;
    }
    for (size_t i = 0; i < N; ++i) {
        if (keywords[i].word != words[i]) {
            return false;
        }
    }
    return true;
}
static_assert(InSharedOrder(kCmdTypes, CommandWords::kCmdTypes), "command types out of the shared order");
static_assert(InSharedOrder(kHandleTypes, CommandWords::kTargets), "targets out of the shared order");

// Looks for the keywords one after another; the first one found anywhere in
// the text wins. The text then becomes what follows the keyword and the one
// character behind it (normally a blank, skipped whatever it is). Returns 1
// with *value set, 1 with *value = fallback when no keyword is there, 0 when
// the keyword ends the text.
template <size_t N>
int CutAtKeyword(std::string* cmd, const Keyword (&keywords)[N], int fallback, int* value)
{
    for (const Keyword& k : keywords) {
        size_t p = cmd->find(k.word);
        if (p == std::string::npos) {
            continue;
        }
        size_t end = p + std::char_traits<char>::length(k.word);
        if (end == cmd->size()) {
            return 0;
        }
        *cmd = cmd->substr(end + 1);
        *value = k.value;
        return 1;
    }
    *value = fallback;
    return 1;
}

}  // namespace

int CmdParser::ParserCmdType(std::string* cmd, CMD_TYPE_LIST& cmd_type)
{
    int value = CMD_TYPE_COMMON;
    if (CutAtKeyword(cmd, kCmdTypes, CMD_TYPE_COMMON, &value) == 0) {
        return 0;
    }
    cmd_type = static_cast<CMD_TYPE_LIST>(value);
    DebugLog::Debug("ParserCmdType: cmd = %s", MaskSecret(*cmd).c_str());
    return 1;
}

int CmdParser::ParserCmdHandleType(std::string* cmd, CMD_HANDLE_TYPE_LIST& handle_type)
{
    int value = CMD_HANDLE_TYPE_COM;
    if (CutAtKeyword(cmd, kHandleTypes, CMD_HANDLE_TYPE_COM, &value) == 0) {
        return 0;
    }
    handle_type = static_cast<CMD_HANDLE_TYPE_LIST>(value);
    DebugLog::Debug("ParserCmdHandleType: cmd = %s", MaskSecret(*cmd).c_str());
    return 1;
}

int CmdParser::GetCmdParserParams(std::string* cmd, CMD_INFO* cmd_info)
{
    DebugLog::Info("Enter GetCmdParserParams");
    std::string text = *cmd;
    for (char& c : text) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    DebugLog::Debug("GetCmdParserParams: transform_cmd = %s", MaskSecret(text).c_str());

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
    cmd_info->cmd_content = text;
    // The content is the tail of the text, and lower-casing keeps every
    // byte where it is.
    cmd_info->cmd_content_typed = cmd->substr(cmd->size() - text.size());
    return 1;
}
