#include "ExecCmd.h"

#include <cstdarg>
#include <syslog.h>

#include "Diagnostics.h"
#include "MaskSecret.h"

void LogShellErrors(const std::string& shown)
{
    // One warning per line the command wrote to its standard error.
    std::string errors = LastShellErrors();
    size_t at = 0;
    while (at < errors.size()) {
        size_t end = errors.find('\n', at);
        std::string line = errors.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? errors.size() : end + 1;
        if (!line.empty()) {
            DiagnosticAt(kDiagWarn, LOG_USER | LOG_WARNING, "%s: %s\n", shown.c_str(), MaskSecret(line).c_str());
        }
    }
}

int exec_cmd(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Sized to the command: a cut command could run something else entirely
    // ("rm -rf /mnt/data/log/x" cut after "/mnt/data/").
    std::string command;
    int formatted = FormatCommand(&command, format, args);
    va_end(args);
    if (formatted != 0) {
        DiagnosticAt(kDiagError, LOG_USER | LOG_ERR, "exec_cmd: cannot format command\n");
        return -1;
    }
    int status = RunShellCommand(command);
    std::string shown = MaskSecret(command);
    DiagnosticAt(kDiagInfo, LOG_USER | LOG_INFO, "%s exit with %d\n", shown.c_str(), status);
    LogShellErrors(shown);
    int ret = ecode_check(status);
    if (ret != 0) {
        DiagnosticAt(kDiagError, LOG_USER | LOG_ERR, "exec_cmd %s failed, status 0x%x\n", shown.c_str(),
                     static_cast<unsigned>(status));
    }
    return ret;
}

int ecode_check(int status)
{
    // The lines of every ordinary command are trace, shown from the debug
    // level on; a failure is an error.
    DiagnosticAt(kDiagDebug, LOG_USER | LOG_INFO, "enter ecode_check!");
    if (status == -1) {
        DiagnosticAt(kDiagError, LOG_USER | LOG_ERR, "system error!");
        return -1;
    }
    DiagnosticAt(kDiagDebug, LOG_USER | LOG_INFO, "exit status value = [0x%x]\n", static_cast<unsigned>(status));
    if ((status & 0x7f) != 0) {
        DiagnosticAt(kDiagWarn, LOG_USER | LOG_INFO, "exit status = [%d]\n", (status >> 8) & 0xff);
        return -1;
    }
    if (((status >> 8) & 0xff) != 0) {
        DiagnosticAt(kDiagError, LOG_USER | LOG_ERR, "run shell script fail, script exit code: %d\n",
                     (status >> 8) & 0xff);
        return -1;
    }
    DiagnosticAt(kDiagDebug, LOG_USER | LOG_INFO, "run shell script successfully.\n");
    return 0;
}
