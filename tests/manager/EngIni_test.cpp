/*
 * Checks reading, rewriting and restoring the working ini file, with real files under a temporary
 * device root. Values are addressed as "section:key", a set writes the whole file anew, and
 * Check_file brings in the default when the working file is missing or empty. The tests change the
 * file between calls and expect the next call to see what is on disk at that moment.
 */
#include "EngIni.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "TestSupport.h"

using korvane_test::FileExists;
using korvane_test::MakeDirs;
using korvane_test::ReadFile;
using korvane_test::ScopedRoot;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

// Both paths are relative, so they can be joined to the temporary root.
const char kWorking[] = "mnt/data/rsyslog.d/korvane.ini";
const char kDefault[] = "etc/rsyslog.d/korvane.ini";

// Holds both letter cases and both spacings of the equals sign, so the rewritten file below shows
// what a set makes uniform.
const char kServiceIni[] =
    "[Log]\n"
    "LAST_LOG_STATUE = 1\n"
    "syslog_status=0\n"
    "gcry_status = 0\n";

// A device root with the directory of the working ini, and nothing else.
class EngIniTest : public ::testing::Test {
protected:
    EngIniTest() : m_root(m_dir.path()) { MakeDirs(m_dir.at("mnt/data/rsyslog.d")); }

    std::string Working() const { return m_dir.at(kWorking); }
    std::string Default() const { return m_dir.at(kDefault); }

    // Names come in the order readdir gives them, so a comparison with more than one entry would
    // need sorting. A directory that cannot be opened gives an empty list, just as an empty one
    // does.
    std::vector<std::string> WorkingDirEntries() const
    {
        std::vector<std::string> names;
        DIR* d = opendir(m_dir.at("mnt/data/rsyslog.d").c_str());
        if (d == nullptr) {
            return names;
        }
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
        return names;
    }

    // Must stay ahead of m_root, which is built from its path and is destroyed first.
    TempDir m_dir;
    ScopedRoot m_root;
};

TEST_F(EngIniTest, ReadsValuesAndDefaults)
{
    WriteFile(Working(), std::string(kServiceIni) + "[Property]\nro.modem.dest = 1\n");
    EXPECT_EQ(EngIni::EngIni_GetInt("Property:ro.modem.dest"), 1);
    EXPECT_EQ(EngIni::EngIni_GetInt("property:RO.MODEM.DEST"), 1) << "keys match without regard to case";
    EXPECT_STREQ(EngIni::EngIni_GetString("Property:ro.modem.dest"), "1");
    EXPECT_EQ(EngIni::EngIni_GetInt("Log:LAST_LOG_STATUE"), 1);
    // Absent keys.
    EXPECT_EQ(EngIni::EngIni_GetInt("Property:ro.modem.other"), 0);
    // An absent key gives an empty string as long as the file can be read; without the file the
    // string is a null pointer, as the next test shows. The number is 0 in both cases, so it
    // cannot tell them apart from a stored 0.
    EXPECT_STREQ(EngIni::EngIni_GetString("Property:ro.modem.other"), "");
}

TEST_F(EngIniTest, MissingKeyOrFileReadsAsZero)
{
    // This content has no [Property] section at all, so the section is missing along with the key.
    WriteFile(Working(), kServiceIni);
    EXPECT_EQ(EngIni::EngIni_GetInt("Property:ro.modem.dest"), 0);
    ASSERT_EQ(unlink(Working().c_str()), 0);
    EXPECT_EQ(EngIni::EngIni_GetInt("Property:ro.modem.dest"), 0);
    EXPECT_EQ(EngIni::EngIni_GetString("Property:ro.modem.dest"), nullptr);
}

TEST_F(EngIniTest, SetRewritesTheWholeFileKeepingTheServiceKeys)
{
    WriteFile(Working(), std::string(kServiceIni) + "[Property]\nro.modem.dest = 0\n", 0600);
    ASSERT_EQ(EngIni::EngIni_Set("Property:ro.modem.dest", "1"), 0);
    // Sections and keys come out in lower case, each key padded to 30 columns before " = ". The
    // old "syslog_status=0" thus changes its form but not its value, and the section order is
    // kept.
    EXPECT_EQ(ReadFile(Working()),
              "\n"
              "[log]\n"
              "last_log_statue                = 1\n"
              "syslog_status                  = 0\n"
              "gcry_status                    = 0\n"
              "\n"
              "\n"
              "[property]\n"
              "ro.modem.dest                  = 1\n"
              "\n"
              "\n");
    struct stat st;
    ASSERT_EQ(stat(Working().c_str(), &st), 0);
    // The mask leaves the permission bits only. The file was written with 0600, so a replacement
    // created with a common default such as 0644 would fail here.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the old file's mode is kept";
    EXPECT_EQ(WorkingDirEntries(), std::vector<std::string>{"korvane.ini"}) << "no temporary file left";
}

TEST_F(EngIniTest, SetAddsAMissingSection)
{
    // The service's file has no [Property] section until the manager first
    // writes one; the value must reach the file, not only the dictionary.
    WriteFile(Working(), kServiceIni);
    ASSERT_EQ(EngIni::EngIni_Set("Property:ro.modem.dest", "1"), 0);
    EXPECT_EQ(EngIni::EngIni_GetInt("Property:ro.modem.dest"), 1);
    // The file now holds this key in lower case, yet the service's spelling must still find it.
    EXPECT_EQ(EngIni::EngIni_GetInt("Log:LAST_LOG_STATUE"), 1);
    // Looks at the text on disk as well, since reading the value back does not show how it was
    // written.
    EXPECT_NE(ReadFile(Working()).find("[property]\nro.modem.dest                  = 1\n"), std::string::npos);
}

TEST_F(EngIniTest, SetOnMissingFileFailsAndCreatesNothing)
{
    // A set builds on the content already there. Creating a file here would leave one without the
    // service's keys.
    EXPECT_EQ(EngIni::EngIni_Set("Property:ro.modem.dest", "1"), -1);
    EXPECT_FALSE(FileExists(Working()));
    EXPECT_TRUE(WorkingDirEntries().empty());
}

TEST_F(EngIniTest, CheckFileContent)
{
    // The result is not a plain yes or no: -1 is missing, 1 is empty and 0 is content, so a bare
    // truth test would take a good file for false.
    EXPECT_EQ(EngIni::Check_File_Content(), -1) << "missing";
    WriteFile(Working(), "");
    EXPECT_EQ(EngIni::Check_File_Content(), 1) << "empty";
    WriteFile(Working(), "\n");
    EXPECT_EQ(EngIni::Check_File_Content(), 0) << "one byte is content";
}

TEST_F(EngIniTest, CheckFileRestoresFromTheDefault)
{
    struct Case {
        const char* name;
        const char* working;  // nullptr: missing
        const char* fallback;  // nullptr: missing
        int want;
        const char* want_working;  // nullptr: still missing
    };
    // The kept content differs from the default, so a needless restore would show. With no default
    // an empty file stays as it is and the result is -1, the same as when both are missing.
    const Case kCases[] = {
        {"missing, default present", nullptr, kServiceIni, 0, kServiceIni},
        {"empty, default present", "", kServiceIni, 0, kServiceIni},
        {"content kept", "[Log]\nsyslog_status=1\n", kServiceIni, 0, "[Log]\nsyslog_status=1\n"},
        {"both missing", nullptr, nullptr, -1, nullptr},
        {"empty, no default", "", nullptr, -1, ""},
    };
    // The cases share one device root, so both files are removed first; a file left from the case
    // before would change the result.
    for (const Case& c : kCases) {
        (void) unlink(Working().c_str());
        (void) unlink(Default().c_str());
        if (c.working != nullptr) {
            WriteFile(Working(), c.working);
        }
        if (c.fallback != nullptr) {
            WriteFile(Default(), c.fallback);
        }
        EXPECT_EQ(EngIni::Check_file(), c.want) << c.name;
        if (c.want_working == nullptr) {
            EXPECT_FALSE(FileExists(Working())) << c.name;
        } else {
            // Compares the content and not only the code, as 0 is returned both for a restored
            // file and for one left alone.
            EXPECT_EQ(ReadFile(Working()), c.want_working) << c.name;
        }
    }
}

}  // namespace
