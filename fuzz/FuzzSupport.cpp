#include <cstdarg>

// The code under test logs through syslog(3). A fuzz run makes millions of
// calls: each would try the host's /dev/log, which a test must never touch,
// and cost a system call. These definitions in the program win over the C
// library's for every library linked into it.
extern "C" void syslog(int, const char*, ...) {}
extern "C" void vsyslog(int, const char*, va_list) {}
extern "C" void __syslog_chk(int, int, const char*, ...) {}
extern "C" void __vsyslog_chk(int, int, const char*, va_list) {}
