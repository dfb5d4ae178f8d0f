// How a fuzz target reports a broken property: one line naming the target
// and what broke, then an abort, which libFuzzer takes for a crash and
// keeps the input of.
#ifndef KESHBAT_TESTS_FUZZ_FAIL_H
#define KESHBAT_TESTS_FUZZ_FAIL_H

#include <cstdio>
#include <cstdlib>

// Defined by each fuzz target: what its lines start with.
extern const char FuzzTarget[];

[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", FuzzTarget, what);
    std::abort();
}

#endif
