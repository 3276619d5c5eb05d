// korvanectl: sends one command to korvane-service from a board's shell and
// prints the reply. "korvanectl query ap kernlog" sends the text
// "korvanectl query ap kernlog" and prints what the service answers, byte for
// byte. Scripts rely on the exit status, so each outcome has its own code.
//
// "korvanectl set ap gcry key -" takes the key from standard input instead of
// the command line, where every user could read it in /proc/PID/cmdline.

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "DevicePath.h"
#include "KorvaneSocket.h"
#include "ReplyWait.h"

namespace {

const int kExitReply = 0;
const int kExitTimeout = 1;
const int kExitUnreachable = 2;
const int kExitBroken = 3;
const int kExitUsage = 64;

const char kServiceSocketPath[] = "/run/korvaneservice_socket";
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

const char kHelp[] =
    "Usage: korvanectl [--timeout SECONDS] WORD...\n"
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
    "  --help             this text\n"
    "\n"
    "Command groups (LOG is kernlog, syslog, lastlog, userlog or currentlog):\n"
    "  query    system | version | runtime | usedspace\n"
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
    "Every word and reply is described in docs/commands.md.\n"
    "\n"
    "Exit status:\n"
    "  0   a reply came; it is printed unchanged\n"
    "  1   no reply within the timeout (an empty reply and a silent service look alike)\n"
    "  2   the service socket cannot be reached\n"
    "  3   the connection broke before a reply came\n"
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

}  // namespace

int main(int argc, char** argv)
{
    timeval timeout = {0, 0};
    std::string timeout_text;  // empty: the wait of the command's kind

    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(kHelp, stdout);
            return kExitReply;
        }
        if (arg == "--timeout" || arg.rfind("--timeout=", 0) == 0) {
            const char* value = nullptr;
            if (arg == "--timeout") {
                if (i + 1 >= argc) {
                    return Usage("--timeout needs a number of seconds");
                }
                value = argv[++i];
            } else {
                value = argv[i] + strlen("--timeout=");
            }
            if (!ParseTimeout(value, &timeout)) {
                return Usage("--timeout needs a positive number of seconds");
            }
            timeout_text = value;
            continue;
        }
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        }
        break;
    }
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
    for (; i < argc; ++i) {
        request += ' ';
        request += argv[i];
    }
    if (request.size() > kMaxRequest) {
        return Usage("the command is longer than 1024 bytes");
    }
    if (timeout_text.empty()) {
        double wait = ReplyWaitSeconds(request);
        timeout.tv_sec = static_cast<time_t>(wait);
        timeout_text = std::to_string(static_cast<long>(wait));
    }

    KorvaneSocket client;
    int fd = -1;
    if (client.CreateTempClient(&fd) < 0) {
        int err = errno;
        fprintf(stderr, "korvanectl: cannot reach korvane-service at %s: %s\n",
                DevicePath(kServiceSocketPath).c_str(), strerror(err));
        return kExitUnreachable;
    }

    std::string reply;
    int ret = client.SendandWaitResponse(&fd, &request, &reply, &timeout);
    int err = errno;
    client.CloseTempCLient(&fd);

    if (ret > 0) {
        if (fwrite(reply.data(), 1, reply.size(), stdout) != reply.size() || fflush(stdout) != 0) {
            fprintf(stderr, "korvanectl: cannot write the reply: %s\n", strerror(errno));
            return kExitBroken;
        }
        return kExitReply;
    }
    if (ret == 0) {
        fprintf(stderr,
                "korvanectl: no reply within %s seconds; an empty reply and a silent service "
                "look alike (some commands answer nothing)\n",
                timeout_text.c_str());
        return kExitTimeout;
    }
    fprintf(stderr, "korvanectl: the connection to korvane-service at %s broke before a reply came: %s\n",
            DevicePath(kServiceSocketPath).c_str(), err != 0 ? strerror(err) : "closed by the service");
    return kExitBroken;
}
