// Wall-clock timing for the benchmark programs.
#pragma once

#include <windows.h>

#include <functional>

inline double Now()
{
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

// How long work takes, in seconds.
inline double Seconds(const std::function<void()>& work)
{
    double start = Now();
    work();
    return Now() - start;
}
