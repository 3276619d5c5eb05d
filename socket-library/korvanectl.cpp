// korvanectl: sends one command to korvane-service from a board's shell and
// prints the reply. "korvanectl query ap kernlog" sends the text
// "korvanectl query ap kernlog" and prints what the service answers, byte for
// byte. Scripts rely on the exit status, so each outcome has its own code.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/time.h>

#include "DevicePath.h"
#include "KorvaneSocket.h"

namespace {

const int kExitReply = 0;
const int kExitTimeout = 1;
const int kExitUnreachable = 2;
const int kExitBroken = 3;
const int kExitUsage = 64;

const char kServiceSocketPath[] = "/run/korvaneservice_socket";
const char kCommandPrefix[] = "korvanectl";
const double kDefaultTimeout = 2.0;
// Longer than a day is a typo, not a wait anyone wants.
const double kMaxTimeout = 86400.0;
// The service serves each 1024 bytes it reads as a command of its own, so a
// longer text would run as several commands.
const size_t kMaxRequest = 1024;

const char kHelp[] =
    "Usage: korvanectl [--timeout SECONDS] WORD...\n"
    "       korvanectl --help\n"
    "\n"
    "Sends \"korvanectl WORD...\" (the words joined by blanks) to korvane-service\n"
    "and prints its reply exactly as it came.\n"
    "\n"
    "Options:\n"
    "  --timeout SECONDS  how long to wait for the reply (default 2; fractions allowed)\n"
    "  --help             this text\n"
    "\n"
    "Command groups (LOG is kernlog, syslog, lastlog, userlog or currentlog):\n"
    "  query    system | version | runtime | usedspace\n"
    "           ap LOG | ap control | ap logdir | ap gcry\n"
    "           wcn status | wcn logdir\n"
    "  set      ap LOG enable|disable | rotate N | logmaxsize N | compress enable|disable | level N\n"
    "           ap logdir rotate N | logmaxsize N | compress enable|disable | path DIR\n"
    "           ap gcry enable|disable | ap gcry key KEY\n"
    "           wcn enable|disable | rotate N | logmaxsize N | compress enable|disable\n"
    "           wcn logdir rotate N | logmaxsize N | compress enable|disable | path DIR\n"
    "           default\n"
    "  delete   all | ap all | wcn log\n"
    "  start system | stop system | restart system\n"
    "  package all\n"
    "  copylog path DIR\n"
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

}  // namespace

int main(int argc, char** argv)
{
    timeval timeout;
    timeout.tv_sec = static_cast<time_t>(kDefaultTimeout);
    timeout.tv_usec = 0;
    std::string timeout_text = "2";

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
    for (; i < argc; ++i) {
        request += ' ';
        request += argv[i];
    }
    if (request.size() > kMaxRequest) {
        return Usage("the command is longer than 1024 bytes");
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
