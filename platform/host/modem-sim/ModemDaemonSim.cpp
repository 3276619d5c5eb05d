/*
 * Answers the request lines of two simulated modem log daemons from settings held in memory.
 * Answer drops blank lines and passes the rest to the parser of the daemon addressed; both split
 * the line into words and match the command together with its exact word count. Setters change the
 * members that later queries read, so the settings last as long as the object. A refused command
 * changes nothing.
 */
#include "ModemDaemonSim.h"

#include <cctype>
#include <vector>

namespace {

const char kOk[] = "OK";
const char kError[] = "ERROR";
const int kMaxSize = 1048576;
const int kMaxLogLevel = 5;

// Splits at any run of white space and yields no empty words, so "  get   etb " gives "get" and
// "etb" and a blank line gives an empty list.
std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && isspace(static_cast<unsigned char>(line[pos]))) {
            ++pos;
        }
        size_t end = pos;
        while (end < line.size() && !isspace(static_cast<unsigned char>(line[end]))) {
            ++end;
        }
        if (end > pos) {
            words.push_back(line.substr(pos, end - pos));
        }
        pos = end;
    }
    return words;
}

// A plain decimal number from 0 to `max`, or -1.
int ParseNumber(const std::string& word, int max)
{
    // Nine digits cannot overflow an int. The length is tested before the value, so "0000000005"
    // with its ten digits is refused although it means 5.
    if (word.empty() || word.size() > 9) {
        return -1;
    }
    int value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value <= max ? value : -1;
}

}  // namespace

ModemDaemonSim::ModemDaemonSim() : m_agdsp_output_("OFF"), m_agdsp_pcm_("OFF"), m_loglevel_(3)
{
    // The numbers are file size, internal size and external size, in that order: "GET_CP_LOG_SIZE
    // 5MODE external" first answers "OK 4096".
    m_targets_["5MODE"] = target_s{"ON", "ENABLE", 50, 1024, 4096};
    m_targets_["GNSS"] = target_s{"OFF", "ENABLE", 20, 512, 2048};
    m_targets_["AG-DSP"] = target_s{"OFF", "DISABLE", 10, 256, 1024};
    m_switches_["armlog"] = 1;
    m_switches_["armpcmlog"] = 0;
    m_switches_["dsplog"] = 1;
    m_switches_["dsppcmlog"] = 0;
    m_switches_["etb"] = 0;
    m_switches_["caplog"] = 0;
}

ModemDaemonSim::~ModemDaemonSim() {}

bool ModemDaemonSim::Answer(SIM_DAEMON_TYPE daemon, const std::string& line, std::string* reply)
{
    // Both parsers count on at least one word; AnswerPelkmodem reads w[0] without a test. `*reply`
    // is left alone for a blank line.
    if (SplitWords(line).empty()) {
        return false;
    }
    *reply = daemon == SIM_PELKMODEM ? AnswerPelkmodem(line) : AnswerModemLog(line);
    return true;
}

std::string ModemDaemonSim::AnswerPelkmodem(const std::string& line)
{
    std::vector<std::string> w = SplitWords(line);
    const std::string& cmd = w[0];

    // The AG-DSP output commands take no target, so they are matched before the target lookup. One
    // with a wrong value falls through and ends as ERROR there: "SET_AGDSP_LOG_OUTPUT FOO" fails
    // because FOO is no target.
    if (cmd == "GET_AGDSP_LOG_OUTPUT" && w.size() == 1) {
        return std::string(kOk) + " " + m_agdsp_output_;
    }
    if (cmd == "SET_AGDSP_LOG_OUTPUT" && w.size() == 2 &&
        (w[1] == "OFF" || w[1] == "UART" || w[1] == "USB")) {
        m_agdsp_output_ = w[1];
        return kOk;
    }
    if (cmd == "GET_AGDSP_PCM_OUTPUT" && w.size() == 1) {
        return std::string(kOk) + " " + m_agdsp_pcm_;
    }
    if (cmd == "SET_AGDSP_PCM_OUTPUT" && w.size() == 2 && (w[1] == "ON" || w[1] == "OFF")) {
        m_agdsp_pcm_ = w[1];
        return kOk;
    }

    // Everything else names a target in its second word.
    if (w.size() < 2) {
        return kError;
    }
    auto it = m_targets_.find(w[1]);
    if (it == m_targets_.end()) {
        return kError;
    }
    // A reference into the map, so the assignments below change the stored state and not a copy.
    target_s& t = it->second;

    // Every two-word command is settled in this block; the code after it can rely on a third word
    // being there.
    if (w.size() == 2) {
        if (cmd == "GET_LOG_STATE") {
            return std::string(kOk) + " " + t.log_state;
        }
        if (cmd == "ENABLE_LOG") {
            t.log_state = "ON";
            return kOk;
        }
        if (cmd == "DISABLE_LOG") {
            t.log_state = "OFF";
            return kOk;
        }
        // Only the modem and the audio DSP logs can be routed to a PC.
        if (cmd == "USB_LOG" && w[1] != "GNSS") {
            t.log_state = "USB";
            return kOk;
        }
        if (cmd == "GET_LOG_OVERWRITE") {
            return std::string(kOk) + " " + t.overwrite;
        }
        if (cmd == "ENABLE_LOG_OVERWRITE") {
            t.overwrite = "ENABLE";
            return kOk;
        }
        if (cmd == "DISABLE_LOG_OVERWRITE") {
            t.overwrite = "DISABLE";
            return kOk;
        }
        if (cmd == "GET_LOG_FILE_SIZE") {
            return std::string(kOk) + " " + std::to_string(t.file_size);
        }
        return kError;
    }

    if (cmd == "SET_LOG_FILE_SIZE" && w.size() == 3) {
        int size = ParseNumber(w[2], kMaxSize);
        // Covers both the -1 of a malformed or too large number and a plain 0.
        if (size < 1) {
            return kError;
        }
        t.file_size = size;
        return kOk;
    }

    if (w[2] != "internal" && w[2] != "external") {
        return kError;
    }
    // Chooses the field once for query and setter: after "SET_CP_LOG_SIZE GNSS internal 700" the
    // matching query answers "OK 700" and the external size is as before.
    int& storage = w[2] == "internal" ? t.internal_size : t.external_size;
    if (cmd == "GET_CP_LOG_SIZE" && w.size() == 3) {
        return std::string(kOk) + " " + std::to_string(storage);
    }
    if (cmd == "SET_CP_LOG_SIZE" && w.size() == 4) {
        int size = ParseNumber(w[3], kMaxSize);
        if (size < 1) {
            return kError;
        }
        storage = size;
        return kOk;
    }
    return kError;
}

std::string ModemDaemonSim::AnswerModemLog(const std::string& line)
{
    std::vector<std::string> w = SplitWords(line);
    if (w.size() < 2 || (w[0] != "get" && w[0] != "set")) {
        return kError;
    }
    bool get = w[0] == "get";

    if (w[1] == "loglevel") {
        if (get && w.size() == 2) {
            return std::string(kOk) + " " + std::to_string(m_loglevel_);
        }
        if (!get && w.size() == 3) {
            int level = ParseNumber(w[2], kMaxLogLevel);
            // Level 0 is valid, so only -1 is refused here, unlike the sizes, which start at 1.
            // "set loglevel 5" is accepted, "set loglevel 6" is not.
            if (level < 0) {
                return kError;
            }
            m_loglevel_ = level;
            return kOk;
        }
        return kError;
    }

    // The remaining names are on/off switches. The lookup never inserts, so an unknown name cannot
    // create a switch.
    auto it = m_switches_.find(w[1]);
    if (it == m_switches_.end()) {
        return kError;
    }
    if (get && w.size() == 2) {
        return std::string(kOk) + " " + std::to_string(it->second);
    }
    // Compared as text, so "01" or "on" is refused.
    if (!get && w.size() == 3 && (w[2] == "0" || w[2] == "1")) {
        it->second = w[2] == "1" ? 1 : 0;
        return kOk;
    }
    return kError;
}
