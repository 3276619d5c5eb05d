#ifndef KORVANE_TEST_REACHABLEBUILD_H
#define KORVANE_TEST_REACHABLEBUILD_H

// Built programs that another user can run. The build tree may lie under a
// private directory (a 0700 home, a `mktemp -d` clone) that a user such as
// nobody cannot traverse, so a test that runs a program as that user runs a
// copy: the programs and the project library go into a temporary directory
// of the test's own, traversable by everyone, in the bin/ and lib/ layout
// their $ORIGIN/../lib run path expects. The copy goes with the object.

#include <string>
#include <vector>

#include "TestSupport.h"

namespace korvane_test {

class ReachableBuild {
public:
    // Copies bin/NAME for each of `programs`, and the library they load.
    explicit ReachableBuild(const std::vector<std::string>& programs);
    ReachableBuild(const ReachableBuild&) = delete;
    ReachableBuild& operator=(const ReachableBuild&) = delete;

    // The copy of program `name`.
    std::string Program(const std::string& name) const { return m_dir.at("bin/" + name); }

    // Empty when a user given as setpriv options ("--reuid=nobody ...") can
    // run every copy; otherwise why not, for the test's skip message.
    std::string WhyUnreachable(const std::string& setpriv) const;

private:
    TempDir m_dir;
    std::vector<std::string> m_programs;
    std::string m_copy_error;
};

}  // namespace korvane_test

#endif
