#ifndef KORVANE_TREECOPY_H
#define KORVANE_TREECOPY_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Copying and removing directory trees without ever following a link that
// lies inside them. Used where a destination may hold entries that somebody
// else planted there: the service copies logs into a directory a user named.

// Copies the directory `source` into the existing directory `dest_dir` as
// dest_dir/<last component of source>/..., as "cp -r SOURCE DEST_DIR" does:
// directories are merged into what is there, files get the source's bytes
// and its permission bits less the umask, links inside the source are copied
// as links. `source` and `dest_dir` themselves are followed; nothing below
// them is.
//
// An entry in the way is never written through: a file is written under a
// fresh exclusive temporary name beside it and renamed over it, which
// replaces a link, FIFO or device node itself; a link, FIFO, socket or
// device node where a directory goes is removed and a real directory made.
// A regular file where a directory goes, and a directory where a file goes,
// are kept and reported. Source entries that are neither file, directory nor
// link are reported and skipped, and so is the new tree itself when the
// destination lies inside the source.
//
// `source` and `dest_dir` are reached from "/" without following any link
// (SafeDir): a link anywhere on the way to either is reported, not followed.
//
// Nothing of the copy is left in the page cache only: each file is synced
// under its temporary name before it gets its own, and each directory the
// copy made or put an entry in is synced after its last entry (the
// destination too, when the copy's top directory was made in it). When
// CopyTree returns, the copy survives a pulled card or a power cut; an
// entry that could not be synced is a failed entry (a file is removed).
//
// Returns 0, or -1 when any entry could not be copied; the others are copied
// all the same. Every entry that failed adds one line to `*failures` (when
// not null): its path and why. Every byte written adds to `*bytes_done`
// (when not null), as it is written, for whoever watches the copy.
int CopyTree(const std::string& source, const std::string& dest_dir, std::string* failures,
             std::atomic<uint64_t>* bytes_done = nullptr);

// CopyTree on directories already open: the directory `source_fd` is copied
// into the directory `dest_fd` as <dest_dir>/<last component of source>/...
// The two names serve for that last component and the failure lines only:
// the copy works on the descriptors alone, so whatever is renamed or swapped
// around them meanwhile, it writes nowhere else.
int CopyTreeAt(int source_fd, const std::string& source, int dest_fd, const std::string& dest_dir,
               std::string* failures, std::atomic<uint64_t>* bytes_done = nullptr);

// The call that makes a copied file or directory durable: fsync(fd) unless
// a test put another in its place. 0, or -1 with errno.
using TreeCopySync = std::function<int(int fd)>;
// Installs `call` (an empty function restores fsync) and returns the call
// that was in force. Copies running on other threads take it at their next
// sync.
TreeCopySync SetTreeCopySync(TreeCopySync call);

// The bytes of the regular files in the tree `dir` (links not followed): what
// CopyTree of it writes.
uint64_t TreeBytes(const std::string& dir);
// The same of a directory already open.
uint64_t TreeBytesAt(int dir_fd);

// Removes `path` and, when it is a directory, everything below it; a link is
// removed itself, never followed. A missing `path` is no error. Returns 0, or
// -1 with errno of the first failure (what could be removed is removed).
int RemoveTree(const std::string& path);

#endif
