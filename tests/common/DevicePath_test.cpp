/*
 * Checks how a device path is placed under the directory named by KORVANE_ROOT, and that a change
 * of the variable counts from the next call on. The first test walks a table of roots and paths,
 * the second nests two guards that set the variable and put it back.
 */
#include <gtest/gtest.h>
#include <memory>

#include "DevicePath.h"
#include "TestSupport.h"

using korvane_test::ScopedRoot;

TEST(DevicePath, ResolvesUnderTheRootInForce)
{
    struct Case {
        const char* root;  // nullptr: KORVANE_ROOT unset
        const char* path;
        const char* want;
    };
    const Case kCases[] = {
        {nullptr, "/etc/rsyslog.conf", "/etc/rsyslog.conf"},          // a real board
        {"", "/etc/rsyslog.conf", "/etc/rsyslog.conf"},               // empty is unset
        {"/tmp/b1", "/etc/rsyslog.conf", "/tmp/b1/etc/rsyslog.conf"},
        {"/tmp/b1/", "/run/korvaneservice_socket", "/tmp/b1/run/korvaneservice_socket"},
        {"/tmp/b1//", "/dev/mmcblk1p1", "/tmp/b1/dev/mmcblk1p1"},
        {"/", "/etc/os-release", "/etc/os-release"},                  // root "/" is the device
        {"/tmp/b1", "etc/x", "/tmp/b1/etc/x"},
    };
    for (const Case& c : kCases) {
        // Held by pointer because only some cases set a root, yet the guard has to live until the
        // check at the end of the pass.
        std::unique_ptr<ScopedRoot> root;
        if (c.root != nullptr) {
            root.reset(new ScopedRoot(c.root));
        } else {
            // Made for its destructor: it puts the earlier value back, so the unsetenv below does
            // not reach past this case.
            ScopedRoot restore("");
            unsetenv("KORVANE_ROOT");
            EXPECT_EQ(DevicePath(c.path), c.want) << "unset root, path " << c.path;
            continue;
        }
        EXPECT_EQ(DevicePath(c.path), c.want) << "root '" << c.root << "', path " << c.path;
    }
}

TEST(DevicePath, ReadsTheRootAtEveryCall)
{
    ScopedRoot a("/tmp/a");
    EXPECT_EQ(DevicePath("/etc/x"), "/tmp/a/etc/x");
    {
        ScopedRoot b("/tmp/b");
        EXPECT_EQ(DevicePath("/etc/x"), "/tmp/b/etc/x");
    }
    EXPECT_EQ(DevicePath("/etc/x"), "/tmp/a/etc/x");
}
