// Any rsyslog file text through ConfParse: read, then write without a
// change, gives the same bytes (a missing last line feed added), and the
// written text reads back to itself.

#include <cstdint>
#include <string>

#include "ConfParse.h"
#include "DebugLog.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DebugLog::setLogLevel(MMI_LOG_NONE);
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string want = input;
    if (!want.empty() && want.back() != '\n') {
        want.push_back('\n');
    }

    ConfParse conf;
    conf.ReadConfText(input);
    std::string out = conf.GenConfText();
    FUZZ_CHECK(out == want, "unchanged model rewrote %zu bytes as %zu", want.size(), out.size());
    FUZZ_CHECK(conf.GenConfText() == out, "a second write differs");

    ConfParse again;
    again.ReadConfText(out);
    FUZZ_CHECK(again.GenConfText() == out, "the written text does not read back to itself");
    FUZZ_CHECK(again.f_line.size() == conf.f_line.size() && again.m_outchannel.size() == conf.m_outchannel.size() &&
                   again.m_input.size() == conf.m_input.size(),
               "the written text reads to another model");
    return 0;
}
