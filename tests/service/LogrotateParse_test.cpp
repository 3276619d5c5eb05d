/*
 * Exercises a model of logrotate configuration files by comparing bytes on disk, entries and
 * answer text with expected values. Typically a test lays down a file in a temporary directory,
 * reads it into a model, makes a change through the model, and looks at what the file then holds.
 * The expected layouts share one rule: a path whose setting changes ends up in a block of its own
 * at the end of the file, while text of other paths or of no path keeps its order. Fixed tables
 * cover the named cases, and pseudo-random files with a fixed seed look for lost lines. The tests
 * of reading again use a model newly read from the same file as the reference for what the reused
 * model must hold.
 */
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FileStamp.h"
#include "LogrotateParse.h"
#include "OpenWatch.h"
#include "TestSupport.h"

using korvane_test::OpenWatch;
using korvane_test::ReadFile;
using korvane_test::TempDir;
using korvane_test::WriteFile;

namespace {

// Two groups: "/a" and "/b" share the first block.
const char kFixture[] = "/a\n/b\n{\n    rotate 5\n}\n/c\n{\n    size 10M\n}\n";

// Reads `text` from a file of its own under `dir`.
struct FileModel {
    // Writes the text and reads it back in through the same name, so a test starts with model and
    // file in agreement. A failed read is reported with EXPECT because ASSERT returns from the
    // enclosing function, which gtest does not support in a constructor; the test body still runs
    // after such a failure.
    FileModel(const TempDir& dir, const std::string& text) : path(dir.at("syslog.logrotate"))
    {
        WriteFile(path, text);
        EXPECT_EQ(model.LogrotateRead(path.c_str()), 0);
    }
    // Goes to the disk on each call, so it shows what a change really wrote and not what the model
    // believes it wrote.
    std::string Bytes() const { return ReadFile(path); }

    std::string path;
    LogrotateParse model;
};

// Runs one query with a response string of its own. The lookup takes the path by pointer, so a
// literal needs a named string to point at, and it appends to the response, so starting from an
// empty one yields just this query's answer. The entry that the lookup returns is dropped here.
std::string Query(LogrotateParse& model, const std::string& path, PARAM_TYPE_LIST type)
{
    std::string p = path;
    std::string rsp;
    model.GetLogrotateStatus(&p, type, &rsp);
    return rsp;
}

}  // namespace

// A path line becomes one entry, so the three paths of the fixture give three entries although the
// file has just two blocks.
TEST(LogrotateParse, ReadsPathsBlocksAndParameters)
{
    TempDir dir;
    FileModel f(dir, kFixture);
    const std::vector<param_t>& e = f.model.Entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].path, "/a");
    EXPECT_EQ(e[1].path, "/b");
    EXPECT_EQ(e[2].path, "/c");
    // `num` tells which block an entry belongs to, counted from 0 after a reading. "/a" and "/b"
    // carry the same 0 because they share a block, and "/c" carries 1.
    EXPECT_EQ(e[0].num, 0);
    EXPECT_EQ(e[1].num, 0);
    EXPECT_EQ(e[2].num, 1);
    // Paths that share a block each hold a copy of its parameter lines. A line is kept with its
    // indentation but without the line feed, and the braces are not part of the list.
    EXPECT_EQ(e[0].param, std::vector<std::string>{"    rotate 5"});
    EXPECT_EQ(e[1].param, std::vector<std::string>{"    rotate 5"});
    EXPECT_EQ(e[2].param, std::vector<std::string>{"    size 10M"});
    EXPECT_EQ(f.model.FilePath(), f.path);

    // A write without a change has to give back the fixture byte for byte, so the block shared by
    // "/a" and "/b" must come out once under both path lines and not once for each entry.
    EXPECT_EQ(f.model.LogrotateWrite(), 0);
    EXPECT_EQ(f.Bytes(), kFixture);
    EXPECT_EQ(f.model.Entries().size(), 3u) << "the model is read again after the write";
}

// A second LogrotateRead on the same model adds to the entries of the first instead of replacing
// them. The remembered path does not accumulate: it is that of the latest reading, here "two",
// while "/a" from "one" still answers.
TEST(LogrotateParse, ReadingAppendsToTheModel)
{
    TempDir dir;
    WriteFile(dir.at("one"), "/a\n{\n    rotate 5\n}\n");
    WriteFile(dir.at("two"), "/b\n{\n    size 1M\n}\n");
    LogrotateParse model;
    EXPECT_EQ(model.LogrotateRead(dir.at("one").c_str()), 0);
    EXPECT_EQ(model.LogrotateRead(dir.at("two").c_str()), 0);
    ASSERT_EQ(model.Entries().size(), 2u);
    EXPECT_EQ(model.FilePath(), dir.at("two"));
    EXPECT_EQ(Query(model, "/a", ROTATE), "rotate:5\n");
    EXPECT_EQ(Query(model, "/b", SIZE), "size:1\n");
}

// An answer is the option's word, a colon, a value and a line feed. For rotate and size the value
// is the number in the line; for compress and encryted it is 1 or 0. A missing line or a missing
// entry gives 0, which differs from the -1 of a line that has the word but no number.
TEST(LogrotateParse, AnswersQueries)
{
    TempDir dir;
    // The added blocks hold lines that resemble the one sought: "delaycompress" beside
    // "nocompress", the word in a comment above the real "compress", and "rotate 9" as a script
    // argument between "postrotate" and "endscript". "/e" occurs twice, with its size line in the
    // second block, so a lookup that stops at the first entry of that path would answer size:0.
    FileModel f(dir, std::string(kFixture) +
                         "/d\n{\n    delaycompress\n    nocompress\n    rotate\n    size 100k\n}\n"
                         "/e\n{\n    # nocompress filled the disk\n    compress\n    encryted\n"
                         "    postrotate\n        /usr/bin/logrotate-hook rotate 9\n    endscript\n}\n"
                         "/f\n{\n    compressed\n}\n"
                         "/e\n{\n    size 7M\n}\n");
    struct Case {
        const char* path;
        PARAM_TYPE_LIST type;
        const char* want;
    };
    const Case kCases[] = {
        {"/b", ROTATE, "rotate:5\n"}, {"/a", ROTATE, "rotate:5\n"}, {"/c", SIZE, "size:10\n"},
        {"/a", SIZE, "size:0\n"},                         // the entry has no such line
        {"/x", COMPRESS, "compress:0\n"}, {"/x", NOTYPE, ":0\n"},  // no entry at all
        {"/c", NOTYPE, ":notype\n"},
        {"/d", COMPRESS, "compress:0\n"},                 // "delaycompress" is another option
        {"/d", ROTATE, "rotate:-1\n"},                    // a bare word holds no number
        {"/d", SIZE, "size:100\n"},                       // the unit is not kept
        {"/d", ENCRYTED, "encryted:0\n"},
        {"/e", COMPRESS, "compress:1\n"},                 // the comment is not the line
        {"/e", ENCRYTED, "encryted:1\n"},
        {"/e", ROTATE, "rotate:0\n"},                     // script lines are not the rotate line
        {"/e", SIZE, "size:7\n"},                         // the first entry that has the line answers
        {"/f", COMPRESS, "compress:1\n"},                 // a plain substring search
        {"/a ", ROTATE, "rotate:0\n"},                    // paths match exactly
        {"/e", static_cast<PARAM_TYPE_LIST>(5), "not support type!"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Query(f.model, c.path, c.type), c.want) << "path " << c.path << " type " << c.type;
    }

    // The result is the entry that answered.
    std::string path = "/e";
    // The response starts with text in it to show that a query appends: "Status:enable" must still
    // stand in front of "size:7".
    std::string rsp = "Status:enable\n";
    auto it = f.model.GetLogrotateStatus(&path, SIZE, &rsp);
    EXPECT_EQ(rsp, "Status:enable\nsize:7\n");
    // Comparing with end() comes first and is an ASSERT, because the next check dereferences the
    // iterator.
    ASSERT_NE(it, f.model.Entries().end());
    EXPECT_EQ(it->param, std::vector<std::string>{"    size 7M"});
    // A path without entry still appends an answer to the response, as the "/x" cases show, so the
    // returned end() is what tells a caller that no entry was found.
    path = "/zz";
    EXPECT_EQ(f.model.GetLogrotateStatus(&path, SIZE, &rsp), f.model.Entries().end());
}

// Covers what a setting does to the file as a whole. The entry is taken out of its place, its
// parameter line is replaced, added or removed, and the entry is written as the last block. Where
// a block was shared, the other paths keep the old one.
TEST(LogrotateParse, SetsParametersAndMovesThePath)
{
    struct Case {
        const char* name;
        const char* before;
        const char* path;
        PARAM_TYPE_LIST type;
        int num;
        int ret;
        const char* after;
    };
    // In the first case "/a" and "/b" share "rotate 5" and "/b" is set to 7, so "/a" keeps a block
    // with 5 and "/b" gets a new one with 7. A replaced line is generated afresh with four spaces
    // and the unit M, so a tab and "size 100k" become "    size 30M". The value -1 removes the
    // line for rotate and encryted, whereas compress is switched off with 0, which writes
    // "nocompress". A replaced line keeps its position in the block; an added one goes to the end.
    const Case kCases[] = {
        {"new rotate count in a shared block",
         "/a\n/b\n{\n    rotate 5\n}\n", "/b", ROTATE, 7, 0,
         "/a\n{\n    rotate 5\n}\n/b\n{\n    rotate 7\n}\n"},
        {"compress off",
         "/a\n{\n    compress\n    rotate 3\n}\n/c\n{\n    size 1M\n}\n", "/a", COMPRESS, 0, 0,
         "/c\n{\n    size 1M\n}\n/a\n{\n    nocompress\n    rotate 3\n}\n"},
        {"compress on",
         "/a\n{\n\tnocompress\n}\n", "/a", COMPRESS, 1, 0, "/a\n{\n    compress\n}\n"},
        {"rotation off removes the line",
         "/a\n{\n    rotate 5\n    size 2M\n}\n/c\n{\n}\n", "/a", ROTATE, -1, 0,
         "/c\n{\n}\n/a\n{\n    size 2M\n}\n"},
        {"rotation off without a rotate line still moves the path",
         "/a\n{\n    size 2M\n}\n/c\n{\n    rotate 1\n}\n", "/a", ROTATE, -1, 0,
         "/c\n{\n    rotate 1\n}\n/a\n{\n    size 2M\n}\n"},
        {"size added to a block without one",
         "/a\n{\n    rotate 5\n}\n", "/a", SIZE, 20, 0, "/a\n{\n    rotate 5\n    size 20M\n}\n"},
        {"size replaced, unit and indentation regenerated",
         "/a\n{\n\tsize 100k\n}\n", "/a", SIZE, 30, 0, "/a\n{\n    size 30M\n}\n"},
        {"encryted added",
         "/a\n{\n    rotate 5\n}\n", "/a", ENCRYTED, 1, 0, "/a\n{\n    rotate 5\n    encryted\n}\n"},
        {"encryted removed",
         "/a\n{\n    encryted\n    rotate 5\n}\n", "/a", ENCRYTED, -1, 0, "/a\n{\n    rotate 5\n}\n"},
        {"a path without entry gets a block under its own path",
         "/a\n{\n    rotate 5\n}\n", "/mnt/data/log/kern.log", SIZE, 20, 0,
         "/a\n{\n    rotate 5\n}\n/mnt/data/log/kern.log\n{\n    size 20M\n}\n"},
        {"a path without entry and nothing to remove: file untouched",
         "/a\n{\n    rotate 5\n}\n# end\n", "/x", ROTATE, -1, 0, "/a\n{\n    rotate 5\n}\n# end\n"},
        {"a path that occurs twice: its first entry changes",
         "/a\n{\n    rotate 5\n}\n/a\n{\n    rotate 6\n}\n", "/a", ROTATE, 8, 0,
         "/a\n{\n    rotate 6\n}\n/a\n{\n    rotate 8\n}\n"},
        {"a kind without parameter is refused, nothing written",
         "/a\n {\n    rotate 5\n}", "/a", NOTYPE, 3, -1, "/a\n {\n    rotate 5\n}"},
        {"comments stay where they were, the block keeps its brace lines",
         "# single logs\n/a\n  {\n    rotate 5\n  } # a\n\n# c\n/c\n{\n    size 1M\n}\n# end\n", "/a", ROTATE, 2,
         0, "# single logs\n\n# c\n/c\n{\n    size 1M\n}\n# end\n/a\n  {\n    rotate 2\n  } # a\n"},
    };
    // Each case has its own directory and model, since a setting rewrites the file and reorders
    // the entries, and either would leak into the next case.
    for (const Case& c : kCases) {
        TempDir dir;
        FileModel f(dir, c.before);
        std::string path = c.path;
        EXPECT_EQ(f.model.SetLogrotateStatus(&path, c.type, c.num), c.ret) << c.name;
        // The bytes are compared for refused changes too: with a return of -1 the file must be
        // exactly as before, even without its final line feed.
        EXPECT_EQ(f.Bytes(), c.after) << c.name;
    }
}

// Consecutive path lines share the next block, so a path that has lost its last parameter must
// still be written with an empty pair of braces. Without them "/a" would become one more path of
// whatever block follows it.
TEST(LogrotateParse, PathLeftWithoutParametersKeepsItsOwnBlock)
{
    TempDir dir;
    FileModel f(dir, "/a\n{\n    rotate 5\n}\n/b\n{\n    size 1M\n}\n");
    std::string a = "/a";
    std::string b = "/b";
    ASSERT_EQ(f.model.SetLogrotateStatus(&a, ROTATE, -1), 0);
    EXPECT_EQ(f.Bytes(), "/b\n{\n    size 1M\n}\n/a\n{\n}\n");
    // This change moves "/b" behind "/a", which is the order in which a bare "/a" line would be
    // read as sharing the block of "/b".
    ASSERT_EQ(f.model.SetLogrotateStatus(&b, SIZE, 2), 0);
    // "/a" must not fall into the block of "/b" and take its size.
    EXPECT_EQ(f.Bytes(), "/a\n{\n}\n/b\n{\n    size 2M\n}\n");
    EXPECT_EQ(Query(f.model, "/a", SIZE), "size:0\n");
}

// A change is renamed into place, so the result is a new file that does not inherit the mode of
// the old one by itself; the mode has to be carried over.
TEST(LogrotateParse, KeepsTheFileMode)
{
    TempDir dir;
    WriteFile(dir.at("f"), kFixture, 0640);
    LogrotateParse model;
    ASSERT_EQ(model.LogrotateRead(dir.at("f").c_str()), 0);
    std::string path = "/c";
    ASSERT_EQ(model.SetLogrotateStatus(&path, ROTATE, 4), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.at("f").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permission, set-id and sticky
    // bits, so the comparison with 0640 also notices an unexpected special bit.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(dir.at("f")), "/a\n/b\n{\n    rotate 5\n}\n/c\n{\n    size 10M\n    rotate 4\n}\n");
}

// A block can be added to an empty file, and further blocks go behind it. The parameter lines come
// out as the caller gave them: the tab before "compress" is kept, unlike in a setting, which
// generates its line with four spaces.
TEST(LogrotateParse, AddsBlocks)
{
    TempDir dir;
    FileModel f(dir, "");
    param_t entry;
    entry.path = "/mnt/data/log/kern.log";
    entry.param = {"    size 10M", "    rotate 5", "\tcompress"};
    ASSERT_EQ(f.model.AddLogrotateConf(&entry), 0);
    EXPECT_EQ(f.Bytes(), "/mnt/data/log/kern.log\n{\n    size 10M\n    rotate 5\n\tcompress\n}\n");

    entry.path = "/mnt/data/log/user.log";
    entry.param = {"    rotate 1"};
    ASSERT_EQ(f.model.AddLogrotateConf(&entry), 0);
    EXPECT_EQ(f.Bytes(), "/mnt/data/log/kern.log\n{\n    size 10M\n    rotate 5\n\tcompress\n}\n"
                         "/mnt/data/log/user.log\n{\n    rotate 1\n}\n");

    // A null entry is refused with -1.
    EXPECT_EQ(f.model.AddLogrotateConf(nullptr), -1);
}

TEST(LogrotateParse, AddOnAnEmptyModelNumbersTheEntryOne)
{
    TempDir dir;
    LogrotateParse model;
    WriteFile(dir.at("f"), "");
    ASSERT_EQ(model.LogrotateRead(dir.at("f").c_str()), 0);
    param_t entry;
    entry.path = "/x";
    // The entry has no parameters, and the block is still written with both of its braces, so a
    // path added later cannot be read as sharing it.
    ASSERT_EQ(model.AddLogrotateConf(&entry), 0);
    EXPECT_EQ(ReadFile(dir.at("f")), "/x\n{\n}\n");
}

// Deleting takes out each entry of the path, unlike a setting, which changes just the first. A
// shared block survives as long as another path uses it: without "/a" the block of "/b" still has
// "rotate 5". A path that has no entry is a success as well, and the file keeps its bytes.
TEST(LogrotateParse, DeletesEveryEntryOfAPath)
{
    struct Case {
        const char* name;
        const char* before;
        const char* path;
        const char* after;
    };
    const Case kCases[] = {
        {"a path of a shared block", kFixture, "/a", "/b\n{\n    rotate 5\n}\n/c\n{\n    size 10M\n}\n"},
        {"both entries of a path", "/a\n{\n    rotate 5\n}\n/c\n{\n}\n/a\n{\n    size 1M\n}\n", "/a",
         "/c\n{\n}\n"},
        {"no entry: rewritten as it is", kFixture, "/zz", kFixture},
        // logrotate rejects a block without path, so the empty model is an
        // empty file.
        {"the only entry", "/a\n{\n    rotate 5\n}\n", "/a", ""},
        {"comments stay", "# head\n/a\n{\n    rotate 5\n}\n# tail\n", "/a", "# head\n# tail\n"},
    };
    for (const Case& c : kCases) {
        TempDir dir;
        FileModel f(dir, c.before);
        std::string path = c.path;
        EXPECT_EQ(f.model.DelLogrotateConf(&path), 0) << c.name;
        EXPECT_EQ(f.Bytes(), c.after) << c.name;
    }
}

// The source occurs twice, with "rotate 5" and then "size 9M", and the copy must carry the second.
// A size query passes over an entry without the line it seeks, but a copy takes the last entry of
// the path whatever that entry holds.
TEST(LogrotateParse, CopiesTheLastEntryOfTheSource)
{
    TempDir dir;
    const std::string text = "/old/kern.log\n{\n    rotate 5\n}\n/old/kern.log\n{\n    size 9M\n}\n/new/user.log\n{\n}\n";
    FileModel f(dir, text);
    std::string src = "/old/kern.log";
    std::string dst = "/new/kern.log";
    std::string taken = "/new/user.log";
    std::string none = "/nowhere";

    // An existing destination counts as success, so repeating a copy does no harm; a source
    // without entry returns -1. Both leave the file as it was, which the two byte checks show
    // before the real copy below adds its block.
    EXPECT_EQ(f.model.CopyConf(&src, &taken), 0);
    EXPECT_EQ(f.Bytes(), text) << "an existing destination is left alone";
    EXPECT_EQ(f.model.CopyConf(&none, &dst), -1);
    EXPECT_EQ(f.Bytes(), text);

    EXPECT_EQ(f.model.CopyConf(&src, &dst), 0);
    EXPECT_EQ(f.Bytes(), text + "/new/kern.log\n{\n    size 9M\n}\n");
}

// A log directory move copies the entries of every log: one rewrite for all,
// so that a crash leaves all logs moved or none. The file's renames into
// place, seen by inotify, count the writes.
TEST(LogrotateParse, CopiesOfManyPathsAreOneWrite)
{
    TempDir dir;
    const std::string text = "/old/kern.log\n{\n    rotate 5\n}\n/old/syslog\n{\n    size 9M\n}\n";
    FileModel f(dir, text);
    // The descriptor is non-blocking so that the read below returns at once if no rename happened,
    // instead of hanging the test.
    int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(in, 0);
    // The watch is added after the model's file has been laid down, so nothing from the setup is
    // counted. IN_MOVED_TO reports a name that a rename brings into this directory.
    ASSERT_GE(inotify_add_watch(in, dir.path().c_str(), IN_MOVED_TO), 0);

    // The call returns -1 because one source has no entry, yet the remaining pairs are still
    // carried out. A caller therefore cannot take -1 to mean that the file is unchanged.
    EXPECT_EQ(f.model.CopyConfs({{"/old/kern.log", "/new/kern.log"},
                                 {"/nowhere", "/new/lastlog"},  // no source: counted, nothing copied
                                 {"/old/syslog", "/new/syslog"},
                                 {"/old/syslog", "/old/kern.log"}}),  // an existing destination stays
              -1);
    EXPECT_EQ(f.Bytes(), text + "/new/kern.log\n{\n    rotate 5\n}\n/new/syslog\n{\n    size 9M\n}\n");

    int renames = 0;
    // The events are read through a pointer to inotify_event, so the byte buffer needs that type's
    // alignment.
    alignas(inotify_event) char buf[4096];
    // One read returns as many whole events as fit into the buffer. If none is pending it returns
    // -1, the loop does not run, and the count stays 0 and fails the check below.
    ssize_t n = read(in, buf, sizeof buf);
    for (ssize_t at = 0; at < n;) {
        const inotify_event* e = reinterpret_cast<const inotify_event*>(buf + at);
        // `len` is 0 for an event without a name, so it is tested before `name` is read. The name
        // is padded with NUL bytes, and building a string from it stops at the first one.
        // Comparing the name leaves out renames of other files.
        renames += e->len > 0 && std::string(e->name) == "syslog.logrotate";
        // Events vary in length: the fixed header is followed by `len` bytes of name and padding,
        // so both are needed to reach the next one.
        at += sizeof(inotify_event) + e->len;
    }
    close(in);
    EXPECT_EQ(renames, 1);
    // Two entries were read and two of the four pairs were copied, which makes four.
    ASSERT_EQ(f.model.Entries().size(), 4u) << "the model follows the file";
}

// A change is written once and never read back: the model becomes what
// the bytes written parse into, and its owner is handed the stamp of the
// file as written, which a later stat still matches.
TEST(LogrotateParse, AWriteDoesNotReadTheFileBack)
{
    struct Case {
        const char* name;
        std::function<int(LogrotateParse&)> change;
    };
    // One case for each kind of change, so that a change taking a path of its own to the disk
    // would show up. Each has to alter the fixture and return 0, since the loop expects exactly
    // one write from it.
    const Case kCases[] = {
        {"set a parameter", [](LogrotateParse& m) { std::string p = "/a"; return m.SetLogrotateStatus(&p, ROTATE, 7); }},
        {"remove a parameter", [](LogrotateParse& m) { std::string p = "/c"; return m.SetLogrotateStatus(&p, SIZE, -1); }},
        {"add a block",
         [](LogrotateParse& m) {
             param_t entry;
             entry.path = "/d";
             entry.param = {"    rotate 2"};
             return m.AddLogrotateConf(&entry);
         }},
        {"delete a path", [](LogrotateParse& m) { std::string p = "/b"; return m.DelLogrotateConf(&p); }},
        {"copy entries", [](LogrotateParse& m) { return m.CopyConfs({{"/a", "/e"}}, {"/c"}); }},
    };
    for (const Case& c : kCases) {
        TempDir dir;
        FileModel f(dir, kFixture);
        std::vector<FileStamp> written;
        // The handler gathers the stamps in a list, so a change that wrote twice or not at all is
        // seen by the size of the list.
        f.model.SetWrittenHandler([&](const FileStamp& stamp) { written.push_back(stamp); });
        // The watch starts after FileModel has read the file and is asked right after the change.
        // The order matters: the fresh reading further down opens the same file and would be
        // reported as well.
        OpenWatch opens({dir.path()});
        ASSERT_EQ(c.change(f.model), 0) << c.name;
        EXPECT_EQ(opens.Opened(), "") << c.name << ": read back";
        // This has to be an ASSERT, as the next lines use the first element.
        ASSERT_EQ(written.size(), 1u) << c.name;
        EXPECT_EQ(written[0].path, f.path) << c.name;
        EXPECT_TRUE(written[0].Unchanged()) << c.name << ": the stamp is not the file's as written";
        LogrotateParse fresh;
        ASSERT_EQ(fresh.LogrotateRead(f.path.c_str()), 0);
        // Two comparisons close the circle: the changed model composes the same text as a fresh
        // reading of the file, and that text is what the file holds. The query after them checks
        // that lookups agree as well.
        EXPECT_EQ(f.model.ComposeText(), fresh.ComposeText()) << c.name;
        EXPECT_EQ(f.model.ComposeText(), f.Bytes()) << c.name;
        EXPECT_EQ(Query(f.model, "/a", ROTATE), Query(fresh, "/a", ROTATE)) << c.name;
    }
}

// Replaces the whole model with the file's present content: the three entries of the fixture are
// gone and only "/z" is left, where a second LogrotateRead would have made four.
TEST(LogrotateParse, FlashReadsTheFileAgain)
{
    TempDir dir;
    FileModel f(dir, kFixture);
    WriteFile(f.path, "/z\n{\n    rotate 1\n}\n");
    f.model.Flash();
    ASSERT_EQ(f.model.Entries().size(), 1u);
    EXPECT_EQ(Query(f.model, "/z", ROTATE), "rotate:1\n");

    // A file that is gone leaves an empty model.
    ASSERT_EQ(unlink(f.path.c_str()), 0);
    f.model.Flash();
    EXPECT_TRUE(f.model.Entries().empty());
}

// A failed reading returns -1 and leaves the new model as it was, with no entries and an empty
// path, whether the name is null, missing or a directory.
TEST(LogrotateParse, ReadAndWriteFailures)
{
    TempDir dir;
    LogrotateParse model;
    EXPECT_EQ(model.LogrotateRead(nullptr), -1);
    EXPECT_EQ(model.LogrotateRead(dir.at("missing").c_str()), -1);
    EXPECT_EQ(model.LogrotateRead(dir.path().c_str()), -1) << "a directory is no file";
    EXPECT_TRUE(model.Entries().empty());
    EXPECT_EQ(model.FilePath(), "");

    // The file's directory vanished: the write fails, and the model stays.
    korvane_test::MakeDirs(dir.at("sub"));
    WriteFile(dir.at("sub/f"), kFixture);
    ASSERT_EQ(model.LogrotateRead(dir.at("sub/f").c_str()), 0);
    ASSERT_EQ(korvane_test::RunShell("rm -rf '" + dir.at("sub") + "'"), 0);
    std::string path = "/c";
    EXPECT_EQ(model.SetLogrotateStatus(&path, ROTATE, 3), -1);
    // The failed write must not bring the file back, and so must not create the missing directory
    // either.
    EXPECT_FALSE(korvane_test::FileExists(dir.at("sub/f")));
}

// TypeToString serves two purposes, told apart by the number. With -2 it gives the bare word to
// search for; with other values it gives the line to write, where -1 leaves nothing for compress,
// size and rotate. So COMPRESS gives "compress" for -2, "nocompress" for 0 and nothing for -1, and
// ROTATE with 5 gives "rotate 5".
TEST(LogrotateParse, WordsAndKinds)
{
    struct Case {
        PARAM_TYPE_LIST type;
        int num;
        const char* want;
    };
    const Case kCases[] = {
        // search words
        {COMPRESS, -2, "compress"}, {SIZE, -2, "size"}, {ROTATE, -2, "rotate"}, {ENCRYTED, -2, "encryted"},
        {NOTYPE, -2, ""},
        // lines for a value
        {COMPRESS, 0, "nocompress"}, {COMPRESS, 1, "compress"}, {COMPRESS, 7, "compress"},
        {SIZE, 10, "size 10M"}, {SIZE, 2047, "size 2047M"}, {SIZE, 0, "size"},
        {ROTATE, 5, "rotate 5"}, {ROTATE, 0, "rotate"},
        {ENCRYTED, 1, "encryted"}, {ENCRYTED, 0, "encryted"}, {ENCRYTED, -1, "encryted"},
        // -1: none
        {COMPRESS, -1, ""}, {SIZE, -1, ""}, {ROTATE, -1, ""}, {NOTYPE, -1, ""},
        {NOTYPE, 3, ""}, {static_cast<PARAM_TYPE_LIST>(7), 3, ""},
    };
    for (const Case& c : kCases) {
        // The output starts with text in it so that a kind without a word has to clear the string;
        // an untouched "stale" fails the comparison with the empty result.
        std::string out = "stale";
        LogrotateParse::TypeToString(c.type, c.num, out);
        EXPECT_EQ(out, c.want) << "type " << c.type << " num " << c.num;
    }

    struct Kind {
        const char* text;
        PARAM_TYPE_LIST want;
    };
    // The kind is decided by how the text starts, not by whole words: "compresscmd gzip" counts as
    // COMPRESS, while "delaycompress" and the indented " rotate 5" do not match. A caller
    // therefore has to strip the indentation of a parameter line first.
    const Kind kKinds[] = {
        {"compress", COMPRESS}, {"nocompress", COMPRESS}, {"compresscmd gzip", COMPRESS},
        {"size 10M", SIZE}, {"rotate 5", ROTATE}, {"rotate", ROTATE},
        {"encryted", NOTYPE}, {" rotate 5", NOTYPE}, {"delaycompress", NOTYPE}, {"", NOTYPE},
    };
    for (const Kind& k : kKinds) {
        EXPECT_EQ(LogrotateParse::StringToType(k.text), k.want) << "text '" << k.text << "'";
    }
    EXPECT_EQ(LogrotateParse::StringToType(nullptr), NOTYPE);
}

// Files outside the modelled subset are rewritten keeping every line; only a
// missing final line feed or "}" is added.
TEST(LogrotateParse, RewriteKeepsTextItDoesNotModel)
{
    // This path line is 70014 characters long, so a reader with a fixed line buffer of 64 KiB
    // would split or cut it.
    const std::string huge_path = "/mnt/data/" + std::string(70000, 'p') + ".log";
    // The word sought stands behind more than 5000 other characters, so the query further down
    // finds it only if the whole line was kept and searched.
    const std::string huge_param = "    " + std::string(5000, 'x') + " compress";
    // The explicit length of 17 covers 12 characters of text, the NUL and the 4 of "tail". Without
    // it the string would end at the NUL and the case would test an ordinary line.
    std::string nul_line = std::string("    rotate 4\0tail", 17);
    std::string binary;
    // The run holds each byte value once, so it also contains a line feed at value 10 and is read
    // as two lines.
    for (int i = 0; i < 256; i++) {
        binary.push_back(static_cast<char>(i));
    }
    struct Case {
        const char* name;
        std::string text;
        std::string want;
    };
    // Marks a case whose output must equal its input, so that long texts need not be given twice.
    // The comparison below replaces the marker with the input.
    const std::string kSame = "<same>";
    // Two kinds of input do lose something: an empty block that has no path is dropped with both
    // braces, and blanks in front of a path line are cut. A pathless block with a parameter in it
    // is kept, as is a closing brace that matches nothing.
    const std::vector<Case> kCases = {
        {"comments and blank lines", "# logs\n\n/a\n{\n    # weekly\n\n    rotate 5\n}\n\n# end\n", kSame},
        {"no final line feed", "/a\n{\n    rotate 5\n}", "/a\n{\n    rotate 5\n}\n"},
        {"CRLF lines", "/a\r\n{\r\n    rotate 5\r\n}\r\n", kSame},
        {"indented braces", "/a\n  {\n    rotate 5\n  }\n", kSame},
        {"logrotate's one-line form",
         "/var/log/x {\n    rotate 5\n    olddir /var/log/old\n    postrotate\n        /usr/bin/hup\n"
         "    endscript\n}\n/b\n{\n    size 1M\n}\n",
         kSame},
        {"one-line form at the end", "/a\n{\n}\n/var/log/x {\n    rotate 5\n}\n", kSame},
        {"script commands inside a block",
         "/a\n/b\n{\n    sharedscripts\n    postrotate\n        /usr/bin/killall -HUP rsyslogd\n"
         "    endscript\n}\n",
         kSame},
        {"a block left open", "/a\n{\n    rotate 5\n", "/a\n{\n    rotate 5\n}\n"},
        {"a nested brace", "/a\n{\n    rotate 5\n/b\n{\n    size 1M\n}\n", kSame},
        {"a stray close", "/a\n{\n    rotate 5\n}\n}\n/b\n{\n}\n", kSame},
        {"a block without path", "/a\n{\n    rotate 5\n}\n{\n    size 1M\n}\n", kSame},
        {"a block without path, empty", "{\n}\n/a\n{\n}\n", "/a\n{\n}\n"},
        {"the empty model of old", "{\n}\n", ""},
        {"text between blocks", "/a\n{\n}\nweekly\nolddir /x\n\"/quoted\" {\n}\n/b\n{\n}\n", kSame},
        {"tab before a path", "\t/a\n{\n}\n", "/a\n{\n}\n"},
        {"huge lines", huge_path + "\n{\n" + huge_param + "\n}\n", kSame},
        {"NUL bytes", "/a\n{\n" + nul_line + "\n" + std::string("\0\0", 2) + "\n}\n" + std::string("\0x\n", 3), kSame},
        {"binary bytes", binary + "\n" + binary + "\n", kSame},
    };
    for (const Case& c : kCases) {
        LogrotateParse model;
        // Parsing and composing work on strings, so these cases need no file and cover the text
        // handling alone.
        model.ParseText(c.text);
        EXPECT_EQ(model.ComposeText(), c.want == kSame ? c.text : c.want) << c.name;
    }

    // The modelled parts of such files still answer.
    LogrotateParse model;
    model.ParseText(huge_path + "\n{\n" + huge_param + "\n" + nul_line + "\n}\n");
    EXPECT_EQ(Query(model, huge_path, COMPRESS), "compress:1\n");
    // The number ends at the NUL, so "rotate 4" followed by a NUL and "tail" answers 4, although
    // the rewrite keeps the whole line.
    EXPECT_EQ(Query(model, huge_path, ROTATE), "rotate:4\n");
    LogrotateParse oneline;
    oneline.ParseText("/var/log/x {\n    rotate 5\n}\n");
    ASSERT_EQ(oneline.Entries().size(), 1u);
    // In the one-line form the whole line, with its blank and brace, is taken as the path, and the
    // lines below it do not become parameters. A query for "/var/log/x" thus finds no entry and
    // answers 0 despite the "rotate 5" in the file.
    EXPECT_EQ(oneline.Entries()[0].path, "/var/log/x {");
    EXPECT_TRUE(oneline.Entries()[0].param.empty());
    EXPECT_EQ(Query(oneline, "/var/log/x", ROTATE), "rotate:0\n");
}

TEST(LogrotateParse, ChangesLeaveTheOtherTextAlone)
{
    TempDir dir;
    // The length of 8 counts the trailing NUL, which makes it part of the line. The brace in the
    // middle must not be taken for the start of a block.
    const std::string junk = std::string("\x01\xff{junk\0", 8);
    FileModel f(dir, "# header\n/var/log/x {\n    rotate 5\n}\n" + junk + "\n/a\n{\n    rotate 5\n}\n/b\n{\n    size 1M\n}\n");
    std::string a = "/a";
    std::string b = "/b";
    // The name has to be the full line, blank and brace included, because that is the path under
    // which the entry is kept and paths match exactly.
    std::string x = "/var/log/x {";
    ASSERT_EQ(f.model.SetLogrotateStatus(&a, SIZE, 3), 0);
    ASSERT_EQ(f.model.DelLogrotateConf(&b), 0);
    // The header, the one-line block and the binary line are unchanged after two rewrites, "/a"
    // has its size line, and the block of "/b" is gone with its braces.
    EXPECT_EQ(f.Bytes(), "# header\n/var/log/x {\n    rotate 5\n}\n" + junk + "\n/a\n{\n    rotate 5\n    size 3M\n}\n");
    // Even the one-line form takes a setting into its own block.
    ASSERT_EQ(f.model.SetLogrotateStatus(&x, COMPRESS, 1), 0);
    EXPECT_EQ(f.Bytes(), "# header\n" + junk + "\n/a\n{\n    rotate 5\n    size 3M\n}\n"
                         "/var/log/x {\n    compress\n    rotate 5\n}\n");
}

// Random files built from the pieces that trip a line reader: every line with
// text in it comes out again (a path line may lose the blanks before its
// "/"), and the rewrite of a rewrite is the same bytes.
TEST(LogrotateParse, RandomFilesLoseNoLine)
{
    // The NUL piece is built from a count and a character, since a literal would end at the NUL
    // and give an empty piece. Pieces are joined without a separator, so they form lines such as
    // "/{" or "}# " that no table above lists.
    const std::vector<std::string> kPieces = {
        "/", "{", "}", " ", "\t", "#", "\r", std::string(1, '\0'), "\xff", "\x01", "rotate 5", "size 10M",
        "nocompress", "postrotate", "endscript", "/var/log/x", "olddir /y", std::string(40, 'z'),
    };
    // The fixed seed gives the same files on each run, so a round number in a failure message is
    // enough to reproduce it.
    unsigned seed = 12345;
    // A linear congruential generator. Unsigned arithmetic wraps at the width of the type, which
    // is well defined, and the result is taken from the upper bits because the low bits of such a
    // generator repeat after short periods. Values range from 0 to 32767.
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 20000; round++) {
        std::vector<std::string> lines;
        std::string text;
        // A file has 0 to 11 lines of 0 to 3 pieces each, so empty files and empty lines occur as
        // well.
        int count = static_cast<int>(next() % 12);
        for (int l = 0; l < count; l++) {
            std::string line;
            int pieces = static_cast<int>(next() % 4);
            for (int p = 0; p < pieces; p++) {
                line += kPieces[next() % kPieces.size()];
            }
            lines.push_back(line);
            text += line + "\n";
        }
        LogrotateParse model;
        model.ParseText(text);
        const std::string out = model.ComposeText();
        // The added line feed in front lets the first line be searched like the others, as a line
        // feed, the line and a line feed. That way a line counts as found only when it stands
        // alone and not as a part of a longer one.
        const std::string wrapped = "\n" + out;
        for (const std::string& line : lines) {
            if (line.find_first_not_of(" \t{}") == std::string::npos) {
                continue;  // braces and blanks only: the layout's own lines
            }
            // The check above has ruled out lines made of blanks and braces, so there is a
            // character to find and `lead` is a valid index. For a tab followed by "/var/log/x" it
            // is 1, and the search then also accepts the line without its tab.
            size_t lead = line.find_first_not_of(" \t");
            bool found = wrapped.find("\n" + line + "\n") != std::string::npos ||
                         (line[lead] == '/' && wrapped.find("\n" + line.substr(lead) + "\n") != std::string::npos);
            EXPECT_TRUE(found) << "round " << round << ": line '" << line << "' lost from '" << text << "', got '"
                               << out << "'";
        }
        LogrotateParse again;
        again.ParseText(out);
        EXPECT_EQ(again.ComposeText(), out) << "round " << round << ", input '" << text << "'";
        // Stops at the first bad round, since the following ones would bury its message under
        // thousands of similar ones.
        if (HasFailure()) {
            break;
        }
    }
}

// A change to one path of a random file touches no line but that path's own
// rotate line.
TEST(LogrotateParse, RandomFilesKeepTheirTextThroughAChange)
{
    // Whole lines are drawn here instead of pieces, so blocks, shared paths and settings come up
    // far more often than with random fragments.
    const std::vector<std::string> kLines = {
        "/a", "/b", "  /a", "/x {", "{", "  {", "}", "\t}", "", "# note", "    rotate 5", "    size 1M",
        "\tcompress", "olddir /y", "    postrotate", "        /usr/bin/hup", "    endscript", std::string("\0\xff", 2),
    };
    unsigned seed = 777;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    // The directory and file name are shared by the rounds; each one overwrites the file and
    // starts with a new model, so nothing carries over but the generator's state.
    TempDir dir;
    const std::string file = dir.at("f");
    for (int round = 0; round < 300; round++) {
        std::vector<std::string> lines;
        std::string text;
        int count = static_cast<int>(next() % 14);
        for (int l = 0; l < count; l++) {
            lines.push_back(kLines[next() % kLines.size()]);
            text += lines.back() + "\n";
        }
        WriteFile(file, text);
        LogrotateParse model;
        ASSERT_EQ(model.LogrotateRead(file.c_str()), 0);
        // The chosen path need not occur in the file. With 3 it then gets a new block, and with -1
        // there is nothing to remove; both have to return 0, as does a change to an existing
        // entry.
        std::string path = next() % 2 ? "/a" : "/b";
        ASSERT_EQ(model.SetLogrotateStatus(&path, ROTATE, next() % 2 ? 3 : -1), 0);
        const std::string wrapped = "\n" + ReadFile(file);
        for (const std::string& line : lines) {
            // Lines with "rotate" are skipped because the change may replace or remove them; lines
            // of braces and blanks are skipped because moving a block lays them out anew.
            if (line.find_first_not_of(" \t{}") == std::string::npos || line.find("rotate") != std::string::npos) {
                continue;
            }
            size_t lead = line.find_first_not_of(" \t");
            bool found = wrapped.find("\n" + line + "\n") != std::string::npos ||
                         (line[lead] == '/' && wrapped.find("\n" + line.substr(lead) + "\n") != std::string::npos);
            // The substr(1) takes off the line feed that was put in front for the search, so the
            // message shows the file as it is.
            EXPECT_TRUE(found) << "round " << round << ": line '" << line << "' lost from '" << text << "' setting "
                               << path << ", got '" << wrapped.substr(1) << "'";
        }
        if (HasFailure()) {
            break;
        }
    }
}

// A model read again, whatever it held before (more entries or fewer, an
// inline block, text outside blocks, a failed write), is the model a new
// reading of the file makes: every entry, the text it keeps and the bytes
// it writes, the stamp and the path.
TEST(LogrotateParse, ReadAgainIsANewReading)
{
    const std::string inline_block = "# kept\n/x {\n    rotate 2\n    postrotate\n        /bin/true\n    endscript\n}\n";
    const std::string orphan = "{\n    rotate 9\n}\n/y\n{\n    size 1k\n    compress\n}\n# tail\nstray\n";
    // Three paths share nine parameter lines, which makes this the largest model of the set.
    // Reading a smaller file after it shows whether entries or parameters of the earlier reading
    // are left behind.
    const std::string many = "/a\n/b\n/c\n{\n    rotate 5\n    compress\n    missingok\n    notifempty\n"
                             "    copytruncate\n    size 10M\n    delaycompress\n    maxage 30\n    dateext\n}\n";
    struct Case {
        const char* name;
        std::string before;
        std::string after;  // empty: the file is gone
    };
    const std::vector<Case> cases = {
        {"the same file", kFixture, kFixture},
        {"a count changed", kFixture, "/a\n/b\n{\n    rotate 6\n}\n/c\n{\n    size 10M\n}\n"},
        {"fewer entries, longer lines", many, "/a\n{\n    rotate 5 and a parameter line of some length\n}\n"},
        {"more entries", kFixture, many},
        {"an inline block after plain ones", kFixture, inline_block},
        {"plain ones after an inline block", inline_block, kFixture},
        {"an orphan block and a tail", many, orphan},
        {"a tail read before", orphan, kFixture},
        {"a path left without its block", "/a\n  {\n    rotate 1\n  }\n", "/a\n"},
        {"an empty file", many, "\n"},
        {"the file gone", many, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.at("syslog.logrotate");
        WriteFile(path, c.before);
        LogrotateParse model;
        ASSERT_EQ(model.LogrotateRead(path.c_str()), 0) << c.name;
        if (c.after.empty()) {
            ASSERT_EQ(unlink(path.c_str()), 0);
        } else {
            WriteFile(path, c.after);
        }

        // The reused model and a new one read the same file one after the other, and return value,
        // stamp and path must agree. With the file gone that includes the failure: a new model
        // then returns -1 and has an empty path, so the reused one has to forget the path it had.
        FileStamp again_stamp;
        int again = model.ReadAgain(path, &again_stamp);
        LogrotateParse fresh;
        FileStamp fresh_stamp;
        int read = fresh.LogrotateRead(path.c_str(), &fresh_stamp);
        EXPECT_EQ(again, read) << c.name;
        EXPECT_TRUE(again_stamp == fresh_stamp) << c.name;
        EXPECT_EQ(model.FilePath(), fresh.FilePath()) << c.name;
        EXPECT_FALSE(model.WriteFailed()) << c.name;
        // The loop indexes both lists by the same position, so a difference in size must end the
        // test here.
        ASSERT_EQ(model.Entries().size(), fresh.Entries().size()) << c.name;
        // The fields are compared one by one because models that compose the same text could still
        // differ in them, and the difference would then surface only at a later change.
        for (size_t i = 0; i < fresh.Entries().size(); ++i) {
            const param_t& got = model.Entries()[i];
            const param_t& want = fresh.Entries()[i];
            EXPECT_EQ(got.path, want.path) << c.name << ", entry " << i;
            EXPECT_EQ(got.param, want.param) << c.name << ", entry " << i;
            EXPECT_EQ(got.num, want.num) << c.name << ", entry " << i;
            EXPECT_EQ(got.before, want.before) << c.name << ", entry " << i;
            EXPECT_EQ(got.open_line, want.open_line) << c.name << ", entry " << i;
            EXPECT_EQ(got.close_line, want.close_line) << c.name << ", entry " << i;
            EXPECT_EQ(got.body, want.body) << c.name << ", entry " << i;
        }
        EXPECT_EQ(model.ComposeText(), fresh.ComposeText()) << c.name;
        EXPECT_EQ(Query(model, "/a", ROTATE), Query(fresh, "/a", ROTATE)) << c.name;
    }

    // A model whose write failed (its directory vanished) is read again
    // unmarked, from the file laid down again.
    TempDir dir;
    korvane_test::MakeDirs(dir.at("sub"));
    const std::string path = dir.at("sub/f");
    WriteFile(path, kFixture);
    LogrotateParse model;
    ASSERT_EQ(model.LogrotateRead(path.c_str()), 0);
    ASSERT_EQ(korvane_test::RunShell("rm -rf '" + dir.at("sub") + "'"), 0);
    std::string a = "/a";
    // The failed write sets the mark that WriteFailed reports. The ASSERT makes sure that the mark
    // is there, as otherwise its absence after the reading would prove nothing.
    ASSERT_EQ(model.SetLogrotateStatus(&a, ROTATE, 7), -1);
    ASSERT_TRUE(model.WriteFailed());
    korvane_test::MakeDirs(dir.at("sub"));
    WriteFile(path, kFixture);
    FileStamp stamp;
    EXPECT_EQ(model.ReadAgain(path, &stamp), 0);
    EXPECT_FALSE(model.WriteFailed());
    // The 5 comes from the file laid down again, so nothing of the setting to 7 that could not be
    // written is left.
    EXPECT_EQ(Query(model, "/a", ROTATE), "rotate:5\n");
}

namespace {

// Whether two models hold the same entries, text and bytes to write.
::testing::AssertionResult SameModel(const LogrotateParse& got, const LogrotateParse& want)
{
    // Comes before the loop, which uses the positions of `want` on both lists.
    if (got.Entries().size() != want.Entries().size()) {
        return ::testing::AssertionFailure() << got.Entries().size() << " entries, not " << want.Entries().size();
    }
    for (size_t i = 0; i < want.Entries().size(); ++i) {
        const param_t& g = got.Entries()[i];
        const param_t& w = want.Entries()[i];
        if (g.path != w.path || g.param != w.param || g.num != w.num || g.before != w.before ||
            g.open_line != w.open_line || g.close_line != w.close_line || g.body != w.body) {
            return ::testing::AssertionFailure() << "entry " << i << " differs";
        }
    }
    // The composed text also covers what the entries do not show. Two files with comments but no
    // path have no entries to compare and differ only here.
    if (got.ComposeText() != want.ComposeText()) {
        return ::testing::AssertionFailure() << "writes '" << got.ComposeText() << "', not '" << want.ComposeText()
                                             << "'";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// A file edited after it was read (a line changed in place, a character of
// it, a line added or removed, the last line feed gone), read again into the
// model once or twice in a row, after a reading or after a write, is what a
// new reading of the file makes, and a setting then writes the same bytes.
TEST(LogrotateParse, ReadAgainAfterAnEditIsANewReading)
{
    // Several lines differ from another by little, such as "rotate 5" and "rotate 6" or "size 1M"
    // and "size 10M". An edit can so change a value while the text around it stays the same.
    const std::vector<std::string> kLines = {
        "/a",
        "/b",
        "  /a",
        "/x {",
        "{",
        "  {",
        "}",
        "  }",
        "",
        "# note",
        "    rotate 5",
        "    rotate 6",
        "    size 1M",
        "    size 10M",
        "\tcompress",
        "    nocompress",
        "    postrotate",
        "    endscript",
        "    copytruncate",
        "    missingok",
        std::string(40, 'z'),
    };
    unsigned seed = 2027;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    auto random_line = [&]() { return kLines[next() % kLines.size()]; };
    // One edit of the text's lines; `feed` is whether the text ends in a
    // line feed.
    auto edit = [&](std::vector<std::string>& lines, bool& feed) {
        // Without lines there is nothing to pick from, and a remainder by 0 is undefined, so the
        // position is 0 and the switch goes straight to case 2, the insertion, which is the one
        // edit that works on an empty list.
        const size_t at = lines.empty() ? 0 : next() % lines.size();
        switch (lines.empty() ? 2 : next() % 6) {
        case 0:
            lines[at] = random_line();
            break;
        case 1: {
            std::string& line = lines[at];
            // The array has 17 elements with the terminating NUL, and the remainder by 16 leaves
            // that one out. Braces, "/" and "#" are among the characters because they can turn a
            // line into one of another kind.
            const char kChars[] = "0123456789 }{/#x";
            if (line.empty()) {
                line.push_back(kChars[next() % 16]);
            } else {
                line[next() % line.size()] = kChars[next() % 16];
            }
            break;
        }
        case 2:
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), random_line());
            break;
        case 3:
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 4:
            // Changes nothing but the end of the file, the one place where a line may lack its
            // line feed.
            feed = !feed;
            break;
        default:
            // Lengthens the last line in place, which can turn a closing "}" into a line of
            // another kind and leave its block open.
            lines.back() += random_line();
            break;
        }
    };
    auto join = [](const std::vector<std::string>& lines, bool feed) {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            text += lines[i];
            if (i + 1 < lines.size() || feed) {
                text += "\n";
            }
        }
        return text;
    };
    TempDir dir;
    const std::string path = dir.at("syslog.logrotate");
    const std::string copy = dir.at("copy.logrotate");
    // Edits in a row where a line's new length puts a later line where
    // another one began, one that turns a parameter line into the end of
    // its block, and a change undone.
    const std::vector<std::vector<std::string>> kChains = {
        {"/a\n{\n    rotate 5 and more\n    size 1M\n    compress\n}\n",
         "/a\n{\n    rot5 \n    size 1M\n    compress\n}\n", "/a\n{\n    rot5 \n    size 1M\n    nocompress\n}\n",
         "/a\n{\n    rot5 \n    size 2M\n    nocompress\n}\n"},
        {"/a\n/b\n{\n    rotate 5\n    size 1M\n}\n/c\n{\n    rotate 1\n}\n",
         "/a\n/b\n{\n    rotate 55555555555\n    size 1M\n}\n/c\n{\n    rotate 1\n}\n",
         "/a\n/b\n{\n    rotate 55555555555\n    }\n}\n/c\n{\n    rotate 1\n}\n",
         "/a\n/b\n{\n    rotate 55555555555\n    }\n}\n/c\n{\n    rotate 2\n}\n"},
        {"/a\n{\n    rotate 5\n}\n", "/a\n{\n    rotate 6\n}\n", "/a\n{\n    rotate 5\n}\n"},
    };
    // In the first chain the size line starts at byte 27. Shortening the line before it moves it
    // to 15, and "compress" then starts at 27. A reading that reused what it knew about that
    // position without comparing the text would keep the wrong line.
    for (const auto& chain : kChains) {
        WriteFile(path, chain[0]);
        LogrotateParse model;
        ASSERT_EQ(model.LogrotateRead(path.c_str()), 0);
        // The same model goes through the whole chain, so what one reading leaves in it is the
        // starting point of the next. The fresh model is new at each step and depends on the file
        // alone.
        for (size_t e = 1; e < chain.size(); e++) {
            WriteFile(path, chain[e]);
            FileStamp stamp;
            ASSERT_EQ(model.ReadAgain(path, &stamp), 0);
            LogrotateParse fresh;
            ASSERT_EQ(fresh.LogrotateRead(path.c_str()), 0);
            ASSERT_TRUE(SameModel(model, fresh)) << "'" << chain[e] << "'";
        }
    }
    for (int round = 0; round < 1500; round++) {
        // A board-like file of blocks, or random lines.
        std::vector<std::string> lines;
        // Even rounds build a well-formed file, in which an edit hits a real block; odd rounds
        // draw 0 to 13 lines at random. In the first kind "/d" joins a block about one time in
        // three, which gives shared blocks and a path that occurs more than once.
        if (round % 2 == 0) {
            for (const char* p : {"/a", "/b", "/c"}) {
                lines.push_back(p);
                if (next() % 3 == 0) {
                    lines.push_back("/d");
                }
                lines.insert(lines.end(), {"{", "    size 10M", "    rotate 5", "    compress", "}"});
            }
        } else {
            const int count = static_cast<int>(next() % 14);
            for (int l = 0; l < count; l++) {
                lines.push_back(random_line());
            }
        }
        bool feed = next() % 4 != 0;
        WriteFile(path, join(lines, feed));
        LogrotateParse model;
        ASSERT_EQ(model.LogrotateRead(path.c_str()), 0);
        // Every third round changes the model before the edits, so reading again also starts from
        // a model that came from its own write. Multiples of 3 are both even and odd, so both
        // kinds of file get this.
        if (round % 3 == 0) {
            // The model then is what it wrote.
            std::string a = "/a";
            (void) model.SetLogrotateStatus(&a, ROTATE, 3);
            LogrotateParse written;
            ASSERT_EQ(written.LogrotateRead(path.c_str()), 0);
            ASSERT_TRUE(SameModel(model, written)) << "round " << round << ", the write";
            // The write has reordered the blocks, so the list of lines is rebuilt from the file;
            // otherwise the edits would apply to a text that is no longer on disk.
            lines.clear();
            const std::string text = ReadFile(path);
            size_t start = 0;
            while (start < text.size()) {
                // Relies on the file ending in a line feed, as a written one does. If none were
                // found, `nl` would be npos, `start` would wrap to 0 and the loop would begin
                // again.
                size_t nl = text.find('\n', start);
                lines.push_back(text.substr(start, nl - start));
                start = nl + 1;
            }
            feed = true;
        }
        // One or two edits, and with two there is a reading after each, so the second starts from
        // a model that has already been read again.
        const int edits = 1 + static_cast<int>(next() % 2);
        for (int e = 0; e < edits; e++) {
            edit(lines, feed);
            const std::string text = join(lines, feed);
            WriteFile(path, text);
            FileStamp stamp;
            ASSERT_EQ(model.ReadAgain(path, &stamp), 0);
            LogrotateParse fresh;
            ASSERT_EQ(fresh.LogrotateRead(path.c_str()), 0);
            ASSERT_TRUE(SameModel(model, fresh)) << "round " << round << ", edit " << e << ": '" << text << "'";
        }
        // A setting of the model read again writes what the new reading's
        // writes.
        WriteFile(copy, ReadFile(path));
        // The reference model works on a copy of the file, because both models are about to write.
        // On one shared file the second setting would start from what the first had already
        // changed.
        LogrotateParse fresh;
        ASSERT_EQ(fresh.LogrotateRead(copy.c_str()), 0);
        std::string b = "/b";
        (void) model.SetLogrotateStatus(&b, SIZE, 7);
        (void) fresh.SetLogrotateStatus(&b, SIZE, 7);
        // The return values are ignored above and the bytes decide: whatever the setting does on
        // this text, it has to do the same from a model read again as from a new one.
        ASSERT_EQ(ReadFile(path), ReadFile(copy)) << "round " << round;
    }
}
