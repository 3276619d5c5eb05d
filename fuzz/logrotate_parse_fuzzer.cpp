// Any logrotate file text through LogrotateParse: nothing is lost by a
// rewrite (every line but bare braces and the blanks before a path comes
// back), a rewrite of the rewrite is the same bytes, and the written text
// reads back to the same entries.

#include <cstdint>
#include <set>
#include <string>

#include "DebugLog.h"
#include "FuzzSupport.h"
#include "LogrotateParse.h"

namespace {

std::set<std::string> TrimmedLines(const std::string& text)
{
    std::set<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        size_t b = line.find_first_not_of(" \t");
        lines.insert(b == std::string::npos ? "" : line.substr(b));
        if (nl == std::string::npos) {
            break;
        }
        start = nl + 1;
    }
    return lines;
}

bool OnlyBraces(const std::string& line)
{
    return line.find_first_not_of(" \t{}") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DebugLog::setLogLevel(MMI_LOG_NONE);
    const std::string input(reinterpret_cast<const char*>(data), size);

    LogrotateParse model;
    model.ParseText(input);
    const std::string out = model.ComposeText();
    FUZZ_CHECK(out.empty() || out.back() == '\n', "written text without a last line feed");

    const std::set<std::string> kept = TrimmedLines(out);
    for (const std::string& line : TrimmedLines(input)) {
        if (OnlyBraces(line)) {
            continue;
        }
        FUZZ_CHECK(kept.count(line) == 1, "line lost: '%s'", line.c_str());
    }

    LogrotateParse again;
    again.ParseText(out);
    FUZZ_CHECK(again.ComposeText() == out, "a rewrite of the rewrite differs");
    FUZZ_CHECK(again.Entries().size() == model.Entries().size(), "%zu entries read back as %zu",
               model.Entries().size(), again.Entries().size());
    for (size_t i = 0; i < model.Entries().size(); ++i) {
        FUZZ_CHECK(again.Entries()[i].path == model.Entries()[i].path &&
                       again.Entries()[i].param == model.Entries()[i].param,
                   "entry %zu read back otherwise", i);
    }
    return 0;
}
