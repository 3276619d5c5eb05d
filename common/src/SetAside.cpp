#include "SetAside.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileWriter.h"
#include "TreeCopy.h"

namespace {

const char kPrefix[] = ".korvane-";
const size_t kSuffixLength = 6;

struct StepName {
    int step;
    const char* name;
};

std::string LastComponent(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(std::string dir, const std::string& name)
{
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir + "/" + name;
}

// The entries of `dir` that do not start with "."; none when it is missing.
int ListEntries(const std::string& dir, std::vector<std::string>* names)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return errno == ENOENT ? 0 : -1;
    }
    errno = 0;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') {
            names->push_back(e->d_name);
        }
        errno = 0;
    }
    int saved = errno;
    (void) closedir(d);
    errno = saved;
    return saved == 0 ? 0 : -1;
}

// Moves every entry of `from` into `to`. 0, or -1 with errno of the first
// failure; the others are moved all the same.
int MoveEntries(const std::string& from, const std::string& to)
{
    std::vector<std::string> names;
    int first_error = ListEntries(from, &names) == 0 ? 0 : errno;
    for (const std::string& n : names) {
        if (rename(Join(from, n).c_str(), Join(to, n).c_str()) != 0 && first_error == 0) {
            first_error = errno;
        }
    }
    errno = first_error;
    return first_error == 0 ? 0 : -1;
}

bool IsSuffix(const std::string& s)
{
    if (s.size() != kSuffixLength) {
        return false;
    }
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

SetAside::SetAside(const std::string& parent, const std::vector<std::string>& dirs) : m_parent(parent), m_dirs(dirs)
{
}

std::string SetAside::PathAt(Step step) const
{
    const char* name = step == kAside ? "aside-" : step == kLaid ? "laid-" : "drop-";
    return Join(m_parent, std::string(kPrefix) + name + m_suffix);
}

std::string SetAside::Path() const { return m_step == kNone ? "" : PathAt(m_step); }

std::string SetAside::Sub(size_t i) const { return Join(PathAt(m_step), LastComponent(m_dirs[i])); }

// Renames the aside directory to the next step's name and syncs that to
// disk. -1 when the rename failed (the step stays) or the sync did (the step
// is taken, but may not last a power cut).
int SetAside::Advance(Step next)
{
    if (rename(PathAt(m_step).c_str(), PathAt(next).c_str()) != 0) {
        return -1;
    }
    m_step = next;
    return SyncDirectory(m_parent);
}

int SetAside::MoveAside()
{
    std::string tmpl = Join(m_parent, std::string(kPrefix) + "aside-XXXXXX");
    if (mkdtemp(&tmpl[0]) == nullptr) {
        return -1;
    }
    m_suffix = tmpl.substr(tmpl.size() - kSuffixLength);
    m_step = kAside;
    int ret = 0;
    for (size_t i = 0; i < m_dirs.size() && ret == 0; ++i) {
        ret = mkdir(Sub(i).c_str(), 0700);
    }
    for (size_t i = 0; i < m_dirs.size() && ret == 0; ++i) {
        ret = MoveEntries(m_dirs[i], Sub(i));
    }
    // The moves must be on disk before the name says they are done. A
    // working directory that does not exist had nothing to move.
    for (size_t i = 0; i < m_dirs.size() && ret == 0; ++i) {
        ret = (SyncDirectory(m_dirs[i]) == 0 || errno == ENOENT) && SyncDirectory(Sub(i)) == 0 ? 0 : -1;
    }
    if (ret == 0) {
        ret = Advance(kLaid);
    }
    if (ret != 0) {
        int saved = errno;
        // Only the final sync failed when the name says "laid": it must say
        // "aside" again, on disk, before any entry comes back, or a later
        // Recover would take the returned entries for laid ones. If it
        // cannot, the entries stay aside for Recover.
        if (m_step != kLaid || Advance(kAside) == 0) {
            if (MoveBack() == 0) {
                (void) RemoveAsideDir();
            }
        }
        errno = saved;
        return -1;
    }
    return 0;
}

int SetAside::MoveBack()
{
    int ret = 0;
    for (size_t i = 0; i < m_dirs.size(); ++i) {
        if (MoveEntries(Sub(i), m_dirs[i]) != 0) {
            ret = -1;
        }
        // The entries are back whether or not this reaches the disk; a
        // working directory on a read-only mount may refuse it.
        (void) SyncDirectory(m_dirs[i]);
    }
    return ret;
}

int SetAside::RemoveAsideDir()
{
    if (RemoveTree(PathAt(m_step)) != 0) {
        return -1;
    }
    m_step = kNone;
    return SyncDirectory(m_parent);
}

int SetAside::PutBack()
{
    if (m_step != kLaid) {
        return m_step == kAside && MoveBack() == 0 ? RemoveAsideDir() : -1;
    }
    int ret = 0;
    for (const std::string& dir : m_dirs) {
        std::vector<std::string> names;
        if (ListEntries(dir, &names) != 0) {
            ret = -1;
        }
        for (const std::string& n : names) {
            if (RemoveTree(Join(dir, n)) != 0) {
                ret = -1;
            }
        }
        if (SyncDirectory(dir) != 0 && errno != ENOENT) {
            ret = -1;
        }
    }
    // From here on every entry anywhere is an old one again; the name must
    // say so on disk before the first one comes back.
    if (Advance(kAside) != 0 || MoveBack() != 0) {
        return -1;
    }
    return RemoveAsideDir() == 0 ? ret : -1;
}

int SetAside::Drop()
{
    if (m_step != kLaid || Advance(kDrop) != 0) {
        return -1;
    }
    return RemoveAsideDir();
}

int SetAside::Recover(const std::string& parent, const std::vector<std::string>& dirs)
{
    static const StepName kSteps[] = {{kAside, "aside-"}, {kLaid, "laid-"}, {kDrop, "drop-"}};
    std::vector<std::string> names;
    DIR* d = opendir(parent.c_str());
    if (d == nullptr) {
        return 0;
    }
    while (struct dirent* e = readdir(d)) {
        names.push_back(e->d_name);
    }
    (void) closedir(d);

    int found = 0;
    for (const std::string& n : names) {
        for (const StepName& s : kSteps) {
            std::string head = std::string(kPrefix) + s.name;
            struct stat st;
            if (n.compare(0, head.size(), head) != 0 || !IsSuffix(n.substr(head.size())) ||
                lstat(Join(parent, n).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                continue;
            }
            SetAside aside(parent, dirs);
            aside.m_suffix = n.substr(head.size());
            aside.m_step = static_cast<Step>(s.step);
            if (aside.m_step == kDrop) {
                (void) aside.RemoveAsideDir();
            } else {
                (void) aside.PutBack();
            }
            ++found;
        }
    }
    return found;
}
