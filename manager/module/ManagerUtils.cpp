#include "ManagerUtils.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "KorvaneManagerLog.h"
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

ShellRunner SetShellRunner(ShellRunner runner)
{
    ShellRunner old = Runner();
    Runner() = runner ? runner : ShellRunner(SystemRunner);
    return old;
}

int exec_cmd(const char* cmd_fmt, ...)
{
    va_list args;
    va_start(args, cmd_fmt);
    va_list probe;
    va_copy(probe, args);
    int len = vsnprintf(nullptr, 0, cmd_fmt, probe);
    va_end(probe);
    if (len < 0) {
        va_end(args);
        UM_ERROR("exec_cmd: cannot format command");
        return -1;
    }
    // Sized to the command: a cut command could run something else entirely
    // ("rm -rf /mnt/data/log/x" cut after "/mnt/data/").
    std::vector<char> buf(static_cast<size_t>(len) + 1);
    vsnprintf(buf.data(), buf.size(), cmd_fmt, args);
    va_end(args);

    std::string command(buf.data(), static_cast<size_t>(len));
    int status = Runner()(command);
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
