// korvane-bench: measures korvane-service against plain stand-ins and other
// programs on the same machine in one run and prints one table. Every goal
// is a ratio of two figures measured side by side: the rounds interleave the
// two (their order alternating), each figure is the median over the rounds,
// and the ratio is the median of the per-round ratios.
//
//   korvane-bench --inproc-root A --service-root B --work W --bin DIR
//                 [--inproc-level N] [--no-diagnostics] [--only WORD] [--quick]
//
// A is a board whose rsyslogd runs but no service: the in-process figures
// run the service's code here on its files. B is a board with rsyslogd and
// korvane-service running (pid files under B/var/run/). W is a scratch
// directory for the stand-ins' sockets and the generated files. DIR holds
// korvane-service and korvanectl; the benchmark's own programs lie next to
// this one. --inproc-level sets the diagnostic level of the judged
// in-process figures (default: that of A's service ini, the level the
// service ships with; B's service runs at the level of B's ini);
// --no-diagnostics leaves out the reference rows that write diagnostics (no
// /dev/log of our own). --only WORD runs only the stages whose name holds
// WORD ("G1", "socket"). --quick runs every benchmark once with tiny rounds
// and judges nothing. bench/run sets all of this up.
//
// Stages that change board B: "G3 G4 levels" restarts its service at
// levels 0 and 4 and then at its own again; "G11 stalled logger" stops its
// rsyslogd (SIGSTOP) for a moment, and SIGCONT follows on every way out, a
// failure or a signal included; "G9 busy service" lays 1 GiB of logs into
// its log directory and packs them ("package all" deletes the logs and
// restarts rsyslogd), and "pack on cores", the last, does the same with the
// service's threads pinned to 4 cores and to 1 (their own cores back
// afterwards).
//
// Exit status: 0 when every goal is met (or --quick), 1 when a goal is
// missed, 2 when a benchmark could not run.

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <iniparser.h>
#include <libgen.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "CmdInvoker.h"
#include "ConfManager.h"
#include "ServiceCaches.h"
#include "ConfParse.h"
#include "DebugLog.h"
#include "FileWriter.h"
#include "KorvaneSocket.h"
#include "LogrotateParse.h"
#include "TreeCopy.h"

extern char** environ;

using kvbench::NowUs;
using kvbench::Row;
using kvbench::Stats;
using kvbench::Summarise;

namespace {

const char kQuery[] = "korvanectl query ap kernlog";
const char kSocketRel[] = "/run/korvaneservice_socket";
const int kClients = 20;
// A little more than the two seconds the service wants its files left alone.
const double kSettleSeconds = 2.2;

struct Options {
    std::string inproc_root;
    std::string service_root;
    std::string work;
    std::string bin;
    std::string bench_bin;
    bool quick = false;
    int inproc_level = -1;  // -1: the level of board A's service ini
    std::string only;       // run only the stages whose name holds this
    bool diagnostics = true;  // false: no /dev/log of our own, no reference rows
    int judged_level = 0;     // the level of the judged in-process figures
};

// How much of everything: the full run and the quick one.
struct Sizes {
    int rounds;           // interleaved rounds of the timed figures
    int inproc_batch;     // G1 commands per round
    int write_batch;      // G2 commands per round
    int rtt_batch;        // G3 requests per series and round
    double stream_s;      // G4 seconds per series and round
    int stream_rounds;
    int process_batch;    // G5 processes per series and round
    int conf_rounds;      // G6 rounds
    int conf_lines_big;
    int conf_lines_small;
    long load_marks[3];   // G7: memory at the first two, descriptors after the third
    int stall_rounds;     // G11 rounds
    int stall_batch;      // G11 commands per series and round
    int busy_rounds;      // G9 rounds (each packs the logs twice: the service and tar)
    long busy_files;      // G9 log files laid in B's log directory
    long busy_file_bytes; // G9 bytes of each
    long large_rule_bytes; // G12 size of B's default rule file
    int large_rounds;      // G12 queries of it per level
};

const Sizes kFull = {11, 200, 20, 20, 1.0, 7, 5, 7, 100000, 10000, {1000, 10000, 100000},
                     5, 200, 3, 16, 64L << 20, 51L << 20, 7};
const Sizes kQuick = {1, 2, 1, 1, 0.1, 1, 1, 1, 1000, 100, {100, 300, 1000}, 1, 10, 1, 2, 2L << 20, 1L << 20, 1};

// The stand-in servers running now, so that a failure stops them too.
std::vector<pid_t> g_daemons;

// The rsyslogd the stalled-logger stage holds stopped (room for two): every
// way out sends it SIGCONT (a board left with a stopped logger cannot be stopped in
// turn).
volatile sig_atomic_t g_stopped_pid[2] = {-1, -1};

void ResumeStopped()
{
    for (int i = 0; i < 2; ++i) {
        pid_t pid = g_stopped_pid[i];
        if (pid > 0) {
            (void) kill(pid, SIGCONT);
            g_stopped_pid[i] = -1;
        }
    }
}

void ResumeAndRaise(int sig)
{
    ResumeStopped();
    (void) signal(sig, SIG_DFL);
    (void) raise(sig);
}

// Holds up to two processes stopped for its lifetime.
class StoppedProcess {
public:
    explicit StoppedProcess(const std::vector<pid_t>& pids)
    {
        for (size_t i = 0; i < pids.size() && i < 2; ++i) {
            g_stopped_pid[i] = pids[i];
            if (kill(pids[i], SIGSTOP) != 0) {
                g_stopped_pid[i] = -1;
                m_all = false;
            }
        }
    }
    ~StoppedProcess() { ResumeStopped(); }
    bool stopped() const { return m_all; }

private:
    bool m_all = true;
};

void StopDaemon(pid_t pid)
{
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    for (auto it = g_daemons.begin(); it != g_daemons.end(); ++it) {
        if (*it == pid) {
            g_daemons.erase(it);
            break;
        }
    }
}

[[noreturn]] void Fail(const std::string& what)
{
    fprintf(stderr, "korvane-bench: %s\n", what.c_str());
    ResumeStopped();
    while (!g_daemons.empty()) {
        StopDaemon(g_daemons.back());
    }
    exit(2);
}

// One figure per round for each of two series; `first` and `second` each
// return the figure of one batch. Their order alternates from round to round.
struct Pair {
    std::vector<double> a;
    std::vector<double> b;
    std::vector<double> ratio;  // a / b per round
};

Pair Interleave(int rounds, const std::function<double()>& first, const std::function<double()>& second)
{
    Pair p;
    for (int r = 0; r < rounds; ++r) {
        double x;
        double y;
        if (r % 2 == 0) {
            x = first();
            y = second();
        } else {
            y = second();
            x = first();
        }
        p.a.push_back(x);
        p.b.push_back(y);
        p.ratio.push_back(y > 0 ? x / y : 0);
    }
    return p;
}

double MeanUs(int n, const std::function<void()>& op)
{
    double start = NowUs();
    for (int i = 0; i < n; ++i) {
        op();
    }
    return (NowUs() - start) / n;
}

void AddPair(kvbench::Table& table, const Pair& p, const std::string& ours, const std::string& anchor,
             const std::string& unit, const std::string& goal, bool at_most, double limit)
{
    Row r;
    r.figure = ours;
    r.unit = unit;
    r.stats = Summarise(p.a);
    r.ratio = Summarise(p.ratio).median;
    r.goal = goal;
    r.met = at_most ? (r.ratio <= limit) : (r.ratio >= limit);
    table.Add(r);
    Row a;
    a.figure = "  anchor: " + anchor;
    a.unit = unit;
    a.stats = Summarise(p.b);
    table.Add(a);
}

// A row for reading the table, not judged: our series and its ratio.
void AddReference(kvbench::Table& table, const Pair& p, const std::string& figure, const std::string& unit)
{
    Row r;
    r.figure = "  reference: " + figure;
    r.unit = unit;
    r.stats = Summarise(p.a);
    r.ratio = Summarise(p.ratio).median;
    table.Add(r);
}

int BoardLogLevel(const std::string& root)
{
    dictionary* ini = iniparser_load((root + "/etc/korvaneservice/system.ini").c_str());
    if (ini == nullptr) {
        return 0;
    }
    int level = iniparser_getint(ini, "Log:Level", 0);
    iniparser_freedict(ini);
    return level;
}

// A child that runs until it is stopped by its pid.
struct Daemon {
    pid_t pid = -1;
    void Stop()
    {
        if (pid > 0) {
            StopDaemon(pid);
            pid = -1;
        }
    }
};

Daemon StartDaemon(const std::vector<std::string>& argv, const std::string& wait_for_socket)
{
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    Daemon d;
    if (posix_spawn(&d.pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        Fail("cannot start " + argv[0]);
    }
    g_daemons.push_back(d.pid);
    struct stat st;
    for (int i = 0; i < 500 && stat(wait_for_socket.c_str(), &st) != 0; ++i) {
        kvbench::SleepUs(10000);
    }
    if (stat(wait_for_socket.c_str(), &st) != 0) {
        d.Stop();
        Fail(argv[0] + " does not listen on " + wait_for_socket);
    }
    return d;
}

// ---- G8: program size --------------------------------------------------

void BenchSize(const Options& o, kvbench::Table& table)
{
    std::string ours = o.work + "/korvane-service.stripped";
    std::string theirs = o.work + "/rsyslogd.stripped";
    if (kvbench::RunChild({"strip", "-o", ours, o.bin + "/korvane-service"}).status != 0 ||
        kvbench::RunChild({"strip", "-o", theirs, "/usr/sbin/rsyslogd"}).status != 0) {
        Fail("strip failed");
    }
    struct stat a;
    struct stat b;
    if (stat(ours.c_str(), &a) != 0 || stat(theirs.c_str(), &b) != 0) {
        Fail("stripped programs missing");
    }
    Row r;
    r.figure = "G8 korvane-service, stripped";
    r.unit = "B";
    r.stats = {double(a.st_size), double(a.st_size), double(a.st_size)};
    r.ratio = double(a.st_size) / double(b.st_size);
    r.goal = "<= 0.5";
    r.met = r.ratio <= 0.5;
    table.Add(r);
    Row s;
    s.figure = "  anchor: /usr/sbin/rsyslogd, stripped";
    s.unit = "B";
    s.stats = {double(b.st_size), double(b.st_size), double(b.st_size)};
    table.Add(s);
}

// ---- G7: idle memory ---------------------------------------------------

struct ServicePids {
    pid_t service;
    pid_t rsyslogd;
};

ServicePids BoardPids(const std::string& root)
{
    ServicePids p;
    p.service = kvbench::ReadPidFile(root + "/var/run/korvane-service.pid");
    p.rsyslogd = kvbench::ReadPidFile(root + "/var/run/rsyslogd.pid");
    if (p.service < 0 || p.rsyslogd < 0) {
        Fail("no running korvane-service or rsyslogd on " + root);
    }
    return p;
}

void BenchIdleMemory(const Options& o, const Sizes& z, kvbench::Table& table, int* idle_fds)
{
    ServicePids pids = BoardPids(o.service_root);
    auto sample = [](pid_t pid, const char* field) {
        long kb = kvbench::SmapsRollupKb(pid, field);
        if (kb < 0) {
            Fail("cannot read /proc/" + std::to_string(pid) + "/smaps_rollup");
        }
        kvbench::SleepUs(20000);
        return double(kb);
    };
    Pair p = Interleave(
        z.rounds, [&] { return sample(pids.service, "Private_Dirty"); },
        [&] { return sample(pids.rsyslogd, "Private_Dirty"); });
    AddPair(table, p, "G7 idle korvane-service, private dirty memory", "idle rsyslogd of the same board", "KiB",
            "<= 1.3", true, 1.3);

    // The idle descriptor count is taken after one command: the first
    // command creates the command invoker, whose uevent monitor keeps its
    // netlink socket for the life of the service.
    setenv("KORVANE_ROOT", o.service_root.c_str(), 1);
    KorvaneSocket ks;
    std::string req = kQuery;
    std::string rsp;
    timeval tv = {2, 0};
    if (ks.SendOnlyOnce(&req, &rsp, &tv) != 1) {
        Fail("the service on " + o.service_root + " does not answer");
    }
    // Settled once two looks 50 ms apart agree (the closed connection is
    // dropped at the service's next pass).
    int last = -1;
    for (int i = 0; i < 40; ++i) {
        kvbench::SleepUs(50000);
        int now = kvbench::OpenFdCount(pids.service);
        if (now == last) {
            break;
        }
        last = now;
    }
    *idle_fds = last;

    // The memory an idle service holds for good once it has served: the
    // command invoker, its command thread and uevent monitor, the kept
    // reading of the board's files.
    Pair dirty = Interleave(
        z.rounds, [&] { return sample(pids.service, "Private_Dirty"); },
        [&] { return sample(pids.rsyslogd, "Private_Dirty"); });
    AddPair(table, dirty, "G7 idle korvane-service after one command, private dirty", "idle rsyslogd of the same board",
            "KiB", "<= 1.3", true, 1.3);
    Pair rss = Interleave(
        z.rounds, [&] { return sample(pids.service, "Rss"); }, [&] { return sample(pids.rsyslogd, "Rss"); });
    AddPair(table, rss, "G7 idle korvane-service after one command, resident (RSS)",
            "idle rsyslogd of the same board", "KiB", "<= 1.3", true, 1.3);
}

// What an idle service keeps of a large rule file once the file is gone:
// one query and one set (rotation as it is) while a rule file of a million
// lines (100,000 quick) lies in the include directory, the file removed,
// ten seconds idle (three quick), against the idle figures just before.
void BenchAfterLarge(const Options& o, kvbench::Table& table)
{
    ServicePids pids = BoardPids(o.service_root);
    auto median3 = [&](const char* field) {
        std::vector<double> v;
        for (int i = 0; i < 3; ++i) {
            long kb = kvbench::SmapsRollupKb(pids.service, field);
            if (kb < 0) {
                Fail("cannot read /proc/" + std::to_string(pids.service) + "/smaps_rollup");
            }
            v.push_back(double(kb));
            kvbench::SleepUs(20000);
        }
        return Summarise(v).median;
    };
    setenv("KORVANE_ROOT", o.service_root.c_str(), 1);
    auto send = [&](const std::string& text, const char* want) {
        KorvaneSocket ks;
        std::string req = text;
        std::string rsp;
        timeval tv = {120, 0};
        if (ks.SendOnlyOnce(&req, &rsp, &tv) != 1 || rsp.compare(0, strlen(want), want) != 0) {
            Fail("'" + text + "' on " + o.service_root + " answered '" + rsp + "'");
        }
        return rsp;
    };
    const std::string status = send(kQuery, "Status:");
    size_t at = status.find("rotate:");
    if (at == std::string::npos) {
        Fail("no rotation in '" + status + "'");
    }
    const std::string rotate = status.substr(at + 7, status.find('\n', at) - at - 7);
    const double rss_before = median3("Rss");
    const double dirty_before = median3("Private_Dirty");

    const long lines = o.quick ? 100000 : 1000000;
    const std::string large = o.service_root + "/mnt/data/rsyslog.d/bench-large.conf";
    static const char* const kPri[] = {"*", "info", "=debug", "!notice", "err", "warning"};
    std::string text;
    for (long i = 0; i < lines; ++i) {
        text += "local" + std::to_string(i % 8) + "." + kPri[i % 6] + ";mail.none\t" + (i % 2 ? "-" : "") + o.work +
                "/log/app" + std::to_string(i) + ".log;TalvexTemplate\n";
    }
    kvbench::WriteFileOrDie(large, text);
    text = std::string();
    (void) send(kQuery, "Status:");
    (void) send("korvanectl set ap kernlog rotate " + rotate, "success");
    if (unlink(large.c_str()) != 0) {
        Fail("cannot remove " + large);
    }
    kvbench::SleepUs(o.quick ? 3000000 : 10000000);
    const double rss_after = median3("Rss");
    const double dirty_after = median3("Private_Dirty");

    const std::string what = std::string(o.quick ? "100k" : "1M") + "-line rule file read, removed";
    // The figure after, judged against the same service idle before, and
    // that idle figure as its anchor row.
    auto add_after_large = [&](const std::string& measure, double after, double before) {
        Row r;
        r.figure = "G7 after-large (" + what + "), " + measure;
        r.unit = "KiB";
        r.stats = {after, after, after};
        r.ratio = after / before;
        r.goal = "<= 1.3";
        r.met = r.ratio <= 1.3;
        table.Add(r);
        Row a;
        a.figure = "  anchor: the same service idle before, " + measure;
        a.unit = "KiB";
        a.stats = {before, before, before};
        table.Add(a);
    };
    add_after_large("resident (RSS)", rss_after, rss_before);
    add_after_large("private dirty", dirty_after, dirty_before);
    // The service's high-water mark since its start (G12 restarted it): the
    // large file's reading, less what it held before.
    const std::string proc_status = kvbench::ReadFileOrEmpty("/proc/" + std::to_string(pids.service) + "/status");
    size_t hwm = proc_status.find("VmHWM:");
    if (hwm != std::string::npos) {
        double peak = std::strtod(proc_status.c_str() + hwm + 6, nullptr);
        Row p;
        p.figure = "  reference: peak of the reading, per rule line";
        p.unit = "B";
        double per_line = (peak - rss_before) * 1024 / double(lines);
        p.stats = {per_line, per_line, per_line};
        table.Add(p);
    }
}

// ---- G1, G2 and the configuration set: in-process ------------------------

// The board's configuration files and the directories holding them: what
// must have settled before the figures that read them.
std::vector<std::string> SettleWatch(const std::string& root, const std::vector<std::string>& files)
{
    std::vector<std::string> paths = files;
    for (const char* dir : {"/etc", "/mnt/data/rsyslog.d", "/mnt/data/logrotate.d"}) {
        paths.push_back(root + dir);
    }
    return paths;
}

// The readings of the configuration files the service's code has made in
// this process so far.
unsigned long Readings() { return ServiceCaches::Process().kept.readings.load(); }

std::string Distr(const std::string& text)
{
    std::string req = text;
    std::string rsp;
    CmdInvoker::GetInstance()->DistrCommand(&req, &rsp);
    return rsp;
}

void BenchInProcess(const Options& o, const Sizes& z, kvbench::Table& table)
{
    const std::string& root = o.inproc_root;
    if (setenv("KORVANE_ROOT", root.c_str(), 1) != 0) {
        Fail("setenv");
    }
    // The level the service on this board runs at.
    const int judged_level = o.judged_level;
    DebugLog::setLogLevel(judged_level);
    std::vector<std::string> files = kvbench::BoardConfigFiles(root);
    std::string rotate_file = root + "/mnt/data/logrotate.d/syslog.logrotate";

    if (!o.quick) {
        kvbench::WaitUntilSettled(SettleWatch(root, files), kSettleSeconds);
    }
    std::string first = Distr(kQuery);
    if (first.compare(0, 7, "Status:") != 0) {
        Fail("in-process query answered \"" + first + "\"");
    }
    // The query against a reading kept the way the service keeps its own:
    // the files read once, and before each answer one stat per file and
    // include directory to show that they are unchanged.
    const std::string level_text = "level " + std::to_string(judged_level);
    kvbench::KeptFiles kept(files, kvbench::BoardConfigDirs(root));
    const unsigned long readings_before = Readings();
    Pair g1 = Interleave(
        z.rounds, [&] { return MeanUs(z.inproc_batch, [] { (void) Distr(kQuery); }); },
        [&] { return MeanUs(z.inproc_batch, [&] { (void) kept.Current(); }); });
    if (kept.Readings() != 1) {
        Fail("the board's files changed while the kept readings were measured");
    }
    AddPair(table, g1, "G1 query ap kernlog, DistrCommand in-process, " + level_text,
            "kept reading of the same " + std::to_string(files.size()) + " files, checked by stat", "us", "<= 3",
            true, 3);
    // Whether the queries did answer from the kept reading: the readings
    // they made, of as many queries.
    Row made;
    made.figure = "  readings the queries made, of " + std::to_string(z.rounds * z.inproc_batch);
    const double n_read = double(Readings() - readings_before);
    made.stats = {n_read, n_read, n_read};
    table.Add(made);
    // The earlier anchor, which read the files afresh for every query.
    Pair g1_read = Interleave(
        z.rounds, [&] { return MeanUs(z.inproc_batch, [] { (void) Distr(kQuery); }); },
        [&] { return MeanUs(z.inproc_batch, [&] { (void) kvbench::ReadLineByLine(files); }); });
    AddReference(table, g1_read, "the same, against a line-by-line read of the files every time", "us");

    // What the service's diagnostics cost: the same query with the service
    // writing its lines to board A's rsyslogd at the judged level against no
    // diagnostics at all, and at the debug level for reading.
    auto query_at = [&](int level) {
        DebugLog::setLogLevel(level);
        double us = MeanUs(z.inproc_batch, [] { (void) Distr(kQuery); });
        DebugLog::setLogLevel(judged_level);
        return us;
    };
    if (o.diagnostics) {
        Pair g10 = Interleave(
            z.rounds, [&] { return query_at(judged_level); }, [&] { return query_at(MMI_LOG_NONE); });
        AddPair(table, g10, "G10 query ap kernlog in-process, diagnostics at " + level_text,
                "the same query at level 0 (no diagnostics)", "us", "<= 1.2", true, 1.2);
        if (judged_level != MMI_LOG_DEBUG) {
            Pair debug = Interleave(
                z.rounds, [&] { return query_at(MMI_LOG_DEBUG); }, [&] { return query_at(MMI_LOG_NONE); });
            AddReference(table, debug, "the same at level 4 (debug), against level 0", "us");
        }
    }

    // The query right after a real change of a file: new content renamed
    // into place (a new inode), a pause of 5 or 50 ms (a board's next
    // command does not come in the same microsecond: the caches and the
    // scheduler as it then finds them), then the query. Change and pause are
    // outside the clock, and the plain read gets the very same. Every query
    // must make a new reading. The judged change moves the file's lines
    // (syslog's rotation 5 and 6 in turn, and a line added before it), so
    // that the whole file is parsed again; a change of one value in place,
    // which the service takes without a whole parse, is a reference row.
    const std::string board_rotate = kvbench::ReadFileOrEmpty(rotate_file);
    std::string one_value_rotate = board_rotate;
    const size_t rotate_at = one_value_rotate.find("rotate 5\n");
    if (rotate_at == std::string::npos) {
        Fail("no \"rotate 5\" in " + rotate_file);
    }
    one_value_rotate[rotate_at + 7] = '6';
    std::string moved_rotate = one_value_rotate;
    moved_rotate.insert(moved_rotate.rfind('\n', rotate_at) + 1, "# changed by the bench\n");
    const std::string* changed_rotate = &moved_rotate;
    bool changed = false;
    auto fresh_after = [&](double pause_us, int n, const std::function<void()>& op) {
        double total = 0;
        for (int i = 0; i < n; ++i) {
            changed = !changed;
            if (kvbench::RewriteFile(rotate_file, changed ? *changed_rotate : board_rotate) != 0) {
                Fail("cannot rewrite " + rotate_file);
            }
            kvbench::SleepUs(pause_us);
            double t0 = NowUs();
            op();
            total += NowUs() - t0;
        }
        return total / n;
    };
    auto fresh_pair = [&](double pause_us, int n, int level) {
        unsigned long readings = Readings();
        Pair p = Interleave(
            z.rounds,
            [&] {
                DebugLog::setLogLevel(level);
                double us = fresh_after(pause_us, n, [] { (void) Distr(kQuery); });
                DebugLog::setLogLevel(judged_level);
                return us;
            },
            [&] { return fresh_after(pause_us, n, [&] { (void) kvbench::ReadLineByLine(files); }); });
        if (Readings() - readings < static_cast<unsigned long>(z.rounds * n)) {
            Fail("the fresh queries did not all read the files afresh");
        }
        return p;
    };
    const int n_short = o.quick ? 2 : 100;
    const int n_long = o.quick ? 2 : 30;
    Pair g1_fresh5 = fresh_pair(5000, n_short, judged_level);
    AddPair(table, g1_fresh5, "G1 fresh: the query 5 ms after a file was rewritten",
            "line-by-line read of the same files, same rewrite and pause", "us", "<= 1.5", true, 1.5);
    if (o.diagnostics && judged_level != MMI_LOG_NONE) {
        AddReference(table, fresh_pair(5000, n_short, MMI_LOG_NONE), "the same at level 0", "us");
    }
    Pair g1_fresh50 = fresh_pair(50000, n_long, judged_level);
    AddPair(table, g1_fresh50, "G1 fresh: the query 50 ms after a file was rewritten",
            "line-by-line read of the same files, same rewrite and pause", "us", "<= 1.5", true, 1.5);
    changed_rotate = &one_value_rotate;
    AddReference(table, fresh_pair(50000, n_long, judged_level),
                 "the same 50 ms after one value was changed in place (no line moved)", "us");
    changed_rotate = &moved_rotate;
    // The earlier figure: the file only touched (no new content), the
    // queries back to back.
    {
        unsigned long readings = Readings();
        auto touched = [&](const std::function<void()>& op) {
            double total = 0;
            for (int i = 0; i < z.inproc_batch; ++i) {
                if (kvbench::TouchFile(rotate_file) != 0) {
                    Fail("cannot touch " + rotate_file);
                }
                double t0 = NowUs();
                op();
                total += NowUs() - t0;
            }
            return total / z.inproc_batch;
        };
        Pair touch = Interleave(
            z.rounds, [&] { return touched([] { (void) Distr(kQuery); }); },
            [&] { return touched([&] { (void) kvbench::ReadLineByLine(files); }); });
        if (Readings() - readings < static_cast<unsigned long>(z.rounds * z.inproc_batch)) {
            Fail("the touched queries did not all read the files afresh");
        }
        AddReference(table, touch, "the query after a touch only (no new content), back to back", "us");
    }
    if (kvbench::RewriteFile(rotate_file, board_rotate) != 0) {
        Fail("cannot put back " + rotate_file);
    }

    int value = 7;
    bool all_ok = true;
    Pair g2 = Interleave(
        z.rounds,
        [&] {
            return MeanUs(z.write_batch, [&] {
                // 7 and 8 in turn: every command changes the file.
                std::string rsp = Distr("korvanectl set ap kernlog rotate " + std::to_string(value));
                value = value == 7 ? 8 : 7;
                all_ok = all_ok && rsp == "success";
            });
        },
        [&] {
            return MeanUs(z.write_batch, [&] {
                std::string bytes;
                (void) kvbench::ReadLineByLine(files, rotate_file, &bytes);
                if (kvbench::PlainCrashSafeWrite(rotate_file, bytes) != 0) {
                    Fail("plain writer failed on " + rotate_file);
                }
            });
        });
    if (!all_ok || Distr("korvanectl set ap kernlog rotate 5") != "success") {
        Fail("in-process rotate setting did not answer success");
    }
    AddPair(table, g2, "G2 set ap kernlog rotate N, DistrCommand in-process",
            "that read + crash-safe rewrite of the same bytes", "us", "<= 3", true, 3);

    // The configuration set the commands work on, read and rewritten by the
    // service's readers and writers (rsyslog files and logrotate files).
    std::vector<std::string> rsyslog_files(files.begin(), files.end() - 2);
    std::vector<std::string> rotate_files(files.end() - 2, files.end());
    Pair set = Interleave(
        z.rounds,
        [&] {
            return MeanUs(z.write_batch, [&] {
                for (const std::string& f : rsyslog_files) {
                    ConfParse parse;
                    if (parse.ReadConf(f.c_str()) != 0 || parse.WriteConf() != 0) {
                        Fail("ConfParse failed on " + f);
                    }
                }
                for (const std::string& f : rotate_files) {
                    LogrotateParse parse;
                    if (parse.LogrotateRead(f.c_str()) != 0 || parse.LogrotateWrite() != 0) {
                        Fail("LogrotateParse failed on " + f);
                    }
                }
            });
        },
        [&] {
            return MeanUs(z.write_batch, [&] {
                for (const std::string& f : files) {
                    std::string bytes;
                    (void) kvbench::ReadLineByLine({f}, f, &bytes);
                    if (kvbench::PlainCrashSafeWrite(f, bytes) != 0) {
                        Fail("plain writer failed on " + f);
                    }
                }
            });
        });
    Row r;
    r.figure = "board configuration set, read + rewrite every file";
    r.unit = "us";
    r.stats = Summarise(set.a);
    r.ratio = Summarise(set.ratio).median;
    table.Add(r);
    Row a;
    a.figure = "  anchor: line-by-line read + plain rewrite of each";
    a.unit = "us";
    a.stats = Summarise(set.b);
    table.Add(a);
}

// ---- G3, G4: through the socket ------------------------------------------

// Round trips of isolated requests: one at a time, 5 ms apart so that the
// 2 ms pause of the previous pass is over when the next request comes.
double PersistentRtt(const std::string& root, int n)
{
    setenv("KORVANE_ROOT", root.c_str(), 1);
    KorvaneSocket ks;
    int fd = -1;
    if (ks.CreateTempClient(&fd) != 0) {
        Fail("cannot connect under " + root);
    }
    double total = 0;
    for (int i = 0; i < n; ++i) {
        kvbench::SleepUs(5000);
        std::string req = kQuery;
        std::string rsp;
        timeval tv = {2, 0};
        double t0 = NowUs();
        if (ks.SendandWaitResponse(&fd, &req, &rsp, &tv) != 1) {
            Fail("no reply under " + root);
        }
        total += NowUs() - t0;
    }
    ks.CloseTempCLient(&fd);
    return total / n;
}

double NewConnectionRtt(const std::string& root, int n)
{
    setenv("KORVANE_ROOT", root.c_str(), 1);
    KorvaneSocket ks;
    double total = 0;
    for (int i = 0; i < n; ++i) {
        kvbench::SleepUs(5000);
        std::string req = kQuery;
        std::string rsp;
        timeval tv = {2, 0};
        double t0 = NowUs();
        if (ks.SendOnlyOnce(&req, &rsp, &tv) != 1) {
            Fail("no reply under " + root);
        }
        total += NowUs() - t0;
    }
    return total / n;
}

// 20 clients, each on its own connection, send a request as soon as the
// previous reply is in. Replies per second over `seconds`.
double Stream(const std::string& root, double seconds, long* replies_out = nullptr, double* took_out = nullptr)
{
    setenv("KORVANE_ROOT", root.c_str(), 1);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<long> replies{0};
    std::atomic<bool> failed{false};
    double deadline = 0;
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&] {
            KorvaneSocket ks;
            int fd = -1;
            if (ks.CreateTempClient(&fd) != 0) {
                failed = true;
                ready++;
                return;
            }
            std::string req = kQuery;
            std::string rsp;
            timeval tv = {5, 0};
            // Accepted and served once before the clock starts.
            if (ks.SendandWaitResponse(&fd, &req, &rsp, &tv) != 1) {
                failed = true;
            }
            ready++;
            while (!go) {
                std::this_thread::yield();
            }
            long mine = 0;
            while (!failed && NowUs() < deadline) {
                timeval t = {5, 0};
                if (ks.SendandWaitResponse(&fd, &req, &rsp, &t) != 1) {
                    failed = true;
                    break;
                }
                ++mine;
            }
            replies += mine;
            ks.CloseTempCLient(&fd);
        });
    }
    while (ready < kClients) {
        kvbench::SleepUs(1000);
    }
    double start = NowUs();
    deadline = start + seconds * 1e6;
    go = true;
    for (std::thread& t : threads) {
        t.join();
    }
    double took = NowUs() - start;
    if (failed) {
        Fail("a streaming client got no reply under " + root);
    }
    if (replies_out != nullptr) {
        *replies_out = replies;
        *took_out = took;
    }
    // Let the server see every client go before the next series.
    kvbench::SleepUs(50000);
    return replies * 1e6 / took;
}

// Waits for B's files to settle, asks the service the query once and keeps
// its reply in W/query.reply for the stand-ins to answer with.
std::string SettleAndKeepReply(const Options& o)
{
    std::string svc = o.service_root;
    setenv("KORVANE_ROOT", svc.c_str(), 1);
    if (!o.quick) {
        kvbench::WaitUntilSettled(SettleWatch(svc, kvbench::BoardConfigFiles(svc)), kSettleSeconds);
    }
    KorvaneSocket ks;
    std::string req = kQuery;
    std::string reply;
    timeval tv = {2, 0};
    if (ks.SendOnlyOnce(&req, &reply, &tv) != 1 || reply.compare(0, 7, "Status:") != 0) {
        Fail("the service on " + svc + " does not answer the query");
    }
    std::string reply_file = o.work + "/query.reply";
    kvbench::WriteFileOrDie(reply_file, reply);
    return reply_file;
}

// Starts the stand-in of `mode` on W/MODE/run/korvaneservice_socket; it
// reads B's files and answers with the bytes of `reply_file`.
Daemon StartStandin(const Options& o, const std::string& mode, const std::string& reply_file)
{
    std::vector<std::string> files = kvbench::BoardConfigFiles(o.service_root);
    for (const std::string& d : kvbench::BoardConfigDirs(o.service_root)) {
        files.push_back(d);
    }
    std::string root = o.work + "/" + mode;
    mkdir(root.c_str(), 0755);
    mkdir((root + "/run").c_str(), 0755);
    std::string sock = root + kSocketRel;
    std::vector<std::string> argv = {o.bench_bin + "/korvane-bench-standin", mode, sock};
    if (mode != "echo") {
        argv.push_back(reply_file);
        argv.insert(argv.end(), files.begin(), files.end());
    }
    return StartDaemon(argv, sock);
}

// What a series of streams measured: the replies per second of wall time,
// and per second of the server's CPU time (every thread of the server
// process, from the scheduler's account): what it could serve were it not
// for its pauses.
struct StreamFigures {
    std::vector<double> wall;
    std::vector<double> cpu;
};

double StreamCounted(const std::string& root, double seconds, pid_t server, StreamFigures* f)
{
    double cpu0 = kvbench::ProcessCpuUs(server);
    long replies = 0;
    double took = 0;
    double wall = Stream(root, seconds, &replies, &took);
    double cpu1 = kvbench::ProcessCpuUs(server);
    if (cpu0 < 0 || cpu1 <= cpu0) {
        Fail("no CPU time of the server " + std::to_string(server));
    }
    f->wall.push_back(wall);
    f->cpu.push_back(replies * 1e6 / (cpu1 - cpu0));
    return wall;
}

void BenchSocket(const Options& o, const Sizes& z, kvbench::Table& table)
{
    std::string svc = o.service_root;
    std::string reply_file = SettleAndKeepReply(o);
    auto start = [&](const std::string& mode) { return StartStandin(o, mode, reply_file); };
    Daemon echo = start("echo");
    Daemon plain = start("plain-read");
    Daemon plain_kept = start("plain-kept");
    Daemon loop = start("same-loop");
    Daemon kept = start("kept-loop");
    std::string echo_root = o.work + "/echo";
    std::string plain_root = o.work + "/plain-read";
    std::string plain_kept_root = o.work + "/plain-kept";
    std::string loop_root = o.work + "/same-loop";
    std::string kept_root = o.work + "/kept-loop";

    // The persistent round trip against a plain server that keeps its
    // reading as the service does (one stat per file and include directory
    // before each answer); the plain server that reads the files for every
    // request and the echo server are reference rows.
    std::vector<double> echo_rtt;
    std::vector<double> reread_rtt;
    Pair persistent = Interleave(
        z.rounds, [&] { return PersistentRtt(svc, z.rtt_batch); },
        [&] {
            echo_rtt.push_back(PersistentRtt(echo_root, z.rtt_batch));
            reread_rtt.push_back(PersistentRtt(plain_root, z.rtt_batch));
            return PersistentRtt(plain_kept_root, z.rtt_batch);
        });
    AddPair(table, persistent, "G3 round trip, persistent connection, isolated requests",
            "plain server answering from a kept reading, checked by stat", "us", "<= 2", true, 2);
    Pair reread{persistent.a, reread_rtt, {}};
    for (size_t i = 0; i < reread.a.size(); ++i) {
        reread.ratio.push_back(reread_rtt[i] > 0 ? reread.a[i] / reread_rtt[i] : 0);
    }
    AddReference(table, reread, "the same, against a plain server reading the files every time", "us");
    Row e;
    e.figure = "  reference: plain echo server";
    e.unit = "us";
    e.stats = Summarise(echo_rtt);
    table.Add(e);

    // A new connection per request against the stand-in that follows the
    // service's rules: the kept reading, and a pause only after a pass that
    // answered a request (a pass that only accepted does not pause). The
    // stand-in that pauses after every pass is a reference row.
    Pair fresh = Interleave(
        z.rounds, [&] { return NewConnectionRtt(svc, z.rtt_batch); },
        [&] { return NewConnectionRtt(kept_root, z.rtt_batch); });
    AddPair(table, fresh, "G3 round trip, new connection per request",
            "select-loop stand-in with the service's pause rule, kept reading", "us", "<= 1.1", true, 1.1);
    Pair fresh_paused = Interleave(
        z.rounds, [&] { return NewConnectionRtt(svc, z.rtt_batch); },
        [&] { return NewConnectionRtt(loop_root, z.rtt_batch); });
    AddReference(table, fresh_paused, "the same, against a stand-in pausing 2 ms after every pass", "us");

    // Streaming. Both the service and the stand-ins pause 2 ms after a pass
    // that answered, so that 20 clients get at most 10,000 replies a second
    // from either: the wall figure says where the pause holds both. What
    // each could serve without it is judged on the server's CPU time: the
    // replies per second of CPU of the whole server process.
    const pid_t service = BoardPids(svc).service;
    StreamFigures ours_kept;
    StreamFigures theirs_kept;
    Pair floor = Interleave(
        z.stream_rounds, [&] { return StreamCounted(svc, z.stream_s, service, &ours_kept); },
        [&] { return StreamCounted(kept_root, z.stream_s, kept.pid, &theirs_kept); });
    Pair cpu{ours_kept.cpu, theirs_kept.cpu, {}};
    for (size_t i = 0; i < cpu.a.size(); ++i) {
        cpu.ratio.push_back(cpu.b[i] > 0 ? cpu.a[i] / cpu.b[i] : 0);
    }
    AddPair(table, cpu, "G4 20 streaming clients: replies per second of the server's CPU",
            "stand-in with the service's loop, pause rule and kept reading", "/s", ">= 0.9", false, 0.9);
    AddReference(table, floor, "the same streams, replies per second of wall time (both held by the pause)", "/s");
    Row kw;
    kw.figure = "  reference: the stand-in's, per second of wall time";
    kw.unit = "/s";
    kw.stats = Summarise(floor.b);
    table.Add(kw);
    StreamFigures ours_loop;
    StreamFigures theirs_loop;
    Pair stream = Interleave(
        z.stream_rounds, [&] { return StreamCounted(svc, z.stream_s, service, &ours_loop); },
        [&] { return StreamCounted(loop_root, z.stream_s, loop.pid, &theirs_loop); });
    AddReference(table, stream, "wall, against the stand-in reading the files for every request", "/s");
    Pair cpu_loop{ours_loop.cpu, theirs_loop.cpu, {}};
    for (size_t i = 0; i < cpu_loop.a.size(); ++i) {
        cpu_loop.ratio.push_back(cpu_loop.b[i] > 0 ? cpu_loop.a[i] / cpu_loop.b[i] : 0);
    }
    AddReference(table, cpu_loop, "per CPU second, against the stand-in reading the files every time", "/s");

    echo.Stop();
    plain.Stop();
    plain_kept.Stop();
    loop.Stop();
    kept.Stop();
}

// ---- G5: whole processes against augtool --------------------------------

void BenchProcesses(const Options& o, const Sizes& z, kvbench::Table& table)
{
    std::string svc = o.service_root;
    std::string rotate_file = svc + "/mnt/data/logrotate.d/syslog.logrotate";
    std::string kern = svc + "/mnt/data/log/kern.log";
    std::string copy_dir = o.work + "/aug";
    mkdir(copy_dir.c_str(), 0755);
    std::string copy = copy_dir + "/syslog.logrotate";
    std::string original = kvbench::ReadFileOrEmpty(rotate_file);
    if (!o.quick) {
        kvbench::WaitUntilSettled(SettleWatch(svc, kvbench::BoardConfigFiles(svc)), kSettleSeconds);
    }

    // An augtool script without autoload (-A): the logrotate lens on one file.
    auto script = [&](const std::string& name, const std::string& file,
                      const std::function<std::string(const std::string&)>& action) {
        std::string path = o.work + "/" + name;
        std::string node = "/files" + file + "/rule[file=\"" + kern + "\"]/rotate";
        kvbench::WriteFileOrDie(path, "set /augeas/load/Logrotate/lens Logrotate.lns\n"
                                      "set /augeas/load/Logrotate/incl " + file + "\n"
                                      "load\n" + action(node));
        return path;
    };
    std::string get_script =
        script("get.aug", rotate_file, [](const std::string& node) { return "get " + node + "\n"; });
    std::string set_script =
        script("set.aug", copy, [](const std::string& node) { return "set " + node + " 7\nsave\n"; });

    std::vector<std::string> env = {"KORVANE_ROOT=" + svc};
    std::string ctl = o.bin + "/korvanectl";
    auto korvanectl = [&](const std::vector<std::string>& words, const std::string& want_prefix) {
        std::vector<std::string> argv = {ctl};
        argv.insert(argv.end(), words.begin(), words.end());
        kvbench::ChildResult r = kvbench::RunChild(argv, env, true);
        if (r.status != 0 || r.out.compare(0, want_prefix.size(), want_prefix) != 0) {
            Fail("korvanectl answered \"" + r.out + "\"");
        }
        return r.wall_us;
    };
    auto augtool = [&](const std::string& file, const std::string& want) {
        // augtool writes ~/.augeas/history; bench/run gives it a scratch home.
        kvbench::ChildResult r = kvbench::RunChild({"augtool", "-A", "-f", file}, {}, true);
        if (r.status != 0 || r.out.find(want) == std::string::npos) {
            Fail("augtool -A -f " + file + " printed \"" + r.out + "\"");
        }
        return r.wall_us;
    };

    auto mean = [&](const std::function<double()>& one) {
        double total = 0;
        for (int i = 0; i < z.process_batch; ++i) {
            total += one();
        }
        return total / z.process_batch;
    };
    Pair query = Interleave(
        z.rounds, [&] { return mean([&] { return korvanectl({"query", "ap", "kernlog"}, "Status:"); }); },
        [&] { return mean([&] { return augtool(get_script, "rotate = 5"); }); });
    AddPair(table, query, "G5 korvanectl query ap kernlog, whole process", "augtool -A reading the same value",
            "us", "<= 0.2", true, 0.2);

    // The floor: the smallest client there is (connect, one write, one
    // read, print), a program that loads the C library alone. The service
    // pauses 2 ms after a pass that ran a command; a process started right
    // after the last one's reply waits out the rest of that pause, and both
    // clients then take about the pause. So each process starts 10 ms after
    // the one before, past the pause, and the floor is judged on its wall
    // time and on its CPU time (user + system, from wait4). The same
    // processes back to back stay as a reference row.
    std::string sock = svc + kSocketRel;
    auto ctl_run = [&] {
        kvbench::ChildResult r = kvbench::RunChild({ctl, "query", "ap", "kernlog"}, env, true);
        if (r.status != 0 || r.out.compare(0, 7, "Status:") != 0) {
            Fail("korvanectl answered \"" + r.out + "\"");
        }
        return r;
    };
    auto small_run = [&] {
        kvbench::ChildResult r =
            kvbench::RunChild({o.bench_bin + "/korvane-bench-client", sock, kQuery}, {}, true);
        if (r.status != 0 || r.out.compare(0, 7, "Status:") != 0) {
            Fail("korvane-bench-client answered \"" + r.out + "\"");
        }
        return r;
    };
    const double kSpacingUs = 10000;
    Pair floor_wall;
    Pair floor_cpu;
    auto spaced = [&](const std::function<kvbench::ChildResult()>& run, double* wall, double* cpu) {
        double w = 0;
        double c = 0;
        for (int i = 0; i < z.process_batch; ++i) {
            kvbench::SleepUs(kSpacingUs);
            kvbench::ChildResult r = run();
            w += r.wall_us;
            c += r.cpu_us;
        }
        *wall = w / z.process_batch;
        *cpu = c / z.process_batch;
    };
    for (int r = 0; r < z.rounds; ++r) {
        double ours_wall;
        double ours_cpu;
        double small_wall;
        double small_cpu;
        if (r % 2 == 0) {
            spaced(ctl_run, &ours_wall, &ours_cpu);
            spaced(small_run, &small_wall, &small_cpu);
        } else {
            spaced(small_run, &small_wall, &small_cpu);
            spaced(ctl_run, &ours_wall, &ours_cpu);
        }
        floor_wall.a.push_back(ours_wall);
        floor_wall.b.push_back(small_wall);
        floor_wall.ratio.push_back(small_wall > 0 ? ours_wall / small_wall : 0);
        floor_cpu.a.push_back(ours_cpu);
        floor_cpu.b.push_back(small_cpu);
        floor_cpu.ratio.push_back(small_cpu > 0 ? ours_cpu / small_cpu : 0);
    }
    AddPair(table, floor_wall, "G5 floor: korvanectl query ap kernlog, 10 ms apart, wall",
            "smallest client: connect, write, read, 10 ms apart", "us", "<= 1.15", true, 1.15);
    AddPair(table, floor_cpu, "G5 floor: the same processes, CPU time (user + system)",
            "smallest client, CPU time", "us", "<= 1.15", true, 1.15);
    Pair back_to_back = Interleave(
        z.rounds, [&] { return mean([&] { return ctl_run().wall_us; }); },
        [&] { return mean([&] { return small_run().wall_us; }); });
    AddReference(table, back_to_back, "G5 floor back to back, wall", "us");
    Row b2b;
    b2b.figure = "  reference: smallest client back to back";
    b2b.unit = "us";
    b2b.stats = Summarise(back_to_back.b);
    table.Add(b2b);

    Pair set = Interleave(
        z.rounds,
        [&] { return mean([&] { return korvanectl({"set", "ap", "kernlog", "rotate", "7"}, "success"); }); },
        [&] {
            return mean([&] {
                // Back to the board's bytes first, so every save writes.
                kvbench::WriteFileOrDie(copy, original);
                return augtool(set_script, "Saved 1 file");
            });
        });
    AddPair(table, set, "G5 korvanectl set ap kernlog rotate 7, whole process", "augtool -A setting and saving it",
            "us", "<= 0.1", true, 0.1);
    (void) korvanectl({"set", "ap", "kernlog", "rotate", "5"}, "success");
}

// ---- G6: a 100,000-line rsyslog file -------------------------------------

void WriteRuleFile(const std::string& path, int lines, const std::string& logdir)
{
    static const char* const kFac[] = {"kern", "user", "mail", "daemon", "auth", "local0", "local3", "local7", "cron"};
    static const char* const kPri[] = {"*", "info", "=debug", "!notice", "err", "warning"};
    std::string text =
        "# Generated rule file: one file action per line, in the forms the board uses.\n"
        "$template TalvexTemplate,\"%TIMESTAMP:::date-rfc3339% %HOSTNAME% "
        "%syslogtag%%msg:::sp-if-no-1st-sp%%msg:::drop-last-lf%\\n\"\n";
    for (int i = 0; i < lines; ++i) {
        text += std::string(kFac[i % 9]) + "." + kPri[i % 6] + ";mail.none\t" + (i % 2 ? "-" : "") + logdir +
                "/app" + std::to_string(i) + ".log;TalvexTemplate\n";
    }
    kvbench::WriteFileOrDie(path, text);
}

void BenchBigFile(const Options& o, const Sizes& z, kvbench::Table& table)
{
    std::string big = o.work + "/rules-" + std::to_string(z.conf_lines_big) + ".conf";
    std::string small = o.work + "/rules-" + std::to_string(z.conf_lines_small) + ".conf";
    WriteRuleFile(big, z.conf_lines_big, o.work + "/log");
    WriteRuleFile(small, z.conf_lines_small, o.work + "/log");
    std::string tool = o.bench_bin + "/korvane-bench-conf";

    auto ours = [&](const std::string& file) {
        kvbench::ChildResult r = kvbench::RunChild({tool, file, std::to_string(o.judged_level)}, {}, true, true);
        if (r.status != 0) {
            Fail("korvane-bench-conf failed on " + file);
        }
        return r;
    };
    auto rsyslogd = [&](const std::string& file) {
        kvbench::ChildResult r =
            kvbench::RunChild({"rsyslogd", "-N1", "-f", file, "-i", o.work + "/rsyslogd-n1.pid"});
        if (r.status != 0) {
            Fail("rsyslogd -N1 rejects " + file);
        }
        return r;
    };

    // Once untimed: the rewrite must give back the very bytes it read.
    if (kvbench::RunChild({tool, "--check", big, std::to_string(o.judged_level)}, {}, false, true).status != 0) {
        Fail("korvane-bench-conf --check: the rewrite of " + big + " changed it");
    }

    // The service itself: the file laid into board B's include directory
    // (new content renamed into place, so that the reading is a fresh one),
    // and one "query ap kernlog", which reads and parses every rule file:
    // its round trip, and the service's peak resident size during it (the
    // kernel's high-water mark reset just before, clear_refs 5).
    const std::string svc = o.service_root;
    const std::string placed = svc + "/mnt/data/rsyslog.d/bench-g6.conf";
    const std::string big_text = kvbench::ReadFileOrEmpty(big);
    const std::string small_text = kvbench::ReadFileOrEmpty(small);
    const pid_t service = BoardPids(svc).service;
    const std::string proc = "/proc/" + std::to_string(service);
    setenv("KORVANE_ROOT", svc.c_str(), 1);
    auto status_kb = [&](const char* field) {
        const std::string st = kvbench::ReadFileOrEmpty(proc + "/status");
        size_t at = st.find(field);
        if (at == std::string::npos) {
            Fail("no " + std::string(field) + " in " + proc + "/status");
        }
        return std::strtod(st.c_str() + at + strlen(field), nullptr);
    };
    double rss_before = 0;
    auto service_query = [&](const std::string& text, double* peak_kb) {
        if (kvbench::RewriteFile(placed, text) != 0) {
            Fail("cannot lay " + placed);
        }
        rss_before = status_kb("VmRSS:");
        int fd = open((proc + "/clear_refs").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || write(fd, "5", 1) != 1 || close(fd) != 0) {
            Fail("cannot reset the peak of " + proc + ": " + strerror(errno));
        }
        KorvaneSocket ks;
        std::string req = kQuery;
        std::string rsp;
        timeval tv = {120, 0};
        double t0 = NowUs();
        if (ks.SendOnlyOnce(&req, &rsp, &tv) != 1 || rsp.compare(0, 7, "Status:") != 0) {
            Fail("the query of " + placed + " answered \"" + rsp + "\"");
        }
        double took = NowUs() - t0;
        if (peak_kb != nullptr) {
            *peak_kb = status_kb("VmHWM:");
        }
        return took;
    };

    double lines = z.conf_lines_big;
    std::vector<double> our_t, their_t, our_m, their_m, t_ratio, m_ratio, scale, growth;
    std::vector<double> h_t, h_m, h_t_ratio, h_m_ratio, h_scale;
    for (int r = 0; r < z.conf_rounds; ++r) {
        kvbench::ChildResult a, b, s, b2;
        double q_big = 0;
        double q_small = 0;
        double peak = 0;
        auto service_big = [&] {
            q_big = service_query(big_text, &peak);
            growth.push_back((peak - rss_before) * 1024.0 / lines);
        };
        if (r % 2 == 0) {
            service_big();
            b = rsyslogd(big);
            q_small = service_query(small_text, nullptr);
            a = ours(big);
            s = ours(small);
        } else {
            s = ours(small);
            a = ours(big);
            q_small = service_query(small_text, nullptr);
            b = rsyslogd(big);
            service_big();
        }
        our_t.push_back(q_big * 1000 / lines);
        their_t.push_back(b.wall_us * 1000 / lines);
        our_m.push_back(peak * 1024.0 / lines);
        their_m.push_back(b.maxrss_kb * 1024.0 / lines);
        t_ratio.push_back(q_big / b.wall_us);
        m_ratio.push_back(peak / double(b.maxrss_kb));
        scale.push_back(q_big / q_small);
        h_t.push_back(a.wall_us * 1000 / lines);
        h_m.push_back(a.maxrss_kb * 1024.0 / lines);
        h_t_ratio.push_back(a.wall_us / b.wall_us);
        h_m_ratio.push_back(double(a.maxrss_kb) / double(b.maxrss_kb));
        h_scale.push_back(atof(a.out.c_str()) / atof(s.out.c_str()));
    }
    if (unlink(placed.c_str()) != 0) {
        Fail("cannot remove " + placed);
    }
    std::string n = std::to_string(z.conf_lines_big);
    Pair t{our_t, their_t, t_ratio};
    AddPair(table, t, "G6 the service's query of " + n + " rule lines: time per line",
            "rsyslogd -N1 on the same file", "ns", "<= 0.25", true, 0.25);
    Pair m{our_m, their_m, m_ratio};
    AddPair(table, m, "G6 the service's peak resident size during it, per line", "rsyslogd -N1 on the same file",
            "B", "<= 0.5", true, 0.5);
    Row g;
    g.figure = "  reference: the service's peak less its size before, per line";
    g.unit = "B";
    g.stats = Summarise(growth);
    table.Add(g);
    Row sc;
    sc.figure = "G6 the service's query, " + n + " lines / " + std::to_string(z.conf_lines_small) + " lines";
    sc.unit = "x";
    sc.stats = Summarise(scale);
    sc.ratio = sc.stats.median;
    sc.goal = "<= 12";
    sc.met = sc.ratio <= 12;
    table.Add(sc);
    // The reader and writer alone, as a program of their own (read +
    // crash-safe rewrite): the earlier figures.
    Pair ht{h_t, their_t, h_t_ratio};
    AddReference(table, ht, "read + rewrite by the service's reader and writer as a process, per line", "ns");
    Pair hm{h_m, their_m, h_m_ratio};
    AddReference(table, hm, "that process's peak memory per line", "B");
    Row hs;
    hs.figure = "  reference: that process, " + n + " lines / " + std::to_string(z.conf_lines_small) + " lines";
    hs.unit = "x";
    hs.stats = Summarise(h_scale);
    hs.ratio = hs.stats.median;
    table.Add(hs);
}

// ---- G7: memory and descriptors under load -------------------------------

const char* const kLoadMix[] = {
    "korvanectl query ap kernlog",  "korvanectl query ap syslog",  "korvanectl query ap logdir",
    "korvanectl query ap control",  "korvanectl query version",    "korvanectl query ap userlog",
    "korvanectl query ap lastlog",  "korvanectl query system",     "korvanectl query ap currentlog",
    "korvanectl set ap kernlog rotate 5",
};

// Sends commands from 19 clients until `*sent` reaches `until`. Each client
// opens a new connection every 500 commands, and after a command that got
// no right reply. 19, not 20: the service serves at most 20 connections and,
// when one more comes before it has seen a closed one go, drops its newest
// client in favour of the newcomer, which is how it is meant to behave but
// would count here as a lost reply.
const int kLoadClients = 19;

void Load(const std::string& root, std::atomic<long>* sent, long until, std::atomic<long>* bad)
{
    setenv("KORVANE_ROOT", root.c_str(), 1);
    std::vector<std::thread> threads;
    for (int c = 0; c < kLoadClients; ++c) {
        threads.emplace_back([=] {
            KorvaneSocket ks;
            int fd = -1;
            long mine = 0;
            auto drop = [&] {
                ks.CloseTempCLient(&fd);
                fd = -1;
                kvbench::SleepUs(20000);
            };
            for (;;) {
                long k = (*sent)++;
                if (k >= until) {
                    (*sent)--;
                    break;
                }
                if (fd < 0 && ks.CreateTempClient(&fd) != 0) {
                    (*bad)++;
                    fd = -1;
                    kvbench::SleepUs(20000);
                    continue;
                }
                std::string req = kLoadMix[k % (sizeof kLoadMix / sizeof kLoadMix[0])];
                std::string rsp;
                timeval tv = {5, 0};
                bool ok = ks.SendandWaitResponse(&fd, &req, &rsp, &tv) == 1 && !rsp.empty() &&
                          (req.find(" set ") == std::string::npos || rsp == "success");
                if (!ok) {
                    if ((*bad)++ < 5) {
                        fprintf(stderr, "korvane-bench: \"%s\" answered \"%s\"\n", req.c_str(), rsp.c_str());
                    }
                    drop();
                } else if (++mine % 500 == 0) {
                    drop();
                }
            }
            if (fd >= 0) {
                ks.CloseTempCLient(&fd);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

void BenchLoad(const Options& o, const Sizes& z, kvbench::Table& table, int idle_fds)
{
    ServicePids pids = BoardPids(o.service_root);
    std::atomic<long> sent{0};
    std::atomic<long> bad{0};
    double start = NowUs();
    Load(o.service_root, &sent, z.load_marks[0], &bad);
    long at_first = kvbench::SmapsRollupKb(pids.service, "Private_Dirty");
    Load(o.service_root, &sent, z.load_marks[1], &bad);
    long at_second = kvbench::SmapsRollupKb(pids.service, "Private_Dirty");
    Load(o.service_root, &sent, z.load_marks[2], &bad);
    double took = NowUs() - start;
    // The service notices a closed connection at its next pass.
    int fds = -1;
    for (int i = 0; i < 300; ++i) {
        fds = kvbench::OpenFdCount(pids.service);
        if (fds == idle_fds) {
            break;
        }
        kvbench::SleepUs(10000);
    }

    auto count = [](long n) { return std::to_string(n); };
    Row g;
    g.figure = "G7 private dirty growth, command " + count(z.load_marks[0]) + " -> " + count(z.load_marks[1]);
    g.unit = "%";
    double growth = at_first > 0 ? (at_second - at_first) * 100.0 / at_first : 100;
    g.stats = {growth, growth, growth};
    g.goal = "< 5 %";
    g.met = growth < 5;
    table.Add(g);
    Row m;
    m.figure = "  private dirty at command " + count(z.load_marks[0]) + " / " + count(z.load_marks[1]);
    m.unit = "KiB";
    m.stats = {double(at_first), double(at_first), double(at_second)};
    table.Add(m);
    Row f;
    f.figure = "G7 open descriptors after " + count(z.load_marks[2]) + " commands (idle: " + count(idle_fds) + ")";
    f.unit = "fds";
    f.stats = {double(fds), double(fds), double(fds)};
    f.goal = "= idle";
    f.met = fds == idle_fds;
    table.Add(f);
    Row b;
    b.figure = "  commands without the expected reply, of " + count(z.load_marks[2]);
    b.unit = "";
    b.stats = {double(bad), double(bad), double(bad)};
    b.goal = "0";
    b.met = bad == 0;
    table.Add(b);
    Row t;
    t.figure = "  load rate, " + std::to_string(kLoadClients) + " clients, mixed queries and settings";
    t.unit = "/s";
    double rate = z.load_marks[2] * 1e6 / took;
    t.stats = {rate, rate, rate};
    table.Add(t);
}

// ---- the socket figures at other diagnostic levels ------------------------

// Restarts B's service with `level` in its ini (the service reads it when it
// starts) and waits until it answers.
void RestartServiceAt(const Options& o, int level)
{
    std::string ini = o.service_root + "/etc/korvaneservice/system.ini";
    std::string text = kvbench::ReadFileOrEmpty(ini);
    size_t at = text.find("\nLevel = ");
    if (at == std::string::npos) {
        Fail("no \"Level = \" line in " + ini);
    }
    size_t end = text.find('\n', at + 1);
    text.replace(at + 1, (end == std::string::npos ? text.size() : end) - at - 1, "Level = " + std::to_string(level));
    kvbench::WriteFileOrDie(ini, text);
    std::vector<std::string> env = {"KORVANE_ROOT=" + o.service_root, "KORVANE_BIN_DIR=" + o.bin};
    if (kvbench::RunChild({o.service_root + "/etc/init.d/korvane-service-init", "restart"}, env).status != 0) {
        Fail("korvane-service-init restart failed on " + o.service_root);
    }
    setenv("KORVANE_ROOT", o.service_root.c_str(), 1);
    for (int i = 0; i < 500; ++i) {
        KorvaneSocket ks;
        std::string req = kQuery;
        std::string rsp;
        timeval tv = {1, 0};
        if (ks.SendOnlyOnce(&req, &rsp, &tv) == 1 && rsp.compare(0, 7, "Status:") == 0) {
            return;
        }
        kvbench::SleepUs(10000);
    }
    Fail("the service on " + o.service_root + " does not answer after its restart");
}

// G3's persistent round trip and G4's streaming with the service at levels
// 0 and 4, against the same anchors: what its diagnostics cost through the
// socket. The service is restarted at its own level afterwards.
void BenchServiceLevels(const Options& o, const Sizes& z, kvbench::Table& table)
{
    if (!o.diagnostics) {
        return;  // the lines would go to the host's /dev/log
    }
    int shipped = BoardLogLevel(o.service_root);
    std::string reply_file = SettleAndKeepReply(o);
    Daemon plain = StartStandin(o, "plain-read", reply_file);
    Daemon kept = StartStandin(o, "kept-loop", reply_file);
    std::string plain_root = o.work + "/plain-read";
    std::string kept_root = o.work + "/kept-loop";
    for (int level : {static_cast<int>(MMI_LOG_NONE), static_cast<int>(MMI_LOG_DEBUG)}) {
        if (level == shipped) {
            continue;
        }
        RestartServiceAt(o, level);
        (void) SettleAndKeepReply(o);
        std::string at = "service at level " + std::to_string(level);
        Pair rtt = Interleave(
            z.rounds, [&] { return PersistentRtt(o.service_root, z.rtt_batch); },
            [&] { return PersistentRtt(plain_root, z.rtt_batch); });
        AddReference(table, rtt, "G3 persistent round trip, " + at, "us");
        Pair stream = Interleave(
            z.stream_rounds, [&] { return Stream(o.service_root, z.stream_s); },
            [&] { return Stream(kept_root, z.stream_s); });
        AddReference(table, stream, "G4 floor streaming, " + at, "/s");
    }
    RestartServiceAt(o, shipped);
    plain.Stop();
    kept.Stop();
}

// ---- G11: a stalled logger -------------------------------------------------

// Commands from one client on a persistent connection, each on its own
// (5 ms apart, past the pause of the pass before): queries of four kinds
// and a rotate setting (7 and 8 in turn), which rewrites a logrotate file
// and restarts nothing. Each command's time goes into `us`; a command
// without its expected reply counts in `*bad`.
void MixedCommands(const std::string& root, int n, std::vector<double>* us, long* bad,
                   std::vector<std::vector<double>>* by_kind = nullptr, std::vector<std::string>* kind_names = nullptr)
{
    // "query nothing" is refused with an error line, whatever the level:
    // the mix writes diagnostics at the shipped level too.
    static const char* const kMix[] = {
        "korvanectl query ap kernlog", "korvanectl query ap syslog", "korvanectl query version",
        "korvanectl query ap logdir",  "korvanectl query nothing",   "korvanectl set ap kernlog rotate ",
    };
    const int kinds = static_cast<int>(sizeof kMix / sizeof kMix[0]);
    if (by_kind != nullptr) {
        by_kind->resize(kinds);
        kind_names->assign(kMix, kMix + kinds);
    }
    setenv("KORVANE_ROOT", root.c_str(), 1);
    KorvaneSocket ks;
    int fd = -1;
    int value = 7;
    for (int i = 0; i < n; ++i) {
        if (fd < 0 && ks.CreateTempClient(&fd) != 0) {
            Fail("cannot connect under " + root);
        }
        kvbench::SleepUs(5000);
        std::string req = kMix[i % kinds];
        bool setting = i % kinds == kinds - 1;
        if (setting) {
            req += std::to_string(value);
            value = value == 7 ? 8 : 7;
        }
        std::string rsp;
        timeval tv = {5, 0};
        double t0 = NowUs();
        bool ok = ks.SendandWaitResponse(&fd, &req, &rsp, &tv) == 1 && !rsp.empty() &&
                  (!setting || rsp == "success");
        us->push_back(NowUs() - t0);
        if (by_kind != nullptr) {
            (*by_kind)[i % kinds].push_back(us->back());
        }
        if (!ok) {
            if ((*bad)++ < 5) {
                fprintf(stderr, "korvane-bench: \"%s\" answered \"%s\"\n", req.c_str(), rsp.c_str());
            }
            ks.CloseTempCLient(&fd);
            fd = -1;
        }
    }
    if (fd >= 0) {
        ks.CloseTempCLient(&fd);
    }
}

void BenchStalledLogger(const Options& o, const Sizes& z, kvbench::Table& table)
{
    std::string svc = o.service_root;
    long bad_stopped = 0;
    long bad_running = 0;
    int stops = 0;
    std::vector<double> all_stopped;
    std::vector<std::vector<double>> stopped_kind;
    std::vector<std::vector<double>> running_kind;
    std::vector<std::string> kind_names;
    Pair p = Interleave(
        z.stall_rounds,
        [&] {
            // The pid file is read each time: a restart of rsyslog gives a
            // new pid. The service's init script gives it a /dev/log of its
            // own, a link to board B's socket: B's rsyslogd is its logger.
            std::vector<pid_t> loggers = {BoardPids(svc).rsyslogd};
            std::vector<double> us;
            {
                StoppedProcess stopped(loggers);
                if (!stopped.stopped()) {
                    Fail("cannot stop the rsyslogds");
                }
                ++stops;
                std::vector<std::vector<double>> kind;
                MixedCommands(svc, z.stall_batch, &us, &bad_stopped, &kind, &kind_names);
                stopped_kind.resize(kind.size());
                for (size_t k = 0; k < kind.size(); ++k) {
                    stopped_kind[k].insert(stopped_kind[k].end(), kind[k].begin(), kind[k].end());
                }
            }
            all_stopped.insert(all_stopped.end(), us.begin(), us.end());
            return kvbench::Percentile(us, 0.99);
        },
        [&] {
            std::vector<double> us;
            std::vector<std::vector<double>> kind;
            MixedCommands(svc, z.stall_batch, &us, &bad_running, &kind, &kind_names);
            running_kind.resize(kind.size());
            for (size_t k = 0; k < kind.size(); ++k) {
                running_kind[k].insert(running_kind[k].end(), kind[k].begin(), kind[k].end());
            }
            return kvbench::Percentile(us, 0.99);
        });
    setenv("KORVANE_ROOT", svc.c_str(), 1);
    KorvaneSocket ks;
    std::string req = "korvanectl set ap kernlog rotate 5";
    std::string rsp;
    timeval tv = {5, 0};
    if (ks.SendOnlyOnce(&req, &rsp, &tv) != 1 || rsp != "success") {
        Fail("rotate 5 answered \"" + rsp + "\" after the stalled-logger stage");
    }
    AddPair(table, p, "G11 the service's logger stopped: p99 of queries and settings",
            "the same commands with the logger running", "us", "<= 1.5", true, 1.5);
    Row b;
    b.figure = "  commands without their reply, rsyslogd stopped, of " + std::to_string(all_stopped.size());
    b.unit = "";
    b.stats = {double(bad_stopped), double(bad_stopped), double(bad_stopped)};
    b.goal = "0";
    b.met = bad_stopped == 0 && bad_running == 0 && stops == z.stall_rounds;
    table.Add(b);
    // Which kind of command waits when one does: the p99 of each kind over
    // all rounds, stopped against running.
    for (size_t k = 0; k < stopped_kind.size() && k < running_kind.size(); ++k) {
        Row r;
        std::string name = kind_names[k].substr(strlen("korvanectl "));
        r.figure = "  reference: p99 of \"" + name + (name.back() == ' ' ? "N" : "") + "\", stopped / running";
        r.unit = "us";
        double a = kvbench::Percentile(stopped_kind[k], 0.99);
        double b = kvbench::Percentile(running_kind[k], 0.99);
        r.stats = {a, Summarise(stopped_kind[k]).min, Summarise(stopped_kind[k]).max};
        r.ratio = b > 0 ? a / b : 0;
        table.Add(r);
    }
    Row m;
    m.figure = "  reference: slowest command with rsyslogd stopped";
    m.unit = "us";
    double slowest = Summarise(all_stopped).max;
    m.stats = {slowest, slowest, slowest};
    table.Add(m);
}

// ---- G12: a large rule file ------------------------------------------------

// One `query ap kernlog` of the large file from one client while a second
// client sends `query version` every 5 ms on a connection of its own until
// the first is answered. The query's time goes to *query_us, the version
// round trips to *version_us.
void QueryWhileVersion(const std::string& root, double* query_us, std::vector<double>* version_us, long* bad)
{
    setenv("KORVANE_ROOT", root.c_str(), 1);
    std::atomic<bool> answered(false);
    std::thread other([&] {
        KorvaneSocket ks;
        int fd = -1;
        if (ks.CreateTempClient(&fd) != 0) {
            Fail("cannot connect under " + root);
        }
        while (!answered) {
            kvbench::SleepUs(5000);
            std::string req = "korvanectl query version";
            std::string rsp;
            timeval tv = {60, 0};
            double t0 = NowUs();
            if (ks.SendandWaitResponse(&fd, &req, &rsp, &tv) != 1 || rsp.compare(0, 8, "Rsyslog:") != 0) {
                ++*bad;
            }
            version_us->push_back(NowUs() - t0);
        }
        ks.CloseTempCLient(&fd);
    });
    KorvaneSocket ks;
    std::string req = kQuery;
    std::string rsp;
    timeval tv = {120, 0};
    double t0 = NowUs();
    if (ks.SendOnlyOnce(&req, &rsp, &tv) != 1 || rsp.compare(0, 7, "Status:") != 0) {
        ++*bad;
    }
    *query_us = NowUs() - t0;
    answered = true;
    other.join();
}

void BenchLargeRuleFile(const Options& o, const Sizes& z, kvbench::Table& table)
{
    if (!o.diagnostics) {
        return;  // the debug level's lines would go to the host's /dev/log
    }
    const std::string svc = o.service_root;
    const std::string rules = svc + "/mnt/data/rsyslog.d/talvex-rsyslog-default.conf";
    const std::string saved = kvbench::ReadFileOrEmpty(rules);
    std::string text = saved;
    // Rules of facilities the service keeps no log of, each to a file of its
    // own (rsyslogd is not restarted while they are there).
    static const char* const kPri[] = {"*", "info", "=debug", "!notice", "err", "warning"};
    for (long i = 0; static_cast<long>(text.size()) < z.large_rule_bytes; ++i) {
        text += "local" + std::to_string(i % 8) + "." + kPri[i % 6] + ";mail.none\t" + (i % 2 ? "-" : "") + o.work +
                "/log/app" + std::to_string(i) + ".log;TalvexTemplate\n";
    }
    const int shipped = BoardLogLevel(svc);
    const std::string size = std::to_string(z.large_rule_bytes >> 20) + " MiB";
    std::vector<double> query_at[2];
    long bad = 0;
    const int levels[2] = {static_cast<int>(MMI_LOG_WARN), static_cast<int>(MMI_LOG_DEBUG)};
    for (int l = 0; l < 2; ++l) {
        // Restarted on the board's own file: its first query answers at once.
        kvbench::WriteFileOrDie(rules, saved);
        RestartServiceAt(o, levels[l]);
        kvbench::WriteFileOrDie(rules, text);
        std::vector<double> version;
        for (int r = 0; r < z.large_rounds; ++r) {
            double q = 0;
            QueryWhileVersion(svc, &q, &version, &bad);
            query_at[l].push_back(q);
        }
        Row v;
        v.figure = "G12 query version p99 while a " + size + " rule file is read, level " + std::to_string(levels[l]);
        v.unit = "us";
        double p99 = kvbench::Percentile(version, 0.99);
        v.stats = {p99, Summarise(version).min, Summarise(version).max};
        v.goal = "<= 50 ms";
        v.met = p99 <= 50000 && bad == 0;
        table.Add(v);
        Row q;
        q.figure = "  reference: query ap kernlog of it, level " + std::to_string(levels[l]);
        q.unit = "us";
        q.stats = Summarise(query_at[l]);
        table.Add(q);
    }
    Row ratio;
    ratio.figure = "G12 query ap kernlog of a " + size + " rule file, level 4 / level 2";
    ratio.unit = "x";
    double r42 = Summarise(query_at[1]).median / Summarise(query_at[0]).median;
    ratio.stats = {r42, r42, r42};
    ratio.ratio = r42;
    ratio.goal = "<= 1.5";
    ratio.met = r42 <= 1.5;
    table.Add(ratio);
    Row b;
    b.figure = "  queries without their reply";
    b.stats = {double(bad), double(bad), double(bad)};
    b.goal = "0";
    b.met = bad == 0;
    table.Add(b);
    kvbench::WriteFileOrDie(rules, saved);
    RestartServiceAt(o, shipped);
}

// ---- G9: a busy service ----------------------------------------------------

// Text log lines as a board's syslog holds them: a handful of programs,
// their usual messages with numbers, addresses and names that vary from
// line to line (so that gzip has real work, as with real logs).
class LogLines {
public:
    std::string Next()
    {
        static const char* const kProgs[] = {"kernel", "netifd", "dnsmasq-dhcp", "hostapd", "modem-sim",
                                             "talvex-app", "dropbear", "ntpd"};
        static const char* const kWords[] = {"link", "up", "down", "retry", "session", "timeout", "request",
                                             "accepted", "closed", "queue", "flush", "renew", "lease", "config",
                                             "reload", "signal", "band", "scan", "station", "auth"};
        char line[320];
        unsigned s = m_second++;
        unsigned prog = Rand() % 8;
        int n = snprintf(line, sizeof line, "Dec %2u %02u:%02u:%02u talvex %s", 1 + (s / 86400) % 28,
                         (s / 3600) % 24, (s / 60) % 60, s % 60, kProgs[prog]);
        if (prog != 0) {
            n += snprintf(line + n, sizeof line - n, "[%u]", 300 + Rand() % 3000);
        }
        // Each program its own kind of message.
        static const int kKind[] = {0, 3, 1, 0, 3, 2, 2, 3};
        switch (kKind[prog]) {
        case 0:
            n += snprintf(line + n, sizeof line - n, ": [%6u.%06u] wlan%u: %s %s with %02x:%02x:%02x:%02x:%02x:%02x tid %u",
                          s, Rand() % 1000000, Rand() % 2, kWords[Rand() % 20], kWords[Rand() % 20], Rand() & 255,
                          Rand() & 255, Rand() & 255, Rand() & 255, Rand() & 255, Rand() & 255, Rand() % 8);
            break;
        case 1:
            n += snprintf(line + n, sizeof line - n, ": DHCPACK(br-lan) 192.168.%u.%u %02x:%02x:%02x:%02x:%02x:%02x host-%u",
                          Rand() % 4, Rand() % 254 + 1, Rand() & 255, Rand() & 255, Rand() & 255, Rand() & 255,
                          Rand() & 255, Rand() & 255, Rand() % 10000);
            break;
        case 2:
            n += snprintf(line + n, sizeof line - n, ": request 0x%06x %s in %u ms, status %u, %u bytes",
                          Rand() & 0xffffff, kWords[Rand() % 20], Rand() % 900, Rand() % 2 ? 200 : 404,
                          Rand() % 65536);
            break;
        default:
            n += snprintf(line + n, sizeof line - n, ": %s %s %s: rssi -%u dBm, snr %u, rate %u kbit/s",
                          kWords[Rand() % 20], kWords[Rand() % 20], kWords[Rand() % 20], 40 + Rand() % 60,
                          Rand() % 40, 1000 + Rand() % 500000);
            break;
        }
        line[n < static_cast<int>(sizeof line) - 1 ? n : static_cast<int>(sizeof line) - 2] = '\0';
        return std::string(line) + "\n";
    }

private:
    unsigned Rand()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<unsigned>(m_state >> 16);
    }
    uint64_t m_state = 0x2545f4914f6cdd1dULL;
    unsigned m_second = 1000000;
};

std::vector<std::string> ArchivesOf(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> found;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > 3 &&
                name.compare(name.size() - 3, 3, ".gz") == 0) {
                found.push_back(dir + "/" + name);
            }
        }
        closedir(d);
    }
    return found;
}

void BenchBusy(const Options& o, const Sizes& z, kvbench::Table& table)
{
    std::string svc = o.service_root;
    std::string logdir = svc + "/mnt/data/log";
    std::string master = o.work + "/busy";
    mkdir(master.c_str(), 0755);
    // The logs are laid once and linked into the log directory before each
    // pack: "package all" deletes the directory's files, the links only.
    std::vector<std::string> names;
    LogLines lines;
    for (long f = 0; f < z.busy_files; ++f) {
        char name[32];
        snprintf(name, sizeof name, "messages.%ld", f + 1);
        names.push_back(name);
        std::string text;
        text.reserve(static_cast<size_t>(z.busy_file_bytes) + 400);
        while (static_cast<long>(text.size()) < z.busy_file_bytes) {
            text += lines.Next();
        }
        kvbench::WriteFileOrDie(master + "/" + name, text);
    }
    // Written out before the clock runs: the service syncs its archive's
    // directory, which must not be made to write these too.
    sync();
    auto restore = [&] {
        for (const std::string& name : names) {
            std::string at = logdir + "/" + name;
            if (link((master + "/" + name).c_str(), at.c_str()) != 0 && errno != EEXIST) {
                Fail("cannot link " + at + ": " + strerror(errno));
            }
        }
    };
    const std::string archive_dir = svc + "/mnt/data";
    for (const std::string& a : ArchivesOf(archive_dir, "log-")) {
        unlink(a.c_str());
    }

    // Queries every 10 ms on a connection of their own until `*done`.
    auto query_until = [&](const std::atomic<bool>& done, std::vector<double>* us, long* bad) {
        setenv("KORVANE_ROOT", svc.c_str(), 1);
        KorvaneSocket ks;
        int fd = -1;
        if (ks.CreateTempClient(&fd) != 0) {
            Fail("cannot connect under " + svc);
        }
        while (!done) {
            std::string req = kQuery;
            std::string rsp;
            timeval tv = {5, 0};
            double t0 = NowUs();
            bool ok = ks.SendandWaitResponse(&fd, &req, &rsp, &tv) == 1 && rsp.compare(0, 7, "Status:") == 0;
            us->push_back(NowUs() - t0);
            if (!ok) {
                ++*bad;
                ks.CloseTempCLient(&fd);
                if (ks.CreateTempClient(&fd) != 0) {
                    Fail("cannot connect under " + svc);
                }
            }
            kvbench::SleepUs(10000);
        }
        ks.CloseTempCLient(&fd);
    };

    long bad = 0;
    int failed_packs = 0;
    std::vector<double> p99;
    std::vector<double> idle_p99;
    std::vector<double> counts;
    Pair pack = Interleave(
        z.busy_rounds,
        [&] {
            restore();
            std::atomic<bool> done{false};
            std::string rsp;
            int got = 0;
            double took = 0;
            std::thread packer([&] {
                KorvaneSocket ks;
                std::string req = "korvanectl package all";
                timeval tv = {600, 0};
                double t0 = NowUs();
                got = ks.SendOnlyOnce(&req, &rsp, &tv);
                took = NowUs() - t0;
                done = true;
            });
            std::vector<double> us;
            query_until(done, &us, &bad);
            packer.join();
            if (got != 1) {
                Fail("no reply to package all within 600 s");
            }
            p99.push_back(kvbench::Percentile(us, 0.99));
            counts.push_back(double(us.size()));
            std::vector<std::string> made = ArchivesOf(archive_dir, "log-");
            if (rsp.compare(0, 7, "success") != 0) {
                // A failed pack keeps the logs (and the round goes on, the
                // tar having run): the service's last lines say why.
                if (failed_packs++ == 0) {
                    std::string log = kvbench::ReadFileOrEmpty(logdir + "/syslog");
                    size_t from = log.size() > 600 ? log.rfind('\n', log.size() - 600) : 0;
                    fprintf(stderr, "korvane-bench: package all answered \"%s\"; the end of %s/syslog:\n%s\n",
                            rsp.c_str(), logdir.c_str(), log.substr(from == std::string::npos ? 0 : from).c_str());
                }
            } else if (made.empty()) {
                Fail("package all answered success but left no archive in " + archive_dir);
            }
            for (const std::string& a : made) {
                unlink(a.c_str());
            }
            // The same queries against the idle service, as many (300 at
            // most), for reading.
            std::atomic<bool> stop{false};
            std::vector<double> idle;
            std::thread timer([&] {
                size_t n = us.size() < 20 ? 20 : (us.size() > 300 ? 300 : us.size());
                kvbench::SleepUs(10300.0 * static_cast<double>(n));
                stop = true;
            });
            query_until(stop, &idle, &bad);
            timer.join();
            idle_p99.push_back(kvbench::Percentile(idle, 0.99));
            return took;
        },
        [&] {
            restore();
            std::string out = master + "/anchor.tar.gz";
            kvbench::ChildResult r = kvbench::RunChild({"tar", "czf", out, logdir + "/"});
            // 1: a file changed while it was read (rsyslogd's own logs).
            if (r.status != 0 && r.status != 1) {
                Fail("tar czf " + logdir + " failed");
            }
            unlink(out.c_str());
            return r.wall_us;
        });
    for (const std::string& name : names) {
        unlink((master + "/" + name).c_str());
    }

    double mib = double(z.busy_files) * double(z.busy_file_bytes) / 1048576.0;
    char size[64];
    snprintf(size, sizeof size, "%.0f MiB", mib);
    Row q;
    q.figure = std::string("G9 p99 of queries every 10 ms during package all, ") + size;
    q.unit = "us";
    q.stats = Summarise(p99);
    q.goal = "<= 50 ms";
    q.met = q.stats.median <= 50000 && bad == 0;
    table.Add(q);
    Row n;
    n.figure = "  queries during one pack; without their reply: " + std::to_string(bad);
    n.unit = "";
    n.stats = Summarise(counts);
    table.Add(n);
    Row i;
    i.figure = "  reference: p99 of the same queries, service idle";
    i.unit = "us";
    i.stats = Summarise(idle_p99);
    table.Add(i);
    AddPair(table, pack, std::string("G9 package all of ") + size + " of text logs, round trip",
            "tar czf of the same directory", "us", "<= 1.1", true, 1.1);
    Row f;
    f.figure = "  packs that answered fail, of " + std::to_string(z.busy_rounds);
    f.unit = "";
    f.stats = {double(failed_packs), double(failed_packs), double(failed_packs)};
    f.goal = "0";
    f.met = failed_packs == 0;
    table.Add(f);
}

// ---- copy durability and the pack on a board's cores -------------------

// The cores of the machine the benchmark may use, the first `n` of them.
cpu_set_t FirstCores(int n)
{
    cpu_set_t mine;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) {
        Fail(std::string("sched_getaffinity: ") + strerror(errno));
    }
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
        if (CPU_ISSET(cpu, &mine)) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    }
    if (CPU_COUNT(&set) < n) {
        Fail("fewer than " + std::to_string(n) + " cores to pin to");
    }
    return set;
}

// Every thread of `pid` (or this thread, pid 0) on the cores `set` for the
// life of the object, as taskset -a would pin a board's service; each
// thread's own cores back afterwards. Threads that start meanwhile inherit
// the cores of the thread that starts them.
class Pinned {
public:
    Pinned(pid_t pid, const cpu_set_t& set)
    {
        std::vector<pid_t> tids;
        if (pid == 0) {
            tids.push_back(0);
        } else if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
            while (struct dirent* e = readdir(d)) {
                if (e->d_name[0] != '.') {
                    tids.push_back(static_cast<pid_t>(atoi(e->d_name)));
                }
            }
            closedir(d);
        }
        for (pid_t tid : tids) {
            cpu_set_t old;
            if (sched_getaffinity(tid, sizeof old, &old) == 0 && sched_setaffinity(tid, sizeof set, &set) == 0) {
                m_old.push_back({tid, old});
            }
        }
        if (m_old.empty()) {
            Fail("cannot pin " + std::to_string(pid));
        }
    }
    ~Pinned()
    {
        for (const auto& t : m_old) {
            (void) sched_setaffinity(t.first, sizeof t.second, &t.second);
        }
    }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;

private:
    std::vector<std::pair<pid_t, cpu_set_t>> m_old;
};

// Writes `files` files of `bytes` generated log text each into `dir`, named
// like a board's rotated logs; written back before anything is timed.
std::vector<std::string> LayLogs(const std::string& dir, long files, long bytes)
{
    mkdir(dir.c_str(), 0755);
    static const char* const kBases[] = {"syslog", "kern.log", "user.log", "messages"};
    std::vector<std::string> names;
    LogLines lines;
    for (long f = 0; f < files; ++f) {
        std::string name = kBases[f % 4];
        if (f / 4 > 0) {
            name += "." + std::to_string(f / 4);
        }
        names.push_back(name);
        std::string text;
        text.reserve(static_cast<size_t>(bytes) + 400);
        while (static_cast<long>(text.size()) < bytes) {
            text += lines.Next();
        }
        kvbench::WriteFileOrDie(dir + "/" + name, text);
    }
    sync();
    return names;
}

// The copy of "copylog path": CopyTree in-process, as the copy thread runs
// it, with every file and directory synced before it returns, against
// cp -a and a sync of everything. Each round starts from a destination
// removed and written back, with the source in the page cache.
void BenchCopy(const Options& o, kvbench::Table& table)
{
    const int rounds = o.quick ? 1 : 7;
    const long files = o.quick ? 4 : 40;
    const long bytes = o.quick ? (1L << 20) : (5L << 20);
    const std::string src = o.work + "/copy-src/log";
    mkdir((o.work + "/copy-src").c_str(), 0755);
    const std::vector<std::string> names = LayLogs(src, files, bytes);
    auto fresh = [&](const std::string& dest) {
        if (RemoveTree(dest) != 0 || mkdir(dest.c_str(), 0755) != 0) {
            Fail("cannot lay out " + dest);
        }
        sync();
    };
    const std::string ours = o.work + "/copy-ours";
    const std::string cp = o.work + "/copy-cp";
    const std::string cp_each = o.work + "/copy-cp-each";
    std::string each_args;
    for (const std::string& n : names) {
        each_args += " " + cp_each + "/log/" + n;
    }
    Pair p = Interleave(
        rounds,
        [&] {
            fresh(ours);
            std::string failures;
            double t0 = NowUs();
            if (CopyTree(src, ours, &failures) != 0) {
                Fail("CopyTree failed: " + failures);
            }
            return NowUs() - t0;
        },
        [&] {
            fresh(cp);
            kvbench::ChildResult r = kvbench::RunChild({"sh", "-c", "cp -a " + src + " " + cp + " && sync"});
            if (r.status != 0) {
                Fail("cp -a && sync failed");
            }
            return r.wall_us;
        });
    // The same durability by other means: cp -a, then sync(1) of exactly
    // what the copy syncs (each file, each directory), not the whole machine.
    Pair each = Interleave(
        rounds,
        [&] {
            fresh(ours);
            double t0 = NowUs();
            if (CopyTree(src, ours, nullptr) != 0) {
                Fail("CopyTree failed");
            }
            return NowUs() - t0;
        },
        [&] {
            fresh(cp_each);
            kvbench::ChildResult r = kvbench::RunChild(
                {"sh", "-c", "cp -a " + src + " " + cp_each + " && sync" + each_args + " " + cp_each + "/log " + cp_each});
            if (r.status != 0) {
                Fail("cp -a && sync FILES failed");
            }
            return r.wall_us;
        });
    for (const std::string& d : {ours, cp, cp_each, o.work + "/copy-src"}) {
        (void) RemoveTree(d);
    }
    char what[96];
    snprintf(what, sizeof what, "%ld MiB in %ld log files", files * bytes >> 20, files);
    AddPair(table, p, std::string("copy durability: copy of ") + what + ", all synced", "cp -a SRC DST && sync", "us",
            "<= 1.1", true, 1.1);
    AddReference(table, each, "the same copy, against cp -a && sync of each file and directory", "us");
}

// "package all" of 1 GiB with the service pinned to 4 cores and to 1, each
// against tar czf pinned to the same cores (what the service ran before
// pigz). Last but one stage: each pack deletes B's logs and restarts its
// rsyslogd.
void BenchPackCores(const Options& o, const Sizes& z, kvbench::Table& table)
{
    const std::string svc = o.service_root;
    const std::string logdir = svc + "/mnt/data/log";
    const std::string master = o.work + "/pack";
    const int rounds = o.quick ? 1 : 3;
    const long files = o.quick ? 2 : z.busy_files;
    const long bytes = o.quick ? (2L << 20) : z.busy_file_bytes;
    const std::vector<std::string> names = LayLogs(master, files, bytes);
    const ServicePids pids = BoardPids(svc);
    auto restore = [&] {
        for (const std::string& name : names) {
            std::string at = logdir + "/" + name;
            if (link((master + "/" + name).c_str(), at.c_str()) != 0 && errno != EEXIST) {
                Fail("cannot link " + at + ": " + strerror(errno));
            }
        }
    };
    const std::string archive_dir = svc + "/mnt/data";
    char size[64];
    snprintf(size, sizeof size, "%.0f MiB", double(files) * double(bytes) / 1048576.0);
    for (int cores : {4, 1}) {
        const cpu_set_t set = FirstCores(cores);
        int failed = 0;
        Pair p = Interleave(
            rounds,
            [&] {
                restore();
                Pinned service(pids.service, set);
                setenv("KORVANE_ROOT", svc.c_str(), 1);
                KorvaneSocket ks;
                std::string req = "korvanectl package all";
                std::string rsp;
                timeval tv = {600, 0};
                double t0 = NowUs();
                if (ks.SendOnlyOnce(&req, &rsp, &tv) != 1) {
                    Fail("no reply to package all within 600 s");
                }
                double took = NowUs() - t0;
                if (rsp.compare(0, 7, "success") != 0) {
                    ++failed;
                }
                for (const std::string& a : ArchivesOf(archive_dir, "log-")) {
                    unlink(a.c_str());
                }
                return took;
            },
            [&] {
                restore();
                std::string out = master + "/anchor.tar.gz";
                Pinned self(0, set);
                kvbench::ChildResult r = kvbench::RunChild({"tar", "czf", out, logdir + "/"});
                if (r.status != 0 && r.status != 1) {
                    Fail("tar czf " + logdir + " failed");
                }
                unlink(out.c_str());
                return r.wall_us;
            });
        std::string on = cores == 1 ? "1 core" : std::to_string(cores) + " cores";
        AddPair(table, p, "pack: package all of " + std::string(size) + ", service pinned to " + on,
                "tar czf of the same directory, " + on, "us", cores == 1 ? "<= 1" : "<= 0.333", true,
                cores == 1 ? 1.0 : 1.0 / 3);
        Row f;
        f.figure = "  packs that answered fail, of " + std::to_string(rounds);
        f.unit = "";
        f.stats = {double(failed), double(failed), double(failed)};
        f.goal = "0";
        f.met = failed == 0;
        table.Add(f);
    }
    for (const std::string& name : names) {
        unlink((master + "/" + name).c_str());
    }
}

std::string SelfDir(const char* argv0)
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        std::string a = argv0;
        return a.substr(0, a.rfind('/'));
    }
    buf[n] = '\0';
    return dirname(buf);
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Fail(a + " needs a value");
            }
            return argv[++i];
        };
        if (a == "--inproc-root") {
            o.inproc_root = value();
        } else if (a == "--service-root") {
            o.service_root = value();
        } else if (a == "--work") {
            o.work = value();
        } else if (a == "--bin") {
            o.bin = value();
        } else if (a == "--inproc-level") {
            o.inproc_level = atoi(value().c_str());
        } else if (a == "--quick") {
            o.quick = true;
        } else if (a == "--no-diagnostics") {
            o.diagnostics = false;
        } else if (a == "--only") {
            o.only = value();
        } else {
            Fail("unknown option " + a +
                 " (usage: korvane-bench --inproc-root A --service-root B --work W --bin DIR [--quick])");
        }
    }
    if (o.inproc_root.empty() || o.service_root.empty() || o.work.empty() || o.bin.empty()) {
        Fail("--inproc-root, --service-root, --work and --bin are needed");
    }
    o.bench_bin = SelfDir(argv[0]);
    o.judged_level = o.inproc_level >= 0 ? o.inproc_level : BoardLogLevel(o.inproc_root);
    const Sizes& z = o.quick ? kQuick : kFull;

    // A stopped logger is resumed whatever ends this program.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        (void) signal(sig, ResumeAndRaise);
    }
    kvbench::Table table;
    int idle_fds = -1;
    struct Stage {
        const char* name;
        std::function<void()> run;
    };
    // Idle memory first: before any command reaches the service.
    const Stage stages[] = {
        {"G8 program size", [&] { BenchSize(o, table); }},
        {"G7 idle memory", [&] { BenchIdleMemory(o, z, table, &idle_fds); }},
        {"G1 G2 in-process", [&] { BenchInProcess(o, z, table); }},
        {"G3 G4 socket", [&] { BenchSocket(o, z, table); }},
        {"G5 whole processes", [&] { BenchProcesses(o, z, table); }},
        {"G6 100k-line file", [&] { BenchBigFile(o, z, table); }},
        {"G7 load", [&] { BenchLoad(o, z, table, idle_fds); }},
        {"G3 G4 levels", [&] { BenchServiceLevels(o, z, table); }},
        {"G11 stalled logger", [&] { BenchStalledLogger(o, z, table); }},
        {"G12 large rule file", [&] { BenchLargeRuleFile(o, z, table); }},
        // After G12, which restarts the service: the figure before is that
        // of a service that has answered one query.
        {"G7 after-large", [&] { BenchAfterLarge(o, table); }},
        // Last: the pack deletes B's logs and restarts its rsyslogd.
        {"copy durability", [&] { BenchCopy(o, table); }},
        {"G9 busy service", [&] { BenchBusy(o, z, table); }},
        // After G9, for the same reason.
        {"pack on cores", [&] { BenchPackCores(o, z, table); }},
    };
    for (const Stage& s : stages) {
        if (!o.only.empty() && std::string(s.name).find(o.only) == std::string::npos) {
            continue;
        }
        double t0 = NowUs();
        s.run();
        fprintf(stderr, "korvane-bench: %-20s %6.1f s\n", s.name, (NowUs() - t0) / 1e6);
    }
    printf("judged at diagnostic level %d (in-process; board B's service: level %d of its ini)\n", o.judged_level,
           BoardLogLevel(o.service_root));
    table.Print(!o.quick);
    if (o.quick) {
        return 0;
    }
    int missed = table.Missed();
    printf("\n%d goal(s) missed\n", missed);
    return missed == 0 ? 0 : 1;
}
