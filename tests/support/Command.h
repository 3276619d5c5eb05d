#ifndef KORVANE_COMMAND_H
#define KORVANE_COMMAND_H

#include <string>
#include <vector>

namespace korvane_test {

struct CommandResult {
    int status;           // exit status, or -1 when it did not exit normally
    std::string out;      // standard output, byte for byte
    std::string err;      // standard error
    double seconds;       // how long it ran
};

// Runs `command` with /bin/sh -c, standard input from /dev/null, and
// collects both outputs until it ends.
CommandResult RunCommand(const std::string& command);

// Runs the program `argv` (argv[0] a path) with `env` ("NAME=value") added
// to the environment, standard input from /dev/null, and collects both
// outputs until it ends.
CommandResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}  // namespace korvane_test

#endif
