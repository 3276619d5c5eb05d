/*
 * Turns result codes into sentences for the user. The fixed texts come from a table, and their
 * gaps are filled from notes left earlier: the peer's name, a failure detail and a refusal reply.
 * The notes are shared by the whole process and hold the latest value only, so they have to be set
 * before the text is asked for.
 */
#include "ManagerResultText.h"

#include <atomic>
#include <mutex>

namespace {

// Only the pointer is kept, so the name passed to NoteRequestPeer has to outlive its use, as a
// string literal does.
std::atomic<const char*> g_peer{"korvane-service"};
// Guards both g_detail and g_refusal.
std::mutex g_detail_lock;
std::string g_detail;
std::string g_refusal;

// A reply in one line: its line ends become " / ", its ends trimmed.
std::string OneLine(const std::string& reply)
{
    std::string line;
    for (char c : reply) {
        if (c == '\n') {
            line += " / ";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            line += ' ';
        } else {
            line += c;
        }
    }
    // Removes trailing blanks and the slashes made from line ends: "No\nretry\n" becomes "No /
    // retry / " and then "No / retry".
    while (!line.empty() && (line.back() == ' ' || line.back() == '/')) {
        line.pop_back();
    }
    size_t start = line.find_first_not_of(' ');
    return start == std::string::npos ? "" : line.substr(start);
}

struct Reason {
    int code;
    const char* text;
};

const Reason kReasons[] = {
    {-1, "the action failed (-1)"},
    {-2, "no command for this item (-2)"},
    {-3, "refused, or the path is not writable (-3)"},
    {-5, "%s did not answer OK (-5)"},
    {-6, "the value must be a number of at least 1 (-6)"},
    {-7, "no place for the answer (-7)"},
    {-9, "the answer is not a valid value (-9)"},
    {-11, "cannot connect to %s (-11)"},
    {-12, "no answer from %s (-12)"},
    {-13, "sending to %s failed (-13)"},
    {-14, "larger than the available space (-14)"},
    {-15, "the copy failed: {reason} (-15)"},
};

}  // namespace

std::string ManagerResultText(int result)
{
    for (const Reason& r : kReasons) {
        if (r.code != result) {
            continue;
        }
        std::string text = r.text;
        size_t at = text.find("%s");
        if (at != std::string::npos) {
            text.replace(at, 2, g_peer.load());
        }
        at = text.find("{reason}");
        if (at != std::string::npos) {
            std::lock_guard<std::mutex> hold(g_detail_lock);
            text.replace(at, 8, g_detail.empty() ? "no reason given" : g_detail);
        }
        // The lock taken above ended with its block, so it can be taken again here. A noted reply
        // of "read only" is added behind the table text as ": read only".
        if (result == -3) {
            std::lock_guard<std::mutex> hold(g_detail_lock);
            if (!g_refusal.empty()) {
                text += ": " + g_refusal;
            }
        }
        return text;
    }
    // Codes without a table row end here; -4 gives "failed (-4)".
    return "failed (" + std::to_string(result) + ")";
}

void NoteRequestPeer(const char* peer) { g_peer = peer; }

void NoteFailureDetail(const std::string& detail)
{
    std::lock_guard<std::mutex> hold(g_detail_lock);
    g_detail = detail;
}

void NoteRefusal(const std::string& reply)
{
    std::lock_guard<std::mutex> hold(g_detail_lock);
    g_refusal = OneLine(reply);
}
