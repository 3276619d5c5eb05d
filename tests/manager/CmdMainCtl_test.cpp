// Start-up of the manager in process: the command line, the tree under the
// framework's root and the reasons the menus show. The UI is never started
// here; tests/manager/ManagerStartup_itest.cpp runs the real program.
#include "CmdMainCtl.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Controller.h"
#include "KorvaneManagerLog.h"
#include "ManagerResultText.h"
#include "MenuTreeView.h"
#include "ProxyUI.h"
#include "ResultText.h"

namespace {

// True when a log line is echoed on standard output.
bool EchoOn()
{
    testing::internal::CaptureStdout();
    UM_INFO("probe");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.empty() || out == "probe\r\n") << out;
    return !out.empty();
}

TEST(CmdMainCtl, ArgumentsChooseTheUiTypeAndTheEcho)
{
    struct Case {
        std::vector<std::string> args;
        int before;  // the type in force before, so that a set is seen
        int want_type;
        bool want_echo;
    };
    const Case kCases[] = {
        {{}, 2, 1, false},
        {{"lvgl"}, 1, 2, false},
        {{"command"}, 2, 1, false},
        {{"lvgl", "command"}, 2, 1, false},  // the later word wins
        {{"command", "lvgl"}, 1, 2, false},
        {{"--debug"}, 2, 1, true},  // type 1 set after the walk
        {{"lvgl", "--debug"}, 1, 2, true},
        {{"--debug", "command", "x"}, 2, 1, true},
        {{"other"}, 2, 1, false},
        {{"LVGL"}, 2, 1, false},  // compared exactly
        {{"--debug=1", "lvgl2"}, 2, 1, false},
    };
    CmdMainCtl ctl;
    for (const Case& c : kCases) {
        std::string what;
        std::vector<char*> argv = {const_cast<char*>("korvane-manager")};
        for (const std::string& a : c.args) {
            argv.push_back(const_cast<char*>(a.c_str()));
            what += a + " ";
        }
        argv.push_back(nullptr);
        SetDebugOnOff(DEBUG_STATUES_OFF);
        ASSERT_EQ(ProxyUI::GetInstance()->SetUiType(c.before), 0);
        ctl.ApplyArguments(static_cast<int>(argv.size()) - 1, argv.data());
        EXPECT_EQ(MenuTreeView::UiType(), c.want_type) << what;
        EXPECT_EQ(EchoOn(), c.want_echo) << what;
    }
    SetDebugOnOff(DEBUG_STATUES_OFF);
}

TEST(CmdMainCtl, InitBuildsTheTreeUnderTheFrameworksRootAndNamesTheReasons)
{
    CmdMainCtl ctl;
    ctl.KorvaneManagerInit();
    MenuItem* root = Controller::GetInstance()->GetRootMenu();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(MenuTreeView::Items(root).size(), 1u);
    EXPECT_EQ(MenuTreeView::Title(MenuTreeView::Items(root)[0]), "log");
    EXPECT_EQ(MenuTreeView::Items(MenuTreeView::Items(root)[0]).size(), 11u);
    EXPECT_FALSE(Controller::GetInstance()->GetWorking());
    for (int code : {-1, -2, -3, -5, -6, -7, -9, -11, -12, -13, -14, -4, 3}) {
        EXPECT_EQ(ControlViewResultText(code), ManagerResultText(code)) << code;
    }
    EXPECT_EQ(ControlViewResultText(-12), "no answer from korvane-service (-12)");
    // Built again from scratch, as after a fresh CreateUI.
    ctl.KorvaneManagerInit();
    EXPECT_EQ(MenuTreeView::Items(Controller::GetInstance()->GetRootMenu()).size(), 1u);
}

TEST(ManagerResultText, EveryCodeOfTheManagerHasItsReason)
{
    // The connection codes name the peer of the last request sent.
    struct Case {
        int code;
        const char* peer;
        const char* text;
    };
    const Case kCases[] = {
        {-1, "korvane-service", "the action failed (-1)"},
        {-2, "korvane-service", "no command for this item (-2)"},
        {-3, "korvane-service", "refused, or the path is not writable (-3)"},
        {-5, "the modem log daemon", "the modem log daemon did not answer OK (-5)"},
        {-5, "the pelkmodem daemon", "the pelkmodem daemon did not answer OK (-5)"},
        {-6, "korvane-service", "the value must be a number of at least 1 (-6)"},
        {-7, "korvane-service", "no place for the answer (-7)"},
        {-9, "korvane-service", "the answer is not a valid value (-9)"},
        {-11, "korvane-service", "cannot connect to korvane-service (-11)"},
        {-12, "korvane-service", "no answer from korvane-service (-12)"},
        {-13, "korvane-service", "sending to korvane-service failed (-13)"},
        {-11, "the pelkmodem daemon", "cannot connect to the pelkmodem daemon (-11)"},
        {-12, "the modem log daemon", "no answer from the modem log daemon (-12)"},
        {-13, "the modem log daemon", "sending to the modem log daemon failed (-13)"},
        {-14, "korvane-service", "larger than the available space (-14)"},
        {-4, "korvane-service", "failed (-4)"},
        {-100, "korvane-service", "failed (-100)"},
    };
    for (const Case& c : kCases) {
        NoteRequestPeer(c.peer);
        EXPECT_EQ(ManagerResultText(c.code), c.text) << c.code;
    }
    NoteRequestPeer("korvane-service");
}

}  // namespace
