// The clock of bench/run's timer programs and the sample lines it reads.
#ifndef KESHBAT_BENCH_CLOCK_H
#define KESHBAT_BENCH_CLOCK_H

#include <windows.h>

#include <cstdio>

// Seconds on the performance counter.
inline double Now()
{
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency);
}

// One sample, as bench/run reads it: "<figure> <side> <seconds>".
inline void Sample(const char* figure, const char* side, double seconds)
{
    std::printf("%s %s %.6f\n", figure, side, seconds);
    std::fflush(stdout);
}

#endif
