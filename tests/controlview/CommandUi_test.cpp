/*
 * Feeds scripted answers to a CommandUi through string streams and compares the complete console
 * text, prompts included. A test builds its menu tree by hand from submenus and leaves, and binds
 * the leaves to a RecordingModule, which gives prepared results and keeps a list of the calls it
 * receives. Input goes from the script through the menus to the open leaf, and from there to the
 * module under the leaf's action key. Module answers have to be prepared before the console runs,
 * because Run returns after the whole session is over.
 */
#include "CommandUi.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <sstream>

#include "InfoLeafMenu.h"
#include "InputLeafMenu.h"
#include "ListLeafMenu.h"
#include "MenuTreeView.h"
#include "OnOffLeafMenu.h"
#include "RecordingModule.h"
#include "SetupActionMenu.h"
#include "SubMenu.h"

namespace {

// The title opens the path in the header of deeper menus, as in "== Main menu > log ==".
std::unique_ptr<MenuItem> Root()
{
    std::unique_ptr<MenuItem> root(new SubMenu());
    root->SetTitle("Main menu");
    return root;
}

// Returns the new menu so that a caller can hang more entries under it, as the tests do with
// "log". A refused AddMenuItem is reported as a failure but does not stop the test.
MenuItem* AddMenu(MenuItem* parent, const std::string& title)
{
    MenuItem* menu = new SubMenu();
    menu->SetName(title);
    menu->SetTitle(title);
    EXPECT_EQ(parent->AddMenuItem(menu), 0);
    return menu;
}

// The script has to end the session: by leaving the top menu, by q, or by running out, which the
// UI sees as end of input. The answers are not echoed into `out`, so in the expected texts
// whatever follows an answer stands directly behind the "> " prompt.
std::string RunConsole(MenuItem* root, const std::string& script)
{
    std::istringstream in(script);
    std::ostringstream out;
    CommandUi ui(root, in, out);
    EXPECT_EQ(ui.Run(), 0);
    return out.str();
}

// The LF after every entry keeps {"a", "b"} apart from {"ab"}, and an empty list gives an empty
// text. A mismatch then prints the whole call list at once.
std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Walks down two levels and back with valid, padded, empty and wrong answers. The leaf is listed
// but not opened, so its module must stay untouched.
TEST(CommandUi, NavigatesMenusAndEndsWhenLeavingTheTop)
{
    std::unique_ptr<MenuItem> root = Root();
    MenuItem* log = AddMenu(root.get(), "log");
    AddMenu(log, "Log switch");
    RecordingModule module;
    // Added after the submenu, so it gets number 2. Its line has no ">" since that marks entries
    // that lead to another menu.
    MenuItem* info = new InfoLeafMenu();
    info->SetTitle("Data scence");
    info->BindActionObject(&module);
    info->SetActionKey(55);
    log->AddLeafMenu(info);

    const std::string top = "== Main menu ==\n 1. log >\n 0. exit\n> ";
    const std::string log_menu = "== Main menu > log ==\n 1. Log switch >\n 2. Data scence\n"
                                 " 0. back\n> ";
    const std::string empty_menu = "== Main menu > log > Log switch ==\n 0. back\n> ";
    // A serial console ends its lines with CR LF; blanks around a number
    // do not matter; an empty line shows the menu again.
    std::string out = RunConsole(root.get(), "1\r\n\n 1 \nb\n7\nx\n0\n0\n");
    // Traced: "1" opens log, the empty line shows it again, " 1 " opens Log switch and "b" returns
    // to log. "7" and "x" give the hint and a new prompt without drawing the menu again. The first
    // "0" goes to the top, the second leaves it and prints nothing more.
    EXPECT_EQ(out, top + log_menu + log_menu + empty_menu + log_menu +
                       "enter 1 to 2, 0 or b back, q quit\n> "
                       "enter 1 to 2, 0 or b back, q quit\n> " +
                       top);
    EXPECT_TRUE(module.Calls().empty());
}

// Both ways of ending are tried at the top menu and deeper down, since neither may depend on going
// back level by level first.
TEST(CommandUi, QuitAndEndOfInputEndTheUiAnywhere)
{
    std::unique_ptr<MenuItem> root = Root();
    MenuItem* log = AddMenu(root.get(), "log");
    AddMenu(log, "Log switch");
    const std::string top = "== Main menu ==\n 1. log >\n 0. exit\n> ";
    const std::string log_menu = "== Main menu > log ==\n 1. Log switch >\n 0. back\n> ";
    struct Case {
        const char* script;
        std::string want;
    };
    // The two endings differ in the output: q leaves the prompt as the last text, while end of
    // input adds an LF behind it, so that whatever a terminal prints next starts on its own line.
    const Case kCases[] = {
        {"q\n", top},
        {"1\nq\nthis is never read\n", top + log_menu},
        {"", top + "\n"},          // nothing to read at all
        // A last line without LF still counts.
        {"1\n1", top + log_menu + "== Main menu > log > Log switch ==\n 0. back\n> \n"},
        {"1\n", top + log_menu + "\n"},
    };
    // The tree is shared by the cases. This works because every run makes a new CommandUi that
    // starts at the root again, wherever the run before it ended.
    for (const Case& c : kCases) {
        EXPECT_EQ(RunConsole(root.get(), c.script), c.want) << "script: '" << c.script << "'";
    }
}

// One leaf under the root, opened with "1": what the console shows and
// which calls reach the module.
TEST(CommandUi, CallsTheBoundModuleForEveryItemKind)
{
    // A factory instead of a finished leaf: the table can name the kind of item, and the loop
    // makes the object when the case runs, for a tree of its own.
    typedef std::function<MenuItem*()> Make;
    struct Case {
        const char* what;
        Make make;
        // Input and action items show this text above their prompt; the cases for the other kinds
        // leave it empty.
        const char* name;
        int key;
        // Prepares the answers for the case's key; it runs before the console starts.
        std::function<void(RecordingModule*)> setup;
        const char* script;            // after the "1" that opens the leaf
        std::string want;              // between the two showings of the top menu
        std::vector<std::string> calls;
        bool ends;                     // the UI ends inside the leaf
    };
    // Leaves the module at its defaults, which the table shows as "state: off" for an on/off item
    // and "no choices" for a list.
    auto none = [](RecordingModule*) {};
    // Positions count from 1 but the texts number their levels from 0: position 2 is "Log Level 1
    // (Emerg)". The setups of the list cases capture this vector by reference, so it has to
    // outlive the loop over the table.
    const std::vector<std::string> levels = {"Log Level 0 (None)", "Log Level 1 (Emerg)",
                                             "Log Level 2 (Error)"};
    const Case kCases[] = {
        // Info items show the module's text as it is.
        {"info text", [] { return new InfoLeafMenu(); }, "", 55,
         [](RecordingModule* m) { m->SetString(55, "===Log Version:===\n\tv1.2\n"); }, "",
         "===Log Version:===\n\tv1.2\n", {"GetStringValue 55"}, false},
        {"info text without LF", [] { return new InfoLeafMenu(); }, "", 49,
         [](RecordingModule* m) { m->SetString(49, "success"); }, "", "success\n",
         {"GetStringValue 49"}, false},
        {"info failure", [] { return new InfoLeafMenu(); }, "", 5,
         [](RecordingModule* m) {
             // Text and error code are set together: the item must show the text even though the
             // call failed, and then the reason with the code.
             m->SetString(5, "Send cmd fail!");
             m->SetGetResult(5, -12);
         },
         "", "Send cmd fail!\nfailed: no answer from korvane-service (-12)\n",
         {"GetStringValue 5"}, false},

        // On/off items show the state and take 0 or 1.
        {"on/off switched off", [] { return new OnOffLeafMenu(); }, "", 6,
         [](RecordingModule* m) { m->SetInt(6, 1); }, "0\n",
         "state: on\n1 on, 0 off, b back\n> ok\n", {"GetIntValue 6", "SetIntValue 6 0"}, false},
        {"on/off switched on", [] { return new OnOffLeafMenu(); }, "", 12,
         none, "1\n", "state: off\n1 on, 0 off, b back\n> ok\n",
         {"GetIntValue 12", "SetIntValue 12 1"}, false},
        {"on/off state unknown, wrong answer, back", [] { return new OnOffLeafMenu(); }, "", 0,
         [](RecordingModule* m) { m->SetGetResult(0, -11); }, "2\non\nb\n",
         "state: unknown (cannot connect to korvane-service (-11))\n1 on, 0 off, b back\n"
         "> enter 1, 0 or b\n> enter 1, 0 or b\n> ",
         {"GetIntValue 0"}, false},
        {"on/off state out of range", [] { return new OnOffLeafMenu(); }, "", 7,
         [](RecordingModule* m) { m->SetInt(7, 3); }, "\n",
         "state: unknown (3)\n1 on, 0 off, b back\n> ", {"GetIntValue 7"}, false},
        {"on/off set refused", [] { return new OnOffLeafMenu(); }, "", 10, 
         [](RecordingModule* m) { m->SetSetResult(10, -3); }, "1\n",
         "state: off\n1 on, 0 off, b back\n> failed: refused, or the path is not writable (-3)\n",
         {"GetIntValue 10", "SetIntValue 10 1"}, false},

        // List items mark the entry in force; both count from 1.
        {"list chosen", [] { return new ListLeafMenu(); }, "", 44,
         [&](RecordingModule* m) {
             m->SetList(44, levels);
             // Puts the mark on the second entry; the answer "3" must then reach the module
             // unchanged as 3, not as an index of 2.
             m->SetInt(44, 2);
         },
         "3\n",
         "   1. Log Level 0 (None)\n * 2. Log Level 1 (Emerg)\n   3. Log Level 2 (Error)\n"
         "1 to 3, 0 or b back\n> ok\n",
         {"InitDisplaySringList 44", "GetIntValue 44", "SetIntValue 44 3"}, false},
        {"list out of range, back with 0", [] { return new ListLeafMenu(); }, "", 45,
         [&](RecordingModule* m) {
             m->SetList(45, levels);
             // Fails the reading of the value but not of the list. The choices are still offered,
             // without a mark, and "4" is one past the last of three.
             m->SetGetResult(45, -12);
         },
         "4\n0\n",
         "   1. Log Level 0 (None)\n   2. Log Level 1 (Emerg)\n   3. Log Level 2 (Error)\n"
         "in force: unknown (no answer from korvane-service (-12))\n1 to 3, 0 or b back\n"
         "> enter 1 to 3, 0 or b\n> ",
         {"InitDisplaySringList 45", "GetIntValue 45"}, false},
        {"list without choices", [] { return new ListLeafMenu(); }, "", 20, none, "",
         "no choices\n", {"InitDisplaySringList 20"}, false},

        // Input items show the value in force and prompt with the name.
        {"input set", [] { return new InputLeafMenu(); }, "range:>0", 21,
         [](RecordingModule* m) { m->SetString(21, "Current rotate count is:5"); }, "7\n",
         "Current rotate count is:5\nrange:>0\n> ok\n",
         {"GetStringValue 21", "SetStringValue 21 '7'"}, false},
        {"input 0 is a value, refused", [] { return new InputLeafMenu(); },
         "range:>0,Unit:MByte;\nSize=0 MB:storage space unlimited.", 4,
         [](RecordingModule* m) {
             m->SetString(4, "Current log maxsize is:200");
             // Reading works and setting is refused. The answer "0" has to reach the module here,
             // whereas in a list it means back.
             m->SetSetResult(4, -6);
         },
         "0\n",
         "Current log maxsize is:200\nrange:>0,Unit:MByte;\nSize=0 MB:storage space "
         "unlimited.\n> failed: the value must be a number of at least 1 (-6)\n",
         {"GetStringValue 4", "SetStringValue 4 '0'"}, false},
        {"input empty answer goes back", [] { return new InputLeafMenu(); }, "range:>0", 22,
         [](RecordingModule* m) {
             m->SetString(22, "Need open this log switch!");
             // A failed reading does not close the item: the prompt still comes, and the empty
             // answer leaves without a set call.
             m->SetGetResult(22, -9);
         },
         "\n",
         "Need open this log switch!\nfailed: the answer is not a valid value (-9)\nrange:>0\n> ",
         {"GetStringValue 22"}, false},

        // Action items only take the entered text.
        {"action", [] { return new SetupActionMenu(); }, "Please input path in:/mnt/media", 58,
         none, " /mnt/media/sd1 \n", "Please input path in:/mnt/media\n> ok\n",
         {"SetStringValue 58 '/mnt/media/sd1'"}, false},
        {"action b goes back", [] { return new SetupActionMenu(); }, "path", 58, none, "b\n",
         "path\n> ", {}, false},

        // q inside a leaf and the end of the input end the UI there.
        {"q in on/off", [] { return new OnOffLeafMenu(); }, "", 6, none, "q\n",
         "state: off\n1 on, 0 off, b back\n> ", {"GetIntValue 6"}, true},
        {"q in list", [&] { return new ListLeafMenu(); }, "", 44,
         [&](RecordingModule* m) { m->SetList(44, levels); }, "q\n",
         "   1. Log Level 0 (None)\n   2. Log Level 1 (Emerg)\n   3. Log Level 2 (Error)\n"
         "1 to 3, 0 or b back\n> ",
         {"InitDisplaySringList 44", "GetIntValue 44"}, true},
        {"end of input in input", [] { return new InputLeafMenu(); }, "range:>0", 21, none, "",
         "range:>0\n> \n", {"GetStringValue 21"}, true},
    };
    const std::string top = "== Main menu ==\n 1. Item\n 0. exit\n> ";
    for (const Case& c : kCases) {
        std::unique_ptr<MenuItem> root = Root();
        // A new module for every case, so that its call list starts empty and prepared answers do
        // not leak into the next case.
        RecordingModule module;
        c.setup(&module);
        MenuItem* leaf = c.make();
        leaf->SetTitle("Item");
        leaf->SetName(c.name);
        leaf->SetActionKey(c.key);
        leaf->BindActionObject(&module);
        root->AddLeafMenu(leaf);

        // The added "0" leaves the top menu after the leaf has returned. For "on/off switched off"
        // the script is "1\n0\n0\n": open the leaf, switch off, exit. Cases that end inside the
        // leaf get no such line.
        std::string script = std::string("1\n") + c.script + (c.ends ? "" : "0\n");
        // A leaf that returns makes the top menu appear a second time; one that ends the UI does
        // not.
        std::string want = top + "-- Item --\n" + c.want + (c.ends ? "" : top);
        EXPECT_EQ(RunConsole(root.get(), script), want) << c.what;
        // Compares the order of the calls too: the value in force is read before the new one is
        // set.
        EXPECT_EQ(Join(module.Calls()), Join(c.calls)) << c.what;
    }
}

// An unbound leaf must report itself and return to the menu without asking anything, so the "0" in
// the script is read by the top menu and ends the session.
TEST(CommandUi, LeafWithoutModuleSaysSo)
{
    std::unique_ptr<MenuItem> root = Root();
    MenuItem* leaf = new OnOffLeafMenu();
    leaf->SetTitle("Kernlog switch");
    leaf->BindActionObject(nullptr);
    root->AddLeafMenu(leaf);
    const std::string top = "== Main menu ==\n 1. Kernlog switch\n 0. exit\n> ";
    EXPECT_EQ(RunConsole(root.get(), "1\n0\n"),
              top + "-- Kernlog switch --\nnothing is bound to this item\n" + top);
}

}  // namespace
