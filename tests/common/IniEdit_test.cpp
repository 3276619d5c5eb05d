/*
 * Checks reading and changing INI files, both through a loaded IniFile and through
 * IniSetFileEntry, which loads, changes and writes back in one call. Keys are written
 * "section:key". The tests pin down what callers rely on: absent and empty values differ, a
 * missing file is not created, and a change keeps the other entries.
 */
#include <gtest/gtest.h>
#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "IniEdit.h"
#include "TestSupport.h"

using korvane_test::FileExists;
using korvane_test::ReadFile;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

// A file that cannot be examined gives 0, which no mode check here expects.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(IniFile, GettersTellAbsentKeysApart)
{
    TempDir dir;
    WriteFile(dir.at("a.ini"), "[Log]\nLevel = 3\nname = board\n[Gcry]\nDefaultKey =\n");
    IniFile ini;
    ASSERT_EQ(ini.Load(dir.at("a.ini")), 0);
    EXPECT_EQ(ini.GetInt("Log:Level", -1), 3);
    EXPECT_EQ(ini.GetInt("log:LEVEL", -1), 3) << "keys match without regard to case";
    EXPECT_EQ(ini.GetInt("Log:missing", -1), -1);
    EXPECT_STREQ(ini.GetString("Log:name", ""), "board");
    EXPECT_EQ(ini.GetString("Gcry:nokey", nullptr), nullptr) << "an absent key gives the caller's default";
    EXPECT_STREQ(ini.GetString("Gcry:DefaultKey", nullptr), "") << "an empty value is there";
}

TEST(IniFile, MissingFileIsNeverCreated)
{
    TempDir dir;
    std::string path = dir.at("none.ini");
    IniFile ini;
    EXPECT_EQ(ini.Load(path), -1);
    // After a failed load the getters still work and give the default, while Set and WriteBack
    // refuse.
    EXPECT_EQ(ini.GetInt("Log:Level", 7), 7);
    EXPECT_EQ(ini.Set("Log:Level", "1"), -1);
    EXPECT_EQ(ini.WriteBack(), -1);

    IniStep failed = IniStep::kNone;
    EXPECT_EQ(IniSetFileEntry(path, "Log:Level", "1", &failed), -1);
    // The step tells the caller that reading failed, before anything was changed or written.
    EXPECT_EQ(failed, IniStep::kLoad);
    EXPECT_FALSE(FileExists(path));
}

// A change keeps every other writer's entry, puts an entry of a new section
// into the file, and keeps the file's mode.
TEST(IniFile, SetFileEntryRewritesTheWholeFile)
{
    TempDir dir;
    std::string path = dir.at("korvane.ini");
    WriteFile(path, "[Log]\nsyslog_status = 1\n\n[Property]\nro.modem.dest = 3\n", 0600);
    // Starts at a failure value so that the check for kNone proves that success sets it too.
    IniStep failed = IniStep::kLoad;
    ASSERT_EQ(IniSetFileEntry(path, "log:syslog_user", "1", &failed), 0);
    EXPECT_EQ(failed, IniStep::kNone);
    ASSERT_EQ(IniSetFileEntry(path, "Korvane:runtime", "42"), 0);
    // The whole file is written anew: section names come out in lower case, and keys are padded to
    // 30 characters before " = ". "log:syslog_user" joins the section that was spelled [Log], and
    // the new section goes to the end.
    EXPECT_EQ(ReadFile(path), "\n[log]\n"
                              "syslog_status                  = 1\n"
                              "syslog_user                    = 1\n"
                              "\n\n[property]\n"
                              "ro.modem.dest                  = 3\n"
                              "\n\n[korvane]\n"
                              "runtime                        = 42\n"
                              "\n\n");
    EXPECT_EQ(ModeOf(path), 0600u);

    IniFile again;
    ASSERT_EQ(again.Load(path), 0);
    EXPECT_EQ(again.GetInt("korvane:runtime", 0), 42);
}

}  // namespace
