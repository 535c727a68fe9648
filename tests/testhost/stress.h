// What the stress tests share: a seeded random source that runs the same on
// every machine, the run's seed (STRESS_SEED repeats a run), and a fault
// reporter that prints the case under way before the process dies.
#pragma once

#include <windows.h>

#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

// splitmix64: small, fast, and the same everywhere.
struct Rng {
    uint64_t state;

    uint64_t Next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
    bool OneIn(uint32_t n) { return Below(n) == 0; }
    int32_t Between(int32_t low, int32_t high)  // both included
    {
        return int32_t(int64_t(low) + int64_t(Next() % (uint64_t(int64_t(high) - low) + 1)));
    }
};

// The source for one case: the same seed and index give the same case.
inline Rng CaseRng(uint64_t seed, uint64_t index, uint64_t stream)
{
    return Rng{seed ^ (index * 0xD1B54A32D192ED03ull) ^ (stream * 0x8CB92BA72F3D8DD7ull)};
}

inline uint64_t EnvNumber(const char* name, uint64_t fallback)
{
    const char* text = getenv(name);
    return text && *text ? strtoull(text, nullptr, 0) : fallback;
}

// STRESS_SEED if given, else one from the clock: printed by every run.
inline uint64_t StressSeed()
{
    static const uint64_t seed = EnvNumber("STRESS_SEED", (uint64_t(GetTickCount()) << 32) ^
                                                              (uint64_t(GetCurrentProcessId()) << 16) ^
                                                              uint64_t(GetCurrentThreadId()));
    return seed;
}

inline std::string SeedText(uint64_t seed)
{
    char text[32];
    snprintf(text, sizeof text, "%#" PRIx64, seed);
    return text;
}

// While it exists, a fault (access violation, division by zero, ...) anywhere
// in the process prints *context and ends the process with exit code 3, as a
// failure ctest shows with the case that caused it.
class FaultReporter {
public:
    explicit FaultReporter(const std::string* context)
    {
        context_ = context;
        handler_ = AddVectoredExceptionHandler(1, Report);
    }
    ~FaultReporter()
    {
        RemoveVectoredExceptionHandler(handler_);
        context_ = nullptr;
    }
    FaultReporter(const FaultReporter&) = delete;
    FaultReporter& operator=(const FaultReporter&) = delete;

private:
    static LONG CALLBACK Report(EXCEPTION_POINTERS* info)
    {
        const EXCEPTION_RECORD* record = info->ExceptionRecord;
        switch (record->ExceptionCode) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_STACK_OVERFLOW:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            break;
        default:
            return EXCEPTION_CONTINUE_SEARCH;  // debugger output and the like
        }
        fprintf(stderr, "\nFAULT %#lx at %p", static_cast<unsigned long>(record->ExceptionCode),
                record->ExceptionAddress);
        if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
            fprintf(stderr, " (%s %#lx)", record->ExceptionInformation[0] ? "writing" : "reading",
                    static_cast<unsigned long>(record->ExceptionInformation[1]));
        fprintf(stderr, " during\n%s\n", context_ ? context_->c_str() : "(no case)");
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static inline const std::string* context_ = nullptr;
    void* handler_ = nullptr;
};
