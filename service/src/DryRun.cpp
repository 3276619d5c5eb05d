#include "DryRun.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BoardPaths.h"
#include "DebugLog.h"
#include "DevicePath.h"
#include "MaskSecret.h"
#include "ShellQuote.h"
#include "ShellRunner.h"
#include "TreeCopy.h"

extern char** environ;

namespace {

thread_local bool t_planning = false;

const char kPlanWord[] = "dryrun ";
const char kPlanJsonWord[] = "dryrun-json ";

// What a command reads and writes of the board, as device paths: the rule,
// ini and logrotate files with their factory copies, the init scripts and
// tools it checks before it names them, the pid file it asks whether
// rsyslogd runs by, and the key file. A directory ends in "/". Log
// directories are not copied: a setting names them in the files, and the
// long work on their contents is never planned by running it.
const char* const kBoardFiles[] = {
    "/etc/rsyslog.conf",
    "/etc/rsyslog.d/",
    "/etc/korvaneservice/",
    "/etc/os-release",
    "/etc/init.d/",
    "/var/run/rsyslogd.pid",
    "/mnt/data/rsyslog.d/",
    "/mnt/data/logrotate.d/",
    "/mnt/data/korvane-service.ini",
    "/mnt/userdata/data/keyfile",
    "/usr/bin/rsyslog-script/",
};
// Directories made empty in the scratch root when the board has them: a
// command may look for them.
const char* const kBoardDirs[] = {"/mnt/data/log/", "/mnt/media/", "/mnt/media/log/", "/run/",
                                  "/var/run/", "/mnt/data/", "/mnt/userdata/data/", "/etc/init.d/"};

// The directories the files name one another by ("$IncludeConfig
// /mnt/data/rsyslog.d/*.conf"): in the scratch copy they name the scratch
// copy, so that what the command reads through them, and writes, is the
// copy. Log directories stay as they are named.
const char* const kNamedDirs[] = {"/mnt/data/rsyslog.d/", "/etc/rsyslog.d/", "/mnt/data/logrotate.d/"};

// How deep a directory of kBoardFiles is copied, and how large a file may
// be: the configuration of a board is small, and a plan must not copy logs
// someone left there.
const int kMaxDepth = 4;
const off_t kMaxFileBytes = 16 << 20;

// A diff larger than this is cut, with a line that says so: a plan goes out
// in one write to the client's socket.
const size_t kMaxDiffBytes = 64 << 10;
// All diffs of one plan together: beyond this a file is named with its
// size only.
const size_t kMaxPlanDiffBytes = 160 << 10;

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

int ReadFile(const std::string& path, std::string* bytes)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        (void) close(fd);
        return -1;
    }
    bytes->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            (void) close(fd);
            return n == 0 ? 0 : -1;
        }
        bytes->append(buf, static_cast<size_t>(n));
    }
}

int WriteFile(const std::string& path, const std::string& bytes, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
    if (fd < 0) {
        return -1;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            (void) close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    (void) fchmod(fd, mode & 07777);  // whatever the umask
    return close(fd);
}

// Makes `dir` and the directories above it up to `base` (which exists).
void MakeDirs(const std::string& base, const std::string& rel)
{
    std::string path = base;
    size_t from = 1;
    while (from < rel.size()) {
        size_t slash = rel.find('/', from);
        if (slash == std::string::npos) {
            break;
        }
        path = base + rel.substr(0, slash);
        (void) mkdir(path.c_str(), 0755);
        from = slash + 1;
    }
}

// The regular files below `dir` (the board path `rel`, ending in "/"), by
// board path.
void ListFiles(const std::string& dir, const std::string& rel, int depth, std::map<std::string, mode_t>* out)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st;
        std::string path = dir + name;
        if (lstat(path.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            (*out)[rel + name] = st.st_mode;
        } else if (S_ISDIR(st.st_mode) && depth > 0) {
            ListFiles(path + "/", rel + name + "/", depth - 1, out);
        }
    }
    (void) closedir(d);
}

void ReplaceAll(std::string* text, const std::string& from, const std::string& to)
{
    if (from.empty()) {
        return;
    }
    size_t at = 0;
    while ((at = text->find(from, at)) != std::string::npos) {
        text->replace(at, from.size(), to);
        at += to.size();
    }
}

// The board's diff program: a unified diff from a program every board
// carries (GNU diffutils or busybox) rather than one of our own.
const char* DiffProgram()
{
    static const char* const kPlaces[] = {"/usr/bin/diff", "/bin/diff"};
    for (const char* p : kPlaces) {
        if (access(p, X_OK) == 0) {
            return p;
        }
    }
    return nullptr;
}

// diff -u of two files of our own, run without a shell: the labels are the
// board's names of the file. "" when the files are the same; a line that
// says why when diff could not run.
std::string UnifiedDiff(const std::string& old_file, const std::string& old_label, const std::string& new_file,
                        const std::string& new_label)
{
    const char* diff = DiffProgram();
    if (diff == nullptr) {
        return "(no diff program on the board: " + new_label + " would change)\n";
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return "(diff not run: " + std::string(strerror(errno)) + ")\n";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> words = {diff, "-u", "-L", old_label, "-L", new_label, old_file, new_file};
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    // A plain environment: nothing of the service's changes what diff does.
    char lang[] = "LC_ALL=C";
    char* env[] = {lang, nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, diff, &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    (void) close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buf[65536];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) != 0) {
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (text.size() < kMaxDiffBytes) {
                text.append(buf, static_cast<size_t>(n));
            }
        }
    }
    (void) close(out[0]);
    if (spawned != 0) {
        return "(diff not run: " + std::string(strerror(spawned)) + ")\n";
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        return "(diff failed on " + new_label + ")\n";
    }
    if (text.size() >= kMaxDiffBytes) {
        text.resize(kMaxDiffBytes);
        text += "\n(diff cut at " + std::to_string(kMaxDiffBytes) + " bytes)\n";
    }
    return text;
}

// A private scratch directory, removed with everything in it when the
// object goes.
class Scratch {
public:
    Scratch()
    {
        char name[] = "/tmp/korvane-plan-XXXXXX";
        if (mkdtemp(name) != nullptr) {
            m_base = name;
        } else {
            m_error = strerror(errno);
        }
    }
    ~Scratch()
    {
        if (!m_base.empty()) {
            (void) RemoveTree(m_base);
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    bool ok() const { return !m_base.empty(); }
    const std::string& error() const { return m_error; }
    std::string base() const { return m_base; }

private:
    std::string m_base;
    std::string m_error;
};

struct Copied {
    std::string bytes;
    mode_t mode;
};

// Copies what a command reads and writes of the board under `root`.
std::map<std::string, Copied> CopyBoard(const std::string& board_root, const std::string& root)
{
    std::map<std::string, Copied> copied;
    std::map<std::string, mode_t> files;
    for (const char* p : kBoardFiles) {
        std::string rel = p;
        std::string real = PathUnder(board_root, rel);
        struct stat st;
        if (stat(real.c_str(), &st) != 0) {
            continue;
        }
        if (rel.back() == '/' && S_ISDIR(st.st_mode)) {
            MakeDirs(root, rel);
            ListFiles(real, rel, kMaxDepth, &files);
        } else if (S_ISREG(st.st_mode)) {
            files[rel] = st.st_mode;
        }
    }
    for (const char* p : kBoardDirs) {
        struct stat st;
        if (stat(PathUnder(board_root, p).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            MakeDirs(root, p);
        }
    }
    for (const auto& f : files) {
        Copied c;
        c.mode = f.second;
        if (ReadFile(PathUnder(board_root, f.first), &c.bytes) != 0) {
            continue;
        }
        std::string copy = c.bytes;
        for (const char* d : kNamedDirs) {
            ReplaceAll(&copy, PathUnder(board_root, d), root + d);
        }
        MakeDirs(root, f.first);
        if (WriteFile(root + f.first, copy, c.mode) == 0) {
            copied[f.first] = c;
        }
    }
    return copied;
}

// What the board's "rsyslogsetup start" does, done on the scratch copy so
// that a plan sees what the command would see after it. The board's script
// lays each logrotate file that is missing, and the rule files only on a
// fresh drop-in directory (no korvane.ini): korvane.ini, and the default
// rule file unless it is parked or encrypted logging is on.
void LayFactoryFiles()
{
    auto present = [](const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    };
    auto lay = [&present](const std::string& factory, const std::string& working) {
        struct stat st;
        std::string bytes;
        if (present(working) || stat(factory.c_str(), &st) != 0 || ReadFile(factory, &bytes) != 0) {
            return;
        }
        (void) mkdir(working.substr(0, working.rfind('/')).c_str(), 0755);
        (void) WriteFile(working, bytes, st.st_mode);
    };
    if (!present(KorvaneIniPath())) {
        if (!present(ParkedRulePath()) && !present(GcryRulePath())) {
            lay(FactoryDefaultRulePath(), DefaultRulePath());
        }
        lay(FactoryKorvaneIniPath(), KorvaneIniPath());
    }
    lay(FactoryLogrotatePath(), LogrotatePath());
    lay(FactoryDirLogrotatePath(), DirLogrotatePath());
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines) {
        text += l + "\n";
    }
    return text;
}

}  // namespace

bool SplitPlanWord(const std::string& text, std::string* command, bool* json)
{
    if (StartsWith(text, kPlanJsonWord)) {
        *command = text.substr(strlen(kPlanJsonWord));
        *json = true;
        return true;
    }
    if (StartsWith(text, kPlanWord)) {
        *command = text.substr(strlen(kPlanWord));
        *json = false;
        return true;
    }
    return false;
}

bool Planning() { return t_planning; }

Plan ReplyOnlyPlan(const std::string& reply)
{
    Plan plan;
    plan.reply = reply;
    return plan;
}

Plan MakePlan(const std::function<std::string()>& execute)
{
    Scratch scratch;
    if (!scratch.ok()) {
        DebugLog::Error("plan: no scratch directory: %s", scratch.error().c_str());
        return ReplyOnlyPlan(" plan not made: " + scratch.error() + "\nfail");
    }
    const std::string board_root = DeviceRoot();
    const std::string root = scratch.base() + "/root";
    const std::string work = scratch.base() + "/work";
    if (mkdir(root.c_str(), 0755) != 0 || mkdir(work.c_str(), 0700) != 0) {
        std::string why = strerror(errno);
        return ReplyOnlyPlan(" plan not made: " + why + "\nfail");
    }
    std::map<std::string, Copied> before = CopyBoard(board_root, root);

    Plan plan;
    {
        ThreadDeviceRoot in_scratch(root);
        t_planning = true;
        const std::string setup = ShellQuote(RsyslogSetupScript()) + " start";
        ThreadShellRunner recorder([&plan, &setup](const std::string& command) {
            plan.run.push_back(command);
            if (command == setup) {
                LayFactoryFiles();
            }
            return 0;
        });
        plan.reply = execute();
        t_planning = false;
    }

    // What the scratch root holds now, against what was copied in. Paths
    // the command wrote from the root it saw name the scratch root: they
    // are the board's own in the plan.
    std::map<std::string, mode_t> after;
    ListFiles(root + "/", "/", 16, &after);
    const std::string key_file = KeyFilePath("");
    int n = 0;
    auto planned = [&](const std::string& bytes) {
        std::string path = work + "/" + std::to_string(n++);
        (void) WriteFile(path, bytes, 0600);
        return path;
    };
    for (const auto& f : after) {
        std::string bytes;
        if (ReadFile(root + f.first, &bytes) != 0) {
            continue;
        }
        ReplaceAll(&bytes, root, board_root);
        auto old = before.find(f.first);
        if (old != before.end() && old->second.bytes == bytes) {
            continue;
        }
        std::string label = PathUnder(board_root, f.first);
        PlannedFile change;
        change.path = label;
        if (f.first == key_file) {
            // A key is never shown, not even in a plan.
            change.diff = "--- " + std::string(old == before.end() ? "/dev/null" : label) + "\n+++ " + label +
                          "\n(key file written, " + std::to_string(bytes.size()) + " bytes; not shown)\n";
        } else {
            std::string from = old == before.end() ? "/dev/null" : planned(old->second.bytes);
            change.diff = UnifiedDiff(from, old == before.end() ? "/dev/null" : label, planned(bytes), label);
        }
        plan.files.push_back(change);
    }
    for (const auto& f : before) {
        if (after.count(f.first) != 0) {
            continue;
        }
        std::string label = PathUnder(board_root, f.first);
        PlannedFile change;
        change.path = label;
        change.diff = f.first == key_file
                          ? "--- " + label + "\n+++ /dev/null\n(key file removed; not shown)\n"
                          : UnifiedDiff(planned(f.second.bytes), label, "/dev/null", "/dev/null");
        plan.files.push_back(change);
    }
    for (std::string& line : plan.run) {
        ReplaceAll(&line, root, board_root);
        line = MaskSecret(line);
    }
    ReplaceAll(&plan.reply, root, board_root);
    size_t total = 0;
    for (PlannedFile& f : plan.files) {
        total += f.diff.size();
        if (total > kMaxPlanDiffBytes) {
            f.diff = "--- " + f.path + "\n+++ " + f.path + "\n(diff not shown: the plan's diffs pass " +
                     std::to_string(kMaxPlanDiffBytes >> 10) + " KiB)\n";
        }
    }
    return plan;
}

Plan ListedPlan(const std::string& dir, const std::vector<std::string>& patterns, const std::string& action,
                const std::vector<std::string>& run, const std::string& reply)
{
    Plan plan;
    plan.run = run;
    plan.reply = reply;
    std::string base = dir;
    if (!base.empty() && base.back() != '/') {
        base += '/';
    }
    std::map<std::string, mode_t> names;
    DIR* d = opendir(base.c_str());
    if (d != nullptr) {
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            for (const std::string& p : patterns) {
                if (fnmatch(p.c_str(), name.c_str(), FNM_PERIOD) == 0) {
                    names[name] = 0;
                    break;
                }
            }
        }
        (void) closedir(d);
    }
    uint64_t total = 0;
    for (const auto& n : names) {
        struct stat st;
        if (lstat((base + n.first).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        total += static_cast<uint64_t>(st.st_size);
        plan.files.push_back(
            PlannedFile{base + n.first, action + " " + base + n.first + " (" + std::to_string(st.st_size) + " bytes)\n"});
    }
    if (!plan.files.empty()) {
        plan.files.push_back(PlannedFile{base, "in all " + std::to_string(plan.files.size()) + " files, " +
                                                   std::to_string(total) + " bytes\n"});
    }
    return plan;
}

std::string PlanText(const Plan& plan)
{
    std::string text = "files:";
    if (plan.files.empty()) {
        text += " none\n";
    } else {
        text += "\n";
        for (const PlannedFile& f : plan.files) {
            text += f.diff;
            if (!f.diff.empty() && f.diff.back() != '\n') {
                text += "\n";
            }
        }
    }
    text += plan.run.empty() ? "run: none\n" : "run:\n" + JoinLines(plan.run);
    return text + "reply:\n" + plan.reply;
}

namespace {

// Appends `text` as a JSON string. Bytes that are no UTF-8 are shown as
// U+FFFD, not refused: one for a byte that starts nothing, one for a
// sequence cut short (the byte that cut it is read again on its own), one
// for a sequence the text ends in. Control characters are escaped; every
// other character, DEL and the multi-byte ones included, goes as it is.
void AppendJsonString(std::string* out, const std::string& text)
{
    static const char kHex[] = "0123456789abcdef";
    static const char kReplacement[] = "\xEF\xBF\xBD";
    out->push_back('"');
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out->append("\\\"");
                break;
            case '\\':
                out->append("\\\\");
                break;
            case '\b':
                out->append("\\b");
                break;
            case '\t':
                out->append("\\t");
                break;
            case '\n':
                out->append("\\n");
                break;
            case '\f':
                out->append("\\f");
                break;
            case '\r':
                out->append("\\r");
                break;
            default:
                if (c < 0x20) {
                    const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                    out->append(escaped, sizeof escaped);
                } else {
                    out->push_back(static_cast<char>(c));
                }
            }
            ++i;
            continue;
        }
        // The length of the sequence `c` starts and the range of its second
        // byte, which rules out overlong forms, surrogates and code points
        // past U+10FFFF.
        size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        }
        if (length == 0) {
            out->append(kReplacement);
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k < length && i + k < n; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if (next < low || next > high) {
                break;
            }
            low = 0x80;
            high = 0xBF;
        }
        if (k == length) {
            out->append(text, i, length);
        } else {
            out->append(kReplacement);
        }
        i += k;
    }
    out->push_back('"');
}

void AppendJsonStrings(std::string* out, const std::vector<std::string>& texts)
{
    out->push_back('[');
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            out->push_back(',');
        }
        AppendJsonString(out, texts[i]);
    }
    out->push_back(']');
}

}  // namespace

// The members in the order of their names, with no blanks, on one line.
std::string PlanJson(const Plan& plan)
{
    std::string out = "{\"files\":[";
    for (size_t i = 0; i < plan.files.size(); ++i) {
        out += i > 0 ? ",{\"diff\":" : "{\"diff\":";
        AppendJsonString(&out, plan.files[i].diff);
        out += ",\"path\":";
        AppendJsonString(&out, plan.files[i].path);
        out += '}';
    }
    out += "],\"reply\":";
    AppendJsonString(&out, plan.reply);
    out += ",\"run\":";
    AppendJsonStrings(&out, plan.run);
    out += "}\n";
    return out;
}
