#ifndef KORVANE_DRYRUN_H
#define KORVANE_DRYRUN_H

// The plan of a command: "dryrun COMMAND" runs COMMAND on a private scratch
// copy of the board's files (a device root in a private temporary
// directory, in force for the command thread alone) with a runner that
// records the programs it would run instead of running them, and answers
//
//   files:
//   <a unified diff of every file that would change, from diff -u>
//   run:
//   <one program line a line>
//   reply:
//   <the reply the command would get>
//
// ("files: none", "run: none" when there is nothing). "dryrun-json
// COMMAND" answers the same as {"files": [{"path", "diff"}], "run": [...],
// "reply": "..."}. Nothing of the board changes. The prefix is recognised
// only as the first word, before any routing word.

#include <functional>
#include <string>
#include <vector>

struct PlannedFile {
    std::string path;  // the board's path of the file
    std::string diff;  // diff -u of the file as it is against as it would be
};

struct Plan {
    std::vector<PlannedFile> files;
    std::vector<std::string> run;
    std::string reply;
};

// True when `text` asks for a plan: *command is then what follows the prefix
// word and *json whether the JSON form was asked for.
bool SplitPlanWord(const std::string& text, std::string* command, bool* json);

// Copies the board's configuration under a scratch root, calls `execute`
// (which runs the command on the calling thread) with that root and a
// recording runner in force for this thread, and returns what changed. The
// scratch copy is removed before it returns. A plan that cannot be made
// (no scratch directory) has no files and the reply " plan not made: WHY\n"
// followed by "fail".
Plan MakePlan(const std::function<std::string()>& execute);

// True on the thread that runs a command for its plan, while it runs: code
// that would wait for what a program does (rsyslogd's first report) knows
// that no program runs.
bool Planning();

// A plan that changes nothing and runs nothing: `reply` alone.
Plan ReplyOnlyPlan(const std::string& reply);

// The plan of long work on the log directory `dir`: every regular file in
// it whose name matches one of `patterns` (fnmatch), with its bytes, as
// what `action` ("remove", "pack and remove", "copy") would do to it, and
// the programs `run` names. Nothing is run.
Plan ListedPlan(const std::string& dir, const std::vector<std::string>& patterns, const std::string& action,
                const std::vector<std::string>& run, const std::string& reply);

std::string PlanText(const Plan& plan);
std::string PlanJson(const Plan& plan);

// The reply as the client gets it: text or JSON.
inline std::string PlanReply(const Plan& plan, bool json) { return json ? PlanJson(plan) : PlanText(plan); }

#endif
