// The word helpers of a set command's text: FindNumInString, CmdGetLogType
// and CmdGetSetType over any text.

#include <climits>
#include <cstdint>
#include <string>

#include "ConfManager.h"
#include "DebugLog.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DebugLog::setLogLevel(MMI_LOG_NONE);
    const std::string input(reinterpret_cast<const char*>(data), size);

    // The number is the first run of digits, leading zeros aside; a run too
    // long for an int gives INT_MAX.
    std::string text = input;
    int num = ConfManager::FindNumInString(&text);
    FUZZ_CHECK(text == input, "FindNumInString changed its text");
    size_t first = input.find_first_of("0123456789");
    if (first == std::string::npos) {
        FUZZ_CHECK(num == -1, "no digit, got %d", num);
    } else {
        // For "ab007x9" the run starts at 2 and ends at 5, giving "007"; the later 9 plays no
        // part.
        size_t end = input.find_first_not_of("0123456789", first);
        std::string run = input.substr(first, end == std::string::npos ? std::string::npos : end - first);
        size_t nonzero = run.find_first_not_of('0');
        // A run of zeros alone keeps one "0", as std::to_string(0) would print it.
        std::string digits = nonzero == std::string::npos ? "0" : run.substr(nonzero);
        FUZZ_CHECK(num >= 0, "digits, got %d", num);
        // Below INT_MAX the number must print back to exactly these digits. INT_MAX itself may be
        // a real value or a clamped one, so it is checked apart.
        if (num < INT_MAX) {
            FUZZ_CHECK(std::to_string(num) == digits, "got %d for the digits %s", num, digits.c_str());
        } else {
            FUZZ_CHECK(digits.size() > 10 || digits >= std::to_string(INT_MAX), "INT_MAX for %s", digits.c_str());
        }
    }

    // Each helper gets a fresh copy, so nothing it does to its argument reaches the next one.
    std::string log_text = input;
    LOG_TYPE_LIST log = ConfManager::CmdGetLogType(log_text);
    FUZZ_CHECK(log >= KERN_LOG && log <= ALL_LOG, "log type %d", log);

    std::string set_text = input;
    int reboot = 0;
    int value = -12345;
    std::string rsp;
    SET_TYPE_LIST set = ConfManager::CmdGetSetType(set_text, reboot, value, &rsp);
    // Only the range is checked, so an enum value placed outside these two bounds would fail here.
    FUZZ_CHECK(set >= SET_COMPRESS && set <= SET_GCRY, "set type %d", set);
    FUZZ_CHECK(reboot == 0 || reboot == 1, "reboot flag %d", reboot);
    return 0;
}
