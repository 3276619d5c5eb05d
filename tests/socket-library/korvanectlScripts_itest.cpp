// korvanectl for scripts and people, against the real korvane-service on a
// sandbox board: the exit status of every kind of reply, the JSON form, the
// word check before sending, "status", "show" and "follow" across a real
// rotation by logrotate, --version.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "SandboxBoard.h"

namespace {

using namespace korvane_test;
using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;

const std::string kKorvanectl = BinDir() + "/korvanectl";

CommandResult Ctl(const std::string& root, const std::vector<std::string>& words)
{
    std::vector<std::string> args{kKorvanectl};
    args.insert(args.end(), words.begin(), words.end());
    return RunProgram(args, {"KORVANE_ROOT=" + root});
}

// A child of the test (korvanectl follow) that ends with the test.
struct ChildGuard {
    explicit ChildGuard(pid_t p) : pid(p) {}
    ~ChildGuard()
    {
        if (pid > 0) {
            (void) StopProgram(pid);
        }
    }
    pid_t pid;
};

// Every kind of reply of the command language, in an order that leaves
// the board as the next row needs it: the exit status, the reply printed
// unchanged, and its JSON form.
TEST(KorvanectlScripts, ExitStatusAndJsonOfEveryReplyKind)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string none = board.at("mnt/none");
    struct Case {
        std::vector<std::string> words;
        int want_exit;
        std::string want_reply;  // "" when it varies: checked by the JSON members
        json want_members;       // a part of the JSON object (ok and reply always)
    };
    const Case kCases[] = {
        // queries: their status, exit 0, each "Key:value" a member, numbers as numbers
        {{"query", "ap", "kernlog"}, 0,
         board.Sub("Status:enable\nPath:@ROOT@/mnt/data/log/\nlevel:7\nsize:10\nrotate:5\ncompress:1\n"),
         {{"Status", "enable"}, {"Path", board.Sub("@ROOT@/mnt/data/log/")}, {"level", 7}, {"size", 10}, {"rotate", 5},
          {"compress", 1}}},
        {{"query", "ap", "lastlog"}, 0, "Status:disable\n", {{"Status", "disable"}}},
        {{"query", "ap", "logdir"}, 0, board.Sub("path:@ROOT@/mnt/data/log/\nsize:200\nrotate:3\ncompress:0\n"),
         {{"path", board.Sub("@ROOT@/mnt/data/log/")}, {"size", 200}, {"rotate", 3}, {"compress", 0}}},
        {{"query", "ap", "gcry"}, 0, "Gcry disable\n", {{"text", {"Gcry disable"}}}},
        {{"query", "wcn", "logdir"}, 0, "path:\nsize:0\nrotate:0\ncompress:0\n",
         {{"path", ""}, {"size", 0}, {"rotate", 0}, {"compress", 0}}},
        {{"query", "version"}, 0, "Rsyslog:8.2202\n Korvane:1.0\n", {{"Rsyslog", "8.2202"}, {"Korvane", "1.0"}}},
        {{"query", "copylog"}, 0, "Copy:none\n", {{"Copy", "none"}}},
        {{"query", "usedspace"}, 0, "", json::object()},
        // settings that succeed
        {{"set", "ap", "kernlog", "rotate", "7"}, 0, "success", json::object()},
        // refusals: exit 5, the reply still printed as it came
        {{"set", "ap", "kernlog", "foo"}, 5, "cmd error\n", json::object()},
        {{"set", "ap", "kernlog", "level", "9"}, 5, "send cmd error\n", json::object()},
        {{"set", "ap", "logdir", "enable"}, 5, "err cmdfail", json::object()},
        {{"set", "ap", "logdir", "path", none}, 5, "err path\nfail", json::object()},
        {{"set", "ap", "logdir", "path", "/mnt/media/my logs"}, 5,
         " path not allowed: character other than a-z 0-9 / . _ - + @\nerr path\nfail", json::object()},
        {{"set", "ap", "logdir", "path"}, 5, " empty path\nerr path\nfail", json::object()},
        {{"set", "ap", "gcry", "key", "12345"}, 5, "please input 16-digit key\nfail", json::object()},
        {{"set", "wcn", "rotate", "3"}, 5, "wcn log not enable\nfail", json::object()},
        {{"copylog", "path", none}, 5, "fail\n", json::object()},
        {{"query"}, 5, " cmd format error", json::object()},
        {{"query", "system", "now"}, 5, "cmd error\n", json::object()},
        {{"hello"}, 5, "cmd error\n", json::object()},
        {{"restart", "systemd"}, 5, "cmd error\n", json::object()},
        {{"query", "cp", "modem"}, 5, "Type CP Unsupport", json::object()},
        {{"foo", "ap", "bar"}, 5, "APLog Common OK", json::object()},
        // file logging stopped: a setting fails, the runtime query tells the state
        {{"stop", "system"}, 0, "success\n", json::object()},
        {{"set", "ap", "kernlog", "rotate", "6"}, 5, "fail", json::object()},
        {{"query", "runtime"}, 0, "Rsyslog is closed", {{"text", {"Rsyslog is closed"}}}},
        {{"start", "system"}, 0, "success\n", json::object()},
    };
    for (const Case& c : kCases) {
        std::string what;
        for (const std::string& w : c.words) {
            what += w + " ";
        }
        std::vector<std::string> plain{"--timeout", "60"};
        plain.insert(plain.end(), c.words.begin(), c.words.end());
        CommandResult r = Ctl(board.root(), plain);
        EXPECT_EQ(r.status, c.want_exit) << what << "\nreply: '" << r.out << "'\nstderr: " << r.err;
        if (!c.want_reply.empty()) {
            EXPECT_EQ(r.out, c.want_reply) << what;
        }
        bool query = c.words[0] == "query" && c.want_exit == 0;
        // A setting runs once: its JSON form is asked of a query only, and
        // of a refusal, which changes nothing.
        if (!query && c.want_exit == 0) {
            continue;
        }
        std::vector<std::string> as_json{"--timeout", "60", "--json"};
        as_json.insert(as_json.end(), c.words.begin(), c.words.end());
        CommandResult j = Ctl(board.root(), as_json);
        EXPECT_EQ(j.status, c.want_exit) << what << "--json";
        json got = json::parse(j.out, nullptr, false);
        ASSERT_FALSE(got.is_discarded()) << what << "--json: " << j.out;
        EXPECT_EQ(got.value("ok", !c.want_exit), c.want_exit == 0) << what << j.out;
        if (c.want_reply.empty()) {
            // A reply of figures that move between the two asks (the free
            // space of a disk others write to): the same lines, any numbers.
            const std::regex number("[0-9]+");
            EXPECT_EQ(std::regex_replace(got.value("reply", std::string("<none>")), number, "N"),
                      std::regex_replace(r.out, number, "N"))
                << what;
        } else {
            EXPECT_EQ(got.value("reply", std::string("<none>")), c.want_reply) << what;
        }
        for (const auto& m : c.want_members.items()) {
            EXPECT_EQ(got.value(m.key(), json()), m.value()) << what << "member " << m.key() << " of " << j.out;
        }
        if (!query) {
            EXPECT_EQ(got.size(), 2u) << what << ": a verdict is ok and reply alone: " << j.out;
        }
    }
    // The sizes of usedspace are MiB numbers.
    json used = json::parse(Ctl(board.root(), {"--json", "query", "usedspace"}).out, nullptr, false);
    EXPECT_TRUE(used.value("log size", json()).is_number()) << used.dump();
    EXPECT_TRUE(used.value("available size", json()).is_number()) << used.dump();
}

// The word check needs no service: a text it refuses is never sent (exit
// 64 and why), one it lets through meets no socket here (exit 2).
TEST(KorvanectlScripts, WordCheckRefusesPathsTheServiceWouldReroute)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> words;
        int want_exit;
        const char* want_err;
    };
    const Case kCases[] = {
        // routed by "ap", "query", "wcn", "set" wherever they stand
        {{"copylog", "path", "/mnt/media/snapshots"}, 64, "holds \"ap\""},
        {{"set", "ap", "logdir", "path", "/mnt/queryfiles"}, 64, "holds \"query\""},
        {{"copylog", "path", "/mnt/media/wcnlogs"}, 64, "holds \"wcn\""},
        {{"copylog", "path", "/mnt/media/reset"}, 64, "holds \"set\""},
        // lower-cased by the service
        {{"copylog", "path", "/mnt/media/NewLog"}, 64, "upper-case letters"},
        {{"set ap logdir path /mnt/Media"}, 64, "upper-case letters"},
        // a setting or log word found before "path" or "logdir"
        {{"set", "ap", "logdir", "path", "/mnt/data/syslogs"}, 64, "holds \"syslog\""},
        {{"set", "ap", "logdir", "path", "/mnt/levels"}, 64, "holds \"level\""},
        {{"set", "wcn", "logdir", "path", "/mnt/rotated"}, 64, "holds \"rotate\""},
        {{"copylog", "path", "/mnt/all/package"}, 64, "holds \"package\""},
        // a system command's word: the copy would stop rsyslog instead
        {{"copylog", "path", "/tmp/x stop system"}, 64, "holds \"system\""},
        {{"delete", "path", "/tmp/all"}, 64, "holds \"all\""},
        // a key is checked too, and not shown
        {{"set", "ap", "gcry", "key", "ABCDLEVEL1234567"}, 64, "the key holds a word the service routes commands by"},
        // sent: nothing to trip over, or --raw
        {{"copylog", "path", "/mnt/media/log"}, 2, "cannot reach"},
        {{"copylog", "path", "/mnt/media/my logs"}, 2, "cannot reach"},
        {{"set", "wcn", "logdir", "path", "/mnt/media/syslogs"}, 2, "cannot reach"},
        {{"set", "ap", "gcry", "key", "ABCDEFGH12345678"}, 2, "cannot reach"},
        {{"--raw", "copylog", "path", "/mnt/media/snapshots"}, 2, "cannot reach"},
        {{"--raw", "copylog", "path", "/mnt/media/NewLog"}, 2, "cannot reach"},
    };
    for (const Case& c : kCases) {
        CommandResult r = Ctl(dir.path(), c.words);
        std::string what = c.words.back();
        EXPECT_EQ(r.status, c.want_exit) << what << "\nstderr: " << r.err;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_THAT(r.err, HasSubstr(c.want_err)) << what;
        if (c.words[0] == "set" && c.words.size() > 3 && c.words[3] == "key") {
            EXPECT_EQ(r.err.find(c.words.back()), std::string::npos) << "the key is shown: " << r.err;
        }
    }
}

// The key is stored with the case it was typed in, as a word and from
// standard input; a path holding a routing word sent with --raw is refused
// by the service too, and rsyslog goes on.
TEST(KorvanectlScripts, KeyKeepsItsCaseAndRawReroutingPathsAreRefused)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string keyfile = board.at("mnt/userdata/data/keyfile");
    CommandResult r = Ctl(board.root(), {"set", "ap", "gcry", "key", "ABCDEFGH12345678"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "success");
    EXPECT_EQ(ReadFile(keyfile), "ABCDEFGH12345678");
    const std::string input = board.at("key.input");
    WriteFile(input, "Abcdefgh87654321\n");
    r = RunCommand("KORVANE_ROOT=" + ShellQuote(board.root()) + " " + ShellQuote(kKorvanectl) +
                   " set ap gcry key - < " + ShellQuote(input));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "success");
    EXPECT_EQ(ReadFile(keyfile), "Abcdefgh87654321");

    const std::string dest = board.at("x stop system");
    MakeDirs(dest);
    const std::string pid = ReadFile(board.at("var/run/rsyslogd.pid"));
    const std::map<std::string, std::string> before = board.ConfigFiles();
    r = Ctl(board.root(), {"--raw", "copylog", "path", dest});
    EXPECT_EQ(r.status, 5) << r.out << r.err;
    EXPECT_EQ(r.out, " path not allowed: holds \"system\", a word commands are routed by\nfail\n");
    EXPECT_EQ(board.ConfigFiles(), before);
    EXPECT_EQ(ReadFile(board.at("var/run/rsyslogd.pid")), pid);
    EXPECT_EQ(Ctl(board.root(), {"query", "runtime"}).out.find("Rsyslog is closed"), std::string::npos);
}

// "status" on a board with WCN logging on, then with encryption on too:
// one screen, and one object. With encryption on the plain rule file,
// which holds the AP rules and the WCN input, is away: the service then
// reports those off, and so does status.
TEST(KorvanectlScripts, StatusShowsEncryptionAndWcn)
{
    SandboxBoard board("--wcn");
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string logs = board.at("mnt/data/log/");

    CommandResult text = Ctl(board.root(), {"status"});
    EXPECT_EQ(text.status, 0) << text.err;
    for (const std::string& part : std::vector<std::string>{
             "AP log       on   level size MiB  rotate compress path\n",
          "kernlog      on   7     10        5      yes      " + logs + "\n",
          "lastlog      off  -     -         -      -        -\n", "log folder:  " + logs,
          "WCN log:     on, " + logs, std::string("encryption:  off\n"),
          std::string("rsyslog:     file logging on, running "),
          std::string("disk use:    logs ")}) {
        EXPECT_THAT(text.out, HasSubstr(part)) << text.out;
    }
    json wcn = json::parse(Ctl(board.root(), {"--json", "status"}).out, nullptr, false);
    ASSERT_FALSE(wcn.is_discarded());
    EXPECT_EQ(wcn["wcn"]["Status"], "enable") << wcn.dump();
    EXPECT_EQ(wcn["wcn_logdir"]["path"], logs) << wcn.dump();
    EXPECT_EQ(wcn["encryption"], false) << wcn.dump();

    ASSERT_EQ(board.Ask("set ap gcry enable"), "success");
    text = Ctl(board.root(), {"status"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("encryption:  on\n")) << text.out;
    CommandResult j = Ctl(board.root(), {"--json", "status"});
    EXPECT_EQ(j.status, 0) << j.err;
    json got = json::parse(j.out, nullptr, false);
    ASSERT_FALSE(got.is_discarded()) << j.out;
    EXPECT_EQ(got["encryption"], true) << j.out;
    EXPECT_EQ(got["gcry"]["reply"], "Gcry enable\n") << j.out;
    for (const char* log : {"kernlog", "syslog", "lastlog", "userlog", "currentlog"}) {
        EXPECT_EQ(got["ap"][log]["Status"], "disable") << log << ": " << j.out;
    }
    EXPECT_EQ(got["logdir"]["path"], logs) << j.out;
    EXPECT_EQ(got["logdir"]["size"], 200) << j.out;
    EXPECT_TRUE(got["usedspace"]["total size"].is_number()) << j.out;
}

// The readouts tell the board's state as it is, and offer only a command
// the service would take: after "stop system" rsyslogd is not running and
// "start system" is what turns a log on; with encryption on the logs are
// written (encrypted), and "set ap LOG enable" would be refused.
TEST(KorvanectlScripts, StatusAndShowTellWhyALogIsOff)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    struct Case {
        const char* step;  // sent before the look
        std::vector<std::string> status_has;
        std::vector<std::string> status_lacks;
        std::string show_says;  // korvanectl show kernlog, on standard error
        std::string refused_step;  // the command "show" must not offer
    };
    const Case kCases[] = {
        {"stop system",
         {"rsyslog:     file logging off, not running\n", "kernlog      off "},
         {"running Rsyslog is closed", "running for"},
         "file logging is stopped (\"korvanectl start system\" starts it)",
         "set ap kernlog enable"},
        {"start system", {"rsyslog:     file logging on, running for 0day ", "kernlog      on "}, {"not running"}, "", ""},
        {"set ap gcry enable",
         {"kernlog      enc ", "syslog       enc ", "encryption:  on\n", "is written encrypted into " + board.at("mnt/data/log/"), "rsyslog:     file logging encrypted, running for"},
         {"file logging off", "kernlog      off"},
         "encryption is on, every AP log line is written encrypted (\"korvanectl set ap gcry disable\"",
         "set ap kernlog enable"},
        // Stopped while encrypted: nothing is written, encrypted or not.
        {"stop system",
         {"rsyslog:     file logging off, not running\n", "encryption:  on\n"},
         {"file logging encrypted"},
         "encryption is on",
         "set ap kernlog enable"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.step);
        CommandResult step = Ctl(board.root(), {"--timeout", "60", c.step});
        ASSERT_EQ(step.status, 0) << step.out << step.err;
        CommandResult status = Ctl(board.root(), {"status"});
        EXPECT_EQ(status.status, 0) << status.err;
        for (const std::string& part : c.status_has) {
            EXPECT_THAT(status.out, HasSubstr(part)) << status.out;
        }
        for (const std::string& part : c.status_lacks) {
            EXPECT_THAT(status.out, Not(HasSubstr(part))) << status.out;
        }
        CommandResult shown = Ctl(board.root(), {"show", "kernlog"});
        if (c.show_says.empty()) {
            EXPECT_THAT(shown.err, Not(HasSubstr("is off"))) << shown.err;
            continue;
        }
        EXPECT_EQ(shown.status, 6) << shown.err;
        EXPECT_THAT(shown.err, HasSubstr(c.show_says));
        EXPECT_THAT(shown.err, Not(HasSubstr(c.refused_step)));
        // And that command is indeed refused in this state.
        EXPECT_EQ(Ctl(board.root(), {"--timeout", "60", c.refused_step}).status, 5);
    }
}

// show and follow read the file the service names; follow goes on in the
// new file after logrotate rotated the old one.
TEST(KorvanectlScripts, ShowAndFollowAcrossARotation)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string syslog = board.at("mnt/data/log/syslog");
    ASSERT_EQ(board.Log("user.notice", "first-line-before"), 0);
    ASSERT_TRUE(WaitForText(syslog, "first-line-before"));

    CommandResult shown = Ctl(board.root(), {"show", "syslog", "-n", "1"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr("first-line-before"));
    EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 1) << shown.out;

    // The last log is off on a fresh board.
    CommandResult off = Ctl(board.root(), {"show", "lastlog"});
    EXPECT_EQ(off.status, 6);
    EXPECT_THAT(off.err, HasSubstr("the lastlog log is off"));
    EXPECT_EQ(Ctl(board.root(), {"follow", "nolog"}).status, 64);

    const std::string out = board.at("follow.out");
    ChildGuard follow(StartProgram({kKorvanectl, "follow", "syslog"}, {"KORVANE_ROOT=" + board.root()}, out));
    ASSERT_GT(follow.pid, 0);
    ASSERT_TRUE(WaitForText(out, "first-line-before")) << ReadFile(out);

    const std::string state = board.at("logrotate.state");
    ASSERT_EQ(RunShell("logrotate -f -s " + ShellQuote(state) + " " +
                       ShellQuote(board.at("mnt/data/logrotate.d/syslog.logrotate")) + " 2>&1"),
              0);
    ASSERT_TRUE(FileExists(syslog + ".1.gz") || FileExists(syslog + ".1")) << "logrotate rotated nothing";
    ASSERT_EQ(board.Log("user.notice", "second-line-after"), 0);
    ASSERT_TRUE(WaitForText(syslog, "second-line-after"));
    EXPECT_TRUE(WaitForText(out, "second-line-after")) << ReadFile(out);
}

// --grep filters the lines of show and follow as journalctl's does (an
// extended expression, case-insensitive unless it holds an upper-case
// letter; show -n counts the lines kept); follow keeps filtering in the
// new file after a rotation.
TEST(KorvanectlScripts, ShowAndFollowFilterWithGrep)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string syslog = board.at("mnt/data/log/syslog");
    for (const char* text : {"kv-grep Alpha one", "kv-grep other", "kv-grep beta two", "kv-grep ALPHA three"}) {
        ASSERT_EQ(board.Log("user.notice", text), 0);
    }
    ASSERT_TRUE(WaitForText(syslog, "kv-grep ALPHA three"));
    struct Case {
        std::vector<std::string> words;
        int want_exit;
        std::vector<std::string> want_lines;  // the endings of the lines printed, in order
        std::string want_err;
    };
    const Case kCases[] = {
        {{"show", "syslog", "--grep", "alpha"}, 0, {"kv-grep Alpha one", "kv-grep ALPHA three"}, ""},
        {{"show", "syslog", "--grep", "Alpha"}, 0, {"kv-grep Alpha one"}, ""},
        {{"--grep", "alpha|beta", "show", "syslog", "-n", "2"}, 0, {"kv-grep beta two", "kv-grep ALPHA three"}, ""},
        {{"show", "syslog", "--grep=grep (other|beta) t"}, 0, {"kv-grep beta two"}, ""},
        {{"show", "syslog", "-g", "nowhere-at-all"}, 0, {}, "no line of " + syslog + " matches"},
        {{"show", "syslog", "--quiet", "-g", "nowhere-at-all"}, 0, {}, ""},
        {{"show", "syslog", "--grep", "("}, 64, {}, "--grep"},
        {{"show", "syslog", "--grep"}, 64, {}, "--grep needs a PATTERN"},
        {{"--grep", "x", "query", "system"}, 64, {}, "--grep is for show and follow"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        CommandResult r = Ctl(board.root(), c.words);
        EXPECT_EQ(r.status, c.want_exit) << r.err;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        ASSERT_EQ(lines.size(), c.want_lines.size()) << r.out;
        for (size_t l = 0; l < lines.size(); ++l) {
            EXPECT_THAT(lines[l], testing::EndsWith(c.want_lines[l]));
        }
        if (c.want_err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_THAT(r.err, HasSubstr(c.want_err));
        }
    }

    const std::string out = board.at("follow.out");
    ChildGuard follow(
        StartProgram({kKorvanectl, "follow", "syslog", "--grep", "kv-keep"}, {"KORVANE_ROOT=" + board.root()}, out));
    ASSERT_GT(follow.pid, 0);
    ASSERT_EQ(board.Log("user.notice", "kv-drop before"), 0);
    ASSERT_EQ(board.Log("user.notice", "kv-keep before"), 0);
    ASSERT_TRUE(WaitForText(out, "kv-keep before")) << ReadFile(out);
    ASSERT_EQ(RunShell("logrotate -f -s " + ShellQuote(board.at("logrotate.state")) + " " +
                       ShellQuote(board.at("mnt/data/logrotate.d/syslog.logrotate")) + " 2>&1"),
              0);
    ASSERT_EQ(board.Log("user.notice", "kv-drop after"), 0);
    ASSERT_EQ(board.Log("user.notice", "kv-keep after"), 0);
    ASSERT_TRUE(WaitForText(syslog, "kv-keep after"));
    EXPECT_TRUE(WaitForText(out, "kv-keep after")) << ReadFile(out);
    EXPECT_EQ(ReadFile(out).find("kv-drop"), std::string::npos) << ReadFile(out);
}

// --quiet: the exit status tells it all; a refusal's reply still says why,
// on standard error.
TEST(KorvanectlScripts, QuietPrintsOnlyARefusal)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    struct Case {
        std::vector<std::string> words;
        int want_exit;
        std::string want_err;
    };
    const Case kCases[] = {
        {{"--quiet", "set", "ap", "kernlog", "level", "6"}, 0, ""},
        {{"-q", "query", "ap", "kernlog"}, 0, ""},
        {{"--quiet", "set", "ap", "kernlog", "level", "9"}, 5, "korvanectl: refused: send cmd error\n"},
        {{"--quiet", "status"}, 0, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        CommandResult r = Ctl(board.root(), c.words);
        EXPECT_EQ(r.status, c.want_exit) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.want_err);
    }
    EXPECT_NE(board.Ask("query ap kernlog").find("level:6\n"), std::string::npos);
}

TEST(KorvanectlScripts, VersionIsTheProjectVersion)
{
    TempDir dir;
    CommandResult r = Ctl(dir.path(), {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "korvanectl " KORVANE_PROJECT_VERSION "\n");
}

}  // namespace
