#ifndef KORVANE_SETASIDE_H
#define KORVANE_SETASIDE_H

#include <string>
#include <vector>

// Moves the entries of a few working directories aside, so that a new set
// can be laid in their place and then either kept (Drop) or given up
// (PutBack), without the old entries ever being copied or lost. They go by
// rename into a fresh directory "<parent>/.korvane-aside-XXXXXX" on the same
// file system, one subdirectory per working directory, named like its last
// component (these must differ). Entries whose names start with "." stay
// where they are, as a shell's "rm -rf DIR/*" would leave them.
//
// The step reached is the aside directory's name, so that when the process
// is killed in the middle, the next start can finish the job (Recover):
//   .korvane-aside-XXXXXX  old entries on their way aside or back: every
//                          entry, here or there, is an old one
//   .korvane-laid-XXXXXX   every old entry is aside; the working directories
//                          hold only what was laid since
//   .korvane-drop-XXXXXX   what was laid is kept; the old entries go
// Each step is synced to disk before the name changes to the next.
//
// Used by one thread at a time; nothing else may change the directories
// meanwhile.
class SetAside {
public:
    SetAside(const std::string& parent, const std::vector<std::string>& dirs);

    // 0 when every entry is aside. -1 with errno of the cause, and every
    // entry back where it was.
    int MoveAside();
    // Removes what the working directories hold now and moves the old entries
    // back. 0, or -1 when some of it could not be done (what is left is
    // finished by Recover).
    int PutBack();
    // Keeps what was laid and removes the old entries. 0, or -1 when they
    // could not all be removed (Recover ends it).
    int Drop();

    // The aside directory as it is named now ("" before MoveAside).
    std::string Path() const;

    // Finishes every set-aside of `dirs` found in `parent`: the old entries
    // are put back unless what was laid had been kept. Only for a moment
    // when nothing uses the directories. Returns how many were found.
    static int Recover(const std::string& parent, const std::vector<std::string>& dirs);

private:
    enum Step { kNone, kAside, kLaid, kDrop };

    std::string PathAt(Step step) const;
    std::string Sub(size_t i) const;
    int Advance(Step next);
    int MoveBack();
    int RemoveAsideDir();

    std::string m_parent;
    std::vector<std::string> m_dirs;
    std::string m_suffix;
    Step m_step = kNone;
};

#endif
