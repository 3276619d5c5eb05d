// The main of every test program (but those of KORVANE_QUIET_LOG_TESTS,
// whose main does the same and more): gtest's, with the program's
// diagnostic lines kept off the host's /dev/log before anything runs.
#include <gtest/gtest.h>

#include "PrivateDiagnostics.h"

int main(int argc, char** argv)
{
    korvane_test::KeepDiagnosticsPrivate();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
