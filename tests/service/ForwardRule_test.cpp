// The forwarding rule as text: the words of a command, the rule file they
// become, the target read back from it, and the reply of a query.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ForwardRule.h"
#include "PathGate.h"

namespace {

using Setting = ForwardRule::Setting;

// Rendered rules name this path twice, as omfile's output file and in the rotation command that
// removes it. ReadStats is handed text instead of a path, so the tests below need no file here.
const char kStats[] = "/run/korvane-forward.stats";

// Runs command contents through ReadSetting and checks three things together: the outcome, the
// target it fills, and whether it gives a reason. A refused or disabling command must not change
// the target, so a caller's earlier values survive a bad command.
TEST(ForwardRule, ReadsTheWordsOfACommand)
{
    // The protocol, host, port and tls columns are compared for kOn rows only; in the other rows
    // they are fillers. There is no column for reliable, which the loop works out from the text.
    struct Case {
        std::string content;
        Setting want;
        const char* protocol;
        const char* host;
        const char* port;
        bool tls;
    };
    // The form is judged before the values: "forward tcp a b 514" would have the bad port "b", yet
    // kBadForm is wanted because "514" stands where tls or reliable belongs. Blanks separate words
    // but a line break does not, so it stays inside the host or port and is refused there. Ports 0
    // and 65536 lie just outside the range 1 to 65535.
    const Case kCases[] = {
        {"forward tcp 10.0.0.5 514", Setting::kOn, "tcp", "10.0.0.5", "514", false},
        {"forward relp logs.lab 2514 tls", Setting::kOn, "relp", "logs.lab", "2514", true},
        {"forward  tcp   fd00::5  6514  tls", Setting::kOn, "tcp", "fd00::5", "6514", true},  // runs of blanks
        {"forward relp ap.cp.wcn.syslog.set.delete 1", Setting::kOn, "relp", "ap.cp.wcn.syslog.set.delete", "1", false},
        {"forward disable", Setting::kOff, "", "", "", false},
        {"forward tcp h 514 reliable", Setting::kOn, "tcp", "h", "514", false},
        {"forward relp h 514 tls reliable", Setting::kOn, "relp", "h", "514", true},
        // not a forwarding setting
        {"forward", Setting::kBadForm, "", "", "", false},
        {"forward enable", Setting::kBadForm, "", "", "", false},
        {"forward disable now", Setting::kBadForm, "", "", "", false},
        {"forward udp h 514", Setting::kBadForm, "", "", "", false},
        {"forward tcp h", Setting::kBadForm, "", "", "", false},
        {"forward tcp h 514 ssl", Setting::kBadForm, "", "", "", false},
        {"forward tcp h 514 tls x", Setting::kBadForm, "", "", "", false},
        {"forward tcp h 514 reliable tls", Setting::kBadForm, "", "", "", false},  // tls comes first
        {"forward tcp h 514 reliable reliable", Setting::kBadForm, "", "", "", false},
        {"forward tcp h 514 tls tls", Setting::kBadForm, "", "", "", false},
        {"forward tcp h 514 tls reliable x", Setting::kBadForm, "", "", "", false},
        {"forward tcp a b 514", Setting::kBadForm, "", "", "", false},  // a blank in the host
        {"forwarder tcp h 514", Setting::kBadForm, "", "", "", false},
        // refused by the gate
        {"forward tcp a\"b 514", Setting::kBadHost, "", "", "", false},
        {"forward tcp a\nb 514", Setting::kBadHost, "", "", "", false},
        {"forward tcp h) 514", Setting::kBadHost, "", "", "", false},
        {"forward tcp h 0", Setting::kBadPort, "", "", "", false},
        {"forward tcp h 65536", Setting::kBadPort, "", "", "", false},
        {"forward tcp h 514x", Setting::kBadPort, "", "", "", false},
        {"forward tcp h 514\n", Setting::kBadPort, "", "", "", false},
    };
    for (const Case& c : kCases) {
        ForwardTarget target;
        // A marker no command can produce; finding it afterwards shows that ReadSetting left the
        // target alone.
        target.protocol = "untouched";
        const char* reason = nullptr;
        Setting got = ForwardRule::ReadSetting(c.content, &target, &reason);
        EXPECT_EQ(got, c.want) << PrintablePath(c.content);
        if (got == Setting::kOn) {
            EXPECT_EQ(target.protocol, c.protocol) << c.content;
            EXPECT_EQ(target.host, c.host) << c.content;
            EXPECT_EQ(target.port, c.port) << c.content;
            EXPECT_EQ(target.tls, c.tls) << c.content;
            // Deriving the flag from the text works as long as no kOn row has a host name
            // containing "reliable".
            EXPECT_EQ(target.reliable, c.content.find("reliable") != std::string::npos) << c.content;
        } else {
            EXPECT_EQ(target.protocol, "untouched") << PrintablePath(c.content);
        }
        // A reason comes with a refused host or port and with nothing else: kOn, kOff and kBadForm
        // must leave the pointer null.
        EXPECT_EQ(reason != nullptr, got == Setting::kBadHost || got == Setting::kBadPort) << PrintablePath(c.content);
    }
}

// Compares the whole rule text, so a changed parameter, blank or order fails here. The other
// rendering tests look for fragments and rely on this one for the rest.
TEST(ForwardRule, RendersTcpRule)
{
    // The fifth member, reliable, is left out, and the expected mark line accordingly ends after
    // the port.
    ForwardTarget t{"tcp", "10.0.0.5", "514", false};
    // Taken from QueueName and not spelled out, so this test does not fix how a name is formed;
    // OneQueueNamePerTarget checks what a name must satisfy.
    std::string q = ForwardRule::QueueName(t);
    // The spool directory goes in with a trailing slash and must come out without it. The CA file
    // is passed but must not appear, as tls is off. The filter's text has no closing quote after
    // korvane-forward, so it lets through the action's counters as well as those of
    // "korvane-forward queue" and "korvane-forward queue[DA]", which ReadStats needs.
    EXPECT_EQ(ForwardRule::Render(t, "/mnt/data/rsyslog-spool/", {"/etc/ssl/ca.pem", "", ""}, kStats),
              "# Forwarding of every log line of this board to a collector. Written by\n"
              "# korvane-service (\"set ap forward ...\"), removed by \"set ap forward disable\"\n"
              "# and by \"set default\": change it with those commands, not by hand.\n"
              "# forward tcp 10.0.0.5 514\n"
              " global(internalmsg.ratelimit.interval=\"60\" internalmsg.ratelimit.burst=\"60\")\n"
              " module(load=\"impstats\" interval=\"1\" format=\"json\" log.syslog=\"on\" "
              "ruleset=\"korvane-forward-stats\")\n"
              " template(name=\"korvane-forward-stats\" type=\"string\" string=\"%msg%\\n\")\n"
              " ruleset(name=\"korvane-forward-stats\") { if $msg contains \"\\\"name\\\": \\\"korvane-forward\" then "
              "action(type=\"omfile\" file=\"/run/korvane-forward.stats\" template=\"korvane-forward-stats\" "
              "rotation.sizeLimit=\"65536\" rotation.sizeLimitCommand=\"/bin/rm /run/korvane-forward.stats\") }\n"
              "action(type=\"omfwd\" name=\"korvane-forward\" target=\"10.0.0.5\" port=\"514\" protocol=\"tcp\" "
              "template=\"RSYSLOG_ForwardFormat\" queue.type=\"LinkedList\" queue.filename=\"" +
                  q +
                  "\" queue.spoolDirectory=\"/mnt/data/rsyslog-spool\" queue.maxDiskSpace=\"64m\" "
                  "queue.checkpointInterval=\"100\" queue.saveOnShutdown=\"on\" "
                  "action.resumeRetryCount=\"-1\" "
                  "action.resumeInterval=\"10\")\n");
}

// "reliable": every line on disk before it is sent; the same queue
// files (lines queued before the change go on to the same collector).
TEST(ForwardRule, RendersReliableQueue)
{
    // The two targets differ in the reliable flag alone, so a difference between their rules comes
    // from that flag.
    ForwardTarget plain{"relp", "10.0.0.5", "2514", true};
    ForwardTarget reliable = plain;
    reliable.reliable = true;
    EXPECT_EQ(ForwardRule::QueueName(reliable), ForwardRule::QueueName(plain));
    std::string rule = ForwardRule::Render(reliable, "/s/", {"/etc/ca.pem", "", ""}, kStats);
    // The line breaks on both sides make sure the mark is a line of its own, with nothing before
    // or after it.
    EXPECT_NE(rule.find("\n# forward relp 10.0.0.5 2514 tls reliable\n"), std::string::npos) << rule;
    // Compared with the rule of RendersTcpRule, the queue type goes from LinkedList to Disk, the
    // checkpoint interval from 100 to 1, and a queue.size is added; the disk space limit stays at
    // 64m.
    EXPECT_NE(rule.find(" queue.type=\"Disk\" queue.filename=\"" + ForwardRule::QueueName(plain) +
                        "\" queue.spoolDirectory=\"/s\" queue.maxDiskSpace=\"64m\" queue.checkpointInterval=\"1\" "
                        "queue.size=\"1000000\" queue.saveOnShutdown=\"on\" "),
              std::string::npos)
        << rule;
    ForwardTarget back;
    // The targets of ReadsBackTheTargetItWrote leave reliable unset, so this is where the flag is
    // followed from Render through ReadBack.
    ASSERT_EQ(ForwardRule::ReadBack(rule, &back), 0);
    EXPECT_TRUE(back.reliable);
    EXPECT_TRUE(back.tls);
}

TEST(ForwardRule, RendersTlsParametersOfEachProtocol)
{
    // For TCP, TLS is set through omfwd's stream driver parameters. The permitted peer is the
    // target host itself, so the collector's certificate has to carry the name given in the
    // command.
    std::string tcp = ForwardRule::Render({"tcp", "logs.lab", "6514", true}, "/s/", {"/etc/ca.pem", "", ""}, kStats);
    EXPECT_NE(tcp.find(" StreamDriver=\"gtls\" StreamDriverMode=\"1\" StreamDriverAuthMode=\"x509/name\" "
                       "StreamDriverPermittedPeers=\"logs.lab\" streamDriver.CAFile=\"/etc/ca.pem\" "),
              std::string::npos)
        << tcp;
    // RELP uses tls.* parameters of its own, and the rule must load omrelp before the action that
    // uses it. The peer is again the target host, here written as an array.
    std::string relp = ForwardRule::Render({"relp", "logs.lab", "2514", true}, "/s/", {"/etc/ca.pem", "", ""}, kStats);
    EXPECT_NE(relp.find("\nmodule(load=\"omrelp\")\naction(type=\"omrelp\" name=\"korvane-forward\" target=\"logs.lab\" "
                        "port=\"2514\" "
                        "template=\"RSYSLOG_ForwardFormat\" tls=\"on\" tls.caCert=\"/etc/ca.pem\" "
                        "tls.authMode=\"name\" tls.permittedPeer=[\"logs.lab\"] queue.type=\"LinkedList\""),
              std::string::npos)
        << relp;
    // The board's own certificate and key, given, go to RELP only.
    const ForwardTlsFiles kOwn{"/etc/ca.pem", "/etc/board.pem", "/etc/board.key"};
    // The board's certificate and key must come between tls.caCert and tls.authMode, in that
    // order.
    relp = ForwardRule::Render({"relp", "logs.lab", "2514", true}, "/s/", kOwn, kStats);
    EXPECT_NE(relp.find(" tls=\"on\" tls.caCert=\"/etc/ca.pem\" tls.myCert=\"/etc/board.pem\" "
                        "tls.myPrivKey=\"/etc/board.key\" tls.authMode=\"name\" "),
              std::string::npos)
        << relp;
    tcp = ForwardRule::Render({"tcp", "logs.lab", "6514", true}, "/s/", kOwn, kStats);
    // Both board files start with this prefix, so one search rules out the certificate and the key
    // together.
    EXPECT_EQ(tcp.find("/etc/board"), std::string::npos) << tcp;
    // Without tls none of it.
    for (const char* proto : {"tcp", "relp"}) {
        std::string plain = ForwardRule::Render({proto, "h", "1", false}, "/s/", {"/etc/ca.pem", "", ""}, kStats);
        EXPECT_EQ(plain.find("/etc/ca.pem"), std::string::npos) << plain;
        // Searches the whole rule, mark line included; this works because neither the host "h" nor
        // the paths passed in contain "tls".
        EXPECT_EQ(plain.find("tls"), std::string::npos) << plain;
    }
}

TEST(ForwardRule, ReadsBackTheTargetItWrote)
{
    // Host and port must return as the text they were: "00514" keeps its zeros, and the colons of
    // an IPv6 address survive.
    const ForwardTarget kTargets[] = {
        {"tcp", "10.0.0.5", "514", false},
        {"tcp", "fd00::5", "6514", true},
        {"relp", "logs.lab-3.example.net", "2514", false},
        {"relp", "collector", "00514", true},
    };
    for (const ForwardTarget& t : kTargets) {
        ForwardTarget back;
        ASSERT_EQ(ForwardRule::ReadBack(ForwardRule::Render(t, "/s/", {"/ca.pem", "", ""}, kStats), &back), 0)
            << t.host;
        EXPECT_EQ(back.protocol, t.protocol);
        EXPECT_EQ(back.host, t.host);
        EXPECT_EQ(back.port, t.port);
        EXPECT_EQ(back.tls, t.tls);
    }
    // A file the service did not write, or whose mark was changed by hand.
    const char* kForeign[] = {
        "",
        "*.* @@10.0.0.5:514\n",
        "# forward udp 10.0.0.5 514\n",
        "# forward tcp 10.0.0.5\" port=\"1 514\n",
        "#forward tcp 10.0.0.5 514\n",
    };
    for (const char* text : kForeign) {
        ForwardTarget back;
        // ReadBack has to fail without writing to the target, just as ReadSetting does for a
        // refused command.
        back.host = "untouched";
        EXPECT_EQ(ForwardRule::ReadBack(text, &back), -1) << text;
        EXPECT_EQ(back.host, "untouched");
    }
}

TEST(ForwardRule, OneQueueNamePerTarget)
{
    // 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253 characters, the longest host name DNS allows, made of
    // labels of at most 63.
    const std::string long_host = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') +
                                  "." + std::string(61, 'd');
    // The second to fifth targets differ from the first in one property each: tls, protocol, port,
    // host. Switching tls therefore means another queue, whereas switching reliable keeps the same
    // one, as RendersReliableQueue checks.
    const ForwardTarget kTargets[] = {
        {"tcp", "10.0.0.5", "514", false}, {"tcp", "10.0.0.5", "514", true}, {"relp", "10.0.0.5", "514", false},
        {"tcp", "10.0.0.5", "515", false}, {"tcp", "10.0.0.6", "514", false}, {"tcp", long_host, "65535", true},
        {"tcp", "fd00::5", "514", false},
    };
    std::set<std::string> names;
    for (const ForwardTarget& t : kTargets) {
        std::string name = ForwardRule::QueueName(t);
        names.insert(name);
        // A plain file name, short enough for the suffixes rsyslog adds.
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos) << name;
        // The 253-character host cannot fit in 40, so a name cannot simply be the target written
        // out.
        EXPECT_LE(name.size(), 40u) << name;
        // The name must depend on the target alone. If it changed between calls, a rule written
        // again for the same collector would no longer find the lines queued under the old name.
        EXPECT_EQ(name, ForwardRule::QueueName(t));
    }
    // The set drops duplicates, so a size equal to the number of targets proves that no two share
    // a name.
    EXPECT_EQ(names.size(), sizeof kTargets / sizeof kTargets[0]);
}

// rsyslog's impstats reports as the stats file holds them: every second one
// line per counter set, the last complete one counts; the queue's part on
// disk (a disk-assisted queue) adds to it.
TEST(ForwardRule, ReadsRsyslogsLastReport)
{
    const std::string kEarlier =
        "{ \"name\": \"korvane-forward queue\", \"origin\": \"core.queue\", \"size\": 3, \"enqueued\": 7, \"full\": 0, "
        "\"discarded.full\": 0, \"discarded.nf\": 0, \"maxqsize\": 4 }\n"
        "{ \"name\": \"korvane-forward\", \"origin\": \"core.action\", \"processed\": 7, \"failed\": 0, "
        "\"suspended\": 0, \"suspended.duration\": 0, \"resumed\": 0 }\n";
    // The order differs from the earlier report, with the action first and the main queue last, so
    // counters must be found by name and not by position.
    const std::string kLater =
        "{ \"name\": \"korvane-forward\", \"origin\": \"core.action\", \"processed\": 1700, \"failed\": 2, "
        "\"suspended\": 2, \"suspended.duration\": 30, \"resumed\": 1 }\n"
        "{ \"name\": \"korvane-forward queue[DA]\", \"origin\": \"core.queue\", \"size\": 900, \"enqueued\": 1000, "
        "\"full\": 0, \"discarded.full\": 5, \"discarded.nf\": 0, \"maxqsize\": 900 }\n"
        "{ \"name\": \"korvane-forward queue\", \"origin\": \"core.queue\", \"size\": 700, \"enqueued\": 1800, "
        "\"full\": 1, \"discarded.full\": 11, \"discarded.nf\": 3, \"maxqsize\": 1000 }\n";
    // The tail is a line rsyslog is still writing. It already holds the queue's name but must not
    // replace the complete line before it.
    ForwardQueueStats stats = ForwardRule::ReadStats(kEarlier + kLater +
                                                     "{ \"name\": \"korvane-forward queue\", \"origin\": \"core.qu");
    ASSERT_TRUE(stats.known);
    // 700 in the main queue plus 900 in its part on disk.
    EXPECT_EQ(stats.size, 1600u);
    // The main queue's count alone. The 1000 lines the disk part took had passed through the main
    // queue already, and adding them would count them twice.
    EXPECT_EQ(stats.enqueued, 1800u);
    // Both kinds of discard from both queues: 11 + 3 from the main one and 5 + 0 from the disk
    // part.
    EXPECT_EQ(stats.discarded, 19u);
    EXPECT_EQ(stats.disk_enqueued, 1000u);
    EXPECT_EQ(stats.disk_size, 900u);

    // With no [DA] line in the report, the main queue's figures stand by themselves.
    stats = ForwardRule::ReadStats(kEarlier);
    EXPECT_EQ(stats.size, 3u);
    EXPECT_EQ(stats.enqueued, 7u);
    // Other actions' and queues' reports, an empty file, a line cut short.
    for (const std::string& text : {std::string(""),
                                    std::string("{ \"name\": \"main Q\", \"origin\": \"core.queue\", \"size\": 5 }\n"
                                                "{ \"name\": \"korvane-forwarder queue\", \"size\": 5 }\n"),
                                    kEarlier.substr(0, kEarlier.find('\n'))}) {
        // "korvane-forwarder queue" shows that the whole name has to match, not its beginning. The
        // last text is a full JSON object lacking just its line break, and even that does not
        // count as complete.
        EXPECT_FALSE(ForwardRule::ReadStats(text).known) << text;
    }
}

TEST(ForwardRule, QueryReplies)
{
    // A null target stands for no forwarding; the reply is then one line, whatever the other
    // arguments could say.
    EXPECT_EQ(ForwardRule::QueryReply(nullptr, ForwardQueueStats(), false), "Forward:disable\n");
    // Left as constructed, so known is not set and the reply gives "Queue:unknown" without any
    // counts.
    ForwardQueueStats none;
    ForwardQueueStats idle;
    idle.known = true;
    idle.enqueued = 12;
    ForwardQueueStats waiting = idle;
    waiting.size = 20;
    ForwardQueueStats dropping = idle;
    // On a full partition the reply adds what the disk part took but no longer holds: 31 + (5200 -
    // 100) = 5131. With room again it is the plain 31.
    dropping.discarded = 31;
    // Of the lines the part on disk took, 5,100 are not there.
    dropping.disk_enqueued = 5200;
    dropping.disk_size = 100;
    struct Case {
        ForwardTarget target;
        // Refers to the locals above, so they must keep their values until the loop has run.
        const ForwardQueueStats& stats;
        bool full;
        std::string tail;  // behind "Tls:..."
    };
    // The queue is reported as full when the partition is full and lines are either waiting or
    // lost; the dropping case has size 0 and still counts. "Reliable:on" is added for a reliable
    // target, and there is no matching line when it is off.
    const Case kCases[] = {
        {{"tcp", "10.0.0.5", "514", false}, idle, false, "Queue:0\nEnqueued:12\nDiscarded:0\n"},
        {{"tcp", "10.0.0.5", "514", false}, waiting, false, "Queue:20\nEnqueued:12\nDiscarded:0\n"},
        {{"tcp", "10.0.0.5", "514", false}, none, false, "Queue:unknown\n"},
        // A full partition with nothing waiting and nothing lost is no full queue.
        {{"tcp", "10.0.0.5", "514", false}, idle, true, "Queue:0\nEnqueued:12\nDiscarded:0\n"},
        {{"tcp", "10.0.0.5", "514", false}, waiting, true, "Queue:full\nEnqueued:12\nDiscarded:0\n"},
        {{"tcp", "10.0.0.5", "514", false}, dropping, true, "Queue:full\nEnqueued:12\nDiscarded:5131\n"},
        // Room again: rsyslog's own count, and the queue's size.
        {{"tcp", "10.0.0.5", "514", false}, dropping, false, "Queue:0\nEnqueued:12\nDiscarded:31\n"},
        {{"relp", "logs.lab", "2514", true, true}, idle, false,
         "Reliable:on\nQueue:0\nEnqueued:12\nDiscarded:0\n"},
    };
    for (const Case& c : kCases) {
        const ForwardTarget& t = c.target;
        EXPECT_EQ(ForwardRule::QueryReply(&t, c.stats, c.full),
                  "Forward:enable\nProtocol:" + t.protocol + "\nHost:" + t.host + "\nPort:" + t.port +
                      "\nTls:" + (t.tls ? "on" : "off") + "\n" + c.tail)
            << c.tail;
    }
}

TEST(ForwardRule, CaFileNames)
{
    // A null result means the name is accepted; otherwise the result is the reason as text.
    EXPECT_EQ(ForwardRule::TlsFileRefusal("/etc/ssl/certs/ca-certificates.crt"), nullptr);
    EXPECT_EQ(ForwardRule::TlsFileRefusal("/etc/Korvane/CA_1+x@y.pem"), nullptr);
    EXPECT_STREQ(ForwardRule::TlsFileRefusal("ca.pem"), "not absolute");
    EXPECT_STREQ(ForwardRule::TlsFileRefusal(""), "not absolute");
    // These paths are absolute, so they pass the first check and the refusal can come from the
    // character alone.
    for (const char* bad : {"/a\"b", "/a b", "/a\nb", "/a)b", "/a$b", "/a`b`", "/a\\b"}) {
        EXPECT_STREQ(ForwardRule::TlsFileRefusal(bad), "character other than A-Z a-z 0-9 / . _ - + @") << bad;
    }
}

}  // namespace
