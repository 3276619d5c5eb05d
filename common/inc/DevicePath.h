#ifndef KORVANE_DEVICEPATH_H
#define KORVANE_DEVICEPATH_H

#include <string>

// Resolves a fixed device path ("/etc/rsyslog.conf") against the device root.
// With KORVANE_ROOT set to a non-empty directory the path is taken under it
// ("$KORVANE_ROOT/etc/rsyslog.conf"); unset or empty, the path is returned
// unchanged. The environment is read on every call, never cached, so a test's
// root and a child process's root always agree with the caller's.
//
// Only paths the code itself names go through here. Paths read from
// configuration files or commands are used exactly as given.
std::string DevicePath(const std::string& device_path);

// The device root in force: the calling thread's (ThreadDeviceRoot), else
// KORVANE_ROOT, or "" on a real board.
std::string DeviceRoot();

// `device_path` under the device root `root` ("" is the device itself, a
// trailing "/" is ignored): what DevicePath gives with KORVANE_ROOT=root.
// For code that knows its board's root without the environment, as tests do.
std::string PathUnder(std::string root, const std::string& device_path);

// Puts `root` in force as the device root of the calling thread alone while
// the object lives; other threads and child processes keep KORVANE_ROOT. A
// plan of a command runs it on a scratch copy of the board this way.
class ThreadDeviceRoot {
public:
    explicit ThreadDeviceRoot(std::string root);
    ~ThreadDeviceRoot();
    ThreadDeviceRoot(const ThreadDeviceRoot&) = delete;
    ThreadDeviceRoot& operator=(const ThreadDeviceRoot&) = delete;

private:
    std::string m_root;
    const std::string* m_old;
};

#endif
