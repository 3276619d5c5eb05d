#include "ManagerUtils.h"

#include <cstdarg>
#include <cstdio>

#include "KorvaneManagerLog.h"
#include "MaskSecret.h"

int exec_cmd(const char* cmd_fmt, ...)
{
    va_list args;
    va_start(args, cmd_fmt);
    // Sized to the command: a cut command could run something else entirely
    // ("rm -rf /mnt/data/log/x" cut after "/mnt/data/").
    std::string command;
    int formatted = FormatCommand(&command, cmd_fmt, args);
    va_end(args);
    if (formatted != 0) {
        UM_ERROR("exec_cmd: cannot format command");
        return -1;
    }
    int status = RunShellCommand(command);
    int ret = ecode_check(status);
    if (ret != 0) {
        UM_ERROR("exec_cmd %s failed, status 0x%x", MaskSecret(command).c_str(),
                 static_cast<unsigned>(status));
    }
    return ret;
}

int ecode_check(int status)
{
    if (status == -1) {
        return -1;
    }
    if ((status & 0x7f) != 0) {
        return -1;
    }
    if (((status >> 8) & 0xff) != 0) {
        return -1;
    }
    return 0;
}
