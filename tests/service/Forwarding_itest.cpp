// Forwarding of a board's logs to a collector, end to end: a sandbox board
// (real rsyslogd, real korvane-service) switched by korvanectl, and the
// host board's collector (a second real rsyslogd, korvane-sandbox DIR
// collector) receiving over TCP and RELP.

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SandboxBoard.h"

namespace {

using korvane_test::CommandResult;
using korvane_test::FileExists;
using korvane_test::ReadFile;
using korvane_test::RunCommand;
using korvane_test::RunShell;
using korvane_test::SandboxBoard;
using korvane_test::SandboxCommand;
using korvane_test::TempDir;
using korvane_test::WaitUntil;
using korvane_test::WriteFile;

// Made before any thread exists: mounts below stay in this program (and the
// service, restarted, takes a copy of its mounts).
const bool kPrivateMounts = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;

const char kForwardRule[] = "mnt/data/rsyslog.d/korvane-forward.conf";
const char kSpool[] = "mnt/data/rsyslog-spool";
const char kBoardSyslog[] = "mnt/data/log/syslog";

// Whether this rsyslogd can load `module` (omrelp, imrelp come with
// rsyslog-relp; lmnsd_gtls with rsyslog-gnutls): asked of rsyslogd itself.
bool RsyslogHas(const std::string& module)
{
    TempDir dir;
    WriteFile(dir.at("probe.conf"), "module(load=\"" + module + "\")\n*.* /dev/null\n");
    return RunShell("rsyslogd -N1 -f " + ShellQuote(dir.at("probe.conf")) + " >/dev/null 2>&1") == 0;
}

// Whether rsyslog's netstream driver `name` is installed: rsyslogd loads
// it only when a connection is made, and -N1 does not look for it, so its
// file is looked for beside rsyslog's own input modules.
bool RsyslogDriverInstalled(const std::string& name)
{
    return RunShell("dir=$(dpkg -L rsyslog 2>/dev/null | grep '/imuxsock.so$' | head -n 1) && [ -n \"$dir\" ] && "
                    "test -e \"${dir%/*}/lmnsd_" + name + ".so\"") == 0;
}

// The name rsyslog puts into the lines it sends: the host name up to its
// first dot.
std::string BoardHostName()
{
    char name[256] = {0};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "";
    }
    std::string host = name;
    return host.substr(0, host.find('.'));
}

// Whether "localhost" stands for 127.0.0.1, the collector's address, before
// any other: rsyslog connects to the first address the name resolves to.
bool LocalhostIsLoopbackV4()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo("localhost", "514", &hints, &res) != 0 || res == nullptr) {
        return false;
    }
    bool v4 = res->ai_family == AF_INET &&
              reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    freeaddrinfo(res);
    return v4;
}

// Whether the librelp that omrelp uses was built with TLS (GnuTLS or
// OpenSSL): without it a RELP rule with tls="on" cannot connect.
bool RelpHasTls()
{
    return RunShell("dir=$(dpkg -L rsyslog-relp 2>/dev/null | grep '/omrelp.so$' | head -n 1) && [ -n \"$dir\" ] && "
                    "lib=$(ldd \"$dir\" | awk '/librelp/ { print $3 }') && [ -n \"$lib\" ] && "
                    "ldd \"$lib\" | grep -q -e libgnutls -e libssl") == 0;
}

// The certificates of the TLS tests in `dir`: a certificate authority
// (ca.pem, ca.key), the certificate it signed for the name "localhost"
// (localhost.pem, localhost.key), and one for the same name from a second,
// unrelated authority (other.pem): other-localhost.pem, other-localhost.key;
// both.pem holds both authorities.
// Made with openssl, else certtool. 0 when made, 77 when neither tool is
// there, else the failure (its output in `dir`/make.out).
int MakeCertificates(const TempDir& dir)
{
    const char kScript[] = R"(set -e
cd "$1"
if command -v openssl >/dev/null; then
    printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth,clientAuth\n' > server.ext
    authority() {
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Korvane test $1" \
            -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
            -keyout "$1.key" -out "$1.pem"
    }
    server() {
        openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout "$2.key" -out "$2.csr"
        openssl x509 -req -in "$2.csr" -CA "$1.pem" -CAkey "$1.key" -CAcreateserial -days 2 \
            -extfile server.ext -out "$2.pem"
    }
elif command -v certtool >/dev/null; then
    printf 'cn = localhost\ndns_name = localhost\ntls_www_server\ntls_www_client\nsigning_key\nencryption_key\nexpiration_days = 2\n' > server.tmpl
    authority() {
        printf 'cn = Korvane test %s\nca\ncert_signing_key\ncrl_signing_key\nexpiration_days = 2\n' "$1" > "$1.tmpl"
        certtool --generate-privkey --outfile "$1.key"
        certtool --generate-self-signed --load-privkey "$1.key" --template "$1.tmpl" --outfile "$1.pem"
    }
    server() {
        certtool --generate-privkey --outfile "$2.key"
        certtool --generate-certificate --load-privkey "$2.key" --load-ca-certificate "$1.pem" \
            --load-ca-privkey "$1.key" --template server.tmpl --outfile "$2.pem"
    }
else
    exit 77
fi
authority ca
authority other
server ca localhost
server other other-localhost
cat other.pem ca.pem > both.pem
chmod 644 *.pem *.key
)";
    WriteFile(dir.at("make.sh"), kScript);
    return RunShell("sh " + ShellQuote(dir.at("make.sh")) + " " + ShellQuote(dir.path()) + " >" +
                    ShellQuote(dir.at("make.out")) + " 2>&1");
}

// A TCP port of the loopback nobody listens on now, as the kernel picks it
// for a bind to port 0: another test run on this host, whose collector
// searches up from the sandbox's first port, does not land on it when this
// collector is stopped for an outage. "" when none can be had.
std::string FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return "";
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    std::string port;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = std::to_string(ntohs(addr.sin_port));
    }
    (void) close(fd);
    return port;
}

// The collector of the host board in a directory of its own, stopped when
// the object goes, whatever way the test leaves. Restarted on the ports it
// was first given. `tls`: "CERT KEY CA" for a collector that takes TLS only.
class Collector {
public:
    explicit Collector(const std::string& tls = "") : m_tcp(FreeLoopbackPort()), m_tls(tls)
    {
        korvane_test::AdoptOrphans();
        Start();
    }
    ~Collector() { (void) Stop(); }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    bool Start()
    {
        std::string args = "collector start";
        if (!m_tcp.empty()) {
            args += " --tcp-port " + m_tcp;
        }
        if (!m_relp.empty() && m_relp != "none") {
            args += " --relp-port " + m_relp;
        }
        if (!m_tls.empty()) {
            args += " --tls " + m_tls;
        }
        CommandResult c = RunCommand(SandboxCommand(m_dir.path(), args) + " 2>&1");
        m_output = c.out;
        m_tcp = Field("tcp port: ");
        m_relp = Field("relp port: ");
        return m_running = c.status == 0 && !m_tcp.empty();
    }
    int Stop()
    {
        m_running = false;
        return RunShell(SandboxCommand(m_dir.path(), "collector stop") + " >/dev/null 2>&1");
    }

    bool running() const { return m_running; }
    const std::string& output() const { return m_output; }
    // The port of `protocol`, "" when the collector does not take it.
    std::string Port(const std::string& protocol) const
    {
        const std::string& port = protocol == "relp" ? m_relp : m_tcp;
        return port == "none" ? "" : port;
    }
    std::string Log(const std::string& host) const { return ReadFile(m_dir.at("collector/logs/" + host + ".log")); }
    // The collector's own messages.
    std::string OwnLog() const { return ReadFile(m_dir.at("collector/collector.log")); }
    // The pid start told, "" when it told none.
    std::string Pid() const
    {
        std::string pid = Field("(pid ");
        return pid.substr(0, pid.find_first_not_of("0123456789"));
    }

private:
    // The first word behind `name` in the output of start.
    std::string Field(const std::string& name) const
    {
        size_t at = m_output.find(name);
        if (at == std::string::npos) {
            return "";
        }
        at += name.size();
        return m_output.substr(at, m_output.find_first_of(" \n", at) - at);
    }

    TempDir m_dir;
    std::string m_tcp;
    std::string m_relp;
    std::string m_tls;
    std::string m_output;
    bool m_running = false;
};

// How often each line marked `tag` + NUMBER stands in `log`.
std::map<int, int> Counts(const std::string& log, const std::string& tag)
{
    std::map<int, int> counts;
    for (size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) {
        size_t digits = at + tag.size();
        size_t end = log.find_first_not_of("0123456789", digits);
        if (end > digits) {
            ++counts[std::stoi(log.substr(digits, end - digits))];
        }
    }
    return counts;
}

// Logs lines `tag`1 ... `tag`N on the board in one go, as one program.
void LogNumbered(const SandboxBoard& board, const std::string& tag, int n)
{
    std::string lines;
    for (int i = 1; i <= n; ++i) {
        lines += tag + std::to_string(i) + "\n";
    }
    TempDir dir;
    WriteFile(dir.at("lines"), lines);
    ASSERT_EQ(RunShell("logger -u " + ShellQuote(board.at("dev/log")) + " -t fwtest -f " + ShellQuote(dir.at("lines"))),
              0);
}

struct Protocol {
    const char* name;
    const char* module;  // the board's output module
};
const Protocol kProtocols[] = {{"tcp", "omfwd"}, {"relp", "omrelp"}};

class Forwarding : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_board.ok()) << m_board.start_output();
        ASSERT_TRUE(m_collector.running()) << m_collector.output();
        m_host = BoardHostName();
        ASSERT_FALSE(m_host.empty());
    }
    // Skips where this rsyslog cannot do `p`.
    bool Usable(const Protocol& p)
    {
        return std::string(p.name) != "relp" || (RsyslogHas("omrelp") && !m_collector.Port("relp").empty());
    }
    std::string On(const Protocol& p, const std::string& extra = "")
    {
        return m_board.Ask(std::string("set ap forward ") + p.name + " 127.0.0.1 " + m_collector.Port(p.name) + extra);
    }
    bool Arrived(const std::string& text) const { return Arrived(text, m_collector); }
    bool Arrived(const std::string& text, const Collector& collector) const
    {
        return WaitUntil([&] { return collector.Log(m_host).find(text) != std::string::npos; }, 60, 100);
    }
    // The line of `collector`'s log for the board that holds `text`, "" when none.
    std::string LineWith(const Collector& collector, const std::string& text) const
    {
        std::string log = collector.Log(m_host);
        size_t at = log.find(text);
        if (at == std::string::npos) {
            return "";
        }
        size_t begin = log.rfind('\n', at);
        begin = begin == std::string::npos ? 0 : begin + 1;
        return log.substr(begin, log.find('\n', at) - begin);
    }

    void TearDown() override
    {
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it) {
            EXPECT_EQ(RunShell("umount " + ShellQuote(*it)), 0) << *it;
        }
    }

    // The board's directory `rel` replaced by a small tmpfs with the same
    // files, filled up; unmounted when the test ends.
    bool MountFull(const std::string& rel)
    {
        const std::string dir = ShellQuote(m_board.at(rel));
        korvane_test::TempDir copy;
        if (RunShell("cp -a " + dir + "/. " + ShellQuote(copy.path()) + "/ && mount -t tmpfs -o size=8m tmpfs " + dir +
                     " && cp -a " + ShellQuote(copy.path()) + "/. " + dir + "/") != 0) {
            return false;
        }
        m_mounts.push_back(m_board.at(rel));
        // dd stops at the first write the file system refuses.
        (void) RunShell("dd if=/dev/zero of=" + dir + "/fill bs=4k 2>/dev/null");
        return RunShell("echo x > " + dir + "/one-more 2>/dev/null") != 0;
    }
    // The board's directory `rel` bound read-only over itself.
    bool MountReadOnly(const std::string& rel)
    {
        const std::string dir = ShellQuote(m_board.at(rel));
        if (RunShell("mount --bind " + dir + " " + dir) != 0) {
            return false;
        }
        m_mounts.push_back(m_board.at(rel));
        return RunShell("mount -o remount,bind,ro " + dir) == 0;
    }
    // The service takes its own mount namespace when it starts, a copy of
    // this program's: started again, it sees the mounts made here (and so
    // does every rsyslogd it starts).
    bool RestartService()
    {
        return RunShell("KORVANE_ROOT=" + ShellQuote(m_board.root()) +
                        " KORVANE_BIN_DIR=" + ShellQuote(korvane_test::BinDir()) + " " +
                        ShellQuote(m_board.at("etc/init.d/korvane-service-init")) + " restart >/dev/null 2>&1") == 0;
    }

    // The collector stopped, and the board told of it: lines logged from
    // now on are the queue's (see QueueSurvivesCollectorOutageAndBoardRestart).
    bool StartOutage()
    {
        if (m_collector.Stop() != 0) {
            return false;
        }
        const size_t mark = ReadFile(m_board.at(kBoardSyslog)).size();
        for (int i = 0; i < 30; ++i) {
            if (m_board.Log("user.notice", "edge of the outage " + std::to_string(i)) != 0) {
                return false;
            }
            if (WaitUntil(
                    [&] {
                        std::string log = ReadFile(m_board.at(kBoardSyslog));
                        return log.size() > mark && log.find("suspended", mark) != std::string::npos;
                    },
                    1, 50)) {
                return true;
            }
        }
        return false;
    }

    // The figure behind "`key`:" in the reply of "query ap forward", -1 when
    // there is none or it is no number.
    long long Figure(const std::string& key)
    {
        const std::string reply = m_board.Ask("query ap forward");
        size_t at = reply.find("\n" + key + ":");
        if (at == std::string::npos) {
            return -1;
        }
        at += key.size() + 2;
        size_t end = reply.find_first_not_of("0123456789", at);
        if (end == at || end == std::string::npos || reply[end] != '\n') {
            return -1;
        }
        return std::stoll(reply.substr(at, end - at));
    }

    // Whether process `pid` ended within ten seconds. A daemon that is this
    // program's orphan stays a zombie until it is reaped.
    static bool Gone(pid_t pid)
    {
        return WaitUntil(
            [&] {
                korvane_test::ReapOrphans();
                return kill(pid, 0) != 0;
            },
            10, 20);
    }

    // The pid of the board's rsyslogd, as its pid file tells it (0 for none).
    pid_t RsyslogdPid() const
    {
        std::string text = ReadFile(m_board.at("var/run/rsyslogd.pid"));
        return text.empty() || !isdigit(static_cast<unsigned char>(text[0])) ? 0 : std::stoi(text);
    }

    SandboxBoard m_board;
    Collector m_collector;
    std::string m_host;
    std::vector<std::string> m_mounts;
};

// The missing lines and the extra copies among `tag`1 ... `tag`N of `counts`.
struct Tally {
    int lost = 0;
    int twice = 0;
    std::string missing;  // the first few lost, for the message
};
Tally TallyOf(const std::map<int, int>& counts, int n)
{
    Tally t;
    for (int i = 1; i <= n; ++i) {
        auto it = counts.find(i);
        int c = it == counts.end() ? 0 : it->second;
        if (c == 0) {
            if (++t.lost <= 20) {
                t.missing += " " + std::to_string(i);
            }
        } else {
            t.twice += c - 1;
        }
    }
    return t;
}

TEST_F(Forwarding, LinesReachTheCollectorWithTheBoardsHostNameThenStop)
{
    for (const Protocol& p : kProtocols) {
        SCOPED_TRACE(p.name);
        if (!Usable(p)) {
            std::cout << "[ SKIPPED  ] " << p.name << ": omrelp or imrelp not installed (rsyslog-relp)\n";
            continue;
        }
        const std::string port = m_collector.Port(p.name);
        // The replies of the queries that were there before stay as they were.
        const char* const kQueries[] = {"query ap syslog", "query ap kernlog", "query ap logdir", "query system",
                                        "query ap control"};
        std::map<std::string, std::string> before;
        for (const char* q : kQueries) {
            before[q] = m_board.Ask(q);
        }
        EXPECT_EQ(m_board.Ask("query ap forward"), "Forward:disable\n");

        ASSERT_EQ(On(p), "success");
        std::string rule = ReadFile(m_board.at(kForwardRule));
        EXPECT_NE(rule.find(std::string("action(type=\"") + p.module +
                            "\" name=\"korvane-forward\" target=\"127.0.0.1\" port=\"" + port + "\""),
                  std::string::npos)
            << rule;
        EXPECT_EQ(RunShell("rsyslogd -N1 -f " + ShellQuote(m_board.at("etc/rsyslog.conf")) + " >/dev/null 2>&1"), 0);
        // The target, then rsyslog's own figures of the queue: nothing
        // waits while the collector takes the lines.
        const std::string head =
            std::string("Forward:enable\nProtocol:") + p.name + "\nHost:127.0.0.1\nPort:" + port + "\nTls:off\nQueue:";
        std::string reply = m_board.Ask("query ap forward");
        EXPECT_EQ(reply.substr(0, head.size()), head) << reply;
        EXPECT_TRUE(WaitUntil([&] { return Figure("Queue") == 0; }, 5, 100)) << m_board.Ask("query ap forward");
        reply = m_board.Ask("query ap forward");
        EXPECT_NE(reply.find("\nEnqueued:"), std::string::npos) << reply;
        EXPECT_NE(reply.find("\nDiscarded:0\n"), std::string::npos) << reply;
        for (const char* q : kQueries) {
            EXPECT_EQ(m_board.Ask(q), before[q]) << q;
        }

        const std::string line = std::string("forwarded over ") + p.name + " " + std::to_string(getpid());
        ASSERT_EQ(m_board.Log("user.notice", line), 0);
        ASSERT_TRUE(Arrived(line)) << m_collector.Log(m_host);
        const std::string got = LineWith(m_collector, line);
        // "TIMESTAMP HOST TAG: text"
        EXPECT_EQ(got.substr(got.find(' ') + 1, m_host.size() + 1), m_host + " ") << got;

        // A setting of the board's own logs leaves the forwarding rule alone.
        ASSERT_EQ(m_board.Ask("set ap syslog level 3"), "success");
        EXPECT_EQ(ReadFile(m_board.at(kForwardRule)), rule);
        ASSERT_EQ(m_board.Ask("set ap syslog level 7"), "success");

        // Off: the rule and its queue go, and nothing more arrives, though
        // the board goes on logging the line itself.
        ASSERT_EQ(m_board.Ask("set ap forward disable"), "success");
        EXPECT_FALSE(FileExists(m_board.at(kForwardRule)));
        EXPECT_EQ(m_board.Ask("query ap forward"), "Forward:disable\n");
        EXPECT_EQ(RunShell("ls -A " + ShellQuote(m_board.at(kSpool)) + " | grep -q ."), 1) << "queue files left";
        const std::string after = std::string("not forwarded over ") + p.name + " " + std::to_string(getpid());
        ASSERT_EQ(m_board.Log("user.notice", after), 0);
        ASSERT_TRUE(korvane_test::WaitForText(m_board.at(kBoardSyslog), after));
        EXPECT_FALSE(WaitUntil([&] { return m_collector.Log(m_host).find(after) != std::string::npos; }, 3, 100));
        // Off twice is still off.
        EXPECT_EQ(m_board.Ask("set ap forward disable"), "success");
    }
}

// The collector's own messages go to its own log, not through syslog(3) to
// the host's /dev/log: its start, as rsyslogd reports it, with its pid.
TEST_F(Forwarding, CollectorsOwnMessagesGoToItsOwnLog)
{
    const std::string pid = m_collector.Pid();
    ASSERT_FALSE(pid.empty()) << m_collector.output();
    EXPECT_TRUE(WaitUntil([&] { return m_collector.OwnLog().find("x-pid=\"" + pid + "\"") != std::string::npos; },
                          10, 100))
        << m_collector.OwnLog();
}

// The collector away, a thousand lines logged, the board's rsyslogd
// restarted (its queue saved to the spool and read back), the collector
// back: every line arrives.
TEST_F(Forwarding, QueueSurvivesCollectorOutageAndBoardRestart)
{
    for (const Protocol& p : kProtocols) {
        SCOPED_TRACE(p.name);
        if (!Usable(p)) {
            std::cout << "[ SKIPPED  ] " << p.name << ": omrelp or imrelp not installed (rsyslog-relp)\n";
            continue;
        }
        ASSERT_EQ(On(p), "success");
        const std::string first = std::string("before the outage ") + p.name;
        ASSERT_EQ(m_board.Log("user.notice", first), 0);
        ASSERT_TRUE(Arrived(first));

        ASSERT_EQ(m_collector.Stop(), 0);
        // The board learns of the outage only when a send fails. What it
        // handed to the connection before (a line into the dead TCP stream,
        // an unacknowledged RELP frame) lives in rsyslog's memory only and
        // may be lost when rsyslogd restarts before the collector is back:
        // the edge of the outage. The lines logged once rsyslog has
        // suspended the action are the queue's.
        const size_t mark = ReadFile(m_board.at(kBoardSyslog)).size();
        bool suspended = false;
        for (int i = 0; i < 30 && !suspended; ++i) {
            ASSERT_EQ(m_board.Log("user.notice", "edge of the outage " + std::to_string(i)), 0);
            suspended = WaitUntil(
                [&] {
                    std::string log = ReadFile(m_board.at(kBoardSyslog));
                    return log.size() > mark && log.find("suspended", mark) != std::string::npos;
                },
                1, 50);
        }
        // rsyslogd's report of the suspension is one of the board's own
        // lines wherever the board runs, in a chroot too, where the service
        // gets no mount namespace and the /dev/log rsyslogd sees is not the
        // board's. Without the mark the count below would judge the lines at
        // the outage's edge, not the queue.
        if (!suspended) {
            const std::string log = ReadFile(m_board.at(kBoardSyslog));
            FAIL() << p.name << ": no word of the suspended action in the board's syslog:\n"
                   << log.substr(std::min(mark, log.size()));
        }
        const std::string tag = std::string("outage-") + p.name + "-";
        LogNumbered(m_board, tag, 1000);
        ASSERT_TRUE(WaitUntil([&] { return Counts(ReadFile(m_board.at(kBoardSyslog)), tag).size() == 1000; }, 30, 100));
        ASSERT_EQ(m_board.Ask("restart system"), "success\n");
        // The queue waits on the data partition, and the query tells its size.
        std::string query = m_board.Ask("query ap forward");
        size_t queue = query.find("Queue:");
        ASSERT_NE(queue, std::string::npos) << query;
        EXPECT_NE(query.substr(queue), "Queue:0\n") << query;
        EXPECT_GE(Figure("Queue"), 1000) << query;

        ASSERT_TRUE(m_collector.Start()) << m_collector.output();
        std::map<int, int> counts;
        WaitUntil(
            [&] {
                counts = Counts(m_collector.Log(m_host), tag);
                return counts.size() == 1000;
            },
            120, 200);
        std::string missing;
        std::string twice;
        int extra = 0;
        for (int i = 1; i <= 1000; ++i) {
            if (counts[i] == 0) {
                missing += " " + std::to_string(i);
            } else if (counts[i] > 1) {
                twice += " " + std::to_string(i);
                extra += counts[i] - 1;
            }
        }
        EXPECT_EQ(missing, "") << "lines lost";
        if (!twice.empty()) {
            std::cout << p.name << ": lines twice:" << twice << "\n";
        }
        if (std::string(p.name) == "relp") {
            // rsyslog 8.2302 with librelp 1.11 sends one line twice after
            // such a restart in about one run of three, with the same rule
            // written by hand too: rsyslog's, not the rule's. More than one
            // is.
            EXPECT_LE(extra, 1) << "lines twice:" << twice;
        }
        // TCP has no acknowledgement: a line sent as the connection came
        // back may come twice; only its losses are judged.
        // The backlog delivered, nothing waits, whatever files the spool
        // still holds.
        EXPECT_TRUE(WaitUntil([&] { return Figure("Queue") == 0; }, 10, 100)) << m_board.Ask("query ap forward");
        ASSERT_EQ(m_board.Ask("set ap forward disable"), "success");
    }
}

TEST_F(Forwarding, HostileTargetsAreRefusedAndChangeNoFile)
{
    struct Case {
        std::string words;
        std::string reply;
    };
    const std::string host = " host not allowed: character other than a-z 0-9 . - :\nfail";
    const std::string port = " port not allowed: ";
    const Case kCases[] = {
        {"set ap forward tcp a\"b 514", host},
        {"set ap forward tcp a\" port=\"1 514", "cmd error\n"},  // the blank splits it: no form of the command
        {"set ap forward tcp a\nb 514", host},
        {"set ap forward tcp h\n*.*\t/tmp/x 514", host},
        {"set ap forward tcp a)b 514", host},
        {"set ap forward relp a)\naction(type=\"omfile\" 514", host},
        {"set ap forward tcp $h 514", host},
        {"set ap forward tcp `id` 514", host},
        {"set ap forward tcp h;b 514", host},
        {"set ap forward tcp h\tb 514", host},
        {"set ap forward tcp " + std::string(254, 'a') + " 514", " host not allowed: longer than 253 characters\nfail"},
        {"set ap forward tcp h. 514", " host not allowed: empty label\nfail"},
        {"set ap forward tcp 1.2.3.256 514", " host not allowed: not an IPv4 address\nfail"},
        {"set ap forward tcp 127.0.0.1 0", port + "outside 1 to 65535\nfail"},
        {"set ap forward tcp 127.0.0.1 65536", port + "outside 1 to 65535\nfail"},
        {"set ap forward tcp 127.0.0.1 514x", port + "not a decimal number\nfail"},
        {"set ap forward tcp 127.0.0.1 514\"", port + "not a decimal number\nfail"},
        {"set ap forward tcp 127.0.0.1 514)", port + "not a decimal number\nfail"},
        {"set ap forward tcp 127.0.0.1 -1", port + "not a decimal number\nfail"},
        {"set ap forward udp 127.0.0.1 514", "cmd error\n"},
        {"set ap forward tcp 127.0.0.1", "cmd error\n"},
        {"set ap forward tcp 127.0.0.1 514 ssl", "cmd error\n"},
        {"set ap forward", "cmd error\n"},
        // "query" is found first: a query of what follows it, no setting.
        {"set ap forward tcp query.lab 514", "cmd error\n"},
    };
    const auto files = m_board.ConfigFiles();
    for (const Case& c : kCases) {
        korvane_test::ServiceClient client(m_board.at("run/korvaneservice_socket"));
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.Send("korvanectl " + c.words));
        EXPECT_EQ(client.ReadBytes(c.reply.size(), 10000), c.reply) << c.words;
        EXPECT_EQ(m_board.ConfigFiles(), files) << c.words;
        EXPECT_FALSE(FileExists(m_board.at(kForwardRule))) << c.words;
        EXPECT_FALSE(FileExists(m_board.at(kSpool))) << c.words;
    }
    EXPECT_EQ(m_board.Ask("query ap forward"), "Forward:disable\n");
}

// "restart system" keeps forwarding (a restart is no change of settings);
// "set default" drops it: the factory state has no forwarding rule.
TEST_F(Forwarding, RestartKeepsTheRuleSetDefaultDropsIt)
{
    const Protocol& p = kProtocols[0];
    ASSERT_EQ(On(p), "success");
    const std::string rule = ReadFile(m_board.at(kForwardRule));
    ASSERT_EQ(m_board.Ask("restart system"), "success\n");
    EXPECT_EQ(ReadFile(m_board.at(kForwardRule)), rule);
    ASSERT_EQ(m_board.Log("user.notice", "after the restart"), 0);
    EXPECT_TRUE(Arrived("after the restart"));

    ASSERT_EQ(m_board.Ask("set default"), "success\n");
    EXPECT_FALSE(FileExists(m_board.at(kForwardRule)));
    EXPECT_EQ(m_board.Ask("query ap forward"), "Forward:disable\n");
    ASSERT_EQ(m_board.Log("user.notice", "after the reset"), 0);
    ASSERT_TRUE(korvane_test::WaitForText(m_board.at(kBoardSyslog), "after the reset"));
    EXPECT_FALSE(
        WaitUntil([&] { return m_collector.Log(m_host).find("after the reset") != std::string::npos; }, 3, 100));
}

// Switching on is an AP setting: refused while file logging is stopped and
// while the log files are encrypted (their lines would leave in the clear);
// switching off is always taken.
TEST_F(Forwarding, OnRefusedWhileLoggingStoppedOrEncrypted)
{
    const Protocol& p = kProtocols[0];
    ASSERT_EQ(m_board.Ask("stop system"), "success\n");
    auto files = m_board.ConfigFiles();
    EXPECT_EQ(On(p), "fail");
    EXPECT_EQ(m_board.ConfigFiles(), files);
    EXPECT_EQ(m_board.Ask("set ap forward disable"), "success");
    ASSERT_EQ(m_board.Ask("start system"), "success\n");

    ASSERT_EQ(m_board.Ask("set ap gcry enable"), "success");
    files = m_board.ConfigFiles();
    EXPECT_EQ(On(p), "gcry enable, please close first\nfail");
    EXPECT_EQ(m_board.ConfigFiles(), files);
    ASSERT_EQ(m_board.Ask("set ap gcry disable"), "success");
    EXPECT_FALSE(FileExists(m_board.at(kForwardRule)));
}

// TLS: the rule names the certificate authority of the service ini, and
// rsyslogd takes it; a certificate authority that cannot be read refuses
// the setting.
TEST_F(Forwarding, TlsRuleNamesTheCertificateAuthority)
{
    if (!RsyslogDriverInstalled("gtls")) {
        GTEST_SKIP() << "the gtls driver is not installed (rsyslog-gnutls)";
    }
    const std::string ini = m_board.at("etc/korvaneservice/system.ini");
    const std::string ca = m_board.at("etc/korvaneservice/ca.pem");
    const std::string old_ini = ReadFile(ini);
    WriteFile(ini, old_ini + "\n[Forward]\nCAFile = " + ca + "\n");
    auto files = m_board.ConfigFiles();
    EXPECT_EQ(On(kProtocols[0], " tls"), " ca file not allowed: cannot be read\nfail");
    EXPECT_EQ(m_board.ConfigFiles(), files);

    ASSERT_EQ(RunShell("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                       ShellQuote(m_board.at("etc/korvaneservice/ca.key")) + " -out " + ShellQuote(ca) +
                       " >/dev/null 2>&1"),
              0);
    for (const Protocol& p : kProtocols) {
        SCOPED_TRACE(p.name);
        if (!Usable(p)) {
            continue;
        }
        const bool relp = std::string(p.name) == "relp";
        const std::string board_key = m_board.at("etc/korvaneservice/ca.key");
        if (relp) {
            // RELP over TLS shows the collector a certificate of the
            // board's own (librelp checks the collector's only then):
            // without one, or with one that cannot be read, it is refused
            // and nothing changes.
            files = m_board.ConfigFiles();
            EXPECT_EQ(On(p, " tls"), " cert file not allowed: not set\nfail");
            EXPECT_EQ(m_board.ConfigFiles(), files);
            WriteFile(ini, old_ini + "\n[Forward]\nCAFile = " + ca + "\nCertFile = " + ca + "\nKeyFile = " +
                               board_key + ".gone\n");
            files = m_board.ConfigFiles();
            EXPECT_EQ(On(p, " tls"), " key file not allowed: cannot be read\nfail");
            EXPECT_EQ(m_board.ConfigFiles(), files);
            WriteFile(ini, old_ini + "\n[Forward]\nCAFile = " + ca + "\nCertFile = " + ca + "\nKeyFile = " +
                               board_key + "\n");
        }
        ASSERT_EQ(On(p, " tls"), "success");
        std::string rule = ReadFile(m_board.at(kForwardRule));
        EXPECT_NE(rule.find("\"" + ca + "\""), std::string::npos) << rule;
        EXPECT_EQ(rule.find("tls.myPrivKey=\"" + board_key + "\"") != std::string::npos, relp) << rule;
        EXPECT_EQ(RunShell("rsyslogd -N1 -f " + ShellQuote(m_board.at("etc/rsyslog.conf")) + " >/dev/null 2>&1"), 0);
        EXPECT_NE(m_board.Ask("query ap forward").find("\nTls:on\n"), std::string::npos);
    }
    EXPECT_EQ(m_board.Ask("set ap forward disable"), "success");
}

// TLS end to end: a collector that takes TLS only, with a certificate for
// "localhost" from the certificate authority the service ini names, gets
// the board's lines with its host name; one whose certificate a second,
// unrelated authority signed gets none of them, though it takes TLS just
// the same.
TEST_F(Forwarding, TlsLinesReachOnlyTheCollectorTheAuthoritySigned)
{
    if (!RsyslogDriverInstalled("gtls")) {
        GTEST_SKIP() << "the gtls driver is not installed (rsyslog-gnutls)";
    }
    if (!LocalhostIsLoopbackV4()) {
        GTEST_SKIP() << "\"localhost\" does not resolve to 127.0.0.1 first, where the collector listens";
    }
    TempDir certs;
    const int made = MakeCertificates(certs);
    if (made == 77) {
        GTEST_SKIP() << "neither openssl nor certtool is installed to make the certificates";
    }
    ASSERT_EQ(made, 0) << ReadFile(certs.at("make.out"));
    const std::string ini = m_board.at("etc/korvaneservice/system.ini");
    // The board shows the certificate the same authority signed (RELP
    // over TLS needs one of the board's own).
    WriteFile(ini, ReadFile(ini) + "\n[Forward]\nCAFile = " + certs.at("ca.pem") + "\nCertFile = " +
                       certs.at("localhost.pem") + "\nKeyFile = " + certs.at("localhost.key") + "\n");
    Collector good(certs.at("localhost.pem") + " " + certs.at("localhost.key") + " " + certs.at("ca.pem"));
    ASSERT_TRUE(good.running()) << good.output();
    // The rogue trusts both authorities, so that the board's certificate
    // (RELP) is no reason for it to refuse the board: only the board's
    // check of the rogue's certificate keeps the lines from it.
    Collector rogue(certs.at("other-localhost.pem") + " " + certs.at("other-localhost.key") + " " +
                    certs.at("both.pem"));
    ASSERT_TRUE(rogue.running()) << rogue.output();

    for (const Protocol& p : kProtocols) {
        SCOPED_TRACE(p.name);
        if (std::string(p.name) == "relp" && !(RsyslogHas("omrelp") && !good.Port("relp").empty() && RelpHasTls())) {
            std::cout << "[ SKIPPED  ] relp: omrelp or imrelp not installed (rsyslog-relp), or librelp without TLS\n";
            continue;
        }
        const std::string tag = std::string(" over ") + p.name + " tls " + std::to_string(getpid());

        // The rogue first: the board's rsyslogd refuses its certificate, and
        // the line waits in the queue.
        const size_t mark = ReadFile(m_board.at(kBoardSyslog)).size();
        ASSERT_EQ(m_board.Ask(std::string("set ap forward ") + p.name + " localhost " + rogue.Port(p.name) + " tls"),
                  "success");
        const std::string refused = "to the unsigned collector" + tag;
        ASSERT_EQ(m_board.Log("user.notice", refused), 0);
        ASSERT_TRUE(korvane_test::WaitForText(m_board.at(kBoardSyslog), refused));
        // The board tried and gave up: rsyslogd reports the action
        // suspended, over TCP with the gtls driver's reason before it.
        std::string board_log;
        EXPECT_TRUE(WaitUntil(
            [&] {
                board_log = ReadFile(m_board.at(kBoardSyslog));
                return board_log.size() > mark && board_log.find("suspended", mark) != std::string::npos;
            },
            30, 100))
            << board_log.substr(std::min(mark, board_log.size()));
        if (std::string(p.name) == "tcp") {
            EXPECT_NE(board_log.find("not permitted to talk to peer", std::min(mark, board_log.size())),
                      std::string::npos)
                << board_log.substr(std::min(mark, board_log.size()));
        }
        EXPECT_FALSE(WaitUntil([&] { return rogue.Log(m_host).find(tag) != std::string::npos; }, 3, 100))
            << rogue.Log(m_host);

        ASSERT_EQ(m_board.Ask(std::string("set ap forward ") + p.name + " localhost " + good.Port(p.name) + " tls"),
                  "success");
        const std::string line = "to the signed collector" + tag;
        ASSERT_EQ(m_board.Log("user.notice", line), 0);
        ASSERT_TRUE(Arrived(line, good)) << good.Log(m_host) << "\n" << ReadFile(m_board.at(kBoardSyslog));
        const std::string got = LineWith(good, line);
        // "TIMESTAMP HOST TAG: text"
        EXPECT_EQ(got.substr(got.find(' ') + 1, m_host.size() + 1), m_host + " ") << got;
        // A new target has a queue of its own: the line meant for the rogue
        // is not sent here.
        EXPECT_EQ(good.Log(m_host).find(refused), std::string::npos) << good.Log(m_host);
        EXPECT_EQ(rogue.Log(m_host).find(tag), std::string::npos) << rogue.Log(m_host);
        ASSERT_EQ(m_board.Ask("set ap forward disable"), "success");
    }
}

// Encryption and forwarding refuse each other in both orders: switching
// encryption on while forwarding would send the lines in the clear, so it
// is refused with its reason and changes nothing, as forwarding is refused
// while encryption is on.
TEST_F(Forwarding, EncryptionRefusedWhileForwarding)
{
    ASSERT_EQ(On(kProtocols[0]), "success");
    const auto files = m_board.ConfigFiles();
    EXPECT_EQ(m_board.Ask("set ap gcry enable"), "forward enable, please close first\nfail");
    EXPECT_EQ(m_board.ConfigFiles(), files);
    EXPECT_NE(m_board.Ask("query ap gcry").find("Gcry disable\n"), std::string::npos);
    ASSERT_EQ(m_board.Log("user.notice", "still forwarded in the clear"), 0);
    EXPECT_TRUE(Arrived("still forwarded in the clear"));

    ASSERT_EQ(m_board.Ask("set ap forward disable"), "success");
    EXPECT_EQ(m_board.Ask("set ap gcry enable"), "success");
    EXPECT_EQ(m_board.Ask("set ap gcry disable"), "success");
}

// On a full data partition the check file of the rule cannot be written,
// on a read-only one not even the spool directory made: the reply says so
// (not that rsyslogd refused the rule), and no spool directory or rule file
// is left behind.
TEST_F(Forwarding, FullDataPartitionSaysTheCheckFileCannotBeWritten)
{
    if (!kPrivateMounts) {
        GTEST_SKIP() << "needs a private mount namespace (root)";
    }
    struct Case {
        const char* what;
        bool full;
        const char* reply;
    };
    const Case kCases[] = {
        {"full", true, " check file cannot be written: No space left on device\nfail"},
        {"read-only", false, " spool directory cannot be made: Read-only file system\nfail"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.full ? MountFull("mnt") : MountReadOnly("mnt"));
        ASSERT_TRUE(RestartService());
        const auto files = m_board.ConfigFiles();
        EXPECT_EQ(On(kProtocols[0]), c.reply);
        EXPECT_EQ(m_board.ConfigFiles(), files);
        EXPECT_FALSE(FileExists(m_board.at(kSpool)));
        EXPECT_FALSE(FileExists(m_board.at(kForwardRule)));
        EXPECT_EQ(m_board.Ask("query ap forward"), "Forward:disable\n");
        ASSERT_EQ(RunShell("umount " + ShellQuote(m_mounts.back())), 0);
        m_mounts.pop_back();
    }
}

// The queue's figures are rsyslog's own: the lines waiting through an
// outage that are still in memory count, and a delivered backlog leaves
// none.
TEST_F(Forwarding, QueueFiguresAreRsyslogsOwn)
{
    for (const Protocol& p : kProtocols) {
        SCOPED_TRACE(p.name);
        if (!Usable(p)) {
            std::cout << "[ SKIPPED  ] " << p.name << ": omrelp or imrelp not installed (rsyslog-relp)\n";
            continue;
        }
        ASSERT_EQ(On(p), "success");
        const std::string first = std::string("figures before the outage ") + p.name;
        ASSERT_EQ(m_board.Log("user.notice", first), 0);
        ASSERT_TRUE(Arrived(first));
        EXPECT_TRUE(WaitUntil([&] { return Figure("Queue") == 0; }, 5, 100)) << m_board.Ask("query ap forward");
        EXPECT_EQ(Figure("Discarded"), 0);

        ASSERT_TRUE(StartOutage()) << ReadFile(m_board.at(kBoardSyslog));
        const std::string tag = std::string("figures-") + p.name + "-";
        LogNumbered(m_board, tag, 20);
        EXPECT_TRUE(WaitUntil([&] { return Figure("Queue") >= 20; }, 10, 100)) << m_board.Ask("query ap forward");
        EXPECT_GE(Figure("Enqueued"), 20);

        ASSERT_TRUE(m_collector.Start()) << m_collector.output();
        EXPECT_TRUE(WaitUntil([&] { return Counts(m_collector.Log(m_host), tag).size() == 20; }, 60, 200));
        EXPECT_TRUE(WaitUntil([&] { return Figure("Queue") == 0; }, 10, 100)) << m_board.Ask("query ap forward");
        EXPECT_EQ(Figure("Discarded"), 0);
        ASSERT_EQ(m_board.Ask("set ap forward disable"), "success");
    }
}

// The spool's partition full during an outage: what rsyslog cannot keep is
// lost, but the query says so ("Queue:full" and the count), and rsyslog's
// complaints about it come at a rate, not one per line.
TEST_F(Forwarding, FullSpoolIsReportedAndItsComplaintsHeldToARate)
{
    if (!kPrivateMounts) {
        GTEST_SKIP() << "needs a private mount namespace (root)";
    }
    ASSERT_EQ(On(kProtocols[0]), "success");
    ASSERT_TRUE(MountFull(kSpool));
    ASSERT_TRUE(RestartService());
    ASSERT_EQ(m_board.Ask("restart system"), "success\n");
    ASSERT_TRUE(StartOutage()) << ReadFile(m_board.at(kBoardSyslog));
    const size_t mark = ReadFile(m_board.at(kBoardSyslog)).size();
    const int kLines = 3000;
    LogNumbered(m_board, "spool-full-", kLines);
    ASSERT_TRUE(WaitUntil([&] { return Counts(ReadFile(m_board.at(kBoardSyslog)), "spool-full-").size() == kLines; },
                          30, 100));
    std::string reply;
    EXPECT_TRUE(WaitUntil(
        [&] {
            reply = m_board.Ask("query ap forward");
            return reply.find("\nQueue:full\n") != std::string::npos;
        },
        10, 200))
        << reply;
    // The queue keeps a thousand lines in memory; the rest found no room.
    EXPECT_GE(Figure("Discarded"), kLines - 1100) << reply;
    const std::string log = ReadFile(m_board.at(kBoardSyslog)).substr(mark);
    size_t complaints = 0;
    for (size_t at = log.find(" rsyslogd"); at != std::string::npos; at = log.find(" rsyslogd", at + 1)) {
        ++complaints;
    }
    EXPECT_LE(complaints, 70u) << log.substr(0, 2000);
}

// "reliable": rsyslogd killed (SIGKILL) during an outage loses none of the
// queued lines and sends at most the batch it was sending twice; a second
// kill after the backlog was delivered sends none of it again.
TEST_F(Forwarding, ReliableQueueSurvivesKilledRsyslogd)
{
    for (const Protocol& p : kProtocols) {
        SCOPED_TRACE(p.name);
        if (!Usable(p)) {
            std::cout << "[ SKIPPED  ] " << p.name << ": omrelp or imrelp not installed (rsyslog-relp)\n";
            continue;
        }
        ASSERT_EQ(On(p, " reliable"), "success");
        EXPECT_NE(m_board.Ask("query ap forward").find("\nReliable:on\n"), std::string::npos);
        const std::string first = std::string("reliable before the outage ") + p.name;
        ASSERT_EQ(m_board.Log("user.notice", first), 0);
        ASSERT_TRUE(Arrived(first));

        ASSERT_TRUE(StartOutage()) << ReadFile(m_board.at(kBoardSyslog));
        const std::string tag = std::string("killed-") + p.name + "-";
        const int kLines = 2000;
        LogNumbered(m_board, tag, kLines);
        ASSERT_TRUE(
            WaitUntil([&] { return Counts(ReadFile(m_board.at(kBoardSyslog)), tag).size() == kLines; }, 30, 100));
        EXPECT_TRUE(WaitUntil([&] { return Figure("Queue") >= kLines; }, 10, 100)) << m_board.Ask("query ap forward");

        // Killed during the outage: the service starts it again at once,
        // on the queue the killed one left; then the collector comes back
        // and that queue drains.
        pid_t pid = RsyslogdPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        ASSERT_TRUE(Gone(pid));
        ASSERT_TRUE(WaitUntil(
            [&] {
                korvane_test::ReapOrphans();
                pid_t now = RsyslogdPid();
                return now > 0 && now != pid && kill(now, 0) == 0;
            },
            15, 50))
            << "rsyslogd was not started again";
        ASSERT_TRUE(m_collector.Start()) << m_collector.output();
        std::map<int, int> counts;
        WaitUntil(
            [&] {
                counts = Counts(m_collector.Log(m_host), tag);
                return counts.size() == kLines;
            },
            60, 200);
        Tally t = TallyOf(counts, kLines);
        EXPECT_EQ(t.lost, 0) << "lost:" << t.missing;
        EXPECT_LE(t.twice, 128);
        EXPECT_TRUE(WaitUntil([&] { return Figure("Queue") == 0; }, 10, 100)) << m_board.Ask("query ap forward");

        // Delivered: killed once more, nothing of it comes again.
        pid = RsyslogdPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        ASSERT_TRUE(Gone(pid));
        ASSERT_EQ(m_board.Ask("restart system"), "success\n");
        const std::string after = std::string("after the second kill ") + p.name;
        ASSERT_EQ(m_board.Log("user.notice", after), 0);
        ASSERT_TRUE(Arrived(after));
        // Whatever the spool sent again would have come before that line.
        EXPECT_EQ(TallyOf(Counts(m_collector.Log(m_host), tag), kLines).twice, t.twice) << "sent again";
        ASSERT_EQ(m_board.Ask("set ap forward disable"), "success");
    }
}

}  // namespace
