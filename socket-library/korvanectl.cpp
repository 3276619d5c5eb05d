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

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BoardPaths.h"
#include "KorvaneSocket.h"
#include "ReplyWait.h"
#include "WorkProgress.h"

namespace {

const int kExitReply = 0;
const int kExitTimeout = 1;
const int kExitUnreachable = 2;
const int kExitBroken = 3;
const int kExitCopyFailed = 4;
const int kExitUsage = 64;

const char kCommandPrefix[] = "korvanectl";
// Longer than a day is a typo, not a wait anyone wants.
const double kMaxTimeout = 86400.0;
// The service serves each 1024 bytes it reads as a command of its own, so a
// longer text would run as several commands.
const size_t kMaxRequest = 1024;
// "set ap gcry key -": the words before the "-" that stands for the key.
const char* const kKeyWords[] = {"set", "ap", "gcry", "key"};
const char kKeyFromStdin[] = "-";
const char kKeyPrompt[] = "Key: ";
// The questions korvanectl asks itself to show progress.
const char kLogDirQuery[] = "korvanectl query ap logdir";
const char kCopyStatusQuery[] = "korvanectl query copylog";
const int kPackagePollMs = 250;
const int kCopyPollMs = 500;

const char kHelp[] =
    "Usage: korvanectl [--timeout SECONDS] WORD...\n"
    "       korvanectl [--timeout SECONDS] --wait copylog path DIR\n"
    "       korvanectl --help\n"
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
    "  --help             this text\n"
    "\n"
    "Command groups (LOG is kernlog, syslog, lastlog, userlog or currentlog):\n"
    "  query    system | version | runtime | usedspace | copylog\n"
    "           ap LOG | ap control | ap logdir | ap gcry\n"
    "           wcn status | wcn logdir\n"
    "  set      ap LOG enable|disable | rotate N | logmaxsize N | compress enable|disable | level N\n"
    "           ap logdir rotate N | logmaxsize N | compress enable|disable | path DIR\n"
    "           ap gcry enable|disable | ap gcry key KEY | ap gcry key -\n"
    "           wcn enable|disable | rotate N | logmaxsize N | compress enable|disable\n"
    "           wcn logdir rotate N | logmaxsize N | compress enable|disable | path DIR\n"
    "           default\n"
    "  delete   all | ap all | wcn log\n"
    "  start system | stop system | restart system\n"
    "  package all\n"
    "  copylog path DIR\n"
    "\n"
    "\"set ap gcry key -\" reads the key from standard input (one line, not echoed\n"
    "on a terminal), so that it never shows in the process list.\n"
    "\n"
    "When standard error is a terminal, package all and copylog --wait show their\n"
    "progress there on one line; the reply on standard output is unchanged.\n"
    "\n"
    "Every word and reply is described in docs/commands.md.\n"
    "\n"
    "Exit status:\n"
    "  0   a reply came; it is printed unchanged\n"
    "  1   no reply within the timeout (an empty reply and a silent service look alike)\n"
    "  2   the service socket cannot be reached\n"
    "  3   the connection broke before a reply came\n"
    "  4   --wait: the copy did not start, failed, or its end cannot be told\n"
    "  64  wrong usage\n";

int Usage(const char* why)
{
    fprintf(stderr, "korvanectl: %s\nTry 'korvanectl --help'.\n", why);
    return kExitUsage;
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
    tv->tv_usec = static_cast<suseconds_t>(std::lround((seconds - static_cast<double>(tv->tv_sec)) * 1e6));
    if (tv->tv_usec >= 1000000) {
        tv->tv_sec += 1;
        tv->tv_usec -= 1000000;
    }
    return true;
}

// True for the words "set ap gcry key -" (in any case, as the service
// lower-cases them).
bool AsksKeyFromStdin(char** words, int count)
{
    const int n = static_cast<int>(sizeof kKeyWords / sizeof kKeyWords[0]);
    if (count != n + 1 || strcmp(words[n], kKeyFromStdin) != 0) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (strcasecmp(words[i], kKeyWords[i]) != 0) {
            return false;
        }
    }
    return true;
}

// The terminal's settings while its echo is off, put back on every way out,
// a signal included: a shell left without echo looks broken.
termios g_saved_tty;
volatile sig_atomic_t g_echo_off = 0;
// Not SIGTSTP: a shell with job control keeps the terminal settings of a
// stopped job and puts them back when it goes on.
const int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreEcho()
{
    if (g_echo_off) {
        (void) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_tty);
        g_echo_off = 0;
    }
}

void RestoreEchoAndRaise(int sig)
{
    RestoreEcho();
    (void) signal(sig, SIG_DFL);
    (void) raise(sig);
}

// Reads one line from standard input into *line, without its line end; on a
// terminal with a prompt on stderr and the echo off. Stops after `limit`
// bytes. 0, or -1 with errno on a read error.
int ReadKeyLine(std::string* line, size_t limit)
{
    bool tty = isatty(STDIN_FILENO) == 1;
    if (tty && tcgetattr(STDIN_FILENO, &g_saved_tty) == 0) {
        termios quiet = g_saved_tty;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = RestoreEchoAndRaise;
        sigemptyset(&sa.sa_mask);
        for (int sig : kRestoreSignals) {
            (void) sigaction(sig, &sa, nullptr);
        }
        fputs(kKeyPrompt, stderr);
        fflush(stderr);
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0) {
            g_echo_off = 1;
        }
    }
    // One byte at a time: what follows the line stays unread.
    std::string got;
    int result = 0;
    while (got.size() <= limit) {
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result = -1;
            break;
        }
        if (n == 0 || c == '\n') {
            break;
        }
        got += c;
    }
    int err = errno;
    if (tty) {
        RestoreEcho();
        // The line end typed was not echoed.
        fputc('\n', stderr);
        for (int sig : kRestoreSignals) {
            (void) signal(sig, SIG_DFL);
        }
    }
    if (result < 0) {
        errno = err;
        return -1;
    }
    if (!got.empty() && got.back() == '\r') {
        got.pop_back();
    }
    line->swap(got);
    return 0;
}

// One line of progress on standard error, rewritten in place with "\r".
// Only on a terminal: a script reading standard error gets nothing extra.
class ProgressLineOut {
public:
    ProgressLineOut() : m_on(isatty(STDERR_FILENO) == 1) {}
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
        fputs(line.c_str(), stderr);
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

std::string Lower(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Whether the service takes `request` for "package all": it looks for
// "query", "set" and "delete" first, anywhere in the text.
bool IsPackage(const std::string& request)
{
    std::string text = Lower(request);
    return !Has(text, "query") && !Has(text, "set") && !Has(text, "delete") && Has(text, "package") &&
           Has(text, "all");
}

// The log directory the service packs, from "query ap logdir"; "" when it
// cannot be had (the package then runs unwatched).
std::string ServiceLogDir()
{
    std::string reply;
    if (Ask(kLogDirQuery, Seconds(kQuickWaitSeconds), "", &reply, true) != kExitReply) {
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
        int ret = Ask(kCopyStatusQuery, Seconds(kQuickWaitSeconds), quick, &reply);
        if (ret != kExitReply) {
            line->Finish(ProgressLine("copying", SecondsSince(start), "its end is unknown"));
            return ret;
        }
        CopyProgress copy;
        std::string failure;
        CopyVerdict verdict = JudgeCopy(reply, dest, &copy, &failure);
        if (verdict == CopyVerdict::kDone) {
            line->Finish(ProgressLine("copying", SecondsSince(start), "done, " + ProgressBytes(copy.bytes)));
            return kExitReply;
        } else if (verdict == CopyVerdict::kRunning && SecondsSince(start) >= kLongWorkWaitSeconds) {
            line->Finish(ProgressLine("copying", SecondsSince(start), CopyDetail(copy)));
            fprintf(stderr, "korvanectl: the copy to %s still runs after %ld seconds; ask \"korvanectl query copylog\"\n",
                    dest.c_str(), static_cast<long>(kLongWorkWaitSeconds));
            return kExitTimeout;
        } else if (verdict == CopyVerdict::kRunning) {
            line->Show(ProgressLine("copying", SecondsSince(start), CopyDetail(copy)));
            std::this_thread::sleep_for(std::chrono::milliseconds(kCopyPollMs));
            continue;
        }
        line->Finish(ProgressLine("copying", SecondsSince(start), "failed"));
        fprintf(stderr, "korvanectl: the copy to %s failed: %s\n", dest.c_str(), failure.c_str());
        return kExitCopyFailed;
    }
}

const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"timeout", required_argument, nullptr, 't'},
    {"wait", no_argument, nullptr, 'w'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char** argv)
{
    timeval timeout = {0, 0};
    std::string timeout_text;  // empty: the wait of the command's kind
    bool wait = false;

    // "+": the options end at the first command word, so that a word of the
    // command ("-", a path) is never taken for an option. ":": a missing
    // value is told apart from an unknown option; getopt itself says nothing.
    opterr = 0;
    int opt;
    while ((opt = getopt_long(argc, argv, "+:h", kLongOptions, nullptr)) != -1) {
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
        case ':':
            return Usage("--timeout needs a number of seconds");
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

    std::string request = kCommandPrefix;
    if (AsksKeyFromStdin(argv + i, argc - i)) {
        std::string key;
        if (ReadKeyLine(&key, kMaxRequest) != 0) {
            std::string why = std::string("cannot read the key from standard input: ") + strerror(errno);
            return Usage(why.c_str());
        }
        if (key.empty()) {
            return Usage("set ap gcry key -: no key on standard input (give it as one line)");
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
    if (timeout_text.empty()) {
        double seconds = ReplyWaitSeconds(request);
        timeout.tv_sec = static_cast<time_t>(seconds);
        timeout_text = std::to_string(static_cast<long>(seconds));
    }

    ProgressLineOut line;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<PackageProbe> probe;
    std::unique_ptr<WorkProgress> progress;
    if (line.On() && IsPackage(request)) {
        std::string dir = ServiceLogDir();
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
    int ret = Ask(request, timeout, timeout_text, &reply);
    if (progress != nullptr) {
        progress->Stop();
        bool done = ret == kExitReply && Has(reply, "success");
        line.Finish(ProgressLine("packing", SecondsSince(start), done ? "done" : "failed"));
    }
    if (ret != kExitReply) {
        return ret;
    }
    if (fwrite(reply.data(), 1, reply.size(), stdout) != reply.size() || fflush(stdout) != 0) {
        fprintf(stderr, "korvanectl: cannot write the reply: %s\n", strerror(errno));
        return kExitBroken;
    }
    if (!wait || !copy) {
        return kExitReply;
    }
    if (!Has(reply, "success")) {
        fprintf(stderr, "korvanectl: the copy to %s did not start\n", dest.c_str());
        return kExitCopyFailed;
    }
    return FollowCopy(dest, &line);
}
