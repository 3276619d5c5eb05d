#ifndef KORVANE_FILEWRITER_H
#define KORVANE_FILEWRITER_H

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Replaces the file at `path` with exactly `bytes`, crash-safe: the bytes go
// to a temporary "<name>.korvane-XXXXXX" in the same directory (see
// TemporaryTemplate), which is flushed,
// given the old file's mode (or `new_mode` when there is no old file), renamed
// over `path`, and the directory is synced. A crash at any moment leaves either
// the old file or the new one, whole.
//
// Returns 0, or -1 with errno kept; on failure the temporary file is removed
// and the old file is untouched.
int WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t new_mode = 0644);

// WriteFileAtomic that also tells what it wrote: on success *written holds
// the fstat of the new file as it lies under `path` (renamed into place), so
// a reader that keeps the file's model need not read the file again.
int WriteFileAtomicStat(const std::string& path, const std::string& bytes, mode_t new_mode, struct stat* written);
// Like WriteFileAtomic, but the file gets `mode` whatever mode an old file had
// (the key file is always 0600).
int WriteFileAtomicMode(const std::string& path, const std::string& bytes, mode_t mode);

// The mkostemp template of the temporary file a crash-safe write of `path`
// goes through: "<path>.korvane-XXXXXX". The marker sets the service's own
// temporaries apart from anything else in a configuration directory, so that
// the ones a crash leaves behind can be swept without a guess.
std::string TemporaryTemplate(const std::string& path);

// Removes from `dir` every regular file named like a temporary of a
// crash-safe write ("<name>.korvane-" and six letters or digits), left there
// by a write cut short. Returns the number removed. Only for a moment when no
// write is under way.
int RemoveStaleTemporaries(const std::string& dir);

// Flushes the directory `dir` itself to disk, so that the names created,
// renamed or removed in it last. Returns 0, or -1 with errno kept.
int SyncDirectory(const std::string& dir);

// Copies the file `source` to `dest` crash-safe (a temporary beside `dest`,
// renamed over it; the copy gets mode 0644). 0,
// or -1 with errno kept and nothing left behind: `source` cannot be read, or
// `dest` is a directory, or the write fails.
int CopyFileAtomic(const std::string& source, const std::string& dest);
// Removes the entry `path` (a link itself, not what it names). 0 when it is
// gone or was not there, -1 with errno kept when it is still there.
int RemoveFile(const std::string& path);
// Reads the whole file into `*bytes`. Returns 0, or -1 with errno kept and
// `*bytes` untouched.
int ReadWholeFile(const std::string& path, std::string* bytes);

// Reads the open file `fd`, whose fstat is `st`, whole into `*bytes` and
// closes it. With `trust_size`, a regular file is taken to end once the
// bytes its size counts have come (no closing read to see the end). Returns
// 0, or -1 with errno kept and `*bytes` untouched.
int ReadOpenFile(int fd, const struct stat& st, bool trust_size, std::string* bytes);

#endif
