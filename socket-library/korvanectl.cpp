// korvanectl: sends one command to korvane-service from a board's shell and
// prints the reply. "korvanectl query ap kernlog" sends the text
// "korvanectl query ap kernlog" and prints what the service answers, byte for
// byte. Scripts rely on the exit status, so each outcome has its own code.
//
// "korvanectl set ap gcry key -" takes the key from standard input instead of
// the command line, where every user could read it in /proc/PID/cmdline.
//
// On a terminal it also shows how long work goes, on standard error: the
// growing archive while "package all" waits, and with --wait a copy until it
// ends. The reply on standard output stays exactly the service's.
//
// A few words are its own and never sent: "status" (one screen built from
// the queries), "show LOG" and "follow LOG" (the file the service reports for
// a log). With --json a reply is printed as one JSON object instead.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/time.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "BoardPaths.h"
#include "CommandTable.h"
#include "CommandWords.h"
#include "KeyInput.h"
#include "KorvaneSocket.h"
#include "KorvaneVersion.h"
#include "LogFilter.h"
#include "QueueNotice.h"
#include "ReplyVerdict.h"
#include "ReplyWait.h"
#include "TerminalText.h"
#include "WorkProgress.h"

namespace {

const int kExitReply = 0;
const int kExitTimeout = 1;
const int kExitUnreachable = 2;
const int kExitBroken = 3;
const int kExitCopyFailed = 4;
// The service answered with one of its failure texts (see IsRefusal).
const int kExitRefused = 5;
// show/follow: the log is off, or its file cannot be read.
const int kExitNoLog = 6;
const int kExitUsage = 64;

const char kCommandPrefix[] = "korvanectl";
// The words that ask the service for a plan instead of the change; only
// ever the first word of a request.
const char kPlanJsonWord[] = "dryrun-json ";
// Longer than a day is a typo, not a wait anyone wants.
const double kMaxTimeout = 86400.0;
// The service serves each 1024 bytes it reads as a command of its own, so a
// longer text would run as several commands.
const size_t kMaxRequest = 1024;
// The questions korvanectl asks itself to show progress.
// The text of the command of row `id`, as korvanectl sends it.
std::string CommandOf(korvane::CommandId id) { return std::string("korvanectl ") + korvane::RowOf(id).form; }
const int kPackagePollMs = 250;
const int kCopyPollMs = 500;

const char kHelp[] =
    "Usage: korvanectl [--timeout SECONDS] [--json] [--raw] WORD...\n"
    "       korvanectl [--timeout SECONDS] --wait copylog path DIR\n"
    "       korvanectl [--json] status\n"
    "       korvanectl [--json] --dry-run WORD...\n"
    "       korvanectl [--json] history [-n N]\n"
    "       korvanectl show LOG [-n N] [--grep PATTERN] [--quiet]\n"
    "       korvanectl follow LOG [--grep PATTERN] [--quiet]\n"
    "       korvanectl --help | --version\n"
    "\n"
    "Sends \"korvanectl WORD...\" (the words joined by blanks) to korvane-service\n"
    "and prints its reply exactly as it came.\n"
    "\n"
    "Options:\n"
    "  --timeout SECONDS  how long to wait for the reply (fractions allowed); by default\n"
    "                     5 for queries and plain settings, 30 for settings that restart\n"
    "                     rsyslog, start/stop/restart system and set default, 600 for\n"
    "                     package all and the deletes\n"
    "  --wait             with copylog: after the reply, follow the copy until it ends;\n"
    "                     exit 0 when it is done, 4 when it failed (the reason on\n"
    "                     standard error); at most 600 seconds\n"
    "  --json             print the reply as one JSON object: a query's \"Key:value\"\n"
    "                     lines as keys (numbers as numbers), any other reply as\n"
    "                     {\"ok\": true|false, \"reply\": \"...\"}; the raw reply is always\n"
    "                     under \"reply\"\n"
    "  --raw              send a path the word check refuses (see below) all the same\n"
    "  --dry-run          change nothing: print what the command would do, the\n"
    "                     unified diff of every file it would change, the programs\n"
    "                     it would run and the reply it would get (--json:\n"
    "                     {\"files\": [{\"path\", \"diff\"}], \"run\": [...], \"reply\": ...});\n"
    "                     package, deletes and copylog list the files and bytes\n"
    "                     they would touch; a query answers as itself\n"
    "  --quiet, -q        print no reply and no progress line, the exit status tells;\n"
    "                     a refusal's reply goes to standard error. show/follow: no\n"
    "                     notes (no line matches, tail's about a rotated file)\n"
    "  --grep PATTERN, -g PATTERN\n"
    "                     show/follow: only the lines matching PATTERN (an extended\n"
    "                     regular expression, case-insensitive unless it holds an\n"
    "                     upper-case letter); -n counts the lines kept\n"
    "  --help             this text\n"
    "  --version          the version of korvanectl\n"
    "\n"
    "Command groups (LOG is kernlog, syslog, lastlog, userlog or currentlog):\n"
    "  query    system | version | runtime | usedspace | copylog | rsyslog | audit\n"
    "           ap LOG | ap control | ap logdir | ap gcry | ap forward\n"
    "           wcn status | wcn logdir\n"
    "  set      ap LOG enable|disable | rotate N | logmaxsize N | compress enable|disable | level N\n"
    "           ap logdir rotate N | logmaxsize N | compress enable|disable | path DIR\n"
    "           ap gcry enable|disable | ap gcry key KEY | ap gcry key -\n"
    "           ap forward tcp|relp HOST PORT [tls] [reliable] | ap forward disable\n"
    "           wcn enable|disable | rotate N | logmaxsize N | compress enable|disable\n"
    "           wcn logdir rotate N | logmaxsize N | compress enable|disable | path DIR\n"
    "           default\n"
    "  delete   all | ap all\n"
    "  start system | stop system | restart system\n"
    "  package all\n"
    "  copylog path DIR\n"
    "\n"
    "korvanectl's own words (never sent as they stand; they ask the queries):\n"
    "  status           every AP log, the log folder, WCN, encryption, rsyslog and\n"
    "                   disk use on one screen, from the queries above\n"
    "  show LOG [-n N]  the last N lines (10) of the file the service reports for LOG\n"
    "  follow LOG       print that file as it grows, across rotation (tail -F)\n"
    "  history [-n N]   the last N lines (20) of the audit trail: who changed what,\n"
    "                   from which front-end, with which verdict\n"
    "\n"
    "\"set ap forward\" sends every log line to a collector at HOST (a DNS name, an\n"
    "IPv4 or an IPv6 address) and PORT; a HOST holding \"query\" cannot be given\n"
    "(the service would take the command for a query): use its address.\n"
    "\n"
    "\"set ap gcry key -\" reads the key from standard input (one line, not echoed\n"
    "on a terminal), so that it never shows in the process list.\n"
    "\n"
    "The word check: the service lower-cases a command and routes it by words\n"
    "found anywhere in it, a path included. So a path (what follows \"path\") with\n"
    "upper-case letters, or holding query, set, delete, ap, cp, wcn, \"system\" or\n"
    "\"package\" in a copy destination, or a word of the setting that would take\n"
    "it elsewhere, is refused (exit 64) unless --raw; the service refuses such a\n"
    "path itself. A key is checked the same way.\n"
    "\n"
    "On a terminal, every control byte of a reply or a log line is shown as a\n"
    "visible escape (\\x1b); a pipe gets the bytes unchanged.\n"
    "\n"
    "When standard error is a terminal, package all and copylog --wait show their\n"
    "progress there on one line; the reply on standard output is unchanged.\n"
    "\n"
    "Every word and reply is described in docs/commands.md.\n"
    "\n"
    "Exit status:\n"
    "  0   the service answered success, or a query's status; the reply is printed unchanged\n"
    "  1   no reply within the timeout (an empty reply and a silent service look alike)\n"
    "  2   the service socket cannot be reached\n"
    "  3   the connection broke before a reply came\n"
    "  4   --wait: the copy did not start, failed, or its end cannot be told\n"
    "  5   refused: the reply ends in one of the service's failure texts (fail,\n"
    "      cmd error, send cmd error, cmd format error, err cmdfail, Type CP Unsupport,\n"
    "      ...); it is printed unchanged\n"
    "  6   show/follow: the log is off, or its file cannot be read\n"
    "  64  wrong usage, or a path the word check refuses\n";

// What korvanectl says on standard error of a text from outside (a path, a
// reply): on a terminal with its control bytes made visible.
std::string Shown(const std::string& text) { return ForDescriptor(STDERR_FILENO, text); }

int Usage(const char* why)
{
    fprintf(stderr, "korvanectl: %s\nTry 'korvanectl --help'.\n", Shown(why).c_str());
    return kExitUsage;
}

// std::ceil and std::lround for the few seconds korvanectl rounds, done
// here: they were all korvanectl took from the maths library, and loading
// it is a tenth of the process's start. Exact for every value of a long.
long CeilToLong(double x)
{
    long n = static_cast<long>(x);  // towards zero: the ceiling of a negative x
    return static_cast<double>(n) < x ? n + 1 : n;
}

// Halves away from zero, as lround; x is never negative here.
long RoundToLong(double x)
{
    long n = static_cast<long>(x);
    return x - static_cast<double>(n) >= 0.5 ? n + 1 : n;
}

// Accepts a plain positive decimal number of seconds ("2", "0.5").
bool ParseTimeout(const char* text, timeval* tv)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        if ((*p < '0' || *p > '9') && *p != '.') {
            return false;
        }
    }
    errno = 0;
    char* end = nullptr;
    double seconds = strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > kMaxTimeout) {
        return false;
    }
    tv->tv_sec = static_cast<time_t>(seconds);
    tv->tv_usec = static_cast<suseconds_t>(RoundToLong((seconds - static_cast<double>(tv->tv_sec)) * 1e6));
    if (tv->tv_usec >= 1000000) {
        tv->tv_sec += 1;
        tv->tv_usec -= 1000000;
    }
    return true;
}

// One line of progress on standard error, rewritten in place with "\r".
// Only on a terminal: a script reading standard error gets nothing extra.
class ProgressLineOut {
public:
    // `shown` false (--quiet): never shown.
    explicit ProgressLineOut(bool shown = true) : m_on(shown && isatty(STDERR_FILENO) == 1) {}
    bool On() const { return m_on; }
    void Show(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Write(text);
    }
    // The last text, and the line ended.
    void Finish(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_on) {
            return;
        }
        Write(text);
        fputc('\n', stderr);
        m_shown = 0;
    }

private:
    void Write(const std::string& text)
    {
        if (!m_on) {
            return;
        }
        // A line longer than the terminal wraps, and "\r" would then
        // rewrite only its last row.
        std::string line = text;
        winsize ws;
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 && line.size() >= ws.ws_col) {
            line.resize(ws.ws_col - 1);
        }
        size_t shown = line.size();
        if (shown < m_shown) {
            line.append(m_shown - shown, ' ');
        }
        fputc('\r', stderr);
        fputs(ForTerminal(line).c_str(), stderr);
        fflush(stderr);
        m_shown = shown;
    }

    bool m_on;
    std::mutex m_lock;
    size_t m_shown = 0;
};

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

timeval Seconds(double seconds)
{
    timeval tv;
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    return tv;
}

// Sends `request` and waits up to `timeout` for the reply. kExitReply with
// the reply in *reply, or the exit code of what went wrong, said on stderr
// unless `quiet`.
int Ask(const std::string& request, timeval timeout, const std::string& timeout_text, std::string* reply,
        bool quiet = false)
{
    KorvaneSocket client;
    int fd = -1;
    if (client.CreateTempClient(&fd) < 0) {
        int err = errno;
        if (quiet) {
            return kExitUnreachable;
        }
        fprintf(stderr, "korvanectl: cannot reach korvane-service at %s: %s\n",
                ServiceSocketPath().c_str(), strerror(err));
        return kExitUnreachable;
    }
    std::string text = request;
    int ret = client.SendandWaitResponse(&fd, &text, reply, &timeout);
    int err = errno;
    client.CloseTempCLient(&fd);
    if (ret > 0) {
        return kExitReply;
    }
    if (quiet) {
        return ret == 0 ? kExitTimeout : kExitBroken;
    }
    if (ret == 0) {
        fprintf(stderr,
                "korvanectl: no reply within %s seconds; an empty reply and a silent service "
                "look alike (some commands answer nothing)\n",
                timeout_text.c_str());
        return kExitTimeout;
    }
    fprintf(stderr, "korvanectl: the connection to korvane-service at %s broke before a reply came: %s\n",
            ServiceSocketPath().c_str(), err != 0 ? strerror(err) : "closed by the service");
    return kExitBroken;
}

// Connects to the service socket from a socket bound to ask for queue
// notices (one that cannot be bound asks nothing): 0, or -1 with errno set.
int ConnectAskingForQueueNotices(int* fd)
{
    *fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (*fd < 0) {
        return -1;
    }
    (void) AskForQueueNotices(*fd);
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string path = ServiceSocketPath();
    if (path.size() >= sizeof addr.sun_path) {
        close(*fd);
        *fd = -1;
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(addr.sun_path, path.c_str(), path.size());
    if (connect(*fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        close(*fd);
        *fd = -1;
        errno = err;
        return -1;
    }
    return 0;
}

// Ask for the command itself: the service is asked to say at once when the
// command waits in its queue behind other work (QueueNotice.h). With
// `extend` (no --timeout given) the wait then grows by what the work ahead
// may take; on a terminal korvanectl says so on stderr. Exit codes as Ask.
int AskFollowingQueue(const std::string& request, timeval timeout, std::string timeout_text, bool extend,
                      std::string* reply, bool to_line_end = false)
{
    int fd = -1;
    if (ConnectAskingForQueueNotices(&fd) < 0) {
        int err = errno;
        fprintf(stderr, "korvanectl: cannot reach korvane-service at %s: %s\n", ServiceSocketPath().c_str(),
                strerror(err));
        return kExitUnreachable;
    }
    if (fd >= FD_SETSIZE) {
        errno = EBADF;  // select cannot watch it
    }
    if (fd >= FD_SETSIZE ||
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        int err = errno;
        (void) close(fd);
        fprintf(stderr, "korvanectl: the connection to korvane-service at %s broke before a reply came: %s\n",
                ServiceSocketPath().c_str(), strerror(err));
        return kExitBroken;
    }
    const auto start = std::chrono::steady_clock::now();
    const double own_wait = static_cast<double>(timeout.tv_sec) + static_cast<double>(timeout.tv_usec) / 1e6;
    double deadline = own_wait;  // seconds since start
    bool queued = false;
    std::string queued_behind;
    std::string received;
    for (;;) {
        double left = deadline - SecondsSince(start);
        if (left <= 0) {
            (void) close(fd);
            fprintf(stderr,
                    "korvanectl: no reply within %s seconds; an empty reply and a silent service "
                    "look alike (some commands answer nothing)\n",
                    timeout_text.c_str());
            if (queued) {
                // Closing the connection takes it out of the queue.
                fprintf(stderr, "korvanectl: the command was queued behind %s; the service drops it unless it has "
                                "started\n",
                        queued_behind.c_str());
            }
            return kExitTimeout;
        }
        timeval wait = Seconds(left);
        fd_set readfds;
        FD_ZERO(&readfds);
        FD_SET(fd, &readfds);
        int ready = select(fd + 1, &readfds, nullptr, nullptr, &wait);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        char buf[1024];
        ssize_t n = ready > 0 ? read(fd, buf, sizeof buf) : 0;
        if (ready < 0 || (ready > 0 && n <= 0)) {
            int err = ready < 0 || n < 0 ? errno : 0;
            (void) close(fd);
            fprintf(stderr, "korvanectl: the connection to korvane-service at %s broke before a reply came: %s\n",
                    ServiceSocketPath().c_str(), err != 0 ? strerror(err) : "closed by the service");
            return kExitBroken;
        }
        if (ready == 0) {
            continue;  // the deadline is looked at again above
        }
        received.append(buf, strnlen(buf, static_cast<size_t>(n)));
        QueueNotice notice;
        int took;
        while ((took = TakeQueueNotice(&received, &notice)) == 1) {
            queued = true;
            // Another client's text: on a terminal its control bytes show
            // as escapes.
            queued_behind = ForDescriptor(STDERR_FILENO, notice.running);
            if (extend) {
                deadline = std::max(deadline, SecondsSince(start) + static_cast<double>(notice.seconds) + own_wait);
                timeout_text = std::to_string(CeilToLong(deadline));
            }
            if (isatty(STDERR_FILENO)) {
                fprintf(stderr, "korvanectl: queued behind %s (%d command%s ahead); waiting up to %s s\n",
                        queued_behind.c_str(), notice.ahead, notice.ahead == 1 ? "" : "s",
                        extend ? std::to_string(CeilToLong(deadline - SecondsSince(start))).c_str()
                               : (timeout_text + " (--timeout)").c_str());
            }
        }
        // A plan (one line of JSON) may come in more than one read; any
        // other reply (a query's, a refusal) comes whole as it always does.
        bool whole = !to_line_end || received[0] != '{' || received.back() == '\n';
        if (took == 0 && !received.empty() && whole) {
            (void) close(fd);
            *reply = received;
            return kExitReply;
        }
    }
}

std::string Lower(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Whether the service takes `request` for "package all".
bool IsPackage(const std::string& request)
{
    const korvane::CommandRow* row = korvane::FindCommandRow(request);
    return row != nullptr && row->id == korvane::CommandId::kPackageAll;
}

// The log directory the service packs, from "query ap logdir"; "" when it
// cannot be had (the package then runs unwatched).
std::string ServiceLogDir()
{
    std::string reply;
    if (Ask(CommandOf(korvane::CommandId::kQueryApLogdir), Seconds(kQuickWaitSeconds), "", &reply, true) != kExitReply) {
        return "";
    }
    const std::string label = "path:";
    size_t at = reply.find(label);
    if (at == std::string::npos) {
        return "";
    }
    std::string dir = reply.substr(at + label.size());
    dir = dir.substr(0, dir.find('\n'));
    return !dir.empty() && dir[0] == '/' ? dir : "";
}

// Follows the copy to `dest` that the service just started until it ends.
// kExitReply when it is done, kExitCopyFailed when it failed (or its end
// cannot be told), or the exit code of a question that went wrong.
int FollowCopy(const std::string& dest, ProgressLineOut* line)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string quick = std::to_string(static_cast<long>(kQuickWaitSeconds));
    for (;;) {
        std::string reply;
        int ret = Ask(CommandOf(korvane::CommandId::kQueryCopylog), Seconds(kQuickWaitSeconds), quick, &reply);
        if (ret != kExitReply) {
            line->Finish(ProgressLine("copying", SecondsSince(start), "its end is unknown"));
            return ret;
        }
        CopyProgress copy;
        std::string failure;
        CopyVerdict verdict = JudgeCopy(reply, dest, &copy, &failure);
        if (verdict == CopyVerdict::kDone) {
            line->Finish(
                ProgressLine("copying", SecondsSince(start), "done, " + ProgressBytes(copy.bytes) + " into " + dest));
            return kExitReply;
        } else if (verdict == CopyVerdict::kRunning && SecondsSince(start) >= kLongWorkWaitSeconds) {
            line->Finish(ProgressLine("copying", SecondsSince(start), CopyDetail(copy)));
            fprintf(stderr, "korvanectl: the copy to %s still runs after %ld seconds; ask \"korvanectl query copylog\"\n",
                    Shown(dest).c_str(), static_cast<long>(kLongWorkWaitSeconds));
            return kExitTimeout;
        } else if (verdict == CopyVerdict::kRunning) {
            line->Show(ProgressLine("copying", SecondsSince(start), CopyDetail(copy)));
            std::this_thread::sleep_for(std::chrono::milliseconds(kCopyPollMs));
            continue;
        }
        line->Finish(ProgressLine("copying", SecondsSince(start), "failed"));
        fprintf(stderr, "korvanectl: the copy to %s failed: %s\n", Shown(dest).c_str(), Shown(failure).c_str());
        return kExitCopyFailed;
    }
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> SplitBlanks(const std::string& text)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) {
            break;
        }
        size_t end = text.find(' ', start);
        words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? text.size() : end;
    }
    return words;
}

// Judges the arguments of `words` (the command words, "korvanectl" not
// among them): the path (everything after the word "path") and a key. ""
// when they may be sent, else why not.
std::string WordCheck(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& w : words) {
        text += (text.empty() ? "" : " ") + w;
    }
    size_t at = 0;
    while (at < words.size() && Lower(words[at]) != CommandWords::kPath) {
        ++at;
    }
    std::string path;
    for (size_t w = at + 1; w < words.size(); ++w) {
        path += (path.empty() ? "" : " ") + words[w];
    }
    std::string lower = Lower(path);
    if (lower != path) {
        return "the path " + path + " has upper-case letters; the service lower-cases every command and would use " +
               lower + " (--raw sends it all the same)";
    }
    // The same judgement the service makes before it routes a command.
    CommandWords::Reroute r = CommandWords::FindReroute(Lower(text));
    if (r.word == nullptr) {
        return "";
    }
    if (r.argument == CommandWords::kKey) {
        // Not even the word is shown: it is part of the key.
        return "the key holds a word the service routes commands by (a command, setting or log word): the "
               "command would do something else, and the service refuses it; choose another key";
    }
    return "the path " + path + " holds \"" + r.word +
           "\", which the service routes by wherever it stands: the command would do something else, and the "
           "service refuses it (--raw sends it all the same)";
}

std::string Trim(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
        return "";
    }
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// A value of digits alone, or digits and "M" (the MiB of "query usedspace"),
// is a number.
nlohmann::json JsonValue(const std::string& value)
{
    std::string digits = EndsWith(value, "M") ? value.substr(0, value.size() - 1) : value;
    if (!digits.empty() && digits.size() <= 18 &&
        digits.find_first_not_of("0123456789") == std::string::npos) {
        return static_cast<long long>(strtoll(digits.c_str(), nullptr, 10));
    }
    return value;
}

// A key as the service writes them: letters and blanks ("Status",
// "log size"), so that "0day 0:0:1" is no key.
bool IsKey(const std::string& key)
{
    if (key.empty() || !std::isalpha(static_cast<unsigned char>(key[0]))) {
        return false;
    }
    for (char c : key) {
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != ' ') {
            return false;
        }
    }
    return true;
}

// A query's reply as one object: each "Key:value" line a member, the other
// lines in "text", the reply itself in "reply".
nlohmann::json QueryJson(const std::string& reply)
{
    nlohmann::json j = nlohmann::json::object();
    nlohmann::json text = nlohmann::json::array();
    size_t at = 0;
    while (at < reply.size()) {
        size_t end = reply.find('\n', at);
        std::string line = reply.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? reply.size() : end + 1;
        size_t colon = line.find(':');
        std::string key = colon == std::string::npos ? "" : Trim(line.substr(0, colon));
        if (IsKey(key) && !j.contains(key)) {
            j[key] = JsonValue(Trim(line.substr(colon + 1)));
        } else if (!Trim(line).empty()) {
            text.push_back(Trim(line));
        }
    }
    if (!text.empty()) {
        j["text"] = text;
    }
    return j;
}

bool IsQuery(const std::string& request)
{
    korvane::RoutedText routed;
    return korvane::RouteText(request, &routed) && routed.type == korvane::CommandType::kQuery;
}

// --json: a query as its members, anything else (and a refused query) as
// its verdict; the reply whole under "reply" either way.
nlohmann::json ReplyJson(const std::string& request, const std::string& reply)
{
    bool ok = !IsRefusal(reply);
    nlohmann::json j = ok && IsQuery(request) ? QueryJson(reply) : nlohmann::json::object();
    j["ok"] = ok;
    j["reply"] = reply;
    return j;
}

std::string JsonText(const nlohmann::json& j)
{
    // A reply is bytes: what is no UTF-8 is shown as U+FFFD rather than
    // making the dump fail.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// On a terminal the reply's control bytes are shown as escapes (a file name
// in a copy's reason may hold any byte); a pipe gets the reply unchanged.
int Print(const std::string& reply)
{
    const std::string text = ForDescriptor(STDOUT_FILENO, reply);
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) {
        fprintf(stderr, "korvanectl: cannot write the reply: %s\n", strerror(errno));
        return kExitBroken;
    }
    return kExitReply;
}

// --quiet: a reply the exit status tells all of is not printed; a refusal
// is, on standard error, so that the reason is not lost.
int QuietReply(const std::string& reply)
{
    if (IsRefusal(reply)) {
        std::string text = Trim(reply);
        fprintf(stderr, "korvanectl: refused: %s\n", text.c_str());
    }
    return kExitReply;
}

// Why the service did not start a copy to `dest`: its answer, and what a
// bare "fail" most likely means (the service refuses a destination that is
// no existing directory).
std::string CopyNotStartedReason(const std::string& dest, const std::string& reply)
{
    std::string answer = Trim(reply);
    std::string why = "the service answered \"" + answer + "\"";
    struct stat st;
    if (answer == "fail" && !dest.empty() && (stat(dest.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        why += " (" + dest + " is no existing directory)";
    }
    return why;
}

// The AP logs korvanectl shows and reads, and the file each writes in the
// directory the service reports.
const struct ApLog {
    const char* word;
    const char* file;
    korvane::CommandId query;
} kApLogs[] = {
    {CommandWords::kKernlog, "kern.log", korvane::CommandId::kQueryApKernlog},
    {CommandWords::kSyslog, "syslog", korvane::CommandId::kQueryApSyslog},
    {CommandWords::kLastlog, "lastlog", korvane::CommandId::kQueryApLastlog},
    {CommandWords::kUserlog, "user.log", korvane::CommandId::kQueryApUserlog},
    {CommandWords::kCurrentlog, "current.log", korvane::CommandId::kQueryApCurrentlog},
};

const ApLog* FindApLog(const std::string& word)
{
    for (const ApLog& log : kApLogs) {
        if (Lower(word) == log.word) {
            return &log;
        }
    }
    return nullptr;
}

// One query for status/show/follow, with the quick wait. kExitReply and its
// members in *j, or the exit code (said on stderr).
int AskQuery(const std::string& words, nlohmann::json* j)
{
    std::string reply;
    const std::string quick = std::to_string(static_cast<long>(kQuickWaitSeconds));
    int ret = Ask(std::string(kCommandPrefix) + " " + words, Seconds(kQuickWaitSeconds), quick, &reply);
    if (ret != kExitReply) {
        return ret;
    }
    *j = ReplyJson(words, reply);
    return kExitReply;
}

std::string Member(const nlohmann::json& j, const char* key)
{
    if (!j.contains(key)) {
        return "-";
    }
    const nlohmann::json& v = j[key];
    return v.is_string() ? (v.get<std::string>().empty() ? "-" : v.get<std::string>()) : v.dump();
}

bool IsOn(const nlohmann::json& j) { return j.contains("Status") && j["Status"] == "enable"; }

std::string OnOff(const nlohmann::json& j) { return IsOn(j) ? "on" : "off"; }

std::string YesNo(const nlohmann::json& j, const char* key)
{
    if (!j.contains(key)) {
        return "-";
    }
    return j[key] == 1 ? "yes" : "no";
}

// The readouts of "status" that need more than one reply. With encryption
// on the plain rule file is kept aside: the service reports the AP logs and
// file logging off, while rsyslogd writes every line, encrypted, into the
// log folder. The table says so instead of "off".
bool Encrypted(const nlohmann::json& all) { return all.contains("encryption") && all["encryption"] == true; }

std::string ApLogOn(const nlohmann::json& all, const nlohmann::json& log)
{
    return Encrypted(all) && !IsOn(log) ? "enc" : OnOff(log);
}

std::string EncryptionLine(const nlohmann::json& all)
{
    if (!Encrypted(all)) {
        return "encryption:  off\n";
    }
    return "encryption:  on\n             while rsyslog runs every AP log line (\"enc\") is written encrypted into " +
           Member(all["logdir"], "path") + "; \"korvanectl set ap gcry disable\" writes them in clear again\n";
}

// "query runtime" answers how long rsyslogd has run ("0day 0:0:12"), or
// the state in words ("Rsyslog is closed"), or that it cannot tell.
std::string RunningText(const std::string& runtime)
{
    std::string t = Trim(runtime);
    unsigned days = 0, h = 0, m = 0, sec = 0;
    char end = 0;
    if (sscanf(t.c_str(), "%uday %u:%u:%u%c", &days, &h, &m, &sec, &end) == 4) {
        return "running for " + t;
    }
    if (Has(t, "closed")) {
        return "not running";
    }
    return "running unknown (" + t + ")";
}

std::string RsyslogLine(const nlohmann::json& all)
{
    std::string running = RunningText(all["runtime"]["reply"].get<std::string>());
    // Encrypted lines are written only while rsyslogd runs.
    std::string logging = Encrypted(all) && running != "not running" ? "encrypted" : OnOff(all["system"]);
    return "rsyslog:     file logging " + logging + ", " + running + "\n";
}

// The state of rsyslogd itself, from "query rsyslog": "running (pid N)",
// "stopped" or "dead, being started again", and the restarts the service
// made after it died. A service that does not know the query: "-".
std::string RsyslogdLine(const nlohmann::json& j)
{
    if (!j["ok"].get<bool>() || !j.contains("Rsyslog")) {
        return "-";
    }
    std::string state = Member(j, "Rsyslog");
    std::string line = state == "running"      ? "running (pid " + Member(j, "Pid") + ")"
                       : state == "restarting" ? "dead, being started again"
                                               : state;
    const std::string restarts = Member(j, "Restarts");
    if (restarts != "0" && restarts != "-") {
        line += ", started again " + restarts + (restarts == "1" ? " time" : " times") + " after it died";
    }
    const std::string failed = Member(j, "Failed");
    if (failed != "0" && failed != "-") {
        line += ", " + failed + (failed == "1" ? " try" : " tries") + " failed";
    }
    return line;
}

// A plan as text: the diffs, the programs, the reply (as the service's
// own text form of it).
std::string PlanText(const nlohmann::json& j)
{
    std::string text = "files:";
    const nlohmann::json& files = j.contains("files") ? j["files"] : nlohmann::json::array();
    text += files.empty() ? " none\n" : "\n";
    for (const nlohmann::json& f : files) {
        std::string diff = f.contains("diff") && f["diff"].is_string() ? f["diff"].get<std::string>() : "";
        text += diff;
        if (!diff.empty() && diff.back() != '\n') {
            text += "\n";
        }
    }
    const nlohmann::json& run = j.contains("run") ? j["run"] : nlohmann::json::array();
    text += run.empty() ? "run: none\n" : "run:\n";
    for (const nlohmann::json& r : run) {
        text += (r.is_string() ? r.get<std::string>() : r.dump()) + "\n";
    }
    return text + "reply:\n" + j["reply"].get<std::string>();
}

// The audit trail's state: how many of its lines the system logger did not
// take and no later line has told of yet.
std::string AuditDroppedLine(const nlohmann::json& j)
{
    const std::string dropped = Member(j, "audit dropped");
    if (dropped == "-") {
        return "unknown (the service does not answer \"query audit\")";
    }
    return dropped == "0" ? "every line taken" : dropped + (dropped == "1" ? " line" : " lines") + " dropped";
}

// One audit line as JSON: its time and host, then each key=value field
// (the command's quotes and escapes undone; numbers as numbers).
nlohmann::json AuditLineJson(const std::string& line)
{
    nlohmann::json j = nlohmann::json::object();
    const std::string mark = " audit: ";
    size_t at = line.find(mark);
    if (at == std::string::npos) {
        j["line"] = line;
        return j;
    }
    std::vector<std::string> head = SplitBlanks(line.substr(0, at));
    if (!head.empty()) {
        j["time"] = head[0];
    }
    if (head.size() > 1) {
        j["host"] = head[1];
    }
    size_t i = at + mark.size();
    while (i < line.size()) {
        size_t eq = line.find('=', i);
        if (eq == std::string::npos) {
            break;
        }
        std::string key = line.substr(i, eq - i);
        std::string value;
        i = eq + 1;
        if (i < line.size() && line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    char c = line[++i];
                    if (c == 'n') {
                        value += '\n';
                    } else if (c == 'x' && i + 2 < line.size()) {
                        value += static_cast<char>(strtol(line.substr(i + 1, 2).c_str(), nullptr, 16));
                        i += 2;
                    } else {
                        value += c;
                    }
                } else {
                    value += line[i];
                }
            }
            ++i;
        } else {
            size_t end = line.find(' ', i);
            value = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? line.size() : end;
        }
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        bool number = !value.empty() && value.size() < 18 &&
                      value.find_first_not_of("0123456789", value[0] == '-' ? 1 : 0) == std::string::npos &&
                      value != "-";
        if (number && key != "command" && key != "program") {
            j[key] = std::stoll(value);
        } else {
            j[key] = value;
        }
    }
    return j;
}

// "korvanectl history [-n N]": the last N audit lines of the board (its
// authpriv log, and the rotated one before it when that is not enough).
int History(const std::vector<std::string>& words, bool json)
{
    size_t count = 20;
    for (size_t w = 1; w < words.size(); ++w) {
        if (words[w] == "-n" && w + 1 < words.size()) {
            const std::string& n = words[++w];
            if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) {
                return Usage("history: -n needs a number of lines");
            }
            count = static_cast<size_t>(std::stoul(n));
        } else {
            return Usage("history: only -n N");
        }
    }
    const std::string path = AuditLogPath();
    std::vector<std::string> lines;
    bool any = false;
    for (const std::string& file : {path, path + ".1"}) {
        FILE* f = fopen(file.c_str(), "re");
        if (f == nullptr) {
            continue;
        }
        any = true;
        std::vector<std::string> here;
        char* buf = nullptr;
        size_t cap = 0;
        ssize_t n;
        while ((n = getline(&buf, &cap, f)) > 0) {
            std::string l(buf, static_cast<size_t>(n));
            while (!l.empty() && l.back() == '\n') {
                l.pop_back();
            }
            if (l.find(" audit: ") != std::string::npos) {
                here.push_back(l);
            }
        }
        free(buf);
        (void) fclose(f);
        // The rotated file is older: its lines go first.
        lines.insert(lines.begin(), here.begin(), here.end());
        if (lines.size() >= count) {
            break;
        }
    }
    if (!any) {
        fprintf(stderr, "korvanectl: no audit trail in %s: %s\n", Shown(path).c_str(), strerror(errno));
        return kExitNoLog;
    }
    if (lines.size() > count) {
        lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
    }
    if (json) {
        nlohmann::json all = nlohmann::json::array();
        for (const std::string& l : lines) {
            all.push_back(AuditLineJson(l));
        }
        return Print(JsonText(all));
    }
    std::string out;
    for (const std::string& l : lines) {
        out += l + "\n";
    }
    return Print(out);
}

// "korvanectl status": the queries of one look at the board, as a table
// or as one JSON object.
int Status(bool json)
{
    nlohmann::json all = nlohmann::json::object();
    for (const ApLog& log : kApLogs) {
        int ret = AskQuery(korvane::RowOf(log.query).form, &all["ap"][log.word]);
        if (ret != kExitReply) {
            return ret;
        }
    }
    const struct {
        const char* key;
        korvane::CommandId query;
    } kQueries[] = {
        {"logdir", korvane::CommandId::kQueryApLogdir},
        {"wcn", korvane::CommandId::kQueryWcnStatus},
        {"wcn_logdir", korvane::CommandId::kQueryWcnLogdir},
        {"gcry", korvane::CommandId::kQueryApGcry},
        {"system", korvane::CommandId::kQuerySystem},
        {"runtime", korvane::CommandId::kQueryRuntime},
        {"usedspace", korvane::CommandId::kQueryUsedspace},
        {"rsyslog", korvane::CommandId::kQueryRsyslog},
        {"audit", korvane::CommandId::kQueryAudit},
    };
    for (const auto& q : kQueries) {
        int ret = AskQuery(korvane::RowOf(q.query).form, &all[q.key]);
        if (ret != kExitReply) {
            return ret;
        }
    }
    const std::string gcry = all["gcry"]["reply"].get<std::string>();
    all["encryption"] = Has(gcry, "Gcry enable");
    if (json) {
        return Print(JsonText(all));
    }
    std::string out;
    char line[512];
    snprintf(line, sizeof line, "%-12s %-4s %-5s %-9s %-6s %-8s %s\n", "AP log", "on", "level", "size MiB",
             "rotate", "compress", "path");
    out += line;
    for (const ApLog& log : kApLogs) {
        const nlohmann::json& j = all["ap"][log.word];
        snprintf(line, sizeof line, "%-12s %-4s %-5s %-9s %-6s %-8s %s\n", log.word, ApLogOn(all, j).c_str(),
                 Member(j, "level").c_str(), Member(j, "size").c_str(), Member(j, "rotate").c_str(),
                 YesNo(j, "compress").c_str(), Member(j, "Path").c_str());
        out += line;
    }
    const nlohmann::json& dir = all["logdir"];
    out += "\nlog folder:  " + Member(dir, "path") + " (whole folder: size " + Member(dir, "size") +
           " MiB, rotate " + Member(dir, "rotate") + ", compress " + YesNo(dir, "compress") + ")\n";
    const nlohmann::json& wcn = all["wcn"];
    out += "WCN log:     " + OnOff(wcn);
    if (IsOn(wcn)) {
        const nlohmann::json& wdir = all["wcn_logdir"];
        out += ", " + Member(wcn, "path") + " (size " + Member(wcn, "size") + " MiB, rotate " +
               Member(wcn, "rotate") + ", compress " + YesNo(wcn, "compress") + "); folder " +
               Member(wdir, "path") + " (size " + Member(wdir, "size") + " MiB, rotate " + Member(wdir, "rotate") +
               ", compress " + YesNo(wdir, "compress") + ")";
    }
    out += "\n";
    out += EncryptionLine(all);
    out += RsyslogLine(all);
    out += "rsyslogd:    " + RsyslogdLine(all["rsyslog"]) + "\n";
    const nlohmann::json& used = all["usedspace"];
    out += "disk use:    logs " + Member(used, "log size") + " MiB; file system " + Member(used, "total size") +
           " MiB, " + Member(used, "available size") + " MiB free\n";
    out += "audit trail: " + AuditDroppedLine(all["audit"]) + "\n";
    return Print(out);
}

// Why `log` is off, and the command that would turn it on: with encryption
// on and with file logging stopped "set ap LOG enable" is refused, so it is
// not the one offered then.
std::string WhyOff(const ApLog& log)
{
    const std::string off = "the " + std::string(log.word) + " log is off";
    nlohmann::json gcry;
    if (AskQuery(korvane::RowOf(korvane::CommandId::kQueryApGcry).form, &gcry) == kExitReply && Has(gcry["reply"].get<std::string>(), "Gcry enable")) {
        return off + " in clear: encryption is on, every AP log line is written encrypted "
                     "(\"korvanectl set ap gcry disable\" writes them in clear again)";
    }
    nlohmann::json system;
    if (AskQuery(korvane::RowOf(korvane::CommandId::kQuerySystem).form, &system) == kExitReply && system.contains("Status") &&
        system["Status"] == "disable") {
        return off + ": file logging is stopped (\"korvanectl start system\" starts it)";
    }
    return off + " (\"korvanectl set ap " + log.word + " enable\" turns it on)";
}

// The file the service reports for `log`: "Path:" of "query ap LOG" and
// the log's file name (the last log's path already names its file). "" and
// the reason in *why when the log is off or the reply tells no directory.
std::string LogFile(const ApLog& log, const nlohmann::json& j, std::string* why)
{
    if (!j["ok"].get<bool>()) {
        *why = "the service refused \"query ap " + std::string(log.word) + "\": " + Trim(j["reply"].get<std::string>());
        return "";
    }
    if (!IsOn(j)) {
        *why = WhyOff(log);
        return "";
    }
    std::string path = j.contains("Path") && j["Path"].is_string() ? j["Path"].get<std::string>() : "";
    if (path.empty() || path[0] != '/') {
        *why = "the service tells no directory for the " + std::string(log.word) + " log";
        return "";
    }
    if (EndsWith(path, std::string("/") + log.file)) {
        return path;
    }
    return path + (EndsWith(path, "/") ? "" : "/") + log.file;
}

// Runs tail (`argv`) with its output through korvanectl, which shows it on
// the terminal with every control byte made visible: any user of the board
// can log a line, and a line must not reprogram the engineer's terminal.
// tail's exit status, or kExitNoLog when it cannot run.
int TailToTerminal(const std::vector<const char*>& argv)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fprintf(stderr, "korvanectl: cannot run tail: %s\n", strerror(errno));
        return kExitNoLog;
    }
    pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "korvanectl: cannot run tail: %s\n", strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return kExitNoLog;
    }
    if (pid == 0) {
        // tail -F writes only when the log grows: without this it would
        // outlive a korvanectl ended by a signal.
        (void) prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (dup2(fds[1], STDOUT_FILENO) < 0) {
            _exit(127);
        }
        execvp("tail", const_cast<char* const*>(argv.data()));
        fprintf(stderr, "korvanectl: cannot run tail: %s\n", strerror(errno));
        _exit(127);
    }
    close(fds[1]);
    TerminalText shown;
    bool broken = false;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        std::string out;
        shown.Feed(buf, static_cast<size_t>(n), &out);
        if (fwrite(out.data(), 1, out.size(), stdout) != out.size() || fflush(stdout) != 0) {
            broken = true;
            break;
        }
    }
    std::string rest;
    shown.Finish(&rest);
    if (!broken && (fwrite(rest.data(), 1, rest.size(), stdout) != rest.size() || fflush(stdout) != 0)) {
        broken = true;
    }
    close(fds[0]);
    if (broken) {
        (void) kill(pid, SIGTERM);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (broken) {
        return kExitBroken;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status) == 127 ? kExitNoLog : WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : kExitNoLog;
}

// What show and follow take besides the log: --grep PATTERN and --quiet,
// before the command words or after the log's.
struct ShowOptions {
    bool grep = false;
    std::string pattern;
    bool quiet = false;
};

// Takes words[*w] when it is an option of show/follow ("--grep P",
// "--grep=P", "-g P", "--quiet", "-q"). False when it is none; *bad when
// it is one without its pattern.
bool TakeShowOption(const std::vector<std::string>& words, size_t* w, ShowOptions* opts, bool* bad)
{
    const std::string& word = words[*w];
    if (word == "--quiet" || word == "-q") {
        opts->quiet = true;
        return true;
    }
    if (word.compare(0, 7, "--grep=") == 0) {
        opts->grep = true;
        opts->pattern = word.substr(7);
        return true;
    }
    if (word == "--grep" || word == "-g") {
        if (*w + 1 >= words.size()) {
            *bad = true;
            return true;
        }
        opts->grep = true;
        opts->pattern = words[++*w];
        return true;
    }
    return false;
}

// tail: show's last lines, follow's -F so that it goes on in the new file
// after a rotation; on a terminal through TailToTerminal, else in place of
// korvanectl. --quiet drops tail's notes about the file.
int ExecTail(const std::string& file, const std::string& lines, bool follow, bool quiet)
{
    fflush(stdout);
    std::vector<const char*> argv = {"tail", "-n", lines.c_str()};
    if (follow) {
        argv.push_back("-F");
    }
    argv.push_back("--");
    argv.push_back(file.c_str());
    argv.push_back(nullptr);
    if (quiet) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
        }
    }
    if (isatty(STDOUT_FILENO) == 1) {
        return TailToTerminal(argv);
    }
    // A pipe or a file gets the log's bytes as they are.
    execvp("tail", const_cast<char* const*>(argv.data()));
    fprintf(stderr, "korvanectl: cannot run tail: %s\n", strerror(errno));
    return kExitNoLog;
}

// "show LOG [-n N]" and "follow LOG", each with [--grep PATTERN] [--quiet].
int ShowLog(const std::vector<std::string>& words, ShowOptions opts)
{
    bool follow = Lower(words[0]) == "follow";
    std::string lines = "10";
    std::string name;
    for (size_t w = 1; w < words.size(); ++w) {
        bool bad = false;
        if (TakeShowOption(words, &w, &opts, &bad)) {
            if (bad) {
                return Usage((words[0] + ": --grep needs a PATTERN").c_str());
            }
        } else if (words[w] == "-n" && !follow && w + 1 < words.size()) {
            lines = words[++w];
            if (lines.empty() || lines.size() > 9 || lines.find_first_not_of("0123456789") != std::string::npos) {
                return Usage("show: -n needs a number of lines");
            }
        } else if (name.empty()) {
            name = words[w];
        } else {
            return Usage((words[0] + ": one LOG, and for show -n N").c_str());
        }
    }
    const ApLog* log = FindApLog(name);
    if (log == nullptr) {
        return Usage((words[0] + ": LOG is kernlog, syslog, lastlog, userlog or currentlog").c_str());
    }
    LineFilter filter;
    std::string why;
    if (opts.grep && !filter.Compile(opts.pattern, &why)) {
        return Usage((words[0] + ": --grep: " + why).c_str());
    }
    nlohmann::json j;
    int ret = AskQuery(korvane::RowOf(log->query).form, &j);
    if (ret != kExitReply) {
        return ret;
    }
    std::string file = LogFile(*log, j, &why);
    if (file.empty()) {
        fprintf(stderr, "korvanectl: %s\n", Shown(why).c_str());
        return kExitNoLog;
    }
    if (!follow && access(file.c_str(), R_OK) != 0) {
        int err = errno;
        fprintf(stderr, "korvanectl: cannot read %s: %s\n", Shown(file).c_str(), strerror(err));
        return kExitNoLog;
    }
    if (!opts.grep) {
        return ExecTail(file, lines, follow, opts.quiet);
    }
    if (ShowMatching(file, std::stoul(lines), filter, follow, opts.quiet, &why) != 0) {
        fprintf(stderr, "korvanectl: %s\n", Shown(why).c_str());
        return kExitNoLog;
    }
    return kExitReply;
}

const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"timeout", required_argument, nullptr, 't'},
    {"wait", no_argument, nullptr, 'w'},
    {"json", no_argument, nullptr, 'j'},
    {"raw", no_argument, nullptr, 'r'},
    {"version", no_argument, nullptr, 'V'},
    {"grep", required_argument, nullptr, 'g'},
    {"quiet", no_argument, nullptr, 'q'},
    {"dry-run", no_argument, nullptr, 'D'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char** argv)
{
    timeval timeout = {0, 0};
    std::string timeout_text;  // empty: the wait of the command's kind
    bool wait = false;
    bool json = false;
    bool raw = false;
    bool dry_run = false;
    ShowOptions show;

    // "+": the options end at the first command word, so that a word of the
    // command ("-", a path) is never taken for an option. ":": a missing
    // value is told apart from an unknown option; getopt itself says nothing.
    opterr = 0;
    int opt;
    while ((opt = getopt_long(argc, argv, "+:hqg:", kLongOptions, nullptr)) != -1) {
        switch (opt) {
        case 'h':
            fputs(kHelp, stdout);
            return kExitReply;
        case 't':
            if (!ParseTimeout(optarg, &timeout)) {
                return Usage("--timeout needs a positive number of seconds");
            }
            timeout_text = optarg;
            break;
        case 'w':
            wait = true;
            break;
        case 'j':
            json = true;
            break;
        case 'r':
            raw = true;
            break;
        case 'V':
            fputs("korvanectl " KORVANE_VERSION "\n", stdout);
            return kExitReply;
        case 'g':
            show.grep = true;
            show.pattern = optarg;
            break;
        case 'q':
            show.quiet = true;
            break;
        case 'D':
            dry_run = true;
            break;
        case ':':
            return Usage(optopt == 'g' ? "--grep needs a PATTERN" : "--timeout needs a number of seconds");
        default: {
            // A long option is named as given ("--wait=yes"), the word before
            // optind; a short one by its letter, which may sit in a cluster.
            const char* word = optind > 1 ? argv[optind - 1] : "";
            std::string what = strncmp(word, "--", 2) == 0 ? std::string(word)
                                                             : std::string("-") + static_cast<char>(optopt);
            return Usage(("unknown option " + what).c_str());
        }
        }
    }
    int i = optind;
    if (i >= argc) {
        return Usage("no command words given");
    }

    // The words as the service will see them: a word may hold blanks.
    std::string joined;
    for (int w = i; w < argc; ++w) {
        joined += (joined.empty() ? "" : " ") + std::string(argv[w]);
    }
    std::vector<std::string> words = SplitBlanks(joined);
    if (words.empty()) {
        return Usage("no command words given");
    }
    std::string first = Lower(words[0]);
    if (first == "status" && words.size() == 1) {
        // --quiet: only the exit status tells whether every query was answered.
        if (show.quiet && freopen("/dev/null", "w", stdout) == nullptr) {
            return kExitBroken;
        }
        return Status(json);
    }
    if (first == "history" && !dry_run) {
        return History(words, json);
    }
    if (first == "show" || first == "follow") {
        // The words as given: a pattern may hold blanks.
        return ShowLog(argc - i > 1 ? std::vector<std::string>(argv + i, argv + argc) : words, show);
    }
    if (show.grep) {
        return Usage("--grep is for show and follow");
    }
    if (!raw) {
        std::string why = WordCheck(words);
        if (!why.empty()) {
            return Usage(why.c_str());
        }
    }

    // A plan: the service runs the command on a scratch copy and answers
    // with what it would do (its text, or its JSON with --json).
    // korvanectl always asks for the JSON form, one line however long, and
    // prints it as text unless --json.
    std::string request = dry_run ? std::string(kPlanJsonWord) + kCommandPrefix : std::string(kCommandPrefix);
    if (AsksKeyFromStdin(argv + i, argc - i)) {
        std::string key;
        if (ReadKeyLine(&key, kMaxRequest) != 0) {
            std::string why = std::string("cannot read the key from standard input: ") + strerror(errno);
            return Usage(why.c_str());
        }
        if (key.empty()) {
            return Usage("set ap gcry key -: no key on standard input (give it as one line)");
        }
        if (!raw) {
            std::vector<std::string> with_key(words.begin(), words.end() - 1);
            with_key.push_back(key);
            std::string why = WordCheck(with_key);
            if (!why.empty()) {
                return Usage(why.c_str());
            }
        }
        for (; i < argc - 1; ++i) {
            request += ' ';
            request += argv[i];
        }
        request += ' ';
        request += key;
        i = argc;
    }
    // "copylog path DIR": the destination, for --wait to follow.
    bool copy = argc - i >= 3 && strcasecmp(argv[i], "copylog") == 0 && strcasecmp(argv[i + 1], "path") == 0;
    std::string dest;
    for (int w = i + 2; copy && w < argc; ++w) {
        dest += (dest.empty() ? "" : " ") + std::string(argv[w]);
    }
    for (; i < argc; ++i) {
        request += ' ';
        request += argv[i];
    }
    if (request.size() > kMaxRequest) {
        return Usage("the command is longer than 1024 bytes");
    }
    const bool timeout_given = !timeout_text.empty();
    if (timeout_text.empty()) {
        double seconds = ReplyWaitSeconds(request);
        timeout.tv_sec = static_cast<time_t>(seconds);
        timeout_text = std::to_string(static_cast<long>(seconds));
    }

    ProgressLineOut line(!show.quiet);
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<PackageProbe> probe;
    std::unique_ptr<WorkProgress> progress;
    std::string package_dir;
    if (line.On() && !dry_run && IsPackage(request)) {
        std::string dir = ServiceLogDir();
        package_dir = dir;
        if (!dir.empty()) {
            probe.reset(new PackageProbe(dir));
            PackageProbe* watched = probe.get();
            progress.reset(new WorkProgress(
                [&line, watched, start] {
                    line.Show(ProgressLine("packing", SecondsSince(start), PackageDetail(watched->Measure())));
                },
                kPackagePollMs));
        }
    }

    std::string reply;
    int ret = AskFollowingQueue(request, timeout, timeout_text, !timeout_given, &reply, dry_run);
    if (progress != nullptr) {
        progress->Stop();
        bool done = ret == kExitReply && Has(reply, "success");
        std::string archive = done && !package_dir.empty() ? PackageProbe::NewestArchive(package_dir) : "";
        line.Finish(ProgressLine("packing", SecondsSince(start),
                                 done ? (archive.empty() ? "done" : "done, " + archive) : "failed"));
    }
    if (ret != kExitReply) {
        return ret;
    }
    if (dry_run) {
        // The plan's JSON comes whole from the service; its verdict is the
        // command's reply. A query answers as itself.
        nlohmann::json j = nlohmann::json::parse(reply, nullptr, false);
        bool plan = j.is_object() && j.contains("reply") && j["reply"].is_string();
        std::string verdict = plan ? j["reply"].get<std::string>() : reply;
        std::string shown;
        if (!plan) {
            shown = json ? JsonText(ReplyJson(request, reply)) : reply;
        } else {
            shown = json ? reply : PlanText(j);
        }
        ret = show.quiet ? QuietReply(verdict) : Print(shown);
        if (ret != kExitReply) {
            return ret;
        }
        return IsRefusal(verdict) ? kExitRefused : kExitReply;
    }
    ret = show.quiet ? QuietReply(reply) : Print(json ? JsonText(ReplyJson(request, reply)) : reply);
    if (ret != kExitReply) {
        return ret;
    }
    if (!wait || !copy) {
        return IsRefusal(reply) ? kExitRefused : kExitReply;
    }
    // With --wait a copy that did not start is a failed copy, as before.
    if (!Has(reply, "success")) {
        fprintf(stderr, "korvanectl: the copy to %s did not start: %s\n", Shown(dest).c_str(),
                Shown(CopyNotStartedReason(dest, reply)).c_str());
        return kExitCopyFailed;
    }
    return FollowCopy(dest, &line);
}
