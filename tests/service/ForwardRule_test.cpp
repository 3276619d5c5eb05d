// The forwarding rule as text: the words of a command, the rule file they
// become, the target read back from it, and the reply of a query.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ForwardRule.h"
#include "PathGate.h"

namespace {

using Setting = ForwardRule::Setting;

TEST(ForwardRule, ReadsTheWordsOfACommand)
{
    struct Case {
        std::string content;
        Setting want;
        const char* protocol;
        const char* host;
        const char* port;
        bool tls;
    };
    const Case kCases[] = {
        {"forward tcp 10.0.0.5 514", Setting::kOn, "tcp", "10.0.0.5", "514", false},
        {"forward relp logs.lab 2514 tls", Setting::kOn, "relp", "logs.lab", "2514", true},
        {"forward  tcp   fd00::5  6514  tls", Setting::kOn, "tcp", "fd00::5", "6514", true},  // runs of blanks
        {"forward relp ap.cp.wcn.syslog.set.delete 1", Setting::kOn, "relp", "ap.cp.wcn.syslog.set.delete", "1", false},
        {"forward disable", Setting::kOff, "", "", "", false},
        // not a forwarding setting
        {"forward", Setting::kBadForm, "", "", "", false},
        {"forward enable", Setting::kBadForm, "", "", "", false},
        {"forward disable now", Setting::kBadForm, "", "", "", false},
        {"forward udp h 514", Setting::kBadForm, "", "", "", false},
        {"forward tcp h", Setting::kBadForm, "", "", "", false},
        {"forward tcp h 514 ssl", Setting::kBadForm, "", "", "", false},
        {"forward tcp h 514 tls x", Setting::kBadForm, "", "", "", false},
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
        target.protocol = "untouched";
        const char* reason = nullptr;
        Setting got = ForwardRule::ReadSetting(c.content, &target, &reason);
        EXPECT_EQ(got, c.want) << PrintablePath(c.content);
        if (got == Setting::kOn) {
            EXPECT_EQ(target.protocol, c.protocol) << c.content;
            EXPECT_EQ(target.host, c.host) << c.content;
            EXPECT_EQ(target.port, c.port) << c.content;
            EXPECT_EQ(target.tls, c.tls) << c.content;
        } else {
            EXPECT_EQ(target.protocol, "untouched") << PrintablePath(c.content);
        }
        EXPECT_EQ(reason != nullptr, got == Setting::kBadHost || got == Setting::kBadPort) << PrintablePath(c.content);
    }
}

TEST(ForwardRule, RendersTcpRule)
{
    ForwardTarget t{"tcp", "10.0.0.5", "514", false};
    std::string q = ForwardRule::QueueName(t);
    EXPECT_EQ(ForwardRule::Render(t, "/mnt/data/rsyslog-spool/", {"/etc/ssl/ca.pem", "", ""}),
              "# Forwarding of every log line of this board to a collector. Written by\n"
              "# korvane-service (\"set ap forward ...\"), removed by \"set ap forward disable\"\n"
              "# and by \"set default\": change it with those commands, not by hand.\n"
              "# forward tcp 10.0.0.5 514\n"
              "action(type=\"omfwd\" target=\"10.0.0.5\" port=\"514\" protocol=\"tcp\" "
              "template=\"RSYSLOG_ForwardFormat\" queue.type=\"LinkedList\" queue.filename=\"" +
                  q +
                  "\" queue.spoolDirectory=\"/mnt/data/rsyslog-spool\" queue.maxDiskSpace=\"64m\" "
                  "queue.saveOnShutdown=\"on\" action.resumeRetryCount=\"-1\" action.resumeInterval=\"10\")\n");
}

TEST(ForwardRule, RendersTlsParametersOfEachProtocol)
{
    std::string tcp = ForwardRule::Render({"tcp", "logs.lab", "6514", true}, "/s/", {"/etc/ca.pem", "", ""});
    EXPECT_NE(tcp.find(" StreamDriver=\"gtls\" StreamDriverMode=\"1\" StreamDriverAuthMode=\"x509/name\" "
                       "StreamDriverPermittedPeers=\"logs.lab\" streamDriver.CAFile=\"/etc/ca.pem\" "),
              std::string::npos)
        << tcp;
    std::string relp = ForwardRule::Render({"relp", "logs.lab", "2514", true}, "/s/", {"/etc/ca.pem", "", ""});
    EXPECT_NE(relp.find("\nmodule(load=\"omrelp\")\naction(type=\"omrelp\" target=\"logs.lab\" port=\"2514\" "
                        "template=\"RSYSLOG_ForwardFormat\" tls=\"on\" tls.caCert=\"/etc/ca.pem\" "
                        "tls.authMode=\"name\" tls.permittedPeer=[\"logs.lab\"] queue.type=\"LinkedList\""),
              std::string::npos)
        << relp;
    // The board's own certificate and key, given, go to RELP only.
    const ForwardTlsFiles kOwn{"/etc/ca.pem", "/etc/board.pem", "/etc/board.key"};
    relp = ForwardRule::Render({"relp", "logs.lab", "2514", true}, "/s/", kOwn);
    EXPECT_NE(relp.find(" tls=\"on\" tls.caCert=\"/etc/ca.pem\" tls.myCert=\"/etc/board.pem\" "
                        "tls.myPrivKey=\"/etc/board.key\" tls.authMode=\"name\" "),
              std::string::npos)
        << relp;
    tcp = ForwardRule::Render({"tcp", "logs.lab", "6514", true}, "/s/", kOwn);
    EXPECT_EQ(tcp.find("/etc/board"), std::string::npos) << tcp;
    // Without tls none of it.
    for (const char* proto : {"tcp", "relp"}) {
        std::string plain = ForwardRule::Render({proto, "h", "1", false}, "/s/", {"/etc/ca.pem", "", ""});
        EXPECT_EQ(plain.find("/etc/ca.pem"), std::string::npos) << plain;
        EXPECT_EQ(plain.find("tls"), std::string::npos) << plain;
    }
}

TEST(ForwardRule, ReadsBackTheTargetItWrote)
{
    const ForwardTarget kTargets[] = {
        {"tcp", "10.0.0.5", "514", false},
        {"tcp", "fd00::5", "6514", true},
        {"relp", "logs.lab-3.example.net", "2514", false},
        {"relp", "collector", "00514", true},
    };
    for (const ForwardTarget& t : kTargets) {
        ForwardTarget back;
        ASSERT_EQ(ForwardRule::ReadBack(ForwardRule::Render(t, "/s/", {"/ca.pem", "", ""}), &back), 0) << t.host;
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
        back.host = "untouched";
        EXPECT_EQ(ForwardRule::ReadBack(text, &back), -1) << text;
        EXPECT_EQ(back.host, "untouched");
    }
}

TEST(ForwardRule, OneQueueNamePerTarget)
{
    const std::string long_host = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') +
                                  "." + std::string(61, 'd');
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
        EXPECT_LE(name.size(), 40u) << name;
        EXPECT_EQ(name, ForwardRule::QueueName(t));
    }
    EXPECT_EQ(names.size(), sizeof kTargets / sizeof kTargets[0]);
}

TEST(ForwardRule, QueryReplies)
{
    EXPECT_EQ(ForwardRule::QueryReply(nullptr, 5), "Forward:disable\n");
    ForwardTarget t{"relp", "logs.lab", "2514", true};
    EXPECT_EQ(ForwardRule::QueryReply(&t, 8192),
              "Forward:enable\nProtocol:relp\nHost:logs.lab\nPort:2514\nTls:on\nQueue:8192\n");
    t = {"tcp", "10.0.0.5", "514", false};
    EXPECT_EQ(ForwardRule::QueryReply(&t, 0),
              "Forward:enable\nProtocol:tcp\nHost:10.0.0.5\nPort:514\nTls:off\nQueue:0\n");
}

TEST(ForwardRule, CaFileNames)
{
    EXPECT_EQ(ForwardRule::TlsFileRefusal("/etc/ssl/certs/ca-certificates.crt"), nullptr);
    EXPECT_EQ(ForwardRule::TlsFileRefusal("/etc/Korvane/CA_1+x@y.pem"), nullptr);
    EXPECT_STREQ(ForwardRule::TlsFileRefusal("ca.pem"), "not absolute");
    EXPECT_STREQ(ForwardRule::TlsFileRefusal(""), "not absolute");
    for (const char* bad : {"/a\"b", "/a b", "/a\nb", "/a)b", "/a$b", "/a`b`", "/a\\b"}) {
        EXPECT_STREQ(ForwardRule::TlsFileRefusal(bad), "character other than A-Z a-z 0-9 / . _ - + @") << bad;
    }
}

}  // namespace
