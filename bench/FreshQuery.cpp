// korvane-bench-fresh: the in-process query of a board's files right after
// one of them was really rewritten, against a plain read of the same files
// after the same rewrite; and the peak memory of a query that reads a large
// rule file. A tool of its own, run by hand on a sandbox board:
//
//   korvane-bench-fresh ROOT fresh [PAUSE_MS [ROUNDS [BATCH]]]
//   korvane-bench-fresh ROOT peak LINES
//
// fresh: before every query (outside the clock) syslog.logrotate is
// rewritten with new content (a temporary file renamed over it, its rotate
// count 5 or 6 in turn) and PAUSE_MS (default 5) pass; the anchor gets the
// same rewrite and pause before its line-by-line read. Prints, per round, the
// mean of BATCH queries and of BATCH reads and their ratio, then the median
// ratio. The query runs at level 0: no line goes to any logger.
//
// peak: lays a rule file of LINES generated lines into the board's include
// directory, sends one query, and prints the growth of the peak resident
// size (VmHWM less the resident size before) per rule line; the file is
// removed afterwards.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "CmdInvoker.h"
#include "DebugLog.h"

namespace {

const char kQuery[] = "korvanectl query ap kernlog";

std::string Distr(const std::string& text)
{
    std::string req = text;
    std::string rsp;
    CmdInvoker::GetInstance()->DistrCommand(&req, &rsp);
    return rsp;
}

long StatusKb(const char* field)
{
    std::string status = kvbench::ReadFileOrEmpty("/proc/self/status");
    size_t at = status.find(field);
    return at == std::string::npos ? -1 : strtol(status.c_str() + at + strlen(field), nullptr, 10);
}

// The rotate count of the file's first "rotate N" line set to `n`, written
// to a temporary file and renamed over the file, as an editor or a setting
// does.
void Rewrite(const std::string& path, const std::string& original, int n)
{
    std::string text = original;
    size_t at = text.find("rotate ");
    if (at != std::string::npos) {
        text[at + 7] = static_cast<char>('0' + n);
    }
    std::string tmp = path + ".bench-tmp";
    kvbench::WriteFileOrDie(tmp, text);
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        perror("rename");
        exit(1);
    }
}

int Fresh(const std::string& root, int pause_ms, int rounds, int batch)
{
    std::vector<std::string> files = kvbench::BoardConfigFiles(root);
    const std::string rotate_file = root + "/mnt/data/logrotate.d/syslog.logrotate";
    const std::string original = kvbench::ReadFileOrEmpty(rotate_file);
    if (Distr(kQuery).compare(0, 7, "Status:") != 0) {
        fprintf(stderr, "the query did not answer a status\n");
        return 1;
    }
    int turn = 0;
    auto series = [&](const std::function<void()>& op) {
        double total = 0;
        for (int i = 0; i < batch; ++i) {
            if (getenv("FRESH_NONE") != nullptr) {
            } else if (getenv("FRESH_TOUCH") != nullptr) {
                (void) kvbench::TouchFile(rotate_file);
            } else {
                Rewrite(rotate_file, original, 5 + (turn++ % 2));
            }
            kvbench::SleepUs(pause_ms * 1000.0);
            double t0 = kvbench::NowUs();
            op();
            total += kvbench::NowUs() - t0;
        }
        return total / batch;
    };
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        double ours;
        double plain;
        auto query = [] { (void) Distr(kQuery); };
        auto read = [&] { (void) kvbench::ReadLineByLine(files); };
        if (r % 2 == 0) {
            ours = series(query);
            plain = series(read);
        } else {
            plain = series(read);
            ours = series(query);
        }
        ratios.push_back(ours / plain);
        printf("round %d: query %.1f us, plain read %.1f us, ratio %.3f\n", r, ours, plain, ours / plain);
    }
    kvbench::WriteFileOrDie(rotate_file, original);
    kvbench::Stats s = kvbench::Summarise(ratios);
    printf("fresh query / plain read, pause %d ms: median %.3f (min %.3f, max %.3f)\n", pause_ms, s.median, s.min,
           s.max);
    return 0;
}

int Peak(const std::string& root, int lines)
{
    static const char* const kFac[] = {"kern", "user", "mail", "daemon", "auth", "local0", "local3", "local7", "cron"};
    static const char* const kPri[] = {"*", "info", "=debug", "!notice", "err", "warning"};
    std::string path = root + "/mnt/data/rsyslog.d/zz-bench-large.conf";
    {
        std::string text = "$template TalvexTemplate,\"%msg%\\n\"\n";
        for (int i = 0; i < lines; ++i) {
            text += std::string(kFac[i % 9]) + "." + kPri[i % 6] + ";mail.none\t" + (i % 2 ? "-" : "") + root +
                    "/mnt/data/log/app" + std::to_string(i) + ".log;TalvexTemplate\n";
        }
        kvbench::WriteFileOrDie(path, text);
    }
    long before = StatusKb("VmRSS:");
    std::string reply = Distr(kQuery);
    long peak = StatusKb("VmHWM:");
    unlink(path.c_str());
    if (reply.compare(0, 7, "Status:") != 0) {
        fprintf(stderr, "the query did not answer a status\n");
        return 1;
    }
    printf("peak of the reading: %ld KiB over %ld KiB, %.0f B per rule line\n", peak - before, before,
           (peak - before) * 1024.0 / lines);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: korvane-bench-fresh ROOT fresh [PAUSE_MS [ROUNDS [BATCH]]] | ROOT peak LINES\n");
        return 64;
    }
    std::string root = argv[1];
    if (setenv("KORVANE_ROOT", root.c_str(), 1) != 0) {
        return 1;
    }
    DebugLog::setLogLevel(MMI_LOG_NONE);
    std::string mode = argv[2];
    if (mode == "fresh") {
        return Fresh(root, argc > 3 ? atoi(argv[3]) : 5, argc > 4 ? atoi(argv[4]) : 9, argc > 5 ? atoi(argv[5]) : 100);
    }
    if (mode == "peak" && argc > 3) {
        return Peak(root, atoi(argv[3]));
    }
    fprintf(stderr, "korvane-bench-fresh: unknown mode %s\n", mode.c_str());
    return 64;
}
