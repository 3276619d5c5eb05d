/*
 * Serves two abstract Unix sockets from one poll loop and answers their request lines through
 * ModemDaemonSim. Run blocks the stop signals, opens the sockets, writes the pid file and then
 * loops: ServeClient records the raw bytes, cuts them into lines and asks CurrentMode how to treat
 * each one. A control file can change that mode while the server runs. All clients share one
 * simulated state, and CloseAll undoes the setup on every way out of Run once the sockets are
 * being opened.
 */
#include "ModemSimServer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "FileWriter.h"

namespace {

// The names exactly as the daemons bind them: no terminating zero, so the
// address length is the family, the leading zero byte and the characters.
const char* const kDaemonNames[2] = {"pelkmodem", "modem_log_service"};
const int kListenBacklog = 16;
const size_t kMaxClients = 64;
// A line this long without a line feed is not a command of these daemons.
const size_t kMaxLine = 4096;
const size_t kReadSize = 1024;

// Opens the file anew for each block, so a record file that was moved or deleted is created again
// on the next write. An empty path turns that record off, and errors are only printed, so
// recording never stops the service.
void AppendFile(const std::string& path, const char* data, size_t len)
{
    if (path.empty()) {
        return;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        fprintf(stderr, "modem-sim: cannot open %s: %s\n", path.c_str(), strerror(errno));
        return;
    }
    size_t done = 0;
    while (done < len) {
        // write may take only part of the data; the loop goes on from the first unwritten byte.
        ssize_t n = write(fd, data + done, len - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fprintf(stderr, "modem-sim: cannot write %s: %s\n", path.c_str(), strerror(errno));
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) {
        fprintf(stderr, "modem-sim: cannot write %s: %s\n", path.c_str(), strerror(errno));
    }
}

bool ParseModeWord(const std::string& word, SIM_MODE_TYPE* mode)
{
    if (word == "normal") {
        *mode = SIM_MODE_NORMAL;
    } else if (word == "silent") {
        *mode = SIM_MODE_SILENT;
    } else if (word == "error") {
        *mode = SIM_MODE_ERROR;
    } else if (word == "close") {
        *mode = SIM_MODE_CLOSE;
    } else {
        // An unknown word leaves `*mode` as it was.
        return false;
    }
    return true;
}

}  // namespace

// Opens nothing yet. The -1 values tell CloseAll that there is no descriptor to close.
ModemSimServer::ModemSimServer(const sim_options_t& options)
    : m_options_(options), m_listen_fd_{-1, -1}, m_signal_fd_(-1), m_pidfile_written_(false)
{
}

ModemSimServer::~ModemSimServer()
{
    CloseAll();
}

SIM_MODE_TYPE ModemSimServer::ParseControl(const std::string& text, SIM_DAEMON_TYPE daemon,
                                           SIM_MODE_TYPE fallback)
{
    // The last matching line wins: "silent" followed by "pelkmodem error" gives error for
    // pelkmodem and silent for the other daemon. In the reverse order the general line overrides
    // the specific one, and both are silent.
    SIM_MODE_TYPE mode = fallback;
    size_t pos = 0;
    // A last line without a line feed sets `pos` to size + 1, which ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        char first[64] = {0};
        char second[64] = {0};
        // The width 63 leaves room for the terminating zero in the 64-byte buffers. The count
        // tells a general line (1) from one for a single daemon (2); words after the second are
        // ignored.
        int n = sscanf(line.c_str(), "%63s %63s", first, second);
        SIM_MODE_TYPE m;
        if (n == 1 && ParseModeWord(first, &m)) {
            mode = m;
        } else if (n == 2 && first == std::string(kDaemonNames[daemon]) && ParseModeWord(second, &m)) {
            mode = m;
        }
    }
    return mode;
}

int ModemSimServer::Listen(SIM_DAEMON_TYPE daemon)
{
    const char* name = kDaemonNames[daemon];
    // Non-blocking, so that accept4 cannot hang the loop when a client has gone between poll and
    // accept.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        fprintf(stderr, "modem-sim: socket: %s\n", strerror(errno));
        return -1;
    }
    sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    size_t name_len = strlen(name);
    // Copied behind the leading zero byte that marks an abstract name. For "pelkmodem" the length
    // is 2 + 1 + 9 = 12; passing sizeof(addr) would bind a different name, padded with zeros.
    memcpy(addr.sun_path + 1, name, name_len);
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_len);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, kListenBacklog) != 0) {
        fprintf(stderr, "modem-sim: cannot listen on abstract socket @%s: %s\n", name, strerror(errno));
        (void) close(fd);
        return -1;
    }
    // Stored only once the socket listens; from here on CloseAll closes it.
    m_listen_fd_[daemon] = fd;
    return 0;
}

int ModemSimServer::WritePidFile()
{
    if (m_options_.pidfile.empty()) {
        return 0;
    }
    // Written whole or not at all: whoever waits for it may read it at once.
    if (WriteFileAtomic(m_options_.pidfile, std::to_string(getpid()) + "\n") != 0) {
        fprintf(stderr, "modem-sim: cannot write %s: %s\n", m_options_.pidfile.c_str(), strerror(errno));
        return -1;
    }
    // Lets CloseAll remove only a pid file that this object wrote.
    m_pidfile_written_ = true;
    return 0;
}

int ModemSimServer::Run()
{
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    // Blocked before signalfd is created: otherwise the signals' default action would end the
    // process without CloseAll, leaving the pid file behind.
    if (sigprocmask(SIG_BLOCK, &mask, nullptr) != 0) {
        fprintf(stderr, "modem-sim: sigprocmask: %s\n", strerror(errno));
        return 1;
    }
    m_signal_fd_ = signalfd(-1, &mask, SFD_CLOEXEC);
    if (m_signal_fd_ < 0) {
        fprintf(stderr, "modem-sim: signalfd: %s\n", strerror(errno));
        return 1;
    }
    // Replies go out with MSG_NOSIGNAL; this also covers the record files.
    (void) signal(SIGPIPE, SIG_IGN);

    // The pid file comes last, so whoever sees it can already connect to both sockets.
    if (Listen(SIM_PELKMODEM) != 0 || Listen(SIM_MODEMLOG) != 0 || WritePidFile() != 0) {
        CloseAll();
        return 1;
    }

    for (;;) {
        // Rebuilt on each pass, because clients come and go: entry 0 is the signal, 1 and 2 are
        // the listeners, and client number i sits at 3 + i.
        std::vector<pollfd> fds;
        fds.push_back(pollfd{m_signal_fd_, POLLIN, 0});
        fds.push_back(pollfd{m_listen_fd_[SIM_PELKMODEM], POLLIN, 0});
        fds.push_back(pollfd{m_listen_fd_[SIM_MODEMLOG], POLLIN, 0});
        for (const client_s& c : m_clients_) {
            fds.push_back(pollfd{c.fd, POLLIN, 0});
        }
        int ready = poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            fprintf(stderr, "modem-sim: poll: %s\n", strerror(errno));
            CloseAll();
            return 1;
        }
        // Handled before any client, so pending requests do not delay the stop.
        if (fds[0].revents != 0) {
            signalfd_siginfo info;
            (void) read(m_signal_fd_, &info, sizeof(info));
            CloseAll();
            return 0;
        }
        // Clients first, in the order of the snapshot; new ones join after.
        size_t index = 3;
        // `index` advances for erased and kept clients alike, which keeps it in step with the
        // snapshot. If the second of three clients is dropped, the third still uses entry 5.
        // Accepting inside this loop would break the match, since AcceptClient may remove the
        // front client.
        for (auto it = m_clients_.begin(); it != m_clients_.end() && index < fds.size(); ++index) {
            // Any event counts, not just POLLIN: after a hang-up the read in ServeClient returns 0
            // or an error and the client is removed.
            if (fds[index].revents != 0 && !ServeClient(&*it)) {
                (void) close(it->fd);
                it = m_clients_.erase(it);
            } else {
                ++it;
            }
        }
        if (fds[1].revents != 0) {
            AcceptClient(m_listen_fd_[SIM_PELKMODEM], SIM_PELKMODEM);
        }
        if (fds[2].revents != 0) {
            AcceptClient(m_listen_fd_[SIM_MODEMLOG], SIM_MODEMLOG);
        }
    }
}

void ModemSimServer::AcceptClient(int listen_fd, SIM_DAEMON_TYPE daemon)
{
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // Silent connections stay open until their client goes; keep the number
    // bounded by dropping the oldest.
    if (m_clients_.size() >= kMaxClients) {
        (void) close(m_clients_.front().fd);
        m_clients_.pop_front();
    }
    m_clients_.push_back(client_s{fd, daemon, std::string()});
}

// Returns false when the connection is to be dropped; Run then closes the descriptor and erases
// the entry, so nothing here may close it.
bool ModemSimServer::ServeClient(client_s* client)
{
    char buf[kReadSize];
    // One read per poll event, so a busy client cannot keep the others waiting.
    ssize_t n = read(client->fd, buf, sizeof(buf));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n <= 0) {
        return false;
    }
    // Recorded before any parsing, so the files hold the exact bytes received, including blank
    // lines and unfinished ones.
    Record(client->daemon, buf, static_cast<size_t>(n));
    client->pending.append(buf, static_cast<size_t>(n));

    size_t nl;
    // One read may hold several lines or part of one: "get etb\nset" answers the first and keeps
    // "set" until its line feed arrives.
    while ((nl = client->pending.find('\n')) != std::string::npos) {
        std::string line = client->pending.substr(0, nl);
        client->pending.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue;   // a blank line gets no answer, as "USB_LOG 5MODE\n\n" shows
        }
        std::string reply;
        // Looked up for each line, so a changed control file applies from the next command on,
        // even on an open connection. Blank lines were skipped above and do not trigger the close
        // mode.
        SIM_MODE_TYPE mode = CurrentMode(client->daemon);
        if (mode == SIM_MODE_SILENT) {
            continue;
        }
        if (mode == SIM_MODE_CLOSE) {
            return false;
        }
        if (mode == SIM_MODE_ERROR) {
            // The command is refused, so it changes no state.
            reply = "ERROR";
        } else if (!m_sim_.Answer(client->daemon, line, &reply)) {
            continue;
        }
        if (send(client->fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
            return false;
        }
    }
    // Only the unfinished rest is measured: 4096 bytes without a line feed are still kept, 4097
    // drop the client.
    return client->pending.size() <= kMaxLine;
}

SIM_MODE_TYPE ModemSimServer::CurrentMode(SIM_DAEMON_TYPE daemon)
{
    if (m_options_.control_file.empty()) {
        return m_options_.mode;
    }
    std::string text;
    // A control file that cannot be read falls back to the configured mode, so it may be created
    // later or removed again.
    if (ReadWholeFile(m_options_.control_file, &text) != 0) {
        return m_options_.mode;
    }
    return ParseControl(text, daemon, m_options_.mode);
}

void ModemSimServer::Record(SIM_DAEMON_TYPE daemon, const char* data, size_t len)
{
    AppendFile(m_options_.record_all, data, len);
    AppendFile(daemon == SIM_PELKMODEM ? m_options_.record_pelkmodem : m_options_.record_modemlog, data, len);
}

// May run twice, at the end of Run and again in the destructor: each descriptor is reset to -1 and
// the flag cleared, so the second pass does nothing and cannot close a number reused elsewhere.
void ModemSimServer::CloseAll()
{
    for (const client_s& c : m_clients_) {
        (void) close(c.fd);
    }
    m_clients_.clear();
    for (int& fd : m_listen_fd_) {
        if (fd >= 0) {
            (void) close(fd);
            fd = -1;
        }
    }
    if (m_signal_fd_ >= 0) {
        (void) close(m_signal_fd_);
        m_signal_fd_ = -1;
    }
    if (m_pidfile_written_) {
        (void) unlink(m_options_.pidfile.c_str());
        m_pidfile_written_ = false;
    }
}
