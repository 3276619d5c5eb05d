// A program named rsyslogd that does nothing: the unit tests' boards
// (BoardTree) run it where a board runs its rsyslogd, so that the service
// finds a live rsyslogd behind the pid file. Its arguments are those of the
// board's rsyslogd ("-f ROOT/etc/rsyslog.conf -i PIDFILE"), and ignored. It
// ends with the test that started it.
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

int main()
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() == 1) {
        return 1;
    }
    for (;;) {
        pause();
    }
}
