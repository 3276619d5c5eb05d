// The whole command language on a running sandbox board: every command the
// manager's tables can send and every command of the three handlers goes
// over the real socket (korvanectl), to the real korvane-service, which
// rewrites the real files and restarts the real rsyslogd. Each row starts
// from the factory files and states its reply and the whole resulting
// configuration, byte for byte.

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <vector>

#include "SandboxBoard.h"

namespace {

using korvane_test::MakeDirs;
using korvane_test::SandboxBoard;

// The paths here are relative to the board's root. They are used as keys into the map
// ConfigFiles() returns and are given to board.at() for the real file, so they must be spelled
// exactly as that map spells them, without a leading slash.
const char kRules[] = "mnt/data/rsyslog.d/talvex-rsyslog-default.conf";
// "stop system" takes kRules away and leaves its bytes under this name, and "start system" brings
// them back. In the rows a stop is therefore Gone(kRules) together with CopyOf(kParked, kRules).
const char kParked[] = "mnt/data/rsyslog.d/talvex-rsyslog-default.tmpconf";
// Appears when encryption is switched on and holds the same bytes as kFactoryGcryRules below etc/.
// It is gone again after "set ap gcry disable", whose row does not list it.
const char kGcryRules[] = "mnt/data/rsyslog.d/talvex-rsyslog-gcry.conf";
const char kFactoryGcryRules[] = "etc/rsyslog.d/talvex-rsyslog-gcry.conf";
// The plain rule file while encryption is on: kept aside, not loaded.
const char kKeptRules[] = "mnt/data/rsyslog.d/talvex-rsyslog-default.gcrykept";
// Rewritten by the last log, encryption and system commands even when no value changes: "set ap
// lastlog disable" on a factory board expects Ini(1, 0, 0, 0). A setting such as "set ap kernlog
// disable" leaves it untouched, so such rows do not name it.
const char kIni[] = "mnt/data/rsyslog.d/korvane.ini";
// One entry for each log file, keyed by its full path. The rows rely on the factory values "size
// 10M", "rotate 5" and "compress" in these entries.
const char kRotate[] = "mnt/data/logrotate.d/syslog.logrotate";
// Entries keyed by a whole directory, with the factory values "size 200M", "rotate 3" and
// "nocompress". The "logdir" settings change this file, while the settings of a single log change
// kRotate.
const char kDirRotate[] = "mnt/data/logrotate.d/syslogdir.logrotate";
// Holds exactly 16 characters and no line end. The key outlives both "set ap gcry disable" and
// "set default", so rows that go through those still expect it as a changed file.
const char kKey[] = "mnt/userdata/data/keyfile";

// How one file differs from the factory after a command. Texts may name @ROOT@.
struct Change {
    // Expected() turns each kind into an edit of one file's text. kMoveAndReplace first moves a
    // block to the end and then does the work of kReplace inside it. kAppend and kWhole use only
    // `to`, kCopy only `from`, and kGone neither.
    enum Kind { kReplace, kMoveAndReplace, kAppend, kWhole, kCopy, kGone };
    Kind kind;
    std::string file;
    std::string entry;  // kMoveAndReplace: the logrotate entry that moves to the end
    std::string from;   // kReplace, kMoveAndReplace: its first occurrence becomes `to`; kCopy: the source file
    // Empty in a replacement means that the matched text is deleted, which is how a rule or a
    // "rotate" line that disappears is written.
    std::string to;
};

// Only the first occurrence in the file is replaced, so `from` must hold enough to hit the right
// line. "*.*\t:omfile:$syslog" names the system log, whereas "*.*" alone could hit another rule.
Change Line(const std::string& file, const std::string& from, const std::string& to)
{
    // The empty third member is `entry`, which kReplace does not read. The members are filled by
    // position, so a new member in Change has to be added in these helpers as well.
    return {Change::kReplace, file, "", from, to};
}
// A changed logrotate entry is written as the last block of its file.
Change Entry(const std::string& file, const std::string& entry, const std::string& from, const std::string& to)
{
    // `from` is looked for from the start of the moved block on, so "    rotate 5\n" does not hit
    // the same line in another log's entry. With `from` and `to` both empty the entry only moves,
    // as for "set ap userlog compress enable", where compression was on already.
    return {Change::kMoveAndReplace, file, entry, from, to};
}
// Puts the text behind the last byte of the file. A log that is switched off and on again needs
// it: its rule is first removed by Line() and then comes back at the end, not in its old place.
Change Append(const std::string& file, const std::string& text) { return {Change::kAppend, file, "", "", text}; }
Change Whole(const std::string& file, const std::string& text) { return {Change::kWhole, file, "", "", text}; }
// The source is read from the factory files and not from the half-changed set. That is why kGcryOn
// can remove kRules first and still copy it to kKeptRules afterwards.
Change CopyOf(const std::string& file, const std::string& source) { return {Change::kCopy, file, "", source, ""}; }
// The file must not exist after the command. Emptying it with Whole(file, "") would be another
// expectation, since ExpectFiles() tells a missing file from an empty one.
Change Gone(const std::string& file) { return {Change::kGone, file, "", "", ""}; }

// The rsyslog ini as the service writes it back (iniparser's dump).
Change Ini(int syslog_status, int syslog_user, int last_log, int gcry)
{
    // The padding, the blank lines and the leading line end belong to the compared bytes. Ini(0,
    // 1, 0, 0) is the state after "stop system", and Ini(1, 0, 1, 0) the one after the start that
    // follows it, with the last log switched on.
    return Whole(kIni, "\n[log]\n"
                       "syslog_status                  = " + std::to_string(syslog_status) + "\n"
                       "syslog_user                    = " + std::to_string(syslog_user) + "\n"
                       "last_log_statue                = " + std::to_string(last_log) + "\n"
                       "gcry_status                    = " + std::to_string(gcry) + "\n"
                       "\n\n[property]\n"
                       "ro.modem.dest                  = 0\n\n\n");
}

// A fresh directory entry with the default values, for a directory that had none. It is needed
// when the WCN logs move to dir2 while the AP logs stay: the old entry is kept and this one is
// added behind it.
std::string DirEntry(const std::string& dir)
{
    return dir + "\n{\n    size 200M\n    rotate 3\n    nocompress\n    missingok\n}\n";
}

// These strings and the change lists below are built at program start in the order they are
// written, and kWcnOn and kRows copy from them. They must therefore stay above their users. The
// mark @ROOT@ is still in the text and is replaced only in Expected().
const std::string kWcnBlock = "input(type=\"imwcn\"\n\tlogpath=\"@ROOT@/mnt/data/log/\")\n";
// Serves as the anchor for the WCN block, which is expected directly behind this line. The
// replacement text is the line itself plus the block, so the rule stays and the block is inserted.
const std::string kLastRule = "*.*\t:omfile:$currentlog;TalvexTemplate\n";

// Lets a row say "the state the earlier commands left, and then this". The order is kept and
// matters, because Expected() applies the changes one after another to the same texts. The right
// side needs its type written out, as a bare braced list cannot be an operand.
std::vector<Change> operator+(std::vector<Change> a, const std::vector<Change>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Encryption switched on from the factory state.
const std::vector<Change> kGcryOn = {Ini(1, 0, 0, 1), Gone(kRules), CopyOf(kKeptRules, kRules),
                                     CopyOf(kGcryRules, kFactoryGcryRules), Whole(kKey, "5081736294qwerpa")};
// Switching WCN logging on touches the rule file only. Its rotation entries are in the factory
// files already, which is why later WCN rows can change the wcn.log entry without adding it first.
const std::vector<Change> kWcnOn = {Line(kRules, kLastRule, kLastRule + kWcnBlock)};
// The switch for the last log is a value in the ini and no rule. The rule file and the rotation
// files stay at their factory bytes.
const std::vector<Change> kLastLogOn = {Ini(1, 0, 1, 0)};

// One test case, played from the factory files: the commands in `before`, then `command`, then the
// comparison of the reply and of the whole file set.
struct Row {
    // Sent in order through board.Sub(), so they may name @ROOT@. Their replies are only checked
    // for success, but what they do to the files must be listed in `changes`.
    std::vector<std::string> before;  // commands sent first; each must succeed
    std::string command;              // the words behind "korvanectl"
    // An exact reply goes through board.Sub() and may name @ROOT@, but a pattern is used as it
    // stands. Line ends count: the handlers' settings answer "success", the system commands
    // "success\n".
    std::string reply;                // exact bytes, or an ECMAScript pattern when `pattern`
    // The sum of everything sent in the row, not just the effect of `command`. A setting refused
    // while encryption is on thus lists kGcryOn, which comes entirely from the command before it.
    std::vector<Change> changes;      // every file not named stays as the factory made it
    // Last and with a default, so that rows with an exact reply can leave it out. The pattern is
    // searched for inside the reply, so it needs its own ^ and $ to cover the whole of it.
    bool pattern = false;
};

// A table laid out by hand, a row a line or two.
// clang-format off
const Row kRows[] = {
    // ---- queries of the manager's query table, on the factory board
    {{}, "query system", "Status:enable\nPath:@ROOT@/mnt/data/log/\n", {}},
    {{}, "query ap kernlog", "Status:enable\nPath:@ROOT@/mnt/data/log/\nlevel:7\nsize:10\nrotate:5\ncompress:1\n", {}},
    {{}, "query ap syslog", "Status:enable\nPath:@ROOT@/mnt/data/log/\nlevel:7\nsize:10\nrotate:5\ncompress:1\n", {}},
    {{}, "query ap lastlog", "Status:disable\n", {}},
    {{}, "query ap currentlog", "Status:enable\nPath:@ROOT@/mnt/data/log/\nlevel:7\nsize:10\nrotate:5\ncompress:1\n", {}},
    {{}, "query ap userlog", "Status:enable\nPath:@ROOT@/mnt/data/log/\nlevel:7\nsize:10\nrotate:5\ncompress:1\n", {}},
    {{}, "query wcn status", "Status:disable\n", {}},
    {{}, "query ap gcry", "Gcry disable\n", {}},
    {{}, "query ap logdir", "path:@ROOT@/mnt/data/log/\nsize:200\nrotate:3\ncompress:0\n", {}},
    // WCN logging off: no directory, and no entry keyed by an empty one.
    {{}, "query wcn logdir", "path:\nsize:0\nrotate:0\ncompress:0\n", {}},
    {{}, "query runtime", "^[0-9]+day [0-9]+:[0-9]+:[0-9]+\n$", {}, true},
    {{}, "query version", "Rsyslog:8.2202\n Korvane:1.0\n", {}},
    // Audit lines the logger did not take at once (a loaded board) are counted.
    {{}, "query audit", "^audit dropped:[0-9]+\n$", {}, true},
    {{}, "query usedspace", "^log size:[0-9]+M\ntotal size:[0-9]+M\navailable size:[0-9]+M\n$", {}, true},
    // ---- the other queries of the AP handler
    {{}, "query ap control",
     "Status:enable\nPath:@ROOT@/mnt/data/log/\nlevel:7\ncompress:0\nencryted:0\nrotate:0\n", {}},
    {{}, "query ap ubootlog", "Status:disable\nPath:  \n", {}},
    {{}, "query ap userlog kernlog", "Status:enable\nPath:@ROOT@/mnt/data/log/\nlevel:7\nsize:10\nrotate:5\ncompress:1\n", {}},
    {{}, "query ap foo", "cmd error\n", {}},
    {{}, "query ap priorities", "kernlog:7\nsyslog:7\nuserlog:7\ncurrentlog:7\n", {}},
    {{"set ap syslog level 6", "set ap kernlog disable"}, "query ap priorities",
     "kernlog:disable\nsyslog:6\nuserlog:7\ncurrentlog:7\n",
     {Line(kRules, "*.*\t:omfile:$syslog", "*.debug\t:omfile:$syslog"),
      Line(kRules, "kern.*\t:omfile:$kernlog;TalvexTemplate\n", "")}},
    // ---- queries after a change
    {{"set ap lastlog enable"}, "query ap lastlog",
     "Status:enable\nPath:@ROOT@/mnt/data/log/lastlog\nsize:10\nrotate:5\ncompress:1\n", kLastLogOn},
    {{"set ap gcry enable"}, "query ap gcry", "Gcry enable\n", kGcryOn},
    {{"set ap kernlog disable"}, "query ap kernlog", "Status:disable\nPath:  \nsize:10\nrotate:5\ncompress:1\n",
     {Line(kRules, "kern.*\t:omfile:$kernlog;TalvexTemplate\n", "")}},
    {{"stop system"}, "query system", "Status:disable\nPath:@ROOT@/mnt/data/log/\n",
     {Ini(0, 1, 0, 0), Gone(kRules), CopyOf(kParked, kRules)}},
    {{"stop system"}, "query runtime", "Rsyslog is closed", {Ini(0, 1, 0, 0), Gone(kRules), CopyOf(kParked, kRules)}},
    {{"set wcn enable"}, "query wcn status",
     "Status:enable\npath:@ROOT@/mnt/data/log/\nsize:10\nrotate:5\ncompress:1\n", kWcnOn},
    {{"set wcn enable"}, "query wcn logdir", "path:@ROOT@/mnt/data/log/\nsize:200\nrotate:3\ncompress:0\n", kWcnOn},
    {{"set wcn enable"}, "query wcn logdir status",
     "Status:enable\npath:@ROOT@/mnt/data/log/\nsize:10\nrotate:5\ncompress:1\n", kWcnOn},

    // ---- switching logs on and off (set table keys 6 to 12)
    {{}, "set ap kernlog disable", "success", {Line(kRules, "kern.*\t:omfile:$kernlog;TalvexTemplate\n", "")}},
    {{}, "set ap kernlog enable", "success", {}},
    {{"set ap kernlog disable"}, "set ap kernlog enable", "success",
     {Line(kRules, "kern.*\t:omfile:$kernlog;TalvexTemplate\n", ""),
      Append(kRules, "kern.*\t:omfile:$kernlog;TalvexTemplate\n")}},
    {{}, "set ap syslog disable", "success", {Line(kRules, "*.*\t:omfile:$syslog;TalvexTemplate\n", "")}},
    {{}, "set ap userlog disable", "success", {Line(kRules, "user.*\t:omfile:$userlog;TalvexTemplate\n", "")}},
    {{}, "set ap currentlog disable", "success", {Line(kRules, kLastRule, "")}},
    {{}, "set ap lastlog enable", "success", kLastLogOn},
    {{}, "set ap lastlog disable", "success", {Ini(1, 0, 0, 0)}},
    {{}, "set wcn enable", "success", kWcnOn},
    {{}, "set wcn disable", "success", {}},
    {{"set wcn enable"}, "set wcn disable", "success", {}},
    {{}, "set ap gcry enable", "success", kGcryOn},
    {{}, "set ap gcry disable", "success", {Ini(1, 0, 0, 0)}},
    // The rule file kept aside comes back with the switch, so logging goes on.
    {{"set ap gcry enable"}, "set ap gcry disable", "success",
     {Ini(1, 0, 0, 0), Whole(kKey, "5081736294qwerpa")}},

    // ---- rotation on and off, counts (keys 13 to 28)
    {{}, "set ap kernlog rotate enable", "success",
     {Entry(kRotate, "@ROOT@/mnt/data/log/kern.log", "    rotate 5\n", "    rotate 10\n")}},
    {{}, "set ap syslog rotate disable", "success",
     {Entry(kRotate, "@ROOT@/mnt/data/log/syslog", "    rotate 5\n", "")}},
    {{}, "set ap userlog rotate disable", "success",
     {Entry(kRotate, "@ROOT@/mnt/data/log/user.log", "    rotate 5\n", "")}},
    {{}, "set ap currentlog rotate enable", "success",
     {Entry(kRotate, "@ROOT@/mnt/data/log/current.log", "    rotate 5\n", "    rotate 10\n")}},
    // The last log off: it names no directory, so nothing is written.
    {{}, "set ap lastlog rotate enable", "success", {}},
    {{"set ap lastlog enable"}, "set ap lastlog rotate disable", "success",
     kLastLogOn + std::vector<Change>{Entry(kRotate, "@ROOT@/mnt/data/log/lastlog", "    rotate 5\n", "")}},
    {{}, "set ap logdir rotate disable", "success", {Line(kDirRotate, "    rotate 3\n", "")}},
    {{}, "set ap kernlog rotate 7", "success",
     {Entry(kRotate, "@ROOT@/mnt/data/log/kern.log", "    rotate 5\n", "    rotate 7\n")}},
    {{}, "set ap syslog rotate 2", "success",
     {Entry(kRotate, "@ROOT@/mnt/data/log/syslog", "    rotate 5\n", "    rotate 2\n")}},
    {{"set ap lastlog enable"}, "set ap lastlog rotate 4", "success",
     kLastLogOn + std::vector<Change>{Entry(kRotate, "@ROOT@/mnt/data/log/lastlog", "    rotate 5\n", "    rotate 4\n")}},
    {{}, "set ap currentlog rotate 6", "success",
     {Entry(kRotate, "@ROOT@/mnt/data/log/current.log", "    rotate 5\n", "    rotate 6\n")}},
    {{}, "set ap userlog rotate 8", "success",
     {Entry(kRotate, "@ROOT@/mnt/data/log/user.log", "    rotate 5\n", "    rotate 8\n")}},
    {{}, "set ap logdir rotate 4", "success", {Line(kDirRotate, "    rotate 3\n", "    rotate 4\n")}},
    // A rotate word without number, "enable" or "disable" means off.
    {{}, "set ap kernlog rotate", "success", {Entry(kRotate, "@ROOT@/mnt/data/log/kern.log", "    rotate 5\n", "")}},

    // ---- sizes (keys 29 to 35): the channel in bytes and the logrotate entry
    {{}, "set ap logdir logmaxsize 300", "success", {Line(kDirRotate, "    size 200M\n", "    size 300M\n")}},
    {{}, "set ap kernlog logmaxsize 20", "success",
     {Line(kRules, "/kern.log,10485760,", "/kern.log,20971520,"),
      Entry(kRotate, "@ROOT@/mnt/data/log/kern.log", "    size 10M\n", "    size 20M\n")}},
    {{}, "set ap syslog logmaxsize 1", "success",
     {Line(kRules, "/syslog,10485760,", "/syslog,1048576,"),
      Entry(kRotate, "@ROOT@/mnt/data/log/syslog", "    size 10M\n", "    size 1M\n")}},
    {{}, "set ap currentlog logmaxsize 3", "success",
     {Line(kRules, "/current.log,10485760,", "/current.log,3145728,"),
      Entry(kRotate, "@ROOT@/mnt/data/log/current.log", "    size 10M\n", "    size 3M\n")}},
    {{}, "set ap userlog logmaxsize 2047", "success",
     {Line(kRules, "/user.log,10485760,", "/user.log,2146435072,"),
      Entry(kRotate, "@ROOT@/mnt/data/log/user.log", "    size 10M\n", "    size 2047M\n")}},

    // ---- compression (keys 36 to 43)
    {{}, "set ap kernlog compress disable", "success",
     {Entry(kRotate, "@ROOT@/mnt/data/log/kern.log", "    compress\n", "    nocompress\n")}},
    {{}, "set ap syslog compress disable", "success",
     {Entry(kRotate, "@ROOT@/mnt/data/log/syslog", "    compress\n", "    nocompress\n")}},
    {{"set ap lastlog enable"}, "set ap lastlog compress disable", "success",
     kLastLogOn + std::vector<Change>{Entry(kRotate, "@ROOT@/mnt/data/log/lastlog", "    compress\n", "    nocompress\n")}},
    {{}, "set ap currentlog compress disable", "success",
     {Entry(kRotate, "@ROOT@/mnt/data/log/current.log", "    compress\n", "    nocompress\n")}},
    {{}, "set ap userlog compress enable", "success", {Entry(kRotate, "@ROOT@/mnt/data/log/user.log", "", "")}},
    {{}, "set ap logdir compress enable", "success", {Line(kDirRotate, "    nocompress\n", "    compress\n")}},

    // ---- levels (keys 44 to 47): 0 is "none", 7 is "*"
    {{}, "set ap kernlog level 3", "success",
     {Line(kRules, "kern.*\t:omfile:$kernlog", "kern.warning\t:omfile:$kernlog")}},
    {{}, "set ap syslog level 6", "success", {Line(kRules, "*.*\t:omfile:$syslog", "*.debug\t:omfile:$syslog")}},
    {{}, "set ap currentlog level 7", "success", {}},
    {{}, "set ap userlog level 0", "success", {Line(kRules, "user.*\t:omfile:$userlog", "user.none\t:omfile:$userlog")}},

    // ---- the log directory (key 48)
    {{}, "set ap logdir path @ROOT@/dir2", "success",
     {Line(kRules, "@ROOT@/mnt/data/log/syslog,", "@ROOT@/dir2/syslog,"),
      Line(kRules, "@ROOT@/mnt/data/log/kern.log,", "@ROOT@/dir2/kern.log,"),
      Line(kRules, "@ROOT@/mnt/data/log/user.log,", "@ROOT@/dir2/user.log,"),
      Line(kRules, "@ROOT@/mnt/data/log/current.log,", "@ROOT@/dir2/current.log,"),
      // The old directory's entries move: none is left to rotate it.
      Entry(kRotate, "@ROOT@/mnt/data/log/syslog", "@ROOT@/mnt/data/log/", "@ROOT@/dir2/"),
      Entry(kRotate, "@ROOT@/mnt/data/log/kern.log", "@ROOT@/mnt/data/log/", "@ROOT@/dir2/"),
      Entry(kRotate, "@ROOT@/mnt/data/log/user.log", "@ROOT@/mnt/data/log/", "@ROOT@/dir2/"),
      Entry(kRotate, "@ROOT@/mnt/data/log/current.log", "@ROOT@/mnt/data/log/", "@ROOT@/dir2/"),
      Entry(kRotate, "@ROOT@/mnt/data/log/lastlog", "@ROOT@/mnt/data/log/", "@ROOT@/dir2/"),
      Entry(kDirRotate, "@ROOT@/mnt/data/log/", "@ROOT@/mnt/data/log/", "@ROOT@/dir2/")}},

    // ---- settings without a log word act on the system, kernel and user logs
    {{}, "set ap ubootlog disable", "success",
     {Line(kRules, "*.*\t:omfile:$syslog;TalvexTemplate\n", ""),
      Line(kRules, "kern.*\t:omfile:$kernlog;TalvexTemplate\n", ""),
      Line(kRules, "user.*\t:omfile:$userlog;TalvexTemplate\n", "")}},
    {{}, "set ap rotate 9", "success",
     {Entry(kRotate, "@ROOT@/mnt/data/log/syslog", "    rotate 5\n", "    rotate 9\n"),
      Entry(kRotate, "@ROOT@/mnt/data/log/kern.log", "    rotate 5\n", "    rotate 9\n"),
      Entry(kRotate, "@ROOT@/mnt/data/log/user.log", "    rotate 5\n", "    rotate 9\n")}},
    // Upper case is read as lower case.
    {{}, "SET AP KernLog ROTATE 7", "success",
     {Entry(kRotate, "@ROOT@/mnt/data/log/kern.log", "    rotate 5\n", "    rotate 7\n")}},

    // ---- settings refused before anything changes
    {{}, "set ap kernlog level 8", "send cmd error\n", {}},
    {{}, "set ap kernlog logmaxsize 0", "send cmd error\n", {}},
    {{}, "set ap kernlog logmaxsize 2048", "send cmd error\n", {}},
    {{}, "set ap kernlog rotate 0", "send cmd error\n", {}},
    {{}, "set ap kernlog compress", "send cmd error\n", {}},
    {{}, "set ap kernlog foo", "cmd error\n", {}},
    {{}, "set ap logdir enable", "err cmdfail", {}},
    {{}, "set ap logdir path @ROOT@/nodir", "err path\nfail", {}},
    {{}, "set ap logdir path", " empty path\nerr path\nfail", {}},
    {{}, "set ap logdir path @ROOT@/etc/os-release", "@ROOT@/etc/os-release is not direrr path\nfail", {}},
    {{"stop system"}, "set ap kernlog rotate 7", "fail", {Ini(0, 1, 0, 0), Gone(kRules), CopyOf(kParked, kRules)}},

    // ---- encryption (key 12 and the key command)
    {{}, "set ap gcry key 0123456789abcdef", "success", {Whole(kKey, "0123456789abcdef")}},
    {{}, "set ap gcry key '0123456789abcdef'", "success", {Whole(kKey, "0123456789abcdef")}},
    {{}, "set ap gcry key 0123456789abcde", "please input 16-digit key\nfail", {}},
    {{}, "set ap gcry key 0123456789abcdef0", "please input 16-digit key\nfail", {}},
    {{}, "set ap gcry key", "please input 16-digit key\nfail", {}},
    {{"set ap gcry enable"}, "set ap gcry key abcdefabcdef0123", "success",
     kGcryOn + std::vector<Change>{Whole(kKey, "abcdefabcdef0123")}},
    // While encryption is on every AP setting is refused.
    {{"set ap gcry enable"}, "set ap kernlog rotate 7", "gcry enable, please close first\nfail", kGcryOn},
    {{"set ap gcry enable"}, "set ap syslog level 3", "gcry enable, please close first\nfail", kGcryOn},
    {{"set ap gcry enable"}, "set ap logdir path @ROOT@/dir2", "gcry enable, please close first\nfail", kGcryOn},
    {{"set ap gcry enable"}, "set ap logdir logmaxsize 300", "gcry enable, please close first\nfail", kGcryOn},
    // Each of the three refusals replaces the reply: it is there once.
    {{"set ap gcry enable"}, "set ap rotate 9", "gcry enable, please close first\nfail", kGcryOn},

    // ---- WCN settings (keys 11, 19, 20, 27, 28, 34, 35, 42, 43)
    {{}, "set wcn rotate enable", "wcn log not enable\nfail", {}},
    {{}, "set wcn logdir rotate 3", "wcn log not enable\nfail", {}},
    {{}, "set wcn logmaxsize 5", "wcn log not enable\nfail", {}},
    {{}, "set wcn logdir logmaxsize 5", "wcn log not enable\nfail", {}},
    {{}, "set wcn compress disable", "wcn log not enable\nfail", {}},
    {{}, "set wcn logdir compress enable", "wcn log not enable\nfail", {}},
    {{"set wcn enable"}, "set wcn rotate enable", "success",
     kWcnOn + std::vector<Change>{Entry(kRotate, "@ROOT@/mnt/data/log/wcn.log", "    rotate 5\n", "    rotate 10\n")}},
    {{"set wcn enable"}, "set wcn rotate 3", "success",
     kWcnOn + std::vector<Change>{Entry(kRotate, "@ROOT@/mnt/data/log/wcn.log", "    rotate 5\n", "    rotate 3\n")}},
    {{"set wcn enable"}, "set wcn logdir rotate disable", "success",
     kWcnOn + std::vector<Change>{Line(kDirRotate, "    rotate 3\n", "")}},
    {{"set wcn enable"}, "set wcn logdir rotate 4", "success",
     kWcnOn + std::vector<Change>{Line(kDirRotate, "    rotate 3\n", "    rotate 4\n")}},
    // The WCN size changes only its rotation entry.
    {{"set wcn enable"}, "set wcn logmaxsize 5", "success",
     kWcnOn + std::vector<Change>{Entry(kRotate, "@ROOT@/mnt/data/log/wcn.log", "    size 10M\n", "    size 5M\n")}},
    {{"set wcn enable"}, "set wcn logdir logmaxsize 300", "success",
     kWcnOn + std::vector<Change>{Line(kDirRotate, "    size 200M\n", "    size 300M\n")}},
    {{"set wcn enable"}, "set wcn compress disable", "success",
     kWcnOn + std::vector<Change>{Entry(kRotate, "@ROOT@/mnt/data/log/wcn.log", "    compress\n", "    nocompress\n")}},
    {{"set wcn enable"}, "set wcn logdir compress enable", "success",
     kWcnOn + std::vector<Change>{Line(kDirRotate, "    nocompress\n", "    compress\n")}},
    {{"set wcn enable"}, "set wcn logdir path @ROOT@/dir2", "success",
     {Line(kRules, kLastRule, kLastRule + "input(type=\"imwcn\"\n\tlogpath=\"@ROOT@/dir2/\")\n"),
      // The AP logs keep the old directory's entry.
      Append(kDirRotate, DirEntry("@ROOT@/dir2/")),
      Entry(kRotate, "@ROOT@/mnt/data/log/wcn.log", "@ROOT@/mnt/data/log/", "@ROOT@/dir2/")}},
    {{}, "set wcn logdir path @ROOT@/dir2", "wcn log not enable\nfail", {}},
    // Without "logdir" a path is no WCN setting; rsyslog is restarted all the same.
    {{"set wcn enable"}, "set wcn path @ROOT@/dir2", "not support set type\nfail", kWcnOn},
    {{}, "set wcn foo", "cmd error\n", {}},

    // ---- the other table and the system commands
    {{}, "restart system", "success\n", {Ini(1, 0, 0, 0)}},
    {{}, "start system", "success\n", {Ini(1, 0, 0, 0)}},
    {{}, "stop system", "success\n", {Ini(0, 1, 0, 0), Gone(kRules), CopyOf(kParked, kRules)}},
    // Bringing the parked rules back also switches the last log on.
    {{"stop system"}, "start system", "success\n", {Ini(1, 0, 1, 0)}},
    {{"stop system"}, "restart system", "success\n", {Ini(1, 0, 1, 0)}},
    // After encryption was switched off the checked restart lays the factory rules again.
    {{"set ap gcry enable", "set ap gcry disable"}, "restart system", "success\n",
     {Ini(1, 0, 0, 0), Whole(kKey, "5081736294qwerpa")}},
    {{}, "system", "fail\n", {}},
    {{}, "restart systemd", "cmd error\n", {}},
    {{}, "delete ap all", "success", {}},
    {{}, "delete ap kernlog", "success", {}},
    {{}, "delete all", "success", {}},
    {{}, "delete foo", "cmd error\n", {}},
    {{}, "package", "cmd error\n", {}},
    {{}, "copylog path @ROOT@/nodir", "fail\n", {}},
    {{}, "copylog path", " empty path\nfail\n", {}},
    {{"set ap kernlog rotate 7", "set ap syslog level 3", "set ap gcry key 0123456789abcdef"}, "set default",
     "success\n", {Whole(kKey, "0123456789abcdef")}},
    {{}, "set foo", "cmd error\n", {}},
    {{}, "query system now", "cmd error\n", {}},
    {{}, "query cp x", "Type CP Unsupport", {}},
    {{}, "foo ap bar", "APLog Common OK", {}},
};
// clang-format on

// The factory file set with one row's changes applied.
std::map<std::string, std::string> Expected(const SandboxBoard& board, const std::map<std::string, std::string>& factory,
                                            const std::vector<Change>& changes, const std::string& row)
{
    // Works on a copy, because the same factory set is the starting point for every row and also
    // the source for kCopy.
    std::map<std::string, std::string> files = factory;
    for (const Change& c : changes) {
        const std::string file = c.file;
        // The lookup creates an empty text for a file the factory does not have, such as
        // kKeptRules or kGcryRules, which kWhole or kCopy then fills. For kGone the entry is
        // erased below, so this reference must not be used after that.
        std::string& text = files[file];
        // The marks are replaced here and not in the table, because the root is known only once
        // the board is up. The factory texts hold the real path, so an unreplaced @ROOT@ would not
        // be found in them.
        const std::string from = board.Sub(c.from);
        const std::string to = board.Sub(c.to);
        // Where the search for `from` begins. It stays 0 for a plain replacement and is set to the
        // start of the moved block by kMoveAndReplace.
        size_t at = 0;
        switch (c.kind) {
        case Change::kMoveAndReplace: {
            // The brace line is part of the search text so that the path matches as a whole
            // heading. The directory heading "@ROOT@/mnt/data/log/" is then not found inside
            // "@ROOT@/mnt/data/log/syslog".
            const std::string head = board.Sub(c.entry) + "\n{\n";
            // The search runs from the end of the file, so with two entries of the same name the
            // last one is taken.
            at = text.rfind(head);
            // A hit counts only at the start of a line; otherwise "/a/log" would also be found
            // inside a heading "/x/a/log". Position 0 is accepted before text[at - 1] is read, and
            // as each further search starts one place lower, the loop ends.
            while (at != std::string::npos && at != 0 && text[at - 1] != '\n') {
                at = text.rfind(head, at - 1);
            }
            // The block ends at the first closing brace line behind its heading, which fits
            // entries without inner braces. A heading that was not found is passed on as npos, so
            // the one check below covers both failures.
            size_t end = at == std::string::npos ? at : text.find("}\n", at);
            if (end == std::string::npos) {
                ADD_FAILURE() << row << ": no logrotate entry " << head << " in " << file;
                // Leaves the switch and not just this block, so the replacement below is skipped.
                // The failure is recorded and the remaining changes are still applied.
                break;
            }
            // The 2 takes in "}\n" itself. A block that starts at 100 with its brace at 160 is 62
            // characters long, and those are cut out and put back at the end with nothing left
            // over.
            std::string block = text.substr(at, end + 2 - at);
            text.erase(at, end + 2 - at);
            // Must be read after the erase and before the append: at that moment the length of the
            // text is the place where the moved block will start. Taken earlier it would lie too
            // far back, taken later behind the block.
            at = text.size();
            text += block;
        }
            // Goes on into the replacement with `at` on the moved block, so one piece of code
            // serves both kinds.
            [[fallthrough]];
        case Change::kReplace: {
            // An empty `from` is found at `at` itself and replaced by an empty `to`, which changes
            // nothing. This is what makes a pure move possible.
            size_t pos = text.find(from, at);
            // A row whose `from` is not in the text is wrong about the state before the change. It
            // is reported here by name, since the file comparison later would only show the
            // differing texts.
            if (pos == std::string::npos) {
                ADD_FAILURE() << row << ": no '" << from << "' in " << file;
                break;
            }
            text.replace(pos, from.size(), to);
            break;
        }
        case Change::kAppend:
            text += to;
            break;
        case Change::kWhole:
            text = to;
            break;
        case Change::kCopy:
            // Uses c.from as written, as it is a file name relative to the root and not a text
            // with a mark. A name the factory set does not have makes at() throw, which ends the
            // test as failed.
            text = factory.at(c.from);
            break;
        case Change::kGone:
            // Erases by the separate name, not through `text`, which refers into the map and is
            // dead after this line.
            files.erase(file);
            break;
        }
    }
    return files;
}

// Compares in both directions, so a file that is missing, one that differs and one too many are
// all reported. Working file by file names the one that is wrong, where comparing the two maps at
// once would print both in full.
void ExpectFiles(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want,
                 const std::string& row)
{
    for (const auto& w : want) {
        auto g = got.find(w.first);
        // A file that is absent is compared as "<missing>", so it fails even if the wanted text is
        // empty.
        EXPECT_EQ(g == got.end() ? "<missing>" : g->second, w.second) << row << ": " << w.first;
    }
    // Finds leftovers, for example a parked or kept rule file that a command should have removed.
    // The loop above cannot see them, as it only walks the wanted names.
    for (const auto& g : got) {
        EXPECT_TRUE(want.count(g.first) != 0) << row << ": unexpected file " << g.first;
    }
}

// One board serves all rows in turn, so a row must not depend on what the row before it left.
// Checks on replies and files only record a failure and go on, while a failed preparation ends the
// test, because the rows after it would start from an unknown state.
TEST(Commands, EveryCommandRepliesAndLeavesItsFiles)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    // Must exist before the rows that move logs to it, as the service answers "err path" for a
    // directory it does not find. The "nodir" in the refused rows is left out on purpose.
    MakeDirs(board.at("dir2"));
    // Taken before the first command, together with the snapshot below. The saved files are what
    // each row is restored to and the snapshot is what it is compared with, so both must show the
    // same state.
    board.SaveDataFiles();
    const std::map<std::string, std::string> factory = board.ConfigFiles();

    for (const Row& row : kRows) {
        const std::string name = "'korvanectl " + row.command + "'";
        // The row before may have left file logging parked or encryption on. The files go back
        // first, so that the restart behind this line reads the factory rules and not those
        // leftovers.
        board.RestoreDataFiles();
        // rsyslogd runs on the factory rules again before the row.
        ASSERT_EQ(board.Ask("restart system"), "success\n") << "before " << name;
        // Needed a second time because the restart itself writes the ini: the row "restart system"
        // expects Ini(1, 0, 0, 0) as a change. Without this, a row with an empty change list would
        // fail on kIni. The running rsyslogd keeps the rules it has just loaded.
        board.RestoreDataFiles();
        for (const std::string& before : row.before) {
            std::string reply = board.Ask(board.Sub(before));
            // Both spellings are accepted, since settings answer without a line end and system
            // commands with one. A failure stops here, as the row's own command would then be
            // tested in the wrong state.
            ASSERT_TRUE(reply == "success" || reply == "success\n") << name << " after '" << before << "': " << reply;
        }
        const std::string reply = board.Ask(board.Sub(row.command));
        if (row.pattern) {
            // The patterns are for replies that vary from run to run, such as the run time or the
            // used space. Only their form can be checked.
            EXPECT_TRUE(std::regex_search(reply, std::regex(row.reply))) << name << ": " << reply;
        } else {
            EXPECT_EQ(reply, board.Sub(row.reply)) << name;
        }
        // The files are compared after queries and refused commands too, which shows that those
        // wrote nothing beyond what the commands in `before` did.
        ExpectFiles(board.ConfigFiles(), Expected(board, factory, row.changes, name), name);
    }
}

}  // namespace

namespace {

using korvane_test::FileExists;
using korvane_test::ReadFile;
using korvane_test::RunShell;
using korvane_test::RunShellOutput;
using korvane_test::ServiceClient;
using korvane_test::WaitForText;
using korvane_test::WaitUntil;
using korvane_test::WriteFile;

// The blank before "Korvane" belongs to the reply.
const char kVersion[] = "Rsyslog:8.2202\n Korvane:1.0\n";

// Malformed, unknown, oversized and mixed-case texts on one connection: each
// gets its reply, none changes a file, and the service answers on.
TEST(Commands, BadInputGetsItsReplyAndChangesNothing)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    // The directories exist so that a refusal has the intended cause. "/Mixed" fails because the
    // path is read in lower case, and "/queryfiles" and "/app" because they hold "query" and "ap",
    // not because there is nothing at that path.
    for (const char* dir : {"Mixed", "queryfiles", "app"}) {
        MakeDirs(board.at(dir));
    }
    const std::map<std::string, std::string> before = board.ConfigFiles();
    const std::string root = board.root();
    // The request is the full text as it goes over the socket, with the word "korvanectl" that the
    // rows above leave out. Both members are strings with a length, so a request can hold a zero
    // byte.
    struct Case {
        std::string request;
        std::string reply;
    };
    // Some lengths are counted. The text with "\0junk" has 29 bytes: 24 up to "version", the zero
    // byte and four more, and the part before the zero is answered. "korvanectl query version"
    // plus 2976 blanks makes 3000 bytes, handled as 1024 + 1024 + 952, hence three times "cmd
    // error\n". The path with 1100 x's spans two pieces, so the refusal of the first is followed
    // by one "cmd error\n".
    const Case kCases[] = {
        // A keyword that ends the text.
        {"korvanectl query", " cmd format error"},
        {"korvanectl query ap", " cmd format error"},
        {"korvanectl set", " cmd format error"},
        {"korvanectl set wcn", " cmd format error"},
        {"korvanectl delete", " cmd format error"},
        {"KORVANECTL SET AP", " cmd format error"},
        {"korvanectl query cp", " cmd format error"},
        // Unknown words.
        {"korvanectl", "cmd error\n"},
        {"hello", "cmd error\n"},
        {std::string(1, '\0'), "cmd error\n"},
        {"\x01\x02\xff\xfe", "cmd error\n"},
        {"korvanectl query foo", "cmd error\n"},
        {"korvanectl query ap foo", "cmd error\n"},
        {"korvanectl set foo", "cmd error\n"},
        {"korvanectl set ap foo", "cmd error\n"},
        {"korvanectl set wcn foo", "cmd error\n"},
        {"korvanectl delete foo", "cmd error\n"},
        {"korvanectl restart systemd", "cmd error\n"},
        {"korvanectl system", "fail\n"},
        {"korvanectl foo ap bar", "APLog Common OK"},
        {"korvanectl query cp x", "Type CP Unsupport"},
        // Nothing at all comes back for these; the connection stays usable.
        {"korvanectl query wcn foo", ""},
        {"korvanectl delete wcn log", ""},
        {"korvanectl foo wcn bar", ""},
        // Queries of the common handler match the whole rest of the text.
        {"korvanectl query version\n", "cmd error\n"},
        {"korvanectl query version ", "cmd error\n"},
        {"korvanectl query system now", "cmd error\n"},
        {std::string("korvanectl query version\0junk", 29), kVersion},
        {"korvanectl query ap gcry\n", "Gcry disable\n"},
        // Upper case anywhere is read as lower case, paths included.
        {"KORVANECTL QUERY VERSION", kVersion},
        {"KoRvAnEcTl QuErY aP gCrY", "Gcry disable\n"},
        {"korvanectl set ap logdir path " + root + "/Mixed", "err path\nfail"},
        // The one character behind a keyword is skipped, whatever it is.
        {"korvanectl query,ap gcry", "Gcry disable\n"},
        // A path (or a key) holding a word that would route the command
        // elsewhere is refused before it reaches a handler: "stop system"
        // in a copy destination does not stop rsyslog, "all" in a delete's
        // path deletes nothing.
        {"korvanectl set ap logdir path " + root + "/queryfiles",
         " path not allowed: holds \"query\", a word commands are routed by\nfail"},
        {"korvanectl copylog path " + root + "/app", " path not allowed: holds \"ap\", a word commands are routed by\nfail\n"},
        {"korvanectl copylog path " + root + "/x stop system",
         " path not allowed: holds \"system\", a word commands are routed by\nfail\n"},
        {"korvanectl copylog path " + root + "/package/all",
         " path not allowed: holds \"package\", a word commands are routed by\nfail\n"},
        {"korvanectl delete path " + root + "/all", " path not allowed: holds \"all\", a word commands are routed by\nfail"},
        {"korvanectl set ap gcry key ABCDROTATE123456", " key not allowed: holds a word commands are routed by\nfail"},
        // Longer than 1024 bytes: every 1024 bytes are a command of their own.
        {"korvanectl set ap logdir path " + root + "/" + std::string(1100, 'x'), "err path\nfailcmd error\n"},
        {"korvanectl query version" + std::string(2976, ' '), "cmd error\ncmd error\ncmd error\n"},
    };
    // A connection of the test's own, because several of these texts, such as an empty byte or
    // more than 1024 bytes, are ones korvanectl will not send. All cases share it, which also
    // shows that a bad text does not end the connection.
    ServiceClient client(board.at("run/korvaneservice_socket"));
    ASSERT_TRUE(client.connected());
    for (const Case& c : kCases) {
        // Cut to 80 characters, so that the requests of a thousand bytes and more do not flood a
        // failure message.
        std::string shown = c.request.substr(0, 80);
        // The reply is read before the next request is sent. A stream has no borders between
        // messages, so two requests sent in a row could reach the service as one text. The long
        // limit is for a slow reply, the short one is the silence that stands for no reply.
        ASSERT_TRUE(client.Send(c.request)) << shown;
        // An empty reply is only seen as a quiet connection.
        std::string reply = c.reply.empty() ? client.ReadBytes(0, 1500) : client.ReadBytes(c.reply.size(), 60000);
        EXPECT_EQ(reply, c.reply) << shown;
    }
    // One comparison at the end covers all cases, as none of them may change a file. If it fails,
    // the requests have to be tried one at a time to find the one that wrote.
    EXPECT_EQ(board.ConfigFiles(), before);
    EXPECT_EQ(board.Ask("query version"), kVersion);
    // Would show that "stop system" inside the copy destination had been carried out as a command.
    EXPECT_EQ(board.Ask("query runtime").find("Rsyslog is closed"), std::string::npos) << "rsyslog was stopped";
    EXPECT_TRUE(FileExists(board.at("mnt/data/log/syslog"))) << "the logs were deleted";
}

// The settings change what the real rsyslogd does with the lines it gets.
TEST(CommandsOnRsyslog, UserLogEnableRestartsRsyslogAndLinesLandInTheUserLog)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    // The process id makes the lines differ from those of another run, so a text found in a log
    // was sent by this test.
    const std::string tag = std::to_string(getpid());
    const std::string rule = "user.*\t:omfile:$userlog;TalvexTemplate\n";
    // The user log is on in the factory state, and enabling it there changes nothing. It has to be
    // switched off first for the later enable to add a rule.
    ASSERT_EQ(board.Ask("set ap userlog disable"), "success");
    ASSERT_EQ(ReadFile(board.at(kRules)).find(rule), std::string::npos);
    ASSERT_EQ(board.Log("user.info", "without-user-rule-" + tag), 0);
    // The system log takes lines of all facilities, so the line's arrival there proves that
    // rsyslogd has handled it. Only then does its absence from the user log mean something;
    // checked at once, it might just not be written yet.
    ASSERT_TRUE(WaitForText(board.at("mnt/data/log/syslog"), "without-user-rule-" + tag));
    EXPECT_EQ(ReadFile(board.at("mnt/data/log/user.log")).find("without-user-rule-" + tag), std::string::npos);

    // Read after the disable and right before the enable, so that a difference below comes from
    // the enable alone.
    const std::string pid = ReadFile(board.at("var/run/rsyslogd.pid"));
    EXPECT_EQ(board.Ask("set ap userlog enable"), "success");
    EXPECT_NE(ReadFile(board.at(kRules)).find(rule), std::string::npos);
    EXPECT_NE(ReadFile(board.at("var/run/rsyslogd.pid")), pid) << "rsyslogd was not restarted";
    ASSERT_EQ(board.Log("user.info", "with-user-rule-" + tag), 0);
    // The line end in the searched text makes sure that the whole line has been written and not
    // just its beginning.
    EXPECT_TRUE(WaitForText(board.at("mnt/data/log/user.log"), "root: with-user-rule-" + tag + "\n"));
}

TEST(CommandsOnRsyslog, SyslogLevelThreeKeepsInfoLinesOutOfTheSystemLog)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string tag = std::to_string(getpid());
    ASSERT_EQ(board.Ask("set ap syslog level 3"), "success");
    // Level 3 is written as "warning", which in rsyslog takes that priority and the more severe
    // ones. An info line is then dropped and an err line kept. The leading line end ties the match
    // to the start of a rule.
    EXPECT_NE(ReadFile(board.at(kRules)).find("\n*.warning\t:omfile:$syslog;TalvexTemplate\n"), std::string::npos);
    // Compares a position, not just presence: the "\n" before "level:3" must come right behind the
    // path, so its offset is the length of the two parts in front. This holds for a root of any
    // length, and a missing level gives npos and fails.
    EXPECT_EQ(board.Ask("query ap syslog").find("\nlevel:3\n"), board.Sub("Status:enable\nPath:@ROOT@/mnt/data/log/").size());
    ASSERT_EQ(board.Log("user.info", "info-line-" + tag), 0);
    // Sent after the info line on purpose: once this one is in the system log, the earlier one has
    // had its turn.
    ASSERT_EQ(board.Log("user.err", "err-line-" + tag), 0);
    EXPECT_TRUE(WaitForText(board.at("mnt/data/log/syslog"), "root: err-line-" + tag + "\n"));
    // The current log keeps every level: the info line did arrive.
    EXPECT_TRUE(WaitForText(board.at("mnt/data/log/current.log"), "root: info-line-" + tag + "\n"));
    // Checked last, when both lines are known to have been handled, so that the absence is due to
    // the level and not to a delay.
    EXPECT_EQ(ReadFile(board.at("mnt/data/log/syslog")).find("info-line-" + tag), std::string::npos);
}

TEST(CommandsOnRsyslog, StopAndStartSystemStopAndResumeFileLogging)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string tag = std::to_string(getpid());
    const std::string syslog = board.at("mnt/data/log/syslog");
    ASSERT_EQ(board.Ask("stop system"), "success\n");
    EXPECT_EQ(board.Ask("query system"), board.Sub("Status:disable\nPath:@ROOT@/mnt/data/log/\n"));
    EXPECT_EQ(board.Ask("query runtime"), "Rsyslog is closed");
    // No setting is taken while file logging is off.
    EXPECT_EQ(board.Ask("set ap kernlog rotate 7"), "fail");
    // Sending must succeed although the line is to reach no file. The test looks for it at the
    // end, to show that it is not delivered late after the start.
    ASSERT_EQ(board.Log("user.info", "while-stopped-" + tag), 0);

    ASSERT_EQ(board.Ask("start system"), "success\n");
    EXPECT_EQ(board.Ask("query system"), board.Sub("Status:enable\nPath:@ROOT@/mnt/data/log/\n"));
    EXPECT_TRUE(std::regex_match(board.Ask("query runtime"), std::regex("[0-9]+day [0-9]+:[0-9]+:[0-9]+\n")));
    ASSERT_EQ(board.Log("user.info", "after-start-" + tag), 0);
    EXPECT_TRUE(WaitForText(syslog, "root: after-start-" + tag + "\n"));
    // Lines are handled in order: once the later one is in, the other is not coming.
    EXPECT_EQ(ReadFile(syslog).find("while-stopped-" + tag), std::string::npos);
}

TEST(CommandsOnRsyslog, NewLinesLandInTheNewLogDirectory)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string tag = std::to_string(getpid());
    MakeDirs(board.at("dir2"));
    // The path is given without a slash at its end, and the two queries below expect it back with
    // one.
    ASSERT_EQ(board.Ask("set ap logdir path " + board.at("dir2")), "success");
    EXPECT_EQ(board.Ask("query system"), board.Sub("Status:enable\nPath:@ROOT@/dir2/\n"));
    EXPECT_EQ(board.Ask("query ap logdir"), board.Sub("path:@ROOT@/dir2/\nsize:200\nrotate:3\ncompress:0\n"));
    ASSERT_EQ(board.Log("user.info", "moved-" + tag), 0);
    // These are the logs a user.info line goes to: "*.*" feeds the system and current logs and
    // "user.*" the user log. The kernel log is not in the list, as its rule takes kern lines only.
    for (const char* file : {"syslog", "user.log", "current.log"}) {
        EXPECT_TRUE(WaitForText(board.at(std::string("dir2/") + file), "root: moved-" + tag + "\n")) << file;
        EXPECT_EQ(ReadFile(board.at(std::string("mnt/data/log/") + file)).find("moved-" + tag), std::string::npos)
            << file;
    }
}

TEST(CommandsOnRsyslog, MaintenanceCommandsWorkOnTheRealLogFiles)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    // Taken before any command, for the comparison after "set default" at the end of the test.
    const std::map<std::string, std::string> factory = board.ConfigFiles();
    const std::string tag = std::to_string(getpid());
    const std::string logs = board.at("mnt/data/log/");
    ASSERT_EQ(board.Log("user.info", "first-" + tag), 0);
    ASSERT_TRUE(WaitForText(logs + "syslog", "first-" + tag));
    // Known bytes of a known size in a file that is no log of rsyslogd. It fixes the result of
    // "query usedspace" and later tells "delete ap all", which leaves it, from "delete all", which
    // removes it.
    WriteFile(logs + "other.txt", std::string(3 * 1048576, 'o'));

    // 3 MiB and the few bytes of the logs; the file system as statfs sees it.
    std::smatch m;
    const std::string used = board.Ask("query usedspace");
    // 3 * 1048576 bytes plus the short logs come out as 3 whole megabytes, so the size can be
    // stated exactly. The other two numbers depend on the machine and are captured.
    ASSERT_TRUE(std::regex_match(used, m, std::regex("log size:3M\ntotal size:([0-9]+)M\navailable size:([0-9]+)M\n")))
        << used;
    struct statfs fs;
    ASSERT_EQ(statfs(logs.c_str(), &fs), 0);
    // Total size in whole megabytes, rounded down: 262144 blocks of 4096 bytes give 1024. The cast
    // makes the product 64 bits wide before it is divided. The available size is not compared, as
    // it can change between the reply and the statfs call.
    EXPECT_EQ(m[1].str(), std::to_string(static_cast<uint64_t>(fs.f_bsize) * fs.f_blocks / 1048576));
    EXPECT_TRUE(std::regex_match(board.Ask("query runtime"), std::regex("[0-9]+day [0-9]+:[0-9]+:[0-9]+\n")));

    // The copy runs in the background; "success\n" means it started, and
    // "query copylog" tells when it is done.
    EXPECT_EQ(board.Ask("query copylog"), "Copy:none\n");
    MakeDirs(board.at("dir3"));
    EXPECT_EQ(board.Ask("copylog path " + board.at("dir3")), "success\n");
    // rfind with position 0 asks whether the reply starts with "Copy:done\n". Waiting is needed
    // because the reply to "copylog" comes before the copy is complete, and the checks below read
    // the copied files.
    EXPECT_TRUE(WaitUntil([&] { return board.Ask("query copylog").rfind("Copy:done\n", 0) == 0; }))
        << board.Ask("query copylog");
    std::string copied = board.Ask("query copylog");
    ASSERT_TRUE(std::regex_match(copied, m, std::regex("Copy:done\nPath:" + board.at("dir3") +
                                                       "\nBytes:([0-9]+)\nTotal:([0-9]+)\n")))
        << copied;
    EXPECT_EQ(m[1].str(), m[2].str());
    // The 3 MiB file alone sets this lower limit; the logs add a little that is not known exactly.
    EXPECT_GE(std::stoull(m[1].str()), 3u * 1048576);
    EXPECT_TRUE(WaitForText(board.at("dir3/log/syslog"), "first-" + tag));
    EXPECT_EQ(ReadFile(board.at("dir3/log/other.txt")).size(), 3u * 1048576);

    // The AP logs go, other files stay; then everything goes.
    EXPECT_EQ(board.Ask("delete ap all"), "success");
    // Looks for the line and not for the file, so the check holds whether the log was removed or
    // emptied.
    EXPECT_EQ(ReadFile(logs + "syslog").find("first-" + tag), std::string::npos);
    EXPECT_TRUE(FileExists(logs + "other.txt"));
    EXPECT_EQ(board.Ask("delete all"), "success");
    EXPECT_FALSE(FileExists(logs + "other.txt"));

    // The deletions above took the earlier lines, so a new one is needed for the archive. Its
    // arrival also shows that rsyslogd still writes to the system log after its files were
    // deleted.
    ASSERT_EQ(board.Log("user.info", "packed-" + tag), 0);
    ASSERT_TRUE(WaitForText(logs + "syslog", "packed-" + tag));
    EXPECT_EQ(board.Ask("package all"), "success\n");
    std::string archives = RunShellOutput("cd " + ShellQuote(board.at("mnt/data")) + " && ls -d log-*");
    // The pattern must match the whole listing, so it also proves that there is exactly one
    // archive, named with 14 digits.
    EXPECT_TRUE(std::regex_match(archives, std::regex("log-[0-9]{14}\\.gz\n"))) << archives;
    // Drops the line end that ls puts behind the name.
    std::string archive = board.at("mnt/data/" + archives.substr(0, archives.size() - 1));
    // The option O writes the contents of all packed files to standard output, so the line is
    // found without knowing the names inside the archive.
    EXPECT_NE(RunShellOutput("tar -xzOf " + ShellQuote(archive)).find("root: packed-" + tag + "\n"), std::string::npos);
    EXPECT_EQ(ReadFile(logs + "syslog").find("packed-" + tag), std::string::npos) << "packed logs are deleted";

    // Settings, file logging off, then the factory state again.
    ASSERT_EQ(board.Ask("set ap kernlog rotate 7"), "success");
    ASSERT_EQ(board.Ask("set ap syslog level 3"), "success");
    // Stopping after the two settings makes the reset start from the parked rules. It then has to
    // undo the changed level and rotation and bring the rule file back to its own name, and the
    // whole file set is compared with the snapshot.
    ASSERT_EQ(board.Ask("stop system"), "success\n");
    EXPECT_EQ(board.Ask("set default"), "success\n");
    EXPECT_EQ(board.ConfigFiles(), factory);
    ASSERT_EQ(board.Log("user.info", "after-default-" + tag), 0);
    EXPECT_TRUE(WaitForText(logs + "syslog", "root: after-default-" + tag + "\n"));
}

TEST(CommandsOnRsyslog, EncryptionRefusesApSettingsAndTakesASixteenCharacterKey)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string tag = std::to_string(getpid());
    ASSERT_EQ(board.Ask("set ap gcry enable"), "success");
    EXPECT_EQ(board.Ask("query ap gcry"), "Gcry enable\n");
    struct stat st;
    ASSERT_EQ(stat(board.at(kKey).c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits. 0600 lets only the owner read
    // and write the key.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile(board.at(kKey)), "5081736294qwerpa");

    // The reference for the refusals below is the state with encryption on, not the factory state,
    // since switching it on has changed several files already.
    const std::map<std::string, std::string> encrypted = board.ConfigFiles();
    // Created so that the refusal of "set ap logdir path" can only come from encryption and not
    // from a missing directory.
    MakeDirs(board.at("dir2"));
    for (const char* setting : {"set ap kernlog rotate 7", "set ap syslog level 3", "set ap userlog disable",
                                "set ap currentlog logmaxsize 5", "set ap lastlog compress disable",
                                "set ap logdir rotate 4", "set ap logdir path @ROOT@/dir2"}) {
        EXPECT_EQ(board.Ask(board.Sub(setting)), "gcry enable, please close first\nfail") << setting;
    }
    EXPECT_EQ(board.ConfigFiles(), encrypted);

    // What the encrypted log holds is checked only where the openssl program is installed; the
    // rest of the test runs without it.
    if (RunShell("command -v openssl >/dev/null") == 0) {
        ASSERT_EQ(board.Log("user.info", "secret-" + tag), 0);
        // The encrypted bytes are not known in advance, so the test waits for any finished line.
        // Without this wait the next check would also pass on a file that is still empty.
        EXPECT_TRUE(WaitForText(board.at("mnt/data/log/syslog.gcry"), "\n"));
        EXPECT_EQ(ReadFile(board.at("mnt/data/log/syslog.gcry")).find("secret-" + tag), std::string::npos);
    }

    // The one AP setting shown here that is taken while encryption is on, besides switching it
    // off. The mode is checked again below, because the key file has been written anew.
    EXPECT_EQ(board.Ask("set ap gcry key 0123456789abcdef"), "success");
    EXPECT_EQ(ReadFile(board.at(kKey)), "0123456789abcdef");
    ASSERT_EQ(stat(board.at(kKey).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // One character short, 15 instead of 16. The check behind it makes sure that the refused key
    // has not replaced the good one.
    EXPECT_EQ(board.Ask("set ap gcry key 0123456789abcde"), "please input 16-digit key\nfail");
    EXPECT_EQ(ReadFile(board.at(kKey)), "0123456789abcdef");

    // Switched off, the board logs to its files at once, in the clear,
    // without waiting for a start.
    ASSERT_EQ(board.Ask("set ap gcry disable"), "success");
    EXPECT_EQ(board.Ask("query ap gcry"), "Gcry disable\n");
    ASSERT_EQ(board.Log("user.info", "plain-again-" + tag), 0);
    EXPECT_TRUE(WaitForText(board.at("mnt/data/log/syslog"), "root: plain-again-" + tag + "\n"));
}

// A user build comes back from a reset with file logging parked.
TEST(CommandsOnRsyslog, SetDefaultOnAUserBuildParksFileLogging)
{
    SandboxBoard board("--user");
    ASSERT_TRUE(board.ok()) << board.start_output();
    const std::string tag = std::to_string(getpid());
    // Read before the reset, while the rules are still under their normal name, to be compared
    // with the parked copy.
    const std::string factory_rules = ReadFile(board.at(kRules));
    ASSERT_EQ(board.Ask("set ap kernlog rotate 7"), "success");
    EXPECT_EQ(board.Ask("set default"), "success\n");
    EXPECT_FALSE(FileExists(board.at(kRules)));
    EXPECT_EQ(ReadFile(board.at(kParked)), factory_rules);
    // syslog_status is 1 here, where "stop system" leaves 0, and syslog_user is 1 in both. The
    // query below answers "disable" all the same, so a status of 1 in this file alone does not
    // mean that file logging is on.
    EXPECT_EQ(ReadFile(board.at(kIni)), "\n[log]\n"
                                        "syslog_status                  = 1\n"
                                        "syslog_user                    = 1\n"
                                        "last_log_statue                = 0\n"
                                        "gcry_status                    = 0\n"
                                        "\n\n[property]\n"
                                        "ro.modem.dest                  = 0\n\n\n");
    EXPECT_EQ(board.Ask("query system"), board.Sub("Status:disable\nPath:@ROOT@/mnt/data/log/\n"));
    // Sent while the rules are parked and looked for only after the later line has arrived, so its
    // absence is not a matter of timing.
    ASSERT_EQ(board.Log("user.info", "parked-" + tag), 0);
    ASSERT_EQ(board.Ask("start system"), "success\n");
    ASSERT_EQ(board.Log("user.info", "started-" + tag), 0);
    EXPECT_TRUE(WaitForText(board.at("mnt/data/log/syslog"), "root: started-" + tag + "\n"));
    EXPECT_EQ(ReadFile(board.at("mnt/data/log/syslog")).find("parked-" + tag), std::string::npos);
}

// The WCN handler restarts rsyslog for a setting that asks for it, even
// when the change itself failed.
TEST(CommandsOnRsyslog, WcnSettingRestartsRsyslogEvenAfterAFailedChange)
{
    SandboxBoard board;
    ASSERT_TRUE(board.ok()) << board.start_output();
    MakeDirs(board.at("dir2"));
    const std::string rules = ReadFile(board.at(kRules));
    // The pid file is compared as text before and after a command; a new process writes another
    // number. It is read again before the second command, because the first one is expected to
    // change it.
    std::string pid = ReadFile(board.at("var/run/rsyslogd.pid"));
    EXPECT_EQ(board.Ask("set wcn logdir path " + board.at("dir2")), "wcn log not enable\nfail");
    EXPECT_NE(ReadFile(board.at("var/run/rsyslogd.pid")), pid) << "rsyslogd was not restarted";
    // The restart happened without a change to the rules, so it cannot have been caused by one.
    EXPECT_EQ(ReadFile(board.at(kRules)), rules);

    // Rotation asks for no restart.
    pid = ReadFile(board.at("var/run/rsyslogd.pid"));
    EXPECT_EQ(board.Ask("set wcn rotate 3"), "wcn log not enable\nfail");
    // The same refusal as above but with the old process still running: whether rsyslog restarts
    // depends on the kind of setting and not on its result.
    EXPECT_EQ(ReadFile(board.at("var/run/rsyslogd.pid")), pid);

    // Switched on, the board's rsyslogd lacks the WCN input module and runs on.
    EXPECT_EQ(board.Ask("set wcn enable"), "success");
    EXPECT_EQ(board.Ask("query wcn status"),
              board.Sub("Status:enable\npath:@ROOT@/mnt/data/log/\nsize:10\nrotate:5\ncompress:1\n"));
    // The same command that was refused at the start of the test now succeeds, as WCN logging is
    // on. The query behind it shows the new directory with the default size and count.
    EXPECT_EQ(board.Ask("set wcn logdir path " + board.at("dir2")), "success");
    EXPECT_EQ(board.Ask("query wcn logdir"), board.Sub("path:@ROOT@/dir2/\nsize:200\nrotate:3\ncompress:0\n"));
}

}  // namespace
