// Any reply text through the manager's CmdResponse: every extractor of the
// query table, the set judgement and the two cutting helpers.

#include <cstdint>
#include <string>

#include "CmdResponse.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    CmdResponse response;
    response.HandleResponse(input);

    std::string stored;
    FUZZ_CHECK(response.GetResponse(&stored) == 0 && stored == input, "the reply is not kept as sent");

    std::string output;
    int set = response.HandleSetCmdRsp(&output);
    bool success = input.find("success") != std::string::npos;
    FUZZ_CHECK(set == (success ? 0 : -3), "set judged %d", set);
    FUZZ_CHECK(output == input, "the set reply is not handed on whole");

    for (const auto& entry : handle_query_cmdrsp_table) {
        std::string value = "left over";
        int r = response.HandleQueryCmdRsp(entry.first, &value);
        FUZZ_CHECK(r == 0 || r == -9, "key %d: result %d", entry.first, r);
        FUZZ_CHECK(value.size() <= input.size() + 64, "key %d: a value longer than the reply", entry.first);
    }
    // Keys without an extractor, and a null output.
    std::string value;
    FUZZ_CHECK(response.HandleQueryCmdRsp(-1, &value) == -2, "key -1");
    FUZZ_CHECK(response.HandleQueryCmdRsp(1000000, &value) == -2, "key 1000000");
    FUZZ_CHECK(response.HandleQueryCmdRsp(handle_query_cmdrsp_table.begin()->first, nullptr) == -7, "null output");

    // The cutting helpers, with the first bytes as the symbol.
    size_t cut = size > 0 ? data[0] % 8 : 0;
    if (cut < size) {
        std::string symbol = input.substr(1, cut);
        std::string behind = input.substr(1 + cut);
        std::string before = behind;
        std::string b = ExtraStringBehindSymbol(behind, symbol);
        std::string f = ExtraStringBeforeSymbol(before, symbol);
        FUZZ_CHECK(b == behind && f == before, "the helpers return what they leave");
        FUZZ_CHECK(input.find(b) != std::string::npos && input.find(f) != std::string::npos,
                   "the helpers made up text");
    }
    return 0;
}
