#include "ForwardRule.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "PathGate.h"

namespace {

// The line the rule file begins its rule with, read back by a query.
const char kTargetMark[] = "# forward ";
// The board's host name stands in every line this format sends; a
// collector's RFC 3164 parser takes it as the sender.
const char kTemplate[] = "RSYSLOG_ForwardFormat";
// What the spool may hold on the data partition while the collector is away,
// and how often a suspended action tries the collector again (rsyslog makes
// the pause longer after every ten failed tries).
const char kMaxDiskSpace[] = "64m";
const char kResumeInterval[] = "10";

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > at) {
            words.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return words;
}

bool IsTlsFileChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '_' || c == '-' || c == '+' || c == '@';
}

// FNV-1a, 64 bits: a short stable name for a target of any length.
uint64_t Fnv1a(const std::string& text)
{
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

std::string Quoted(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=\"" + value + "\"";
}

}  // namespace

ForwardRule::Setting ForwardRule::ReadSetting(const std::string& content, ForwardTarget* target, const char** reason)
{
    std::vector<std::string> words = Words(content);
    if (words.empty() || words[0] != "forward") {
        return Setting::kBadForm;
    }
    if (words.size() == 2 && words[1] == "disable") {
        return Setting::kOff;
    }
    if (words.size() < 4 || words.size() > 5 || (words[1] != "tcp" && words[1] != "relp") ||
        (words.size() == 5 && words[4] != "tls")) {
        return Setting::kBadForm;
    }
    if (const char* why = HostRefusal(words[2])) {
        *reason = why;
        return Setting::kBadHost;
    }
    if (const char* why = PortRefusal(words[3])) {
        *reason = why;
        return Setting::kBadPort;
    }
    target->protocol = words[1];
    target->host = words[2];
    target->port = words[3];
    target->tls = words.size() == 5;
    return Setting::kOn;
}

std::string ForwardRule::QueueName(const ForwardTarget& target)
{
    char hash[17];
    snprintf(hash, sizeof hash, "%016" PRIx64,
             Fnv1a(target.protocol + " " + target.host + " " + target.port + (target.tls ? " tls" : "")));
    return "fwd-" + target.protocol + "-" + hash;
}

std::string ForwardRule::Render(const ForwardTarget& target, const std::string& spool_dir, const ForwardTlsFiles& tls)
{
    std::string text =
        "# Forwarding of every log line of this board to a collector. Written by\n"
        "# korvane-service (\"set ap forward ...\"), removed by \"set ap forward disable\"\n"
        "# and by \"set default\": change it with those commands, not by hand.\n";
    text += kTargetMark + target.protocol + " " + target.host + " " + target.port + (target.tls ? " tls" : "") + "\n";
    // One line per statement: the service's own rule reader reads these
    // files too, and takes neither line for a rule of its logs.
    std::string action;
    if (target.protocol == "relp") {
        text += "module(load=\"omrelp\")\n";
        action = "action(type=\"omrelp\"" + Quoted("target", target.host) + Quoted("port", target.port) +
                 Quoted("template", kTemplate);
        if (target.tls) {
            action += Quoted("tls", "on") + Quoted("tls.caCert", tls.ca);
            if (!tls.cert.empty()) {
                action += Quoted("tls.myCert", tls.cert) + Quoted("tls.myPrivKey", tls.key);
            }
            action += Quoted("tls.authMode", "name") + " tls.permittedPeer=[\"" + target.host + "\"]";
        }
    } else {
        action = "action(type=\"omfwd\"" + Quoted("target", target.host) + Quoted("port", target.port) +
                 Quoted("protocol", "tcp") + Quoted("template", kTemplate);
        if (target.tls) {
            action += Quoted("StreamDriver", "gtls") + Quoted("StreamDriverMode", "1") +
                      Quoted("StreamDriverAuthMode", "x509/name") + Quoted("StreamDriverPermittedPeers", target.host) +
                      Quoted("streamDriver.CAFile", tls.ca);
        }
    }
    // rsyslog takes the spool directory without a trailing "/" only.
    std::string spool = spool_dir;
    while (spool.size() > 1 && spool.back() == '/') {
        spool.pop_back();
    }
    action += Quoted("queue.type", "LinkedList") + Quoted("queue.filename", QueueName(target)) +
              Quoted("queue.spoolDirectory", spool) + Quoted("queue.maxDiskSpace", kMaxDiskSpace) +
              Quoted("queue.saveOnShutdown", "on") + Quoted("action.resumeRetryCount", "-1") +
              Quoted("action.resumeInterval", kResumeInterval) + ")\n";
    return text + action;
}

int ForwardRule::ReadBack(const std::string& bytes, ForwardTarget* target)
{
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, sizeof kTargetMark - 1, kTargetMark) != 0) {
            continue;
        }
        // The mark holds the words of the command that wrote the file.
        ForwardTarget read;
        const char* reason = nullptr;
        if (ReadSetting("forward " + line.substr(sizeof kTargetMark - 1), &read, &reason) != Setting::kOn) {
            return -1;
        }
        *target = read;
        return 0;
    }
    return -1;
}

std::string ForwardRule::QueryReply(const ForwardTarget* target, unsigned long long queue_bytes)
{
    if (target == nullptr) {
        return "Forward:disable\n";
    }
    return "Forward:enable\nProtocol:" + target->protocol + "\nHost:" + target->host + "\nPort:" + target->port +
           "\nTls:" + (target->tls ? "on" : "off") + "\nQueue:" + std::to_string(queue_bytes) + "\n";
}

const char* ForwardRule::TlsFileRefusal(const std::string& path)
{
    if (path.empty() || path[0] != '/') {
        return "not absolute";
    }
    for (char c : path) {
        if (!IsTlsFileChar(c)) {
            return "character other than A-Z a-z 0-9 / . _ - + @";
        }
    }
    return nullptr;
}
