/*
 * Formats a shell command, runs it through a replaceable process-wide runner and reduces the wait
 * status to 0 or -1, logging the outcome to syslog.
 */
#include "utils.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <syslog.h>
#include <vector>

#include "MaskSecret.h"

namespace {

int SystemRunner(const std::string& command)
{
    return system(command.c_str());
}

ShellRunner& Runner()
{
    static ShellRunner runner = SystemRunner;
    return runner;
}

}  // namespace

// An empty runner puts SystemRunner back, so exec_cmd always has something to call; the returned
// one lets the caller restore it.
ShellRunner SetShellRunner(ShellRunner runner)
{
    ShellRunner old = Runner();
    Runner() = runner ? runner : ShellRunner(SystemRunner);
    return old;
}

int exec_cmd(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list probe;
    // The measuring vsnprintf uses up its va_list, so it gets a copy and args stays fresh for the
    // second pass.
    va_copy(probe, args);
    int len = vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (len < 0) {
        va_end(args);
        syslog(LOG_USER | LOG_ERR, "exec_cmd: cannot format command\n");
        return -1;
    }
    std::vector<char> buf(static_cast<size_t>(len) + 1);
    vsnprintf(buf.data(), buf.size(), format, args);
    va_end(args);

    std::string command(buf.data(), static_cast<size_t>(len));
    int status = Runner()(command);
    syslog(LOG_USER | LOG_INFO, "%s exit with %d\n", MaskSecret(command).c_str(), status);
    return ecode_check(status);
}

int ecode_check(int status)
{
    syslog(LOG_USER | LOG_INFO, "enter ecode_check!");
    if (status == -1) {
        syslog(LOG_USER | LOG_ERR, "system error!");
        return -1;
    }
    syslog(LOG_USER | LOG_INFO, "exit status value = [0x%x]\n", static_cast<unsigned>(status));
    // The low seven bits hold a terminating signal: status 9 (SIGKILL) fails here, while exit code
    // 3 arrives as 0x300 and fails at the next test.
    if ((status & 0x7f) != 0) {
        syslog(LOG_USER | LOG_INFO, "exit status = [%d]\n", (status >> 8) & 0xff);
        return -1;
    }
    if (((status >> 8) & 0xff) != 0) {
        syslog(LOG_USER | LOG_ERR, "run shell script fail, script exit code: %d\n", (status >> 8) & 0xff);
        return -1;
    }
    syslog(LOG_USER | LOG_INFO, "run shell script successfully.\n");
    return 0;
}
