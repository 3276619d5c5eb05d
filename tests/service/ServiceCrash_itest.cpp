// The real korvane-service on a sandbox board, killed with SIGKILL at random
// moments while it applies setting commands. After every kill each rsyslog,
// logrotate and ini file of the board must be whole and hold exactly its text
// from before the setting or from after it, and the restarted service must
// answer.
//
// Every round starts from the same files: the board as created. Before the
// rounds, each setting runs once to the end, which gives its files after the
// setting and how long it takes; a round kills the service within that time,
// two rounds in three within the first 5 ms, where the files are written.
// The init scripts a killed service was running go on alone (a rsyslog
// restart finishes); the test adopts them as their subreaper and waits for
// them before it checks the files.
//
// KORVANE_CRASH_ROUNDS sets the number of kills (default 1000, about 70 s
// here).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iniparser.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <thread>

#include "ConfParse.h"
#include "DebugLog.h"
#include "LogrotateParse.h"
#include "SandboxBoard.h"
#include "ServiceClient.h"

using korvane_test::BoardStart;
using korvane_test::EndProcess;
using korvane_test::SandboxBoard;
using korvane_test::ServiceClient;

namespace {

// What a board holds that the settings change: relative path -> bytes.
typedef std::map<std::string, std::string> Files;

const char* const kWatchedDirs[] = {"mnt/data/rsyslog.d", "mnt/data/logrotate.d", "mnt/userdata/data",
                                    "etc/rsyslog.d"};

Files Snapshot(const SandboxBoard& board)
{
    Files files;
    files["etc/rsyslog.conf"] = korvane_test::ReadFile(board.at("etc/rsyslog.conf"));
    for (const char* dir : kWatchedDirs) {
        DIR* d = opendir(board.at(dir).c_str());
        if (d == nullptr) {
            continue;
        }
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                std::string rel = std::string(dir) + "/" + e->d_name;
                files[rel] = korvane_test::ReadFile(board.at(rel));
            }
        }
        closedir(d);
    }
    return files;
}

// The temporary file of a crash-safe write of `name` cut short:
// "<name>.korvane-XXXXXX".
bool IsTemporaryOf(const std::string& file, const std::string& name)
{
    const std::string marker = name + ".korvane-";
    return file.size() == marker.size() + 6 && file.compare(0, marker.size(), marker) == 0;
}

bool IsTemporary(const std::string& file)
{
    size_t at = file.rfind(".korvane-");
    return at != std::string::npos && at > 0 && file.size() == at + 9 + 6;
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Empty when the file reads whole with the service's own reader, else why not.
std::string ParseProblem(const SandboxBoard& board, const std::string& rel, const std::string& bytes)
{
    if (EndsWith(rel, ".conf") || EndsWith(rel, ".tmpconf")) {
        ConfParse conf;
        conf.ReadConfText(bytes);
        std::string want = bytes.empty() || bytes.back() == '\n' ? bytes : bytes + "\n";
        return conf.GenConfText() == want ? "" : "does not read back to its bytes";
    }
    if (EndsWith(rel, ".logrotate")) {
        LogrotateParse rotate;
        rotate.ParseText(bytes);
        return rotate.Entries().empty() ? "holds no log path" : "";
    }
    if (EndsWith(rel, ".ini")) {
        dictionary* ini = iniparser_load(board.at(rel).c_str());
        bool ok = ini != nullptr && iniparser_getint(ini, "Log:syslog_status", -1) != -1;
        if (ini != nullptr) {
            iniparser_freedict(ini);
        }
        return ok ? "" : "has no Log:syslog_status";
    }
    return "";
}

// Children of this process that are not rsyslogd: the init scripts and
// tools a killed service left running, adopted by the subreaper.
std::vector<pid_t> AdoptedHelpers()
{
    std::vector<pid_t> found;
    DIR* d = opendir("/proc");
    while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
        pid_t pid = atoi(e->d_name);
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        size_t open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) {
            continue;
        }
        std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == getpid() && comm != "rsyslogd" && state != 'Z') {
            found.push_back(pid);
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    return found;
}

// Reaps every adopted process that has ended (a rsyslogd stopped by a later
// restart, a finished script) and waits until no adopted helper runs.
bool WaitForHelpers(double seconds)
{
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (AdoptedHelpers().empty()) {
            return true;
        }
        if (korvane_test::SecondsSince(start) > seconds) {
            return false;
        }
        usleep(2000);
    }
}

struct Setting {
    std::string command;
    Files after;
    double seconds = 0;  // how long it takes when it runs to the end
    std::string reply;
};

int Rounds()
{
    const char* v = getenv("KORVANE_CRASH_ROUNDS");
    int n = v != nullptr ? atoi(v) : 0;
    return n > 0 ? n : 1000;
}

}  // namespace

TEST(ServiceCrash, KilledWhileApplyingSettingsLeavesEveryFileWhole)
{
    SandboxBoard board{BoardStart::NoService};
    if (!board.Usable()) {
        GTEST_SKIP() << "needs a private mount namespace (root) to keep the service off the host's log";
    }
    ASSERT_TRUE(board.ok());
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    korvane_test::MakeDirs(board.at("mnt/media/log"));
    const Files base = Snapshot(board);
    std::map<std::string, mode_t> modes;
    for (const auto& f : base) {
        struct stat st;
        modes[f.first] = stat(board.at(f.first).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    }
    // Temporary files stay for the next start to sweep.
    auto restore = [&]() {
        for (const auto& f : Snapshot(board)) {
            if (base.count(f.first) == 0 && !IsTemporary(f.first)) {
                (void) unlink(board.at(f.first).c_str());
            }
        }
        for (const auto& f : base) {
            if (korvane_test::ReadFile(board.at(f.first)) != f.second) {
                korvane_test::WriteFile(board.at(f.first), f.second, modes[f.first]);
            }
        }
    };

    std::vector<Setting> settings;
    for (const char* c : {
             "korvanectl set ap kernlog rotate 7",          // a logrotate file
             "korvanectl set ap kernlog compress disable",  // a logrotate file
             "korvanectl set ap syslog logmaxsize 20",      // a channel and a rotation entry, rsyslog restart
             "korvanectl set ap userlog level 5",           // a rule, rsyslog restart
             "korvanectl set ap kernlog disable",           // a rule removed, rsyslog restart
             "korvanectl set ap lastlog enable",            // the ini
             "korvanectl set ap gcry key 1234567890abcdef",  // the key file
         }) {
        Setting s;
        s.command = c;
        settings.push_back(s);
    }
    Setting logdir;
    logdir.command = "korvanectl set ap logdir path " + board.at("mnt/media/log");  // every channel and entry
    settings.push_back(logdir);

    // One clean run of each setting from the base files.
    std::string query_reply;
    for (Setting& s : settings) {
        pid_t pid = board.StartService();
        ASSERT_TRUE(board.WaitReady(pid));
        ServiceClient c(board.SocketPath());
        std::string q = c.Ask("korvanectl query ap kernlog");
        if (query_reply.empty()) {
            query_reply = q;
            ASSERT_EQ(query_reply.rfind("Status:enable\n", 0), 0u) << query_reply;
        }
        ASSERT_EQ(q, query_reply);
        auto start = std::chrono::steady_clock::now();
        s.reply = c.AskFor(s.command, "success", 30000);
        s.seconds = korvane_test::SecondsSince(start);
        (void) EndProcess(pid, SIGKILL);
        ASSERT_TRUE(WaitForHelpers(30));
        s.after = Snapshot(board);
        EXPECT_NE(s.after, base) << s.command << " changed nothing; reply '" << s.reply << "'";
        EXPECT_EQ(s.reply.find("success"), 0u) << s.command << ": " << s.reply;
        restore();
        printf("setting '%s': %.0f ms, reply '%s'\n", s.command.c_str(), s.seconds * 1000, s.reply.c_str());
    }

    const int kRounds = Rounds();
    std::mt19937 rng(1221);
    int before_all = 0, after_all = 0, mixed = 0, strays = 0, answered = 0;
    int bad_files = 0, left_unswept = 0;
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        const Setting& s = settings[round % settings.size()];
        pid_t pid = board.StartService();
        ASSERT_TRUE(board.WaitReady(pid)) << "round " << round;
        // The start swept what the previous kill left.
        for (const auto& f : Snapshot(board)) {
            if (IsTemporary(f.first)) {
                ++left_unswept;
                ADD_FAILURE() << "round " << round << ": " << f.first << " left by the previous kill is still there";
                (void) unlink(board.at(f.first).c_str());
            }
        }
        ServiceClient c(board.SocketPath());
        // The restarted service answers, on the files as they were.
        std::string q = c.AskFor("korvanectl query ap kernlog", query_reply);
        ASSERT_EQ(q, query_reply) << "round " << round;
        ++answered;

        double window = rng() % 3 == 0 ? s.seconds : std::min(s.seconds, 0.005);
        useconds_t delay = static_cast<useconds_t>(std::uniform_real_distribution<double>(0, window)(rng) * 1e6);
        ASSERT_TRUE(c.Send(s.command));
        usleep(delay);
        (void) EndProcess(pid, SIGKILL);
        ASSERT_TRUE(WaitForHelpers(30)) << "round " << round << ": the killed service's scripts do not end";

        const Files now = Snapshot(board);
        int as_before = 0, as_after = 0, changed = 0;
        for (const auto& f : now) {
            bool known = base.count(f.first) != 0 || s.after.count(f.first) != 0;
            if (!known) {
                bool stray = false;
                Files both = base;
                both.insert(s.after.begin(), s.after.end());
                for (const auto& b : both) {
                    stray = stray || IsTemporaryOf(f.first, b.first);
                }
                EXPECT_TRUE(stray) << "round " << round << ": unknown file " << f.first;
                strays += stray ? 1 : 0;
                continue;
            }
        }
        std::set<std::string> names;
        for (const auto& f : base) {
            names.insert(f.first);
        }
        for (const auto& f : s.after) {
            names.insert(f.first);
        }
        for (const std::string& name : names) {
            auto n = now.find(name);
            auto b = base.find(name);
            auto a = s.after.find(name);
            bool is_before = (n == now.end()) == (b == base.end()) && (n == now.end() || n->second == b->second);
            bool is_after = (n == now.end()) == (a == s.after.end()) && (n == now.end() || n->second == a->second);
            if (!is_before && !is_after) {
                ++bad_files;
                ADD_FAILURE() << "round " << round << " (" << s.command << ", killed after " << delay << " us): " << name
                              << " is neither its text before nor after:\n"
                              << (n == now.end() ? "<missing>" : n->second) << "\nbefore:\n"
                              << (b == base.end() ? "<missing>" : b->second) << "\nafter:\n"
                              << (a == s.after.end() ? "<missing>" : a->second);
                continue;
            }
            as_before += is_before ? 1 : 0;
            as_after += is_after && !is_before ? 1 : 0;
            changed += (b == base.end()) != (a == s.after.end()) || (b != base.end() && b->second != a->second);
            if (n != now.end()) {
                std::string problem = ParseProblem(board, name, n->second);
                EXPECT_EQ(problem, "") << "round " << round << ": " << name;
            }
        }
        if (as_after == 0) {
            ++before_all;
        } else if (as_after == changed) {
            ++after_all;
        } else {
            ++mixed;
        }
        restore();
    }
    printf("figure: %d SIGKILLs while applying %zu settings in %.0f s: %d before any change, %d after all, %d between "
           "(some files changed); %d stray temporary files, %d of them left after the next start; %d files neither "
           "before nor after; the restarted service answered %d times\n",
           kRounds, settings.size(), korvane_test::SecondsSince(start), before_all, after_all, mixed, strays,
           left_unswept, bad_files, answered);
    EXPECT_EQ(bad_files, 0);
    EXPECT_EQ(left_unswept, 0);

    // The board's stop ends rsyslogd, which may now be a child of ours.
    std::atomic<bool> stopping{true};
    std::thread reaper([&] {
        while (stopping) {
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            usleep(10000);
        }
    });
    board.Stop();
    stopping = false;
    reaper.join();
}
