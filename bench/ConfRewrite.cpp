// korvane-bench-conf: reads one rsyslog configuration file with the
// service's reader and rewrites it with the service's writer (crash-safe,
// same bytes), the way a setting command does with a rule file.
//
//   korvane-bench-conf [--check] FILE [LEVEL]
//
// LEVEL is the diagnostic level (default 2, warnings: the level the service
// ships with; the per-line dump of the debug level is a diagnostic, not part
// of reading and writing). Prints the
// microseconds spent reading and rewriting. With --check it also reads the
// file beforehand and exits 2 unless the rewrite holds exactly those bytes
// (plus a final line feed if it had none); the timed runs leave that out,
// so that the copy does not count in the peak memory.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "ConfParse.h"
#include "DebugLog.h"

int main(int argc, char** argv)
{
    bool check = argc > 1 && std::string(argv[1]) == "--check";
    if (check) {
        ++argv;
        --argc;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: korvane-bench-conf [--check] FILE [LEVEL]\n");
        return 64;
    }
    DebugLog::setLogLevel(argc > 2 ? atoi(argv[2]) : MMI_LOG_WARN);
    std::string before;
    if (check) {
        before = kvbench::ReadFileOrEmpty(argv[1]);
    }
    double start = kvbench::NowUs();
    int ret;
    {
        ConfParse parse;
        ret = parse.ReadConf(argv[1]);
        if (ret == 0) {
            ret = parse.WriteConf();
        }
    }
    double took = kvbench::NowUs() - start;
    printf("%.1f\n", took);
    if (ret != 0) {
        fprintf(stderr, "korvane-bench-conf: reading or rewriting %s failed\n", argv[1]);
        return 1;
    }
    if (!check) {
        return 0;
    }
    if (!before.empty() && before.back() != '\n') {
        before.push_back('\n');
    }
    if (kvbench::ReadFileOrEmpty(argv[1]) != before) {
        fprintf(stderr, "korvane-bench-conf: %s changed on a rewrite without changes\n", argv[1]);
        return 2;
    }
    return 0;
}
