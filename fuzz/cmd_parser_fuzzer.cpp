// Any command text through CmdParser: the parser never reads out of bounds,
// and what it yields obeys the grammar's rules.

#include <cctype>
#include <cstdint>
#include <string>

#include "CmdParser.h"
#include "DebugLog.h"
#include "FuzzSupport.h"

namespace {

std::string Lower(std::string s)
{
    for (char& c : s) {
        // The cast matters because fuzz input holds bytes above 127, and tolower is undefined for
        // negative values other than EOF.
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    // The length test keeps the subtraction from wrapping around. An empty tail matches any text.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DebugLog::setLogLevel(MMI_LOG_NONE);
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string cmd = input;
    CMD_INFO info;
    info.cmd_type = CMD_TYPE_COMMON;
    info.handle_type = CMD_HANDLE_TYPE_COM;
    CmdParser parser;
    int result = parser.GetCmdParserParams(&cmd, &info);

    FUZZ_CHECK(cmd == input, "the caller's text was changed");
    FUZZ_CHECK(result == 0 || result == 1, "result %d", result);
    if (result == 0) {
        return 0;
    }
    const std::string lower = Lower(input);
    FUZZ_CHECK(info.cmd_type >= CMD_TYPE_QUERY && info.cmd_type <= CMD_TYPE_COMMON, "type %d", info.cmd_type);
    FUZZ_CHECK(info.handle_type >= CMD_HANDLE_TYPE_AP && info.handle_type <= CMD_HANDLE_TYPE_COM, "target %d",
               info.handle_type);
    FUZZ_CHECK(Lower(info.cmd_content) == info.cmd_content, "content not lower case");
    // The content is what follows the keywords: a tail of the lower-cased text.
    FUZZ_CHECK(EndsWith(lower, info.cmd_content), "content is no tail of the text");
    // The typed content (a key is taken from it) is the same tail, case kept.
    FUZZ_CHECK(EndsWith(input, info.cmd_content_typed) && Lower(info.cmd_content_typed) == info.cmd_content,
               "typed content is not the content as typed");
    // The search order decides the type.
    CMD_TYPE_LIST want_type = lower.find("query") != std::string::npos    ? CMD_TYPE_QUERY
                              : lower.find("set") != std::string::npos    ? CMD_TYPE_SET
                              : lower.find("delete") != std::string::npos ? CMD_TYPE_DELETE
                                                                          : CMD_TYPE_COMMON;
    FUZZ_CHECK(info.cmd_type == want_type, "type %d, want %d", info.cmd_type, want_type);
    if (info.cmd_type == CMD_TYPE_COMMON && info.handle_type == CMD_HANDLE_TYPE_COM) {
        FUZZ_CHECK(info.cmd_content == lower, "a text without keywords is kept whole");
    }
    return 0;
}
