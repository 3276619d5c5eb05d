// The main of the test programs that keep the service's diagnostics off
// (KORVANE_QUIET_LOG_TESTS in tests/CMakeLists.txt). The code they drive
// traces every line it reads at the debug level, and the service starts at
// that level: formatting the trace would slow them down for nothing. The
// level is set once, before the first test, by the environment below; the
// lines written whatever the level go nowhere, as in every test program
// (PrivateDiagnostics.h).
#include <gtest/gtest.h>

#include "DebugLog.h"
#include "PrivateDiagnostics.h"

namespace {

class QuietServiceLog : public ::testing::Environment {
public:
    void SetUp() override { DebugLog::setLogLevel(MMI_LOG_NONE); }
};

}  // namespace

int main(int argc, char** argv)
{
    korvane_test::KeepDiagnosticsPrivate();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new QuietServiceLog);
    return RUN_ALL_TESTS();
}
