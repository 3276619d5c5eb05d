/*
 * Measures time, CPU and memory, reads and writes files in plain ways to compare against, runs
 * child processes, and formats the results. Rounds are timed with the monotonic clock, reduced to
 * a median and range, and put into rows that the table prints and counts misses over. A kept
 * reading pairs a byte total with one stamp per watched path; each request compares fresh stamps
 * with the stored ones before trusting the total. Most failures come back as -1, an empty value or
 * a skipped file, but WriteFileOrDie ends the program.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; RunChild copies the inherited entries from it.
extern char** environ;

namespace kvbench {

double NowUs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

void SleepUs(double us)
{
    if (us <= 0) {
        return;
    }
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1e6);
    // The whole seconds are taken off first, so the nanoseconds stay below the 1e9 that nanosleep
    // accepts: 1,500,000 us becomes 1 s and 500,000,000 ns.
    ts.tv_nsec = static_cast<long>((us - ts.tv_sec * 1e6) * 1e3);
    // When a signal interrupts the sleep, nanosleep writes the remaining time back into ts, so the
    // next turn sleeps only for what is left.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The series is taken by value because sorting reorders it; the caller's order stays as it was.
Stats Summarise(std::vector<double> values)
{
    Stats s;
    if (values.empty()) {
        return s;
    }
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    // An even count has no middle element, so the two around the middle are averaged: sorted 10,
    // 20, 40, 80 gives (20 + 40) / 2 = 30.
    s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

double Percentile(std::vector<double> values, double q)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Nearest-rank method, counted from 1 and without interpolation: for q = 0.9 and 5 values, 4.5
    // rounds up to rank 5, the largest value.
    size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
    // Keeps the rank inside the series: q = 0 would give rank 0, and a q above 1 a rank past the
    // end.
    rank = rank < 1 ? 1 : (rank > values.size() ? values.size() : rank);
    return values[rank - 1];
}

int TouchFile(const std::string& path)
{
    // A null times argument sets both access and modification time to the current time.
    return utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
}

std::vector<std::string> BoardConfigFiles(const std::string& root)
{
    std::vector<std::string> files;
    files.push_back(root + "/etc/rsyslog.conf");
    std::string dir = root + "/mnt/data/rsyslog.d/";
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // The length test asks for something before the suffix, so a file called just ".conf"
            // is left out.
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0) {
                files.push_back(dir + name);
            }
        }
        closedir(d);
    }
    files.push_back(root + "/mnt/data/logrotate.d/syslog.logrotate");
    files.push_back(root + "/mnt/data/logrotate.d/syslogdir.logrotate");
    return files;
}

void WaitUntilSettled(const std::vector<std::string>& paths, double seconds)
{
    double newest = 0;
    // Paths that cannot be examined are passed over; if none can, newest stays 0 and no wait
    // follows for a short settling time.
    for (const std::string& path : paths) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            continue;
        }
        for (const timespec& t : {st.st_mtim, st.st_ctim}) {
            double at = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
            newest = at > newest ? at : newest;
        }
    }
    // File times are wall-clock times, so they are compared with CLOCK_REALTIME and not with the
    // monotonic clock behind NowUs.
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // A newest change at 100.0 s, a settling time of 2 s and a clock at 100.5 s leave 1.5 s to
    // sleep.
    double left = newest + seconds - (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9);
    if (left > 0) {
        usleep(static_cast<useconds_t>(left * 1e6));
    }
}

size_t ReadLineByLine(const std::vector<std::string>& files, const std::string& keep_path, std::string* keep)
{
    size_t total = 0;
    // getline allocates and grows this one buffer; it is reused for every file and freed once
    // after the loop.
    char* line = nullptr;
    size_t cap = 0;
    for (const std::string& file : files) {
        FILE* f = fopen(file.c_str(), "re");
        if (f == nullptr) {
            continue;
        }
        // keep is cleared only once its file has been opened, so it keeps its earlier content when
        // that file cannot be read or is not in the list.
        bool keeping = keep != nullptr && file == keep_path;
        if (keeping) {
            keep->clear();
        }
        ssize_t n;
        while ((n = getline(&line, &cap, f)) > 0) {
            total += static_cast<size_t>(n);
            if (keeping) {
                keep->append(line, static_cast<size_t>(n));
            }
        }
        fclose(f);
    }
    free(line);
    return total;
}

bool KeptFiles::Stamp::operator==(const Stamp& o) const
{
    // Size and modification time alone can miss a same-size replacement within one clock tick; the
    // inode and status change time reveal it.
    return exists == o.exists && ino == o.ino && size == o.size && mtime_s == o.mtime_s && mtime_ns == o.mtime_ns &&
           ctime_s == o.ctime_s && ctime_ns == o.ctime_ns;
}

KeptFiles::Stamp KeptFiles::Take(const std::string& path)
{
    Stamp s;
    struct stat st;
    // A path that cannot be examined keeps the default stamp with exists false, so one that stays
    // missing counts as unchanged, and its appearing counts as a change.
    if (stat(path.c_str(), &st) == 0) {
        s.exists = true;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime_s = st.st_mtim.tv_sec;
        s.mtime_ns = st.st_mtim.tv_nsec;
        s.ctime_s = st.st_ctim.tv_sec;
        s.ctime_ns = st.st_ctim.tv_nsec;
    }
    return s;
}

KeptFiles::KeptFiles(const std::vector<std::string>& files, const std::vector<std::string>& dirs)
    : m_paths(files), m_files(files.size())
{
    // The directories go behind the files, so the first m_files entries remain exactly the paths
    // whose content is read.
    m_paths.insert(m_paths.end(), dirs.begin(), dirs.end());
    Read();
}

void KeptFiles::Read()
{
    // Stamps are taken before the content. A file changed while it is being read then differs from
    // its stamp, and the next Current() reads again; the other order could keep an outdated
    // reading.
    m_stamps.clear();
    for (const std::string& p : m_paths) {
        m_stamps.push_back(Take(p));
    }
    m_bytes = ReadLineByLine(std::vector<std::string>(m_paths.begin(), m_paths.begin() + static_cast<long>(m_files)));
    ++m_readings;
}

size_t KeptFiles::Current()
{
    for (size_t i = 0; i < m_paths.size(); ++i) {
        // m_stamps runs parallel to m_paths. One difference is enough, because Read() renews all
        // the stamps and the total.
        if (!(Take(m_paths[i]) == m_stamps[i])) {
            Read();
            break;
        }
    }
    return m_bytes;
}

// Adding, removing or renaming an entry changes the directory's own modification time, which is
// how KeptFiles notices a new rule file that is not in its list.
std::vector<std::string> BoardConfigDirs(const std::string& root) { return {root + "/mnt/data/rsyslog.d"}; }

// Every byte of `bytes` to `fd`; -1 on a write error.
static int WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered, so each turn continues at the first byte not
        // yet written.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

int RewriteFile(const std::string& path, const std::string& bytes)
{
    // The temporary file sits in the target's directory, which normally keeps both on one file
    // system, as rename requires.
    std::string tmp = path + ".benchnew";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -1;
    }
    if (WriteAll(fd, bytes) != 0) {
        close(fd);
        unlink(tmp.c_str());
        return -1;
    }
    // The rename swaps the name in one step: a reader opening path gets the old content or the
    // new, never a half-written file.
    if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

double ProcessCpuUs(pid_t pid)
{
    std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(task.c_str());
    if (d == nullptr) {
        return -1;
    }
    double ns = 0;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        FILE* f = fopen((task + "/" + e->d_name + "/schedstat").c_str(), "re");
        if (f == nullptr) {
            continue;  // a thread that ended meanwhile
        }
        unsigned long long run = 0;
        // The first number in schedstat is the time spent running on a CPU, in nanoseconds; the
        // rest of the line is not needed.
        if (fscanf(f, "%llu", &run) == 1) {
            ns += static_cast<double>(run);
        }
        fclose(f);
    }
    closedir(d);
    return ns / 1e3;
}

int PlainCrashSafeWrite(const std::string& path, const std::string& bytes)
{
    std::string tmp = path + ".benchtmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -1;
    }
    if (WriteAll(fd, bytes) != 0) {
        close(fd);
        unlink(tmp.c_str());
        return -1;
    }
    // The data is flushed before the rename, so that after a crash the new name does not stand for
    // content that never reached the disk.
    if (fsync(fd) != 0 || close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    // For a file directly under the root, such as "/x", the part before the slash is empty and "/"
    // is opened instead.
    std::string dir = path.substr(0, path.rfind('/'));
    int dfd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        return -1;
    }
    // The rename is an entry in the directory and needs its own flush to last. A -1 from opening
    // or flushing the directory comes after the rename, when path already names the new file.
    int ret = fsync(dfd);
    close(dfd);
    return ret;
}

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, bool capture,
                     bool keep_stderr)
{
    ChildResult result;
    // These pointers borrow the strings in argv, and the list must end in a null pointer; argv
    // needs at least the program name.
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    std::vector<std::string> env_store;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extra_env) {
            // Compares the name including its "=", so an extra "PATH=/x" replaces the inherited
            // "PATH=..." but leaves "PATHS=..." alone. Each extra entry must therefore contain an
            // "=".
            if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) {
                replaced = true;
            }
        }
        if (!replaced) {
            env_store.push_back(entry);
        }
    }
    env_store.insert(env_store.end(), extra_env.begin(), extra_env.end());
    // Pointers are collected only after env_store has its final size, since growing the vector
    // could move the strings they point into.
    std::vector<char*> envp;
    for (std::string& e : env_store) {
        envp.push_back(&e[0]);
    }
    envp.push_back(nullptr);

    int pipefd[2] = {-1, -1};
    // Close-on-exec keeps the original pipe descriptors out of the new program; the copy made on
    // descriptor 1 does not carry the flag and stays open.
    if (capture && pipe2(pipefd, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (!keep_stderr) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }

    double start = NowUs();
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (capture) {
        // The parent has to give up its write end, or the read loop below would never see the end
        // of the output.
        close(pipefd[1]);
    }
    if (rc != 0) {
        if (capture) {
            close(pipefd[0]);
        }
        return result;
    }
    // The output is drained before waiting: a child that fills the pipe blocks until someone
    // reads, and waiting first would then never end.
    if (capture) {
        char buf[4096];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) {
                result.out.append(buf, static_cast<size_t>(n));
            }
        }
        close(pipefd[0]);
    }
    int status = 0;
    struct rusage ru;
    memset(&ru, 0, sizeof ru);
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    result.wall_us = NowUs() - start;
    result.cpu_us = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 +
                    double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
    result.maxrss_kb = ru.ru_maxrss;
    // A child ended by a signal has no exit status and is reported as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

long SmapsRollupKb(pid_t pid, const std::string& field)
{
    std::string text = ReadFileOrEmpty("/proc/" + std::to_string(pid) + "/smaps_rollup");
    // The line feed and the colon bind the match to a whole field name: "Pss" finds neither
    // "SwapPss:" nor "Pss_Anon:". The file's first line is an address range, so each field does
    // follow a line feed.
    std::string key = "\n" + field + ":";
    size_t at = text.find(key);
    if (at == std::string::npos) {
        return -1;
    }
    return strtol(text.c_str() + at + key.size(), nullptr, 10);
}

int OpenFdCount(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return -1;
    }
    int n = 0;
    while (struct dirent* e = readdir(d)) {
        // Skips "." and "..". For the calling process itself, the count includes the descriptor
        // that opendir holds.
        if (e->d_name[0] != '.') {
            ++n;
        }
    }
    closedir(d);
    return n;
}

pid_t ReadPidFile(const std::string& path)
{
    std::string text = ReadFileOrEmpty(path);
    // An empty or missing file, or text without a leading number, gives 0 here and so -1 below.
    long pid = strtol(text.c_str(), nullptr, 10);
    return pid > 0 ? static_cast<pid_t>(pid) : -1;
}

std::string ReadFileOrEmpty(const std::string& path)
{
    std::string out;
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr) {
        return out;
    }
    char buf[8192];
    size_t n;
    // Reads until nothing more comes instead of asking for the size first, since files under /proc
    // report a size of 0.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    fclose(f);
    return out;
}

bool WriteFileOrDie(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "we");
    if (f == nullptr) {
        fprintf(stderr, "korvane-bench: cannot write %s: %s\n", path.c_str(), strerror(errno));
        exit(1);
    }
    // Buffered bytes may reach the file only at fclose, so its result is checked too; a full disk
    // can first show up there.
    if (fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "korvane-bench: cannot write %s\n", path.c_str());
        exit(1);
    }
    return true;
}

std::string FormatValue(double v, const std::string& unit)
{
    char buf[64];
    // The limits are tested from large to small, so the order matters: 12,500,000 us prints as
    // "12.5 s", 12,345 as "12.3 ms", 1,234 as "1.23 ms" and 999 as "999.0 us".
    if (unit == "us" && v >= 1e7) {
        snprintf(buf, sizeof buf, "%.1f s", v / 1e6);
    } else if (unit == "us" && v >= 10000) {
        snprintf(buf, sizeof buf, "%.1f ms", v / 1000);
    } else if (unit == "us" && v >= 1000) {
        snprintf(buf, sizeof buf, "%.2f ms", v / 1000);
    } else if (unit == "us") {
        snprintf(buf, sizeof buf, "%.1f us", v);
    } else if (unit == "ns") {
        snprintf(buf, sizeof buf, "%.0f ns", v);
    } else if (unit == "B" && v >= 10240) {
        snprintf(buf, sizeof buf, "%.0f KiB", v / 1024);
    } else if (unit == "/s" || unit == "B" || unit == "KiB" || unit == "fds") {
        snprintf(buf, sizeof buf, "%.0f %s", v, unit.c_str());
    } else if (unit.empty()) {
        snprintf(buf, sizeof buf, "%.0f", v);
    } else if (unit == "%") {
        // The sign is printed for gains as well, so 1.5 reads "+1.50 %".
        snprintf(buf, sizeof buf, "%+.2f %%", v);
    } else {
        snprintf(buf, sizeof buf, "%.3g %s", v, unit.c_str());
    }
    return buf;
}

void Table::Add(const Row& row)
{
    m_rows.push_back(row);
}

void Table::Print(bool judge) const
{
    printf("%-62s %12s  %-23s %7s  %-8s %s\n", "figure", "median", "min-max", "ratio", "goal", "met");
    for (const Row& r : m_rows) {
        std::string range = FormatValue(r.stats.min, r.unit) + " - " + FormatValue(r.stats.max, r.unit);
        char ratio[32] = "-";
        if (r.ratio >= 0) {
            snprintf(ratio, sizeof ratio, "%.3g", r.ratio);
        }
        const char* met = "";
        if (r.met >= 0) {
            // A row without a verdict leaves the column empty, which keeps it apart from the "-"
            // of a judged row when judging is off.
            met = !judge ? "-" : (r.met == 1 ? "yes" : "NO");
        }
        char line[512];
        snprintf(line, sizeof line, "%-62s %12s  %-23s %7s  %-8s %s", r.figure.c_str(),
                 FormatValue(r.stats.median, r.unit).c_str(), range.c_str(), ratio, r.goal.c_str(), met);
        std::string text = line;
        // An empty last column leaves padding behind; it is cut so that lines do not end in
        // spaces.
        text.erase(text.find_last_not_of(' ') + 1);
        printf("%s\n", text.c_str());
    }
}

int Table::Missed() const
{
    int n = 0;
    for (const Row& r : m_rows) {
        // Counts the stored verdicts, whatever was passed to Print; rows with met at -1 do not
        // count.
        if (r.met == 0) {
            ++n;
        }
    }
    return n;
}

}  // namespace kvbench
