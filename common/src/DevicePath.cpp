#include "DevicePath.h"

#include <cstdlib>
#include <utility>

namespace {

// A root for the calling thread alone, ahead of KORVANE_ROOT.
thread_local const std::string* t_root = nullptr;

}  // namespace

ThreadDeviceRoot::ThreadDeviceRoot(std::string root) : m_root(std::move(root)), m_old(t_root)
{
    t_root = &m_root;
}

ThreadDeviceRoot::~ThreadDeviceRoot() { t_root = m_old; }

std::string DeviceRoot()
{
    if (t_root != nullptr) {
        std::string r = *t_root;
        while (!r.empty() && r.back() == '/') {
            r.pop_back();
        }
        return r;
    }
    const char* root = getenv("KORVANE_ROOT");
    if (root == nullptr) {
        return "";
    }
    std::string r = root;
    // "/tmp/b1/" and "/tmp/b1" name the same root; a root of "/" is the
    // device itself.
    while (!r.empty() && r.back() == '/') {
        r.pop_back();
    }
    return r;
}

std::string PathUnder(std::string root, const std::string& device_path)
{
    while (!root.empty() && root.back() == '/') {
        root.pop_back();
    }
    if (root.empty()) {
        return device_path;
    }
    // A relative path needs the separator added: "/tmp/b1" and "etc/x" give "/tmp/b1/etc/x".
    if (device_path.empty() || device_path[0] != '/') {
        return root + "/" + device_path;
    }
    return root + device_path;
}

std::string DevicePath(const std::string& device_path) { return PathUnder(DeviceRoot(), device_path); }
