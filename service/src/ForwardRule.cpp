#include "ForwardRule.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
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
// The default queue records its place on disk every this many lines.
const char kCheckpointLines[] = "100";
// More lines than 64 MiB of them hold.
const char kDiskQueueLines[] = "1000000";
// The name of the action in rsyslog's counters: the action "korvane-forward",
// its queue "korvane-forward queue" (and "korvane-forward queue[DA]", the
// queue's part on disk).
const char kActionName[] = "korvane-forward";
const char kStatsRuleset[] = "korvane-forward-stats";
// The stats file starts again once it holds this much: rsyslog writes a
// report every second for as long as it runs.
const char kStatsLimit[] = "65536";
// rsyslog's own messages (a failed connection, a queue file it cannot
// write) at most this many a minute: a full spool makes one per line.
const char kInternalBurst[] = "60";
const char kInternalInterval[] = "60";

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

// The action queue, its files in `spool`. The queue records its place in
// its files every so many lines (its checkpoint interval): a crash of
// rsyslogd then loses none of the lines in the files before the last
// checkpoint, and sends again from files that outlived a drained outage at
// most the lines since it (without checkpoints rsyslog records its place
// only when it stops, and sent a whole drained outage again).
//
// By default the queue is in memory and goes to disk when the collector
// cannot keep up or is away (disk-assisted): the lines in memory, up to a
// thousand, die with a crashed rsyslogd. A checkpoint every 100 lines costs
// nothing measurable; every line took the pace at which the board queues an
// outage's lines from over 100,000 a second to under 7,000, for no line
// less lost. "reliable" puts every line on disk before it is sent and keeps
// the batch being sent there until the collector has it, its place recorded
// after every line: a crash of rsyslogd loses nothing and sends at most that
// batch again, at the price of a write of every line to the data partition
// (about 6,000 lines a second here) and no forwarding while that partition
// is full. The files are not synced after every line: that guards against a
// power loss, not a crash, and took rsyslogd from about 6,000 lines a second
// to 1,400.
std::string QueueParameters(const ForwardTarget& target, const std::string& spool)
{
    std::string text = Quoted("queue.type", target.reliable ? "Disk" : "LinkedList") +
                       Quoted("queue.filename", ForwardRule::QueueName(target)) +
                       Quoted("queue.spoolDirectory", spool) + Quoted("queue.maxDiskSpace", kMaxDiskSpace) +
                       Quoted("queue.checkpointInterval", target.reliable ? "1" : kCheckpointLines);
    if (target.reliable) {
        // The disk's room bounds a queue on disk, not rsyslog's count of
        // lines (1,000 by default, a few seconds of an outage).
        text += Quoted("queue.size", kDiskQueueLines);
    }
    return text + Quoted("queue.saveOnShutdown", "on");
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
    if (words.size() < 4 || words.size() > 6 || (words[1] != "tcp" && words[1] != "relp")) {
        return Setting::kBadForm;
    }
    // Behind the port "tls", then "reliable", each at most once.
    bool tls = false;
    bool reliable = false;
    size_t at = 4;
    if (at < words.size() && words[at] == "tls") {
        tls = true;
        ++at;
    }
    if (at < words.size() && words[at] == "reliable") {
        reliable = true;
        ++at;
    }
    if (at != words.size()) {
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
    target->tls = tls;
    target->reliable = reliable;
    return Setting::kOn;
}

std::string ForwardRule::QueueName(const ForwardTarget& target)
{
    char hash[17];
    snprintf(hash, sizeof hash, "%016" PRIx64,
             Fnv1a(target.protocol + " " + target.host + " " + target.port + (target.tls ? " tls" : "")));
    return "fwd-" + target.protocol + "-" + hash;
}

std::string ForwardRule::Render(const ForwardTarget& target, const std::string& spool_dir, const ForwardTlsFiles& tls,
                                const std::string& stats_file)
{
    std::string text =
        "# Forwarding of every log line of this board to a collector. Written by\n"
        "# korvane-service (\"set ap forward ...\"), removed by \"set ap forward disable\"\n"
        "# and by \"set default\": change it with those commands, not by hand.\n";
    text += kTargetMark + target.protocol + " " + target.host + " " + target.port + (target.tls ? " tls" : "") +
            (target.reliable ? " reliable" : "") + "\n";
    // The lines that set rsyslog up for the queue's figures are indented:
    // the service's own rule reader passes over them, as over the board's
    // own set-up lines. rsyslog's counters of the action and its queue, every
    // second, go to the stats file alone (a ruleset of their own, not the
    // board's logs); rsyslogd starts the file again ("rm" and a new one) once
    // it has grown to its limit.
    text += std::string(" global(internalmsg.ratelimit.interval=\"") + kInternalInterval +
            "\" internalmsg.ratelimit.burst=\"" + kInternalBurst + "\")\n";
    text += std::string(" module(load=\"impstats\" interval=\"1\" format=\"json\" log.syslog=\"on\" ruleset=\"") +
            kStatsRuleset + "\")\n";
    text += std::string(" template(name=\"") + kStatsRuleset + "\" type=\"string\" string=\"%msg%\\n\")\n";
    text += std::string(" ruleset(name=\"") + kStatsRuleset + "\") { if $msg contains \"\\\"name\\\": \\\"" +
            kActionName + "\" then action(type=\"omfile\"" + Quoted("file", stats_file) + Quoted("template", kStatsRuleset) +
            Quoted("rotation.sizeLimit", kStatsLimit) + Quoted("rotation.sizeLimitCommand", "/bin/rm " + stats_file) +
            ") }\n";
    // One line per statement: the service's own rule reader reads these
    // files too, and takes neither line for a rule of its logs.
    std::string action;
    if (target.protocol == "relp") {
        text += "module(load=\"omrelp\")\n";
        action = "action(type=\"omrelp\"" + Quoted("name", kActionName) + Quoted("target", target.host) +
                 Quoted("port", target.port) + Quoted("template", kTemplate);
        if (target.tls) {
            action += Quoted("tls", "on") + Quoted("tls.caCert", tls.ca);
            if (!tls.cert.empty()) {
                action += Quoted("tls.myCert", tls.cert) + Quoted("tls.myPrivKey", tls.key);
            }
            action += Quoted("tls.authMode", "name") + " tls.permittedPeer=[\"" + target.host + "\"]";
        }
    } else {
        action = "action(type=\"omfwd\"" + Quoted("name", kActionName) + Quoted("target", target.host) +
                 Quoted("port", target.port) + Quoted("protocol", "tcp") + Quoted("template", kTemplate);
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
    action += QueueParameters(target, spool);
    action += Quoted("action.resumeRetryCount", "-1") + Quoted("action.resumeInterval", kResumeInterval) + ")\n";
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

namespace {

// The number behind `"key": ` in one report line of impstats, 0 when absent.
unsigned long long Counter(const std::string& line, const std::string& key)
{
    std::string name = "\"" + key + "\": ";
    size_t at = line.find(name);
    if (at == std::string::npos) {
        return 0;
    }
    return strtoull(line.c_str() + at + name.size(), nullptr, 10);
}

}  // namespace

ForwardQueueStats ForwardRule::ReadStats(const std::string& bytes)
{
    const std::string name = std::string("{ \"name\": \"") + kActionName;
    // The last report of each: the queue and its part on disk. (The
    // action's own counters of suspensions stay 0 in rsyslog 8.2302 for an
    // action with a queue of its own: an outage shows as a growing queue.)
    std::string queue;
    std::string disk;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) {
            break;  // a line still being written
        }
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, name.size(), name) != 0) {
            continue;
        }
        std::string rest = line.substr(name.size());
        if (rest.compare(0, 9, " queue\", ") == 0) {
            queue = line;
        } else if (rest.compare(0, 13, " queue[DA]\", ") == 0) {
            disk = line;
        }
    }
    ForwardQueueStats stats;
    if (queue.empty()) {
        return stats;
    }
    stats.known = true;
    // Every line enters the queue in memory first; in a queue on disk alone
    // there is no part on disk apart.
    stats.size = Counter(queue, "size") + Counter(disk, "size");
    stats.enqueued = Counter(queue, "enqueued");
    stats.discarded = Counter(queue, "discarded.full") + Counter(queue, "discarded.nf") +
                      Counter(disk, "discarded.full") + Counter(disk, "discarded.nf");
    stats.disk_enqueued = Counter(disk, "enqueued");
    stats.disk_size = Counter(disk, "size");
    return stats;
}

std::string ForwardRule::QueryReply(const ForwardTarget* target, const ForwardQueueStats& stats, bool spool_full)
{
    if (target == nullptr) {
        return "Forward:disable\n";
    }
    std::string reply = "Forward:enable\nProtocol:" + target->protocol + "\nHost:" + target->host +
                        "\nPort:" + target->port + "\nTls:" + (target->tls ? "on" : "off") + "\n";
    if (target->reliable) {
        reply += "Reliable:on\n";
    }
    if (!stats.known) {
        return reply + "Queue:unknown\n";
    }
    unsigned long long discarded = stats.discarded;
    unsigned long long unwritten = stats.disk_enqueued > stats.disk_size ? stats.disk_enqueued - stats.disk_size : 0;
    if (spool_full && (stats.size > 0 || discarded > 0 || unwritten > 0)) {
        reply += "Queue:full\n";
        discarded += unwritten;
    } else {
        reply += "Queue:" + std::to_string(stats.size) + "\n";
    }
    return reply + "Enqueued:" + std::to_string(stats.enqueued) + "\nDiscarded:" + std::to_string(discarded) + "\n";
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
