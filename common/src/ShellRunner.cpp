/*
 * Formats shell commands and runs them through a replaceable runner, system() by default; the
 * runner is shared by the whole process, and SetShellRunner returns the previous one for putting
 * back.
 */
#include "ShellRunner.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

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

int RunShellCommand(const std::string& command)
{
    return Runner()(command);
}

int FormatCommand(std::string* command, const char* format, va_list args)
{
    // The first vsnprintf uses up its argument list, so measuring works on a copy.
    va_list probe;
    va_copy(probe, args);
    int len = vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (len < 0) {
        return -1;
    }
    std::vector<char> buf(static_cast<size_t>(len) + 1);
    vsnprintf(buf.data(), buf.size(), format, args);
    command->assign(buf.data(), static_cast<size_t>(len));
    return 0;
}
