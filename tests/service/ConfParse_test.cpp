/*
 * Checks how ConfParse turns rsyslog rule text into records and turns changed records back into
 * text, mostly with tables of input and expected outcome. ReadConfText or ReadConf fills f_in with
 * the lines and f_line, m_outchannel and m_input with records that carry zero-based line numbers.
 * A test then sets change_flag on records; GenConfText renders the result, ApplyPending also
 * carries it into the model, and WriteConf puts it into the file that ReadConf opened. Many checks
 * compare the whole joined text, so a lost byte shows even on a line without a record. The random
 * tests use fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

#include "ConfParse.h"
#include "DebugLog.h"
#include "TestSupport.h"

using korvane_test::ReadFile;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

// The reader traces every line at Debug level; this program's main keeps it
// quiet (KORVANE_QUIET_LOG_TESTS) so nothing reaches the host's syslog.

// "fac.pri" of each pair with its flags: "kern.*;user.none", "*.info!", "*.=debug=".
std::string Pairs(const line_t& line)
{
    // The "=" of a selector shows twice and the "!" once, because the reader leaves "=" in pri but
    // moves "!" into a flag. "*.!=info" is stored as pri "=info" with ignorepri and singlpri set,
    // so it prints as "*.=info!=".
    std::string out;
    for (const pri_and_fac_t& pf : line.pf) {
        if (!out.empty()) {
            out += ";";
        }
        out += pf.fac + "." + pf.pri;
        if (pf.ignorepri) {
            out += "!";
        }
        if (pf.singlpri) {
            out += "=";
        }
    }
    return out;
}

// No separator is added because the entries of f_in carry their own line feeds. After a block is
// regenerated an entry may lack its line feed while the next one starts with it, so tests compare
// this joined text and not single entries.
std::string Joined(const ConfParse& conf)
{
    std::string text;
    for (const std::string& entry : conf.f_in) {
        text += entry;
    }
    return text;
}

// The reader returned here has never opened a file, so its filename is empty and WriteConf on it
// returns -1. Tests that use it look at GenConfText, ApplyPending or the records instead.
ConfParse Parsed(const std::string& text)
{
    ConfParse conf;
    conf.ReadConfText(text);
    return conf;
}

const char kChannel[] = "$outchannel logdir,/mnt/data/log/any,1048576,cmd\n";

}  // namespace

// Each line either becomes exactly one record or stays plain text and adds one to f_num; both
// outcomes must leave the text as it was.
TEST(ConfParseRead, SelectorLines)
{
    struct Case {
        const char* line;
        bool used;
        const char* pairs;  // Pairs() of the record
        LOG_TYPE_LIST type;
        // For a recognised log this is the channel directory plus the log's own file name,
        // whatever path the action gives: "/var/log/syslog-kern" yields "/mnt/data/log/syslog".
        // With UNKNOW_LOG it is the path as the action writes it.
        const char* filename;
    };
    // The order of the log tests matters where an action names two logs: "/var/log/syslog-kern"
    // holds both "syslog" and "kern" and counts as SYS_LOG. In "kern, mail.info /var/log/m" the
    // selector is read on past the blank while the action starts right after it, so "mail.info"
    // ends up both in the pair and as the file name.
    const Case kCases[] = {
        // pairs and facility lists
        {"kern.*;user.none\t:omfile:$kernlog;TalvexTemplate", true, "kern.*;user.none", KERN_LOG,
         "/mnt/data/log/kern.log"},
        {"mail,news.info /var/log/mail", true, "mail,news.info", UNKNOW_LOG, "/var/log/mail"},
        {"kern.*,mail.info /var/log/m", true, "kern.*;mail.info", UNKNOW_LOG, "/var/log/m"},  // "," after a priority
        {"kern.*;;mail.info /var/log/m", true, "kern.*;mail.info", UNKNOW_LOG, "/var/log/m"},
        // the action starts after the first blank, even one inside the selector
        {"kern, mail.info /var/log/m", true, "kern,mail.info", UNKNOW_LOG, "mail.info"},
        // "!" and "="
        {"*.=debug x", true, "*.=debug=", UNKNOW_LOG, "x"},
        {"*.!info x", true, "*.info!", UNKNOW_LOG, "x"},
        {"*.!=info x", true, "*.=info!=", UNKNOW_LOG, "x"},
        // numeric and upper-case names
        {"kern.3 x", true, "kern.3", UNKNOW_LOG, "x"},
        {"16.info x", true, "16.info", UNKNOW_LOG, "x"},
        {"KERN.INFO x", true, "KERN.INFO", UNKNOW_LOG, "x"},
        {"local7.warn,security.* x", true, "local7.warn;security.*", UNKNOW_LOG, "x"},
        // the log of the action, "syslog" tested first
        {"*.*\t:omfile:$syslog;TalvexTemplate", true, "*.*", SYS_LOG, "/mnt/data/log/syslog"},
        {"kern.* /var/log/syslog-kern", true, "kern.*", SYS_LOG, "/mnt/data/log/syslog"},
        {"kern.* /var/log/kernel", true, "kern.*", KERN_LOG, "/mnt/data/log/kern.log"},
        {"user.* :omfile:$userlog", true, "user.*", USER_LOG, "/mnt/data/log/user.log"},
        {"*.* /x/uboot", true, "*.*", UBOOT_LOG, "/mnt/data/log/uboot.log"},
        {"*.*  \t :omfile:$currentlog", true, "*.*", CURRENT_LOG, "/mnt/data/log/current.log"},
        // the action: a tab does not end it, ";" and a space do
        {"kern.*\t/var/log/a\tb", true, "kern.*", UNKNOW_LOG, "/var/log/a\tb"},
        {"kern.* /var/log/a;Tmpl", true, "kern.*", UNKNOW_LOG, "/var/log/a"},
        {"kern.* /var/log/a b", true, "kern.*", UNKNOW_LOG, "/var/log/a"},
        {"kern.*", true, "kern.*", UNKNOW_LOG, ""},
        // not used as rules
        {"kern.bogus x", false, "", UNKNOW_LOG, ""},  // unknown priority
        {"bogus.info x", false, "", UNKNOW_LOG, ""},  // unknown facility
        {"*.info;bogus.* x", false, "", UNKNOW_LOG, ""},
        {".info x", false, "", UNKNOW_LOG, ""},       // no facility at all
        {"kern x", false, "", UNKNOW_LOG, ""},        // no "." at all
        {"   kern.* x", false, "", UNKNOW_LOG, ""},   // indented
        {"\tkern.* x", false, "", UNKNOW_LOG, ""},
        {"& stop", false, "", UNKNOW_LOG, ""},
    };
    for (const Case& c : kCases) {
        std::string text = std::string(kChannel) + c.line + "\n";
        ConfParse conf = Parsed(text);
        EXPECT_EQ(Joined(conf), text) << c.line;
        if (!c.used) {
            EXPECT_TRUE(conf.f_line.empty()) << c.line;
            // The channel line above was understood and adds nothing, so the 1 comes from the
            // rejected rule line alone.
            EXPECT_EQ(conf.f_num, 1) << c.line;
            continue;
        }
        ASSERT_EQ(conf.f_line.size(), 1u) << c.line;
        const line_t& rule = conf.f_line[0];
        EXPECT_EQ(conf.f_num, 0) << c.line;
        EXPECT_EQ(Pairs(rule), c.pairs) << c.line;
        // pf_num is the index of the last pair, not a count: "kern.*;user.none" has two pairs and
        // pf_num 1. Code that loops over pairs with it must include the end value.
        EXPECT_EQ(rule.pf_num, static_cast<int>(rule.pf.size()) - 1) << c.line;
        EXPECT_EQ(rule.log_type, c.type) << c.line;
        EXPECT_EQ(rule.filename, c.filename) << c.line;
        EXPECT_EQ(rule.line_num, 1) << c.line;
        EXPECT_EQ(rule.use_flag, 1) << c.line;
        EXPECT_EQ(rule.status, 1) << c.line;
        EXPECT_EQ(rule.change_flag, LOG_UNCHANGE) << c.line;
    }
}

TEST(ConfParseRead, SkippedLinesDoNotCount)
{
    // Six lines that are comments or blank, one of them holding just a carriage return. The
    // commented channel line shows that "#" has to be tested before the search for "outchannel",
    // since that word alone would otherwise make the line a channel.
    const std::string text = "   # text\n   \n\n# kern.* x\n#$outchannel kernlog,/a/k,1,c\n\r\n";
    ConfParse conf = Parsed(text);
    EXPECT_EQ(conf.f_num, 0);
    EXPECT_TRUE(conf.f_line.empty());
    EXPECT_TRUE(conf.m_outchannel.empty());
    EXPECT_EQ(Joined(conf), text);
}

TEST(ConfParseRead, EmptyFileGivesEmptyModel)
{
    // An empty text must give no entry at all, not one empty line; with one, a rewrite of an empty
    // file would add a line feed to it.
    ConfParse conf = Parsed("");
    EXPECT_TRUE(conf.f_in.empty());
    EXPECT_TRUE(conf.f_line.empty());
    EXPECT_EQ(conf.f_num, 0);
    EXPECT_EQ(conf.logpath, "");
}

TEST(ConfParseRead, FailedRuleRecordIsEmptiedAndReused)
{
    // The first line fails after its first pair was stored; the next rule
    // must not inherit that pair.
    ConfParse conf = Parsed("kern.*;user.bogus x\nkern.bogus y\nmail.info :omfile:$userlog\nbad\n");
    ASSERT_EQ(conf.f_line.size(), 1u);
    EXPECT_EQ(Pairs(conf.f_line[0]), "mail.info");
    EXPECT_EQ(conf.f_line[0].line_num, 2);
    EXPECT_EQ(conf.f_line[0].log_type, USER_LOG);
    EXPECT_EQ(conf.f_num, 3);
    EXPECT_EQ(conf.f_rcur, 0);
}

// The directory comes from the last channel read so far, whichever log that channel serves, and a
// rule read earlier is not revisited. Here logpath goes from empty to "/a/b/" to "/c/", so the
// three rules get "kern.log", "/a/b/user.log" and "/c/syslog".
TEST(ConfParseRead, RuleTakesDirectoryOfTheChannelAboveIt)
{
    ConfParse conf = Parsed(
        "kern.* :omfile:$kernlog\n"
        "$outchannel userlog,/a/b/user.log,1,c\n"
        "user.* :omfile:$userlog\n"
        "$outchannel syslog,/c/syslog,1,c\n"
        "*.* :omfile:$syslog\n");
    ASSERT_EQ(conf.f_line.size(), 3u);
    EXPECT_EQ(conf.f_line[0].filename, "kern.log");  // no channel read yet
    EXPECT_EQ(conf.f_line[1].filename, "/a/b/user.log");
    EXPECT_EQ(conf.f_line[2].filename, "/c/syslog");
    EXPECT_EQ(conf.logpath, "/c/");
}

TEST(ConfParseRead, ChannelLines)
{
    // When modelled is false the fields from name to action are not looked at, but logpath still
    // is.
    struct Case {
        const char* line;
        bool modelled;
        const char* name;
        LOG_TYPE_LIST type;
        const char* path;
        int size;
        const char* action;
        const char* logpath;
    };
    // These three strings must stay named locals that outlive the table, because the table keeps
    // their c_str() pointers. The directory is 72 characters long (11 + 60 + 1), so a reader that
    // cut it to a short fixed buffer would fail the comparison.
    const std::string long_dir = "/mnt/media/" + std::string(60, 'd') + "/";
    const std::string long_path = long_dir + "kern.log";
    const std::string long_line = "$outchannel kernlog," + long_path + ",5,cmd";
    // A channel needs four non-empty fields; empty ones between commas are passed over and a fifth
    // is ignored. So "userlog,,/u/user.log,,20,,act,extra" gives the path "/u/user.log", size 20
    // and action "act". A path without a slash leaves the directory empty, "/k" gives "/", and a
    // negative size is taken as it stands.
    const Case kCases[] = {
        {"$outchannel kernlog,/mnt/data/log/kern.log,1048576,cmd", true, "$outchannel kernlog", KERN_LOG,
         "/mnt/data/log/kern.log", 1048576, "cmd", "/mnt/data/log/"},
        {"$outchannel syslog,/l/syslog,2097152,/usr/bin/rotate.sh syslog", true, "$outchannel syslog", SYS_LOG,
         "/l/syslog", 2097152, "/usr/bin/rotate.sh syslog", "/l/"},
        {"$outchannel currentlog_kernlog,/l/c,1,x", true, "$outchannel currentlog_kernlog", CURRENT_LOG, "/l/c", 1,
         "x", "/l/"},
        {"$outchannel userlog,,/u/user.log,,20,,act,extra", true, "$outchannel userlog", USER_LOG, "/u/user.log", 20,
         "act", "/u/"},
        {"$outchannel other,relative,7,a", true, "$outchannel other", UNKNOW_LOG, "relative", 7, "a", ""},
        {"$outchannel kernlog,/k,-3,a", true, "$outchannel kernlog", KERN_LOG, "/k", -3, "a", "/"},
        // any line naming "outchannel" counts as one
        {"*.* :outchannel:x,/o/p,9,y", true, "*.* :outchannel:x", UNKNOW_LOG, "/o/p", 9, "y", "/o/"},
        // a long directory stays whole
        {long_line.c_str(), true, "$outchannel kernlog", KERN_LOG, long_path.c_str(), 5, "cmd",
         long_dir.c_str()},
        // too few fields: text only
        {"$outchannel kernlog,/a/kern.log,10", false, "", UNKNOW_LOG, "", 0, "", ""},
        {"$outchannel kernlog", false, "", UNKNOW_LOG, "", 0, "", ""},
    };
    for (const Case& c : kCases) {
        std::string text = std::string(c.line) + "\n";
        ConfParse conf = Parsed(text);
        EXPECT_EQ(Joined(conf), text) << c.line;
        // Checked before the branch on purpose: the line with three fields does contain
        // "/a/kern.log", and it must not change the directory that later rules are put under.
        EXPECT_EQ(conf.logpath, c.logpath) << c.line;
        if (!c.modelled) {
            EXPECT_TRUE(conf.m_outchannel.empty()) << c.line;
            EXPECT_EQ(conf.f_num, 1) << c.line;
            continue;
        }
        ASSERT_EQ(conf.m_outchannel.size(), 1u) << c.line;
        const outchannel_t& ch = conf.m_outchannel[0];
        EXPECT_EQ(ch.name, c.name) << c.line;
        EXPECT_EQ(ch.type, c.type) << c.line;
        EXPECT_EQ(ch.path, c.path) << c.line;
        EXPECT_EQ(ch.size, c.size) << c.line;
        EXPECT_EQ(ch.action, c.action) << c.line;
        EXPECT_EQ(ch.line_num, 0) << c.line;
        EXPECT_EQ(conf.f_num, 0) << c.line;
    }
}

namespace {
// RecordPattern is a plain function and cannot carry a list of its own, so the patterns are
// collected here. The list has to be cleared before each case.
std::vector<std::string> g_patterns;
void RecordPattern(std::string& pattern) { g_patterns.push_back(pattern); }
}  // namespace

TEST(ConfParseRead, DirectivesHandIncludePatternsOver)
{
    struct Case {
        const char* line;
        int f_num;
        std::vector<std::string> patterns;
    };
    // The pattern starts after the blanks and ends at ";" or ",", so "/a/b,c" is handed over as
    // "/a/b". A bare "$IncludeConfig" still calls the handler, with an empty pattern, so a handler
    // must cope with one. The directive name must match as a whole word; other directives only add
    // one to f_num.
    const Case kCases[] = {
        {"$IncludeConfig /etc/rsyslog.d/*.conf", 0, {"/etc/rsyslog.d/*.conf"}},
        {"$IncludeConfig \t /a/*.conf;x", 0, {"/a/*.conf"}},
        {"$IncludeConfig /a/b,c", 0, {"/a/b"}},
        {"$IncludeConfig", 0, {""}},
        {"$ModLoad imuxsock", 1, {}},
        {"$IncludeConfigX /a", 1, {}},
        {" $IncludeConfig /a/*.conf", 1, {}},  // indented: a failed rule line
    };
    for (const Case& c : kCases) {
        g_patterns.clear();
        ConfParse conf;
        // The handler has to be set before the text is read, because it is called during the
        // reading and not afterwards.
        conf.SetIncludeHandler(&RecordPattern);
        conf.ReadConfText(std::string(c.line) + "\n");
        EXPECT_EQ(conf.f_num, c.f_num) << c.line;
        EXPECT_EQ(g_patterns, c.patterns) << c.line;
    }
}

// linenum and linend are the first and last line of a block, both included, so a block on one line
// has them equal. Comments and blank lines inside a block are skipped as parameters but still
// count as lines, which is why the imfile block spans 4 to 9.
TEST(ConfParseRead, InputBlocks)
{
    ConfParse conf = Parsed(
        "kern.* x\n"
        "input(type=\"imwcn\"\n"
        "\tlogpath=\"/mnt/data/log/\")\n"
        "input(type=\"imuxsock\" Socket=\"/dev/x\" Name2=\"a=b\" Name2=\"last\")\n"
        "input(type=\"imfile\"\n"
        "  File=\"/var/log/a\"\n"
        "  # comment\n"
        "\n"
        "  Tag=bare Severity=\"info\"\n"
        "  )\n"
        "user.* y\n");
    ASSERT_EQ(conf.m_input.size(), 3u);
    const input_t& wcn = conf.m_input[0];
    EXPECT_EQ(wcn.type, "imwcn");
    EXPECT_EQ(wcn.keymap, (std::map<std::string, std::string>{{"logpath", "/mnt/data/log/"}}));
    EXPECT_EQ(wcn.linenum, 1);
    EXPECT_EQ(wcn.linend, 2);

    const input_t& one = conf.m_input[1];
    EXPECT_EQ(one.type, "imuxsock");
    // The type is kept apart and does not appear among the keys. For a repeated key the last value
    // wins, and the "=" inside the quoted "a=b" must not produce a key "a".
    EXPECT_EQ(one.keymap, (std::map<std::string, std::string>{{"Socket", "/dev/x"}, {"Name2", "last"}}));
    EXPECT_EQ(one.linenum, 3);
    EXPECT_EQ(one.linend, 3);

    const input_t& file = conf.m_input[2];
    EXPECT_EQ(file.type, "imfile");
    // A value may stand without quotes: Tag=bare is stored as "bare". Two parameters on one line
    // are both taken.
    EXPECT_EQ(file.keymap,
              (std::map<std::string, std::string>{{"File", "/var/log/a"}, {"Tag", "bare"}, {"Severity", "info"}}));
    EXPECT_EQ(file.linenum, 4);
    EXPECT_EQ(file.linend, 9);

    ASSERT_EQ(conf.f_line.size(), 2u);  // lines inside blocks are no rules
    EXPECT_EQ(conf.f_line[1].line_num, 10);
}

TEST(ConfParseRead, UnclosedBlockStaysTextAndEndsWithItsFile)
{
    const std::string open = "kern.* x\ninput(type=\"imwcn\"\n\tlogpath=\"/a/\"\nuser.* y\n";
    ConfParse first = Parsed(open);
    EXPECT_TRUE(first.m_input.empty());
    EXPECT_EQ(first.f_line.size(), 1u);
    EXPECT_EQ(Joined(first), open);

    // The next file starts without the open block of the previous one.
    ConfParse second = Parsed("user.* y\ninput(type=\"imwcn\" logpath=\"/b/\")\n");
    ASSERT_EQ(second.f_line.size(), 1u);
    EXPECT_EQ(second.f_line[0].line_num, 0);
    ASSERT_EQ(second.m_input.size(), 1u);
    EXPECT_EQ(second.m_input[0].linenum, 1);
    EXPECT_EQ(second.m_input[0].keymap.at("logpath"), "/b/");
}

TEST(ConfParseRead, LongLinesAreKeptWholeAndNotParsed)
{
    // The 12 characters of "kern.* /kern" plus 1011 make 1023, the longest line that is still
    // parsed. One character more and the line is kept as text without a record. Both lengths
    // exclude the line feed.
    const std::string at_limit = "kern.* /kern" + std::string(1011, 'k');  // 1023 characters
    ASSERT_EQ(at_limit.size(), 1023u);
    const std::string too_long = "user.* /" + std::string(1016, 'u');  // 1024 characters
    const std::string text = at_limit + "\n" + too_long + "\n*.* :omfile:$syslog\n";
    ConfParse conf = Parsed(text);
    EXPECT_EQ(Joined(conf), text);
    ASSERT_EQ(conf.f_line.size(), 2u);
    EXPECT_EQ(conf.f_line[0].line_num, 0);
    EXPECT_EQ(conf.f_line[0].log_type, KERN_LOG);
    EXPECT_EQ(conf.f_line[1].line_num, 2);  // the long line still counts as a line
    EXPECT_EQ(conf.f_line[1].log_type, SYS_LOG);
}

TEST(ConfParseRead, MissingFileLeavesObjectEmpty)
{
    TempDir dir;
    ConfParse conf;
    // The name is stored only once the file has been read. If a failed read stored it, a later
    // WriteConf could write an empty model to that path.
    EXPECT_EQ(conf.ReadConf(dir.at("none.conf").c_str()), -1);
    EXPECT_EQ(conf.filename, "");
    EXPECT_TRUE(conf.f_in.empty());
    EXPECT_EQ(conf.ReadConf(dir.path().c_str()), -1);  // a directory
    EXPECT_EQ(conf.filename, "");
    EXPECT_EQ(conf.ReadConf(nullptr), -1);

    WriteFile(dir.at("a.conf"), "kern.* x");
    // The same object is used after three failed reads, so a failure must leave nothing behind
    // that disturbs the next one. The file has no final line feed and the stored line gains one.
    EXPECT_EQ(conf.ReadConf(dir.at("a.conf").c_str()), 0);
    EXPECT_EQ(conf.filename, dir.at("a.conf"));
    EXPECT_EQ(conf.f_in, std::vector<std::string>{"kern.* x\n"});
}

// The configuration set keeps its readers in a vector that grows while the
// included files are read; without a move each step copies every line and
// record read so far, on every command.
TEST(ConfParseRead, ReaderMovesWithItsModel)
{
    // When a vector grows it moves its elements only if their move constructor is noexcept; a type
    // that can also be copied is otherwise copied without any warning. A new member whose move may
    // throw would bring the copies back, and this stops the build instead.
    static_assert(std::is_nothrow_move_constructible<ConfParse>::value, "ConfParse must be movable");
    ConfParse conf;
    conf.ReadConfText("$outchannel kernlog,/mnt/data/log/kern.log,10485760,/bin/rotate\n"
                      "kern.*\t:omfile:$kernlog;TalvexTemplate\n");
    std::vector<ConfParse> list;
    list.push_back(std::move(conf));
    list.resize(8);  // moves the first one again
    EXPECT_EQ(list[0].f_in.size(), 2u);
    EXPECT_EQ(list[0].logpath, "/mnt/data/log/");
    // Asked for after the moves, so the record must be made from the text at its new place, with
    // the directory that was read along with it.
    EXPECT_EQ(list[0].GetConf(KERN_LOG).filename, "/mnt/data/log/kern.log");
    ASSERT_EQ(list[0].m_outchannel.size(), 1u);
    EXPECT_EQ(list[0].m_outchannel[0].size, 10485760);
}

TEST(ConfParseRecords, GetConfFirstMatchOrBlank)
{
    ConfParse conf = Parsed("kern.info :omfile:$kernlog\nkern.* /var/log/kern2\n");
    line_t& kern = conf.GetConf(KERN_LOG);
    // GetConf returns a reference into the model, not a copy, and both lines match here, so the
    // first one wins. Callers rely on this: they change the record through the reference and then
    // write.
    EXPECT_EQ(&kern, &conf.f_line[0]);
    kern.pf[0].pri = "err";  // changed in place
    EXPECT_EQ(conf.f_line[0].pf[0].pri, "err");

    line_t& none = conf.GetConf(CURRENT_LOG);
    // A failed search gives the shared blank record, and use_flag 0 is how a caller tells it from
    // a real rule. It is blank again on each failed search, so nothing stored in it lasts.
    EXPECT_EQ(&none, &conf.bline);
    EXPECT_EQ(none.use_flag, 0);
    none.use_flag = 1;  // a caller scribbling on it does not stick
    EXPECT_EQ(conf.GetConf(USER_LOG).use_flag, 0);
}

// AddConf takes a rule whole or not at all, and a rejected one leaves no record. It also fills in
// the bookkeeping fields, so a caller supplies just the log type and the pairs.
TEST(ConfParseRecords, AddConfChecksEveryPair)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> pairs;  // fac, pri
        LOG_TYPE_LIST type;
        int want;
    };
    // Names are accepted in upper case and as numbers, as in the reader. "=info" is refused
    // although the reader itself stores such priorities, and so is a facility list, which the
    // reader keeps in one pair. UBOOT_LOG is recognised when read but cannot be added.
    const Case kCases[] = {
        {{{"kern", "*"}}, KERN_LOG, 0},
        {{{"*", "*"}, {"user", "none"}}, SYS_LOG, 0},
        {{{"local0", "info"}, {"16", "3"}}, CURRENT_LOG, 0},
        {{{"user", "WARNING"}}, USER_LOG, 0},
        {{{"kern", ""}}, KERN_LOG, -1},              // pri cannot be empty
        {{{"", "*"}}, KERN_LOG, -1},                 // fac cannot be empty
        {{{"kern", "=info"}}, KERN_LOG, -1},         // error pri
        {{{"kern", "bogus"}}, KERN_LOG, -1},
        {{{"mail,news", "info"}}, KERN_LOG, -1},     // a list is no facility name here
        {{{"kern", "*"}, {"bogus", "*"}}, KERN_LOG, -1},
        {{}, KERN_LOG, -1},                          // no pair: an empty selector
        {{{"kern", "*"}}, UBOOT_LOG, -1},            // no action to write for it
        {{{"kern", "*"}}, UNKNOW_LOG, -1},
    };
    for (const Case& c : kCases) {
        ConfParse conf;
        line_t line;
        line.log_type = c.type;
        std::string name;
        for (const auto& fp : c.pairs) {
            pri_and_fac_t pf;
            pf.fac = fp.first;
            pf.pri = fp.second;
            line.pf.push_back(pf);
            name += std::string(fp.first) + "." + fp.second + " ";
        }
        EXPECT_EQ(conf.AddConf(line), c.want) << name;
        if (c.want != 0) {
            // In the case of "kern.*" with "bogus.*" the first pair is good and the second is not;
            // the good one must not be left behind in the model.
            EXPECT_TRUE(conf.f_line.empty()) << name;
            continue;
        }
        ASSERT_EQ(conf.f_line.size(), 1u);
        const line_t& added = conf.f_line[0];
        // The test never sets pf_num, so this value comes from AddConf: one pair gives 0, two give
        // 1.
        EXPECT_EQ(added.pf_num, static_cast<int>(c.pairs.size()) - 1) << name;
        EXPECT_EQ(added.use_flag, 1) << name;
        EXPECT_EQ(added.change_flag, LOG_ADD) << name;
        EXPECT_EQ(added.conftemplate, "TalvexTemplate") << name;
    }
}

// The search has to go on after a block of the right type that has no such key. Block 0 lacks
// logpath, block 1 has another type, block 2 answers "/w/", and block 3 is not used. When nothing
// fits, the caller's value stays as it was, so the return code is the thing to test.
TEST(ConfParseRecords, GetInputValueSearchesPastBlocksWithoutTheKey)
{
    ConfParse conf = Parsed(
        "input(type=\"imwcn\" other=\"1\")\n"
        "input(type=\"imuxsock\" logpath=\"/u/\")\n"
        "input(type=\"imwcn\" logpath=\"/w/\")\n"
        "input(type=\"imwcn\" logpath=\"/w2/\")\n");
    std::string type = "imwcn", key = "logpath", value = "untouched";
    EXPECT_EQ(conf.GetInputValue(&type, &key, &value), 0);
    EXPECT_EQ(value, "/w/");
    std::string missing = "nokey";
    value = "untouched";
    EXPECT_EQ(conf.GetInputValue(&type, &missing, &value), -1);
    EXPECT_EQ(value, "untouched");
    std::string other = "IMWCN";  // types match exactly
    EXPECT_EQ(conf.GetInputValue(&other, &key, &value), -1);
}

// ---- the writer -------------------------------------------------------------

namespace {

// Fills just what AddConf expects from a caller. The strings go in unchecked, so a bad name is
// found by AddConf and not here.
line_t Rule(LOG_TYPE_LIST type, std::vector<std::pair<const char*, const char*>> pairs)
{
    line_t line;
    line.log_type = type;
    for (const auto& fp : pairs) {
        pri_and_fac_t pf;
        pf.fac = fp.first;
        pf.pri = fp.second;
        line.pf.push_back(pf);
    }
    return line;
}

// The default rule file as the board ships it, more or less.
const char kDefault[] =
    "# rsyslog rules of the device\n"
    "$outchannel syslog,/mnt/data/log/syslog,10485760,/usr/bin/rsyslog-script/rotate.sh syslog\n"
    "$outchannel kernlog,/mnt/data/log/kern.log,1048576,/usr/bin/rsyslog-script/rotate.sh kern\n"
    "$outchannel userlog,/mnt/data/log/user.log,1048576,/usr/bin/rsyslog-script/rotate.sh user\n"
    "\n"
    "*.*\t:omfile:$syslog;TalvexTemplate\n"
    "kern.*;user.none\t:omfile:$kernlog\n"
    "user.!notice\t:omfile:$userlog;TalvexTemplate\n"
    "input(type=\"imwcn\"\n"
    "\tlogpath=\"/mnt/data/log/\")\n"
    "input(type=\"imfile\"\n"
    "\tFile=\"/a\"\n"
    "\tTag=\"t\")\n"
    "input(type=\"imtcp\" port=\"514\")\n"
    "# end";

// Splits the way the reader does: each entry ends in a line feed, even the last one when the text
// has none. The "# end" that closes kDefault becomes "# end\n", so indexes into the result are the
// line numbers of the records.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // For a last line without a line feed the end is set to the text size. The substring then
        // takes the rest, and pos becomes size + 1, which ends the loop.
        if (nl == std::string::npos) {
            nl = text.size();
        }
        lines.push_back(text.substr(pos, nl - pos) + "\n");
        pos = nl + 1;
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines) {
        text += l;
    }
    return text;
}

}  // namespace

TEST(ConfParseWrite, GeneratedRuleLines)
{
    struct Case {
        line_t rule;
        const char* want;
    };
    const Case kCases[] = {
        {Rule(KERN_LOG, {{"kern", "*"}}), "kern.*\t:omfile:$kernlog;TalvexTemplate\n"},
        {Rule(SYS_LOG, {{"*", "*"}}), "*.*\t:omfile:$syslog;TalvexTemplate\n"},
        {Rule(USER_LOG, {{"user", "*"}}), "user.*\t:omfile:$userlog;TalvexTemplate\n"},
        {Rule(CURRENT_LOG, {{"*", "*"}}), "*.*\t:omfile:$currentlog;TalvexTemplate\n"},
        {Rule(KERN_LOG, {{"kern", "info"}, {"user", "none"}, {"*", "3"}}),
         "kern.info;user.none;*.3\t:omfile:$kernlog;TalvexTemplate\n"},
    };
    for (const Case& c : kCases) {
        ConfParse conf = Parsed("# x\n");
        ASSERT_EQ(conf.AddConf(c.rule), 0) << c.want;
        // GenConfText is a preview: it shows the added line while the record stays LOG_ADD and
        // f_in keeps its single line. ApplyPending returns the same text but also stores it in the
        // model, clears the flag and gives the rule its line, here 1, right after "# x".
        EXPECT_EQ(conf.GenConfText(), std::string("# x\n") + c.want);
        EXPECT_EQ(conf.f_line[0].change_flag, LOG_ADD) << "rendering changes nothing";
        EXPECT_EQ(conf.f_in.size(), 1u) << "rendering changes nothing";
        EXPECT_EQ(conf.ApplyPending(), std::string("# x\n") + c.want);
        EXPECT_EQ(conf.f_line[0].status, 1);
        EXPECT_EQ(conf.f_line[0].change_flag, LOG_UNCHANGE);
        EXPECT_EQ(conf.f_line[0].line_num, 1);
    }
}

// A changed rule is rebuilt from its record, not patched, so blanks and another template name are
// lost: "kern.* :omfile:$kernlog;OtherTemplate" comes back with a tab and TalvexTemplate.
TEST(ConfParseWrite, RegeneratedRuleLines)
{
    struct Case {
        const char* read;
        const char* pri;  // new priority of the first pair, or null
        const char* want;
    };
    // The two marks survive in different ways. "!" comes from the flag, so a new priority "err" on
    // "user.!notice" gives "user.!err". "=" is part of the priority text, so a caller who wants it
    // must set "=info", not "info".
    const Case kCases[] = {
        {"kern.*;user.none\t:omfile:$kernlog", "info", "kern.info;user.none\t:omfile:$kernlog;TalvexTemplate\n"},
        {"kern.* :omfile:$kernlog;OtherTemplate", nullptr, "kern.*\t:omfile:$kernlog;TalvexTemplate\n"},
        {"*.=debug :omfile:$syslog", nullptr, "*.=debug\t:omfile:$syslog;TalvexTemplate\n"},
        {"*.=debug :omfile:$syslog", "=info", "*.=info\t:omfile:$syslog;TalvexTemplate\n"},
        // "!" stays: "all but notice" must not become "notice and above"
        {"user.!notice :omfile:$userlog", nullptr, "user.!notice\t:omfile:$userlog;TalvexTemplate\n"},
        {"user.!notice :omfile:$userlog", "err", "user.!err\t:omfile:$userlog;TalvexTemplate\n"},
        {"user.!=notice;kern.!* :omfile:$userlog", nullptr,
         "user.!=notice;kern.!*\t:omfile:$userlog;TalvexTemplate\n"},
        // a rule of a log we have no action for keeps its line
        {"*.info /x/uboot.log", "err", "*.info /x/uboot.log\n"},
    };
    for (const Case& c : kCases) {
        ConfParse conf = Parsed(std::string("# a\n") + c.read + "\n# b\n");
        ASSERT_EQ(conf.f_line.size(), 1u) << c.read;
        line_t& rule = conf.f_line[0];
        if (c.pri != nullptr) {
            rule.pf[0].pri = c.pri;
        }
        rule.change_flag = LOG_CAHNGED;
        EXPECT_EQ(conf.GenConfText(), std::string("# a\n") + c.want + "# b\n") << c.read;
        EXPECT_EQ(rule.change_flag, LOG_CAHNGED) << "rendering changes nothing";
        EXPECT_EQ(conf.ApplyPending(), std::string("# a\n") + c.want + "# b\n") << c.read;
        // Holds for the uboot rule too: its line stays as it was, but the request counts as done
        // and is not tried again at the next write.
        EXPECT_EQ(rule.change_flag, LOG_UNCHANGE);
    }
}

TEST(ConfParseWrite, GeneratedChannelAndInputTexts)
{
    ConfParse conf = Parsed(
        "$outchannel kernlog,/mnt/data/log/kern.log,1048576,cmd,extra field\n"
        "$outchannel userlog,/u,1,a\n");
    // 20 * 1048576 is the 20971520 expected below. Setting a size only marks the channel, so it
    // needs a write afterwards; -5 is accepted and written, and a log without a channel gives -1.
    // Rebuilding the line drops the fifth field, as the record holds four.
    EXPECT_EQ(conf.setChannelParam(KERN_LOG, 20 * 1048576), 0);
    EXPECT_EQ(conf.setChannelParam(USER_LOG, -5), 0);
    EXPECT_EQ(conf.setChannelParam(SYS_LOG, 1), -1);
    EXPECT_EQ(conf.GenConfText(),
              "$outchannel kernlog,/mnt/data/log/kern.log,20971520,cmd\n"
              "$outchannel userlog,/u,-5,a\n");

    struct Case {
        input_t input;
        const char* want;
    };
    input_t wcn;
    wcn.type = "imwcn";
    wcn.keymap["logpath"] = "/mnt/data/log/";
    input_t bare;
    bare.type = "imklog";
    input_t many;
    many.type = "imfile";
    many.keymap = {{"Tag", "t"}, {"File", "/a"}, {"b", "2"}};
    const Case kCases[] = {
        {wcn, "input(type=\"imwcn\"\n\tlogpath=\"/mnt/data/log/\")\n"},
        {bare, "input(type=\"imklog\")\n"},
        {many, "input(type=\"imfile\"\n\tFile=\"/a\"\n\tTag=\"t\"\n\tb=\"2\")\n"},  // byte-wise key order
    };
    // AddInputConf writes the file itself, so unlike the rules above these cases need a real file
    // read with ReadConf.
    TempDir dir;
    for (const Case& c : kCases) {
        WriteFile(dir.at("a.conf"), "# x\n");
        ConfParse file;
        ASSERT_EQ(file.ReadConf(dir.at("a.conf").c_str()), 0);
        // AddInputConf takes a pointer to a non-const object and sets its change_flag, while the
        // table is const, so each case works on a copy.
        input_t input = c.input;
        EXPECT_EQ(file.AddInputConf(&input), 0);
        EXPECT_EQ(input.change_flag, LOG_ADD);  // the caller's object is marked too
        EXPECT_EQ(ReadFile(dir.at("a.conf")), std::string("# x\n") + c.want);
        // Read back, the block is the same block.
        ConfParse again;
        ASSERT_EQ(again.ReadConf(dir.at("a.conf").c_str()), 0);
        ASSERT_EQ(again.m_input.size(), 1u);
        EXPECT_EQ(again.m_input[0].type, c.input.type);
        EXPECT_EQ(again.m_input[0].keymap, c.input.keymap);
    }
}

TEST(ConfParseWrite, UnchangedModelRewritesTheSameBytes)
{
    // The text with NUL bytes needs its explicit length, because a string built from the bare
    // literal would stop at the first NUL. The 18 covers the 17 bytes written out plus the
    // literal's own closing NUL, so that text does not end in a line feed and gains one. The runs
    // of 5000 and 70000 characters lie far above the longest line that is parsed.
    const std::string kCases[] = {
        "",
        "\n",
        "kern.* x\n",
        "kern.* x",                                  // gains its line feed
        "a\r\nkern.*\t:omfile:$kernlog\r\n",
        std::string("kern.* x\0tail\n\0\0\n", 18),   // NUL bytes
        "input(type=\"imwcn\"\n\tlogpath=\"/x/\"\n",  // open block
        ")\n)\ninput(\n)\n",
        std::string(5000, 'x') + "\n" + std::string(70000, '*') + "\n.\n",
        kDefault,
    };
    TempDir dir;
    for (const std::string& text : kCases) {
        std::string want = text;
        // The one change an unchanged rewrite may make is a line feed after the last line, and an
        // empty file stays empty.
        if (!want.empty() && want.back() != '\n') {
            want += "\n";
        }
        WriteFile(dir.at("a.conf"), text);
        ConfParse conf;
        ASSERT_EQ(conf.ReadConf(dir.at("a.conf").c_str()), 0);
        EXPECT_EQ(conf.WriteConf(), 0);
        EXPECT_EQ(ReadFile(dir.at("a.conf")), want) << text.substr(0, 40);
    }
}

TEST(ConfParseWrite, EachChangeAltersExactlyItsLines)
{
    // expect functions start from a copy of this list, and the numbers below index it from zero.
    // Anyone who adds a line to kDefault must move these constants, and the indexes written as
    // plain numbers in the two tests that follow.
    const std::vector<std::string> base = Lines(kDefault);
    // Line numbers of kDefault.
    const int kSysRule = 5, kKernRule = 6, kUserRule = 7, kKernChannel = 2, kWcnFirst = 8, kFileFirst = 10;
    // Stops the test early if kDefault and the constants no longer agree; otherwise the
    // expectations would edit the wrong lines.
    ASSERT_EQ(base[kKernRule], "kern.*;user.none\t:omfile:$kernlog\n");

    // Both members are plain function pointers, so the lambdas below may not capture anything.
    // They can still use kKernRule and the others, because those are constants known at compile
    // time; base is not, so it is passed in as an argument.
    struct Case {
        const char* name;
        void (*change)(ConfParse&);
        std::vector<std::string> (*expect)(std::vector<std::string>);
    };
    const Case kCases[] = {
        {"add a rule",
         [](ConfParse& c) {
             // ASSERT_EQ returns from the function it stands in, so it works in this lambda
             // because change returns void. It leaves just the lambda; the loop below still writes
             // and compares the file.
             ASSERT_EQ(c.AddConf(Rule(CURRENT_LOG, {{"*", "*"}})), 0);
         },
         [](std::vector<std::string> l) {
             l.push_back("*.*\t:omfile:$currentlog;TalvexTemplate\n");
             return l;
         }},
        {"remove a rule", [](ConfParse& c) { c.GetConf(USER_LOG).change_flag = LOG_DEL; },
         [](std::vector<std::string> l) {
             l.erase(l.begin() + kUserRule);
             return l;
         }},
        {"level of a rule",
         [](ConfParse& c) {
             line_t& r = c.GetConf(KERN_LOG);
             r.pf[0].pri = "info";
             r.change_flag = LOG_CAHNGED;
         },
         [](std::vector<std::string> l) {
             l[kKernRule] = "kern.info;user.none\t:omfile:$kernlog;TalvexTemplate\n";
             return l;
         }},
        {"channel size", [](ConfParse& c) { ASSERT_EQ(c.setChannelParam(KERN_LOG, 20971520), 0); },
         [](std::vector<std::string> l) {
             l[kKernChannel] = "$outchannel kernlog,/mnt/data/log/kern.log,20971520,/usr/bin/rsyslog-script/"
                               "rotate.sh kern\n";
             return l;
         }},
        {"input value",
         [](ConfParse& c) {
             c.m_input[0].keymap["logpath"] = "/mnt/media/log/";
             c.m_input[0].change_flag = LOG_CAHNGED;
         },
         [](std::vector<std::string> l) {
             // A rebuilt block is split differently from a read one: its first line has no line
             // feed and the second starts with it. Joined, the bytes are the same as those of an
             // ordinary block.
             l[kWcnFirst] = "input(type=\"imwcn\"";
             l[kWcnFirst + 1] = "\n\tlogpath=\"/mnt/media/log/\")\n";
             return l;
         }},
        {"remove a three-line block", [](ConfParse& c) { c.m_input[1].change_flag = LOG_DEL; },
         [](std::vector<std::string> l) {
             l.erase(l.begin() + kFileFirst, l.begin() + kFileFirst + 3);
             return l;
         }},
        {"one-line block cannot change in place",
         [](ConfParse& c) {
             // The model takes the new port but the line in the file stays, and WriteConf still
             // returns 0. A caller cannot tell from the return value that the block was left
             // alone.
             c.m_input[2].keymap["port"] = "10514";
             c.m_input[2].change_flag = LOG_CAHNGED;
         },
         [](std::vector<std::string> l) { return l; }},
        // Several changes in one write land on their own lines: a removal
        // above does not shift the channel and rule changes below it.
        {"removal and changes together",
         [](ConfParse& c) {
             c.GetConf(SYS_LOG).change_flag = LOG_DEL;
             c.GetConf(USER_LOG).change_flag = LOG_CAHNGED;
             ASSERT_EQ(c.setChannelParam(USER_LOG, 2), 0);
             c.m_input[0].change_flag = LOG_DEL;
         },
         [](std::vector<std::string> l) {
             l[kUserRule] = "user.!notice\t:omfile:$userlog;TalvexTemplate\n";
             l[kKernChannel + 1] = "$outchannel userlog,/mnt/data/log/user.log,2,/usr/bin/rsyslog-script/"
                                   "rotate.sh user\n";
             l.erase(l.begin() + kWcnFirst, l.begin() + kWcnFirst + 2);
             l.erase(l.begin() + kSysRule);
             return l;
         }},
    };
    TempDir dir;
    for (const Case& c : kCases) {
        WriteFile(dir.at("d.conf"), kDefault);
        ConfParse conf;
        ASSERT_EQ(conf.ReadConf(dir.at("d.conf").c_str()), 0);
        c.change(conf);
        EXPECT_EQ(conf.WriteConf(), 0) << c.name;
        EXPECT_EQ(ReadFile(dir.at("d.conf")), Join(c.expect(base))) << c.name;
    }
}

TEST(ConfParseWrite, InputBlockOperationsWriteAtOnce)
{
    TempDir dir;
    const std::string file = dir.at("d.conf");
    std::string wcn = "imwcn", key = "logpath", dirpath = "/mnt/media/log/", nokey = "x", other = "imnone";

    WriteFile(file, kDefault);
    ConfParse conf;
    ASSERT_EQ(conf.ReadConf(file.c_str()), 0);
    // SetInputValue changes a key the block already has and does not add one. Together with the
    // unknown type on the next line this shows that a refused call leaves the file untouched.
    EXPECT_EQ(conf.SetInputValue(&wcn, &nokey, &dirpath), -1);
    EXPECT_EQ(conf.DelInputConf(&other), -1);
    EXPECT_EQ(ReadFile(file), kDefault);  // nothing written

    EXPECT_EQ(conf.SetInputValue(&wcn, &key, &dirpath), 0);
    std::vector<std::string> want = Lines(kDefault);
    want[9] = "\tlogpath=\"/mnt/media/log/\")\n";
    EXPECT_EQ(ReadFile(file), Join(want));

    EXPECT_EQ(conf.DelInputConf(&wcn), 0);
    want.erase(want.begin() + 8, want.begin() + 10);
    EXPECT_EQ(ReadFile(file), Join(want));
    std::string value;
    EXPECT_EQ(conf.GetInputValue(&wcn, &key, &value), -1);  // gone from the model too
    EXPECT_EQ(conf.DelInputConf(&wcn), -1);
}

TEST(ConfParseWrite, ModelFollowsItsWrites)
{
    // Two writes on one model: positions follow the first write, so the
    // second one changes the right lines.
    TempDir dir;
    const std::string file = dir.at("d.conf");
    WriteFile(file, kDefault);
    ConfParse conf;
    ASSERT_EQ(conf.ReadConf(file.c_str()), 0);

    conf.GetConf(SYS_LOG).change_flag = LOG_DEL;
    ASSERT_EQ(conf.WriteConf(), 0);
    // The record stays in f_line after the removal, with status 0 for "not in the file". That is
    // what allows the rule to be put back later, and code that walks f_line has to test status.
    EXPECT_EQ(conf.GetConf(SYS_LOG).status, 0);

    ASSERT_EQ(conf.setChannelParam(KERN_LOG, 7), 0);
    line_t& user = conf.GetConf(USER_LOG);
    user.pf[0].pri = "info";
    user.change_flag = LOG_CAHNGED;
    conf.m_input[0].keymap["logpath"] = "/n/";
    conf.m_input[0].change_flag = LOG_CAHNGED;
    ASSERT_EQ(conf.WriteConf(), 0);

    // Switched on again, the removed rule comes back where it was.
    line_t& sys = conf.GetConf(SYS_LOG);
    ASSERT_EQ(sys.status, 0);
    // LOG_CAHNGED on a rule with status 0 inserts its line again instead of replacing one. The
    // reference is not used after the AddConf below, which appends to f_line and may move the
    // records.
    sys.change_flag = LOG_CAHNGED;
    ASSERT_EQ(conf.AddConf(Rule(CURRENT_LOG, {{"*", "*"}})), 0);
    ASSERT_EQ(conf.WriteConf(), 0);

    std::vector<std::string> want = Lines(kDefault);
    want[2] = "$outchannel kernlog,/mnt/data/log/kern.log,7,/usr/bin/rsyslog-script/rotate.sh kern\n";
    want[5] = "*.*\t:omfile:$syslog;TalvexTemplate\n";
    want[7] = "user.!info\t:omfile:$userlog;TalvexTemplate\n";
    want[8] = "input(type=\"imwcn\"";
    want[9] = "\n\tlogpath=\"/n/\")\n";
    want.push_back("*.*\t:omfile:$currentlog;TalvexTemplate\n");
    EXPECT_EQ(ReadFile(file), Join(want));

    // And the model is the one a fresh read of the file gives.
    ConfParse fresh;
    ASSERT_EQ(fresh.ReadConf(file.c_str()), 0);
    ASSERT_EQ(fresh.f_line.size(), conf.f_line.size());
    for (size_t i = 0; i < fresh.f_line.size(); ++i) {
        const line_t& a = fresh.f_line[i];
        bool found = false;
        // Looks for a match at any index, since the order of f_line need not be the order of the
        // file: an added rule is appended, and a removed one keeps its old slot.
        for (const line_t& b : conf.f_line) {
            found = found || (b.line_num == a.line_num && b.log_type == a.log_type);
        }
        EXPECT_TRUE(found) << "rule of line " << a.line_num;
    }
    for (size_t i = 0; i < fresh.m_outchannel.size(); ++i) {
        EXPECT_EQ(conf.m_outchannel[i].line_num, fresh.m_outchannel[i].line_num);
    }
    ASSERT_EQ(conf.m_input.size(), fresh.m_input.size());
    for (size_t i = 0; i < fresh.m_input.size(); ++i) {
        EXPECT_EQ(conf.m_input[i].linenum, fresh.m_input[i].linenum);
        EXPECT_EQ(conf.m_input[i].linend, fresh.m_input[i].linend);
    }
}

TEST(ConfParseWrite, PositionsFollowChangesFarApart)
{
    // Series of writes on a file with several of each record: removals,
    // rules put back, additions and replacements land at positions far
    // apart. After every write each record must point where a fresh read
    // of the written text finds it, whatever moved above or between them.
    std::string file;
    // kDefault does not end in a line feed, so the piece added here first closes its last line.
    // Each copy is 16 lines with three rules, three channels and three input blocks, which gives
    // 64 lines and twelve records of each kind.
    for (int copy = 0; copy < 4; ++copy) {
        file += std::string(kDefault) + "\n# between\n";
    }
    std::mt19937 rng(7);
    for (int series = 0; series < 60; ++series) {
        ConfParse conf = Parsed(file);
        for (int write = 0; write < 6; ++write) {
            // Draws zero to three changes, so some writes have nothing to do and must leave text
            // and positions as they are.
            for (int change = static_cast<int>(rng() % 4); change > 0; --change) {
                switch (rng() % 6) {
                case 0:
                    // Removed rules keep their record, so f_line is not empty and the remainder is
                    // well defined. The draw may hit a rule that is already gone or was added a
                    // moment ago and not yet written; both must come out right.
                    conf.f_line[rng() % conf.f_line.size()].change_flag = LOG_DEL;
                    break;
                case 1: {
                    line_t& rule = conf.f_line[rng() % conf.f_line.size()];
                    rule.pf[0].pri = rng() % 2 ? "info" : "err";
                    rule.change_flag = LOG_CAHNGED;  // a removed rule comes back
                    break;
                }
                case 2:
                    ASSERT_EQ(conf.AddConf(Rule(CURRENT_LOG, {{"*", "*"}})), 0);
                    break;
                case 3:
                    // The result is not checked, because a drawn log may have no channel and the
                    // call then returns -1.
                    conf.setChannelParam(static_cast<LOG_TYPE_LIST>(rng() % 3), static_cast<int>(rng() % 100));
                    break;
                case 4:
                    if (!conf.m_input.empty()) {
                        input_t& input = conf.m_input[rng() % conf.m_input.size()];
                        // A one-line block, such as the imtcp one, cannot be changed in place, so
                        // its mark may stay pending over several writes. The check further down
                        // allows for that.
                        input.change_flag = rng() % 2 ? LOG_DEL : LOG_CAHNGED;
                    }
                    break;
                default: {
                    input_t input;
                    input.type = "imnew";
                    input.keymap["k"] = "v";
                    // Pushed into the model directly, with the mark set by hand, because
                    // AddInputConf would try to write and this reader has no file.
                    input.change_flag = LOG_ADD;
                    conf.m_input.push_back(input);
                    break;
                }
                }
            }
            // Must be taken before ApplyPending, which clears the marks; rendered afterwards it
            // would prove nothing about the pending changes.
            const std::string rendered = conf.GenConfText();
            const std::string text = conf.ApplyPending();
            ASSERT_EQ(text, rendered) << "the rendering is what the write applies";
            ASSERT_EQ(text, Joined(conf));
            ConfParse fresh = Parsed(text);
            const std::string where = "series " + std::to_string(series) + " write " + std::to_string(write);

            std::vector<int> lines, fresh_lines;
            for (const line_t& rule : conf.f_line) {
                // A removed rule has no line in the text, so its line_num cannot be compared with
                // the fresh reading.
                if (rule.status == 0) {
                    continue;
                }
                lines.push_back(rule.line_num);
                bool found = false;
                for (const line_t& read : fresh.f_line) {
                    found = found || (read.line_num == rule.line_num && read.log_type == rule.log_type &&
                                      Pairs(read) == Pairs(rule));
                }
                EXPECT_TRUE(found) << where << ": rule " << Pairs(rule) << " at " << rule.line_num;
            }
            for (const line_t& read : fresh.f_line) {
                fresh_lines.push_back(read.line_num);
            }
            // The fresh numbers are already in file order, while those of the model follow the
            // order of its records. Comparing the full lists also finds a rule that is in the text
            // but has no record, which the search above cannot see.
            std::sort(lines.begin(), lines.end());
            EXPECT_EQ(lines, fresh_lines) << where;
            ASSERT_EQ(conf.m_outchannel.size(), fresh.m_outchannel.size()) << where;
            for (size_t i = 0; i < fresh.m_outchannel.size(); ++i) {
                EXPECT_EQ(conf.m_outchannel[i].line_num, fresh.m_outchannel[i].line_num) << where;
            }
            // A block whose change is still pending is in both; one added
            // but not yet written is in the model only, at its end.
            ASSERT_GE(conf.m_input.size(), fresh.m_input.size()) << where;
            for (size_t i = 0; i < fresh.m_input.size(); ++i) {
                EXPECT_EQ(conf.m_input[i].linenum, fresh.m_input[i].linenum) << where;
                EXPECT_EQ(conf.m_input[i].linend, fresh.m_input[i].linend) << where;
            }
            // The EXPECT checks do not stop the test, and each later write builds on the same
            // model, so one wrong position would be reported again and again.
            if (testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

TEST(ConfParseWrite, FailedWriteKeepsTheFile)
{
    TempDir dir;
    ConfParse text_only = Parsed("kern.* x\n");
    EXPECT_EQ(text_only.WriteConf(), -1);  // never read from a file

    WriteFile(dir.at("sub/a.conf"), "kern.* x\n");
    ConfParse conf;
    ASSERT_EQ(conf.ReadConf(dir.at("sub/a.conf").c_str()), 0);
    // With the directory gone neither the file nor a temporary one beside it can be created, so
    // the write has to fail. This also works when the tests run as root, where taking away write
    // permission would not.
    ASSERT_EQ(korvane_test::RunShell("rm -r " + dir.at("sub")), 0);
    ASSERT_EQ(conf.AddConf(Rule(KERN_LOG, {{"kern", "*"}})), 0);
    EXPECT_EQ(conf.WriteConf(), -1);
    EXPECT_EQ(conf.f_in.size(), 2u);  // the model took the change all the same
}

TEST(ConfParseWrite, RewriteKeepsModeAndLinks)
{
    TempDir dir;
    WriteFile(dir.at("real.conf"), "kern.* x\n", 0640);
    ASSERT_EQ(symlink(dir.at("real.conf").c_str(), dir.at("link.conf").c_str()), 0);
    ConfParse conf;
    ASSERT_EQ(conf.ReadConf(dir.at("link.conf").c_str()), 0);
    ASSERT_EQ(conf.AddConf(Rule(USER_LOG, {{"user", "*"}})), 0);
    ASSERT_EQ(conf.WriteConf(), 0);

    struct stat st;
    // lstat looks at the link itself and stat at the file behind it. A writer that renamed a new
    // file over the path it was given would turn the link into a regular file and leave real.conf
    // with the old text.
    ASSERT_EQ(lstat(dir.at("link.conf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(dir.at("real.conf").c_str(), &st), 0);
    // A rewrite that replaces the file has to carry the mode over; the mask keeps the permission
    // bits and drops the file type.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(dir.at("real.conf")), "kern.* x\nuser.*\t:omfile:$userlog;TalvexTemplate\n");
}

TEST(ConfParseBadInput, RandomBytesKeepEveryByte)
{
    // Bytes drawn from rsyslog syntax, line ends and binary: whatever the
    // model makes of them, an unchanged rewrite gives them back, and an
    // added rule only appends its line.
    static const char* const kPieces[] = {
        "kern", "*", ".", ";", ",", "!", "=", " ", "\t", "\n", "\n", "\r", "#", "$", "outchannel",
        "$outchannel kernlog,", "/mnt/data/log/", ",1048576,cmd", "$IncludeConfig ", "input(", "type=\"",
        "imwcn", "\"", ")", "logpath=", "info", "none", ":omfile:$kernlog", "user", "syslog", "=\"x\"",
    };
    std::mt19937 rng(20261221);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        int n = static_cast<int>(rng() % 200);
        for (int i = 0; i < n; ++i) {
            // About one piece in four is a raw byte from 0 to 255, NUL included. The rest are
            // syntax pieces, so that half-formed rules, channels and input blocks turn up often.
            if (rng() % 4 == 0) {
                text += static_cast<char>(rng() % 256);
            } else {
                text += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
            }
        }
        if (rng() % 8 == 0) {
            // One round in eight ends in a run of 1000 to 2999 characters, which often takes the
            // last line past the 1023 that are still parsed.
            text += std::string(1000 + rng() % 2000, 'z');
        }
        std::string want = text;
        if (!want.empty() && want.back() != '\n') {
            want += "\n";
        }
        ConfParse conf = Parsed(text);
        ConfParse copy = conf;
        EXPECT_EQ(conf.GenConfText(), want) << "round " << round;
        // Done on the copy, so that conf shows the unchanged text. The added rule must land at the
        // end even when the text leaves an input block open or its last line lacks a line feed.
        ASSERT_EQ(copy.AddConf(Rule(KERN_LOG, {{"kern", "*"}})), 0);
        EXPECT_EQ(copy.GenConfText(), want + "kern.*\t:omfile:$kernlog;TalvexTemplate\n") << "round " << round;
    }
}

// A reading keeps each line in little more than its own bytes: a large rule
// file's model is mostly its text, held once. Lines the model keeps no record
// of (comments) show what a line costs by itself; malloc's own count of the
// bytes in use tells.
TEST(ConfParseRead, ALineCostsLittleMoreThanItsBytes)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps its own heap";
#endif
    const std::string line = "# a comment line of a large rule file, sixty bytes long ...\n";
    const size_t kLines = 20000;
    std::string text;
    text.reserve(line.size() * kLines);
    for (size_t i = 0; i < kLines; ++i) {
        text += line;
    }
    ConfParse conf;
    // A large block is mapped on its own, outside the heap's count.
    auto in_use = [] {
        // uordblks counts the bytes in use inside the heap and hblkhd those in blocks mapped
        // separately. A text of 1.2 MB is large enough to be mapped, so either number alone could
        // miss it.
        struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    // Taken after the text is built, so the test's own copy of it is in both readings and cancels
    // out. Joined is called after the second reading for the same reason.
    size_t before = in_use();
    conf.ReadConfText(text);
    size_t kept = in_use() - before;
    ASSERT_EQ(conf.f_in.size(), kLines);
    EXPECT_EQ(Joined(conf), text);
    // The text and an offset per line; a string per line would cost half as
    // much again.
    EXPECT_LT(kept, kLines * (line.size() + 24)) << kept / kLines << " bytes per line of " << line.size();
}

// A rule line read costs its bytes and a small record: its pairs and its
// action become strings only once the rule is asked for. A query asks for
// the first rule of a log, not for every rule of the file.
TEST(ConfParseRead, ARuleLineCostsLittleMoreThanItsBytes)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps its own heap";
#endif
    // The third form sets its number behind the action, so its lines differ while they all remain
    // SYS_LOG rules. No form names the current log, which the second query needs.
    static const char* const kForms[] = {
        "kern.*;mail.none\t-/mnt/data/log/app%zu.log;TalvexTemplate\n",
        "mail,news.=debug /mnt/data/log/news%zu.log\n",
        "*.!notice;auth.none\t:omfile:$syslog # %zu\n",
        "user.err\t/mnt/data/log/user-%zu\n",
    };
    const size_t kLines = 20000;
    std::string text = "$outchannel syslog,/mnt/data/log/syslog,1048576,/bin/rotate syslog\n";
    char line[128];
    for (size_t i = 0; i < kLines; ++i) {
        // The largest index is 19999, five digits, so the longest line stays well below the 128
        // bytes of the buffer.
        snprintf(line, sizeof line, kForms[i % 4], i);
        text += line;
    }
    auto in_use = [] {
        struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    ConfParse conf;
    size_t before = in_use();
    conf.ReadConfText(text);
    ASSERT_EQ(conf.f_line.size(), kLines);
    // Both queries run before the second measurement, so what they leave behind is counted. The
    // first finds its rule in the third record; the second matches nothing and has to pass all
    // 20000 records without turning them into full ones.
    EXPECT_EQ(conf.GetConf(SYS_LOG).filename, "/mnt/data/log/syslog");
    EXPECT_EQ(conf.GetConf(CURRENT_LOG).use_flag, 0);
    size_t kept = in_use() - before;
    // Text, an offset and a record per line; strings and pairs per rule
    // cost some 300 bytes a line more.
    EXPECT_LT(kept, text.size() + kLines * 40) << (kept - text.size()) / kLines << " bytes per rule line beyond "
                                               << text.size() / kLines;
}

// A rule's full record is made from its line whenever it is first asked
// for: after a copy whose original is gone, a move, a write that moved its
// line, or a second reading appended to the first, it is the record a
// reading of the text the reader holds makes.
TEST(ConfParseRead, RulesAskedForLateAreTheRulesOfTheirLines)
{
    const std::string text = "$outchannel kernlog,/a/kern.log,10,/bin/r kern\n"
                             "kern.*\t:omfile:$kernlog;TalvexTemplate\n"
                             "# comment\n"
                             "mail,news.!=info;auth.none\t-/var/log/mail\n"
                             "$outchannel userlog,/b/user.log,10,/bin/r user\n"
                             "user.err :omfile:$userlog\n";
    struct Case {
        const char* name;
        std::function<ConfParse(const std::string&)> make;
        // The text the records must be the rules of, and the first record's line.
        std::string want_text;
    };
    const std::vector<Case> cases = {
        {"copy of a reader that is gone",
         [](const std::string& t) {
             auto original = std::make_unique<ConfParse>();
             original->ReadConfText(t);
             // The copy is made before a single rule was asked for, so it has to hold its own
             // text. If its records still pointed into the original, they would dangle after the
             // reset below.
             ConfParse copy(*original);
             original.reset();
             return copy;
         },
         text},
        {"copy assigned, then the original read again",
         [](const std::string& t) {
             ConfParse original;
             original.ReadConfText(t);
             ConfParse copy;
             copy = original;
             original = ConfParse();
             // Reads other text into the original, so that a copy still sharing storage with it
             // would show "*.* /x" and not its own rules.
             original.ReadConfText("*.* /x\n");
             return copy;
         },
         text},
        {"moved",
         [](const std::string& t) {
             ConfParse original;
             original.ReadConfText(t);
             ConfParse moved(std::move(original));
             ConfParse again;
             again = std::move(moved);
             return again;
         },
         text},
        {"the rule above removed by a write",
         [](const std::string& t) {
             ConfParse conf;
             conf.ReadConfText(t);
             conf.GetConf(KERN_LOG).change_flag = LOG_DEL;
             (void) conf.ApplyPending();
             return conf;
         },
         "$outchannel kernlog,/a/kern.log,10,/bin/r kern\n"
         "# comment\n"
         "mail,news.!=info;auth.none\t-/var/log/mail\n"
         "$outchannel userlog,/b/user.log,10,/bin/r user\n"
         "user.err :omfile:$userlog\n"},
    };
    for (const Case& c : cases) {
        ConfParse conf = c.make(text);
        ConfParse fresh = Parsed(c.want_text);
        EXPECT_EQ(Joined(conf), c.want_text) << c.name;
        // The records of the lines still there, in order.
        std::vector<const line_t*> in_file;
        for (const line_t& rule : conf.f_line) {
            // The rule removed by the write still has its record, with status 0, and the fresh
            // reading has no partner for it. Without the filter the two lists would differ in
            // length.
            if (rule.status == 1) {
                in_file.push_back(&rule);
            }
        }
        ASSERT_EQ(in_file.size(), fresh.f_line.size()) << c.name;
        for (size_t i = 0; i < in_file.size(); ++i) {
            const line_t& got = *in_file[i];
            const line_t& want = fresh.f_line[i];
            EXPECT_EQ(Pairs(got), Pairs(want)) << c.name << ", rule " << i;
            EXPECT_EQ(got.filename, want.filename) << c.name << ", rule " << i;
            EXPECT_EQ(got.log_type, want.log_type) << c.name << ", rule " << i;
            EXPECT_EQ(got.line_num, want.line_num) << c.name << ", rule " << i;
            EXPECT_EQ(got.pf_num, want.pf_num) << c.name << ", rule " << i;
        }
    }

    // A second reading appended: its rules are those of its own lines, each
    // numbered within its reading, under the directory it read them under.
    ConfParse twice;
    twice.ReadConfText(text);
    twice.ReadConfText("$outchannel syslog,/c/syslog,10,/bin/r sys\n*.info :omfile:$syslog\nkern.* /k\n");
    ASSERT_EQ(twice.f_line.size(), 5u);
    EXPECT_EQ(Pairs(twice.f_line[1]), "mail,news.=info!=;auth.none");
    // Asked for after the second reading has set the directory to "/c/", yet it must still get
    // "/b/", the directory in force when its line was read.
    EXPECT_EQ(twice.f_line[2].filename, "/b/user.log");
    EXPECT_EQ(Pairs(twice.f_line[3]), "*.info");
    EXPECT_EQ(twice.f_line[3].filename, "/c/syslog");
    EXPECT_EQ(twice.f_line[3].line_num, 1);
    EXPECT_EQ(twice.f_line[4].filename, "/k");
    // The log type comes from the action: "kern.*" with the path "/k" is no kernel log rule.
    EXPECT_EQ(twice.f_line[4].log_type, UNKNOW_LOG);
}
