#include "QueueNotice.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int AskForQueueNotices(int fd)
{
    static std::atomic<unsigned> s_count(0);
    std::string name = std::string(kQueueClientName) + std::to_string(static_cast<long>(getpid())) + "." +
                       std::to_string(s_count++);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // Abstract: a zero byte first, no file anywhere.
    memcpy(addr.sun_path + 1, name.data(), name.size());
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 ? 0 : -1;
}

bool PeerAsksForQueueNotices(int fd)
{
    sockaddr_un addr = {};
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return false;
    }
    const size_t prefix = strlen(kQueueClientName);
    size_t name_len = len > offsetof(sockaddr_un, sun_path) ? len - offsetof(sockaddr_un, sun_path) : 0;
    return name_len > prefix && addr.sun_path[0] == '\0' && memcmp(addr.sun_path + 1, kQueueClientName, prefix) == 0;
}

std::string FormatQueueNotice(const QueueNotice& notice)
{
    std::string running;
    for (char c : notice.running) {
        // One line: a line end inside the text would end the notice early.
        running += c == '\n' || c == '\r' ? ' ' : c;
    }
    return std::string(kQueueNoticePrefix) + std::to_string(notice.ahead) + " " + std::to_string(notice.seconds) +
           " " + running + "\n";
}

int TakeQueueNotice(std::string* received, QueueNotice* notice)
{
    const size_t prefix = strlen(kQueueNoticePrefix);
    size_t common = received->size() < prefix ? received->size() : prefix;
    if (received->compare(0, common, kQueueNoticePrefix, common) != 0) {
        return 0;
    }
    size_t end = received->find('\n');
    if (received->size() < prefix || end == std::string::npos) {
        return -1;
    }
    std::string line = received->substr(prefix, end - prefix);
    received->erase(0, end + 1);
    char* rest = nullptr;
    notice->ahead = static_cast<int>(strtol(line.c_str(), &rest, 10));
    notice->seconds = strtol(rest, &rest, 10);
    notice->running = *rest == ' ' ? rest + 1 : rest;
    return 1;
}
