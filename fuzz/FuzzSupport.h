#ifndef KORVANE_FUZZSUPPORT_H
#define KORVANE_FUZZSUPPORT_H

// Shared by every fuzz target: a property check that ends the run with the
// input that broke it, and a syslog that goes nowhere.

#include <cstdio>
#include <cstdlib>

// FuzzSupport.cpp, linked into every target, replaces syslog(3): see there.

// A broken property is a crash for libFuzzer: it saves the input under
// crash-* and the run fails.
#define FUZZ_CHECK(cond, ...)                                              \
    do {                                                                   \
        if (!(cond)) {                                                     \
            fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__,      \
                    __LINE__, #cond);                                      \
            fprintf(stderr, __VA_ARGS__);                                  \
            fputc('\n', stderr);                                           \
            abort();                                                       \
        }                                                                  \
    } while (0)

#endif
