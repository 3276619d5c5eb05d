#ifndef KORVANE_TEST_PROGRAMONPATH_H
#define KORVANE_TEST_PROGRAMONPATH_H

// A stand-in program first on PATH for the life of the object, so that the
// code under test, and every daemon or script started meanwhile, finds it
// before the real one. Make it before the board whose daemons must inherit
// the PATH.

#include <cstdlib>
#include <string>

#include "TestSupport.h"

namespace korvane_test {

class ProgramOnPath {
public:
    // `script` becomes the executable `name` in a directory of its own.
    ProgramOnPath(const std::string& name, const std::string& script)
    {
        WriteFile(m_dir.at(name), script, 0755);
        const char* path = getenv("PATH");
        m_old_path = path != nullptr ? path : "";
        setenv("PATH", (m_dir.path() + ":" + m_old_path).c_str(), 1);
    }
    ~ProgramOnPath() { setenv("PATH", m_old_path.c_str(), 1); }
    ProgramOnPath(const ProgramOnPath&) = delete;
    ProgramOnPath& operator=(const ProgramOnPath&) = delete;

    // A file beside the program, for markers the script and the test share.
    std::string at(const std::string& rel) const { return m_dir.at(rel); }

private:
    TempDir m_dir;
    std::string m_old_path;
};

// A tar ("tar -zcvf ARCHIVE DIR") whose archive grows by 64 KiB every 0.3 s,
// `steps` times, before the real tar writes it: a pack slow enough to watch.
inline std::string SlowTarScript(int steps)
{
    return "#!/bin/sh\n"
           "i=0\n"
           "while [ $i -lt " +
           std::to_string(steps) +
           " ]; do head -c 65536 /dev/zero >> \"$2\"; sleep 0.3; i=$((i+1)); done\n"
           "exec /bin/tar \"$@\"\n";
}

}  // namespace korvane_test

#endif
