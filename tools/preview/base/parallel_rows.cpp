#include "parallel_rows.h"

#include <windows.h>

// Below this a job runs inline: waking workers costs some microseconds.
static const size_t kSpreadBytes = size_t(256) << 10;
// Copies and mixes are bound by memory: more than a few threads add nothing,
// and the reader, renderer and writer may each run a job at once.
static const int kMaxThreads = 6;

namespace {
struct Job {
    RowBandWork work;
    void* context;
    int64_t rows;
    int bands;
    int taken = 0, finished = 0;
    Job* next = nullptr;
};

// SRW locks and condition variables hold no kernel handles.
struct Pool {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE posted = CONDITION_VARIABLE_INIT;
    CONDITION_VARIABLE finished = CONDITION_VARIABLE_INIT;
    Job* open = nullptr;  // jobs with bands not taken yet, oldest first
    int threads = 1;      // workers and the calling thread
};

Pool& ThePool();

// Takes the next band of the first open job, under the pool's lock.
Job* TakeBand(Pool& pool, int* band)
{
    Job* job = pool.open;
    if (!job)
        return nullptr;
    *band = job->taken++;
    if (job->taken == job->bands)
        pool.open = job->next;
    return job;
}

void RunBand(Pool& pool, Job* job, int band)
{
    int64_t first = job->rows * band / job->bands, last = job->rows * (band + 1) / job->bands;
    job->work(job->context, first, last);
    AcquireSRWLockExclusive(&pool.lock);
    if (++job->finished == job->bands)
        WakeAllConditionVariable(&pool.finished);
    ReleaseSRWLockExclusive(&pool.lock);
}

DWORD WINAPI Worker(void*)
{
    Pool& pool = ThePool();
    for (;;) {
        AcquireSRWLockExclusive(&pool.lock);
        int band;
        Job* job;
        while (!(job = TakeBand(pool, &band)))
            SleepConditionVariableSRW(&pool.posted, &pool.lock, INFINITE, 0);
        ReleaseSRWLockExclusive(&pool.lock);
        RunBand(pool, job, band);
    }
}

Pool& ThePool()
{
    // Never destroyed: the workers live as long as the process.
    static Pool* pool = [] {
        Pool* made = new Pool;
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        int threads = int(info.dwNumberOfProcessors) / 2;
        threads = threads < 1 ? 1 : threads > kMaxThreads ? kMaxThreads : threads;
        for (int i = 1; i < threads; ++i) {
            HANDLE thread = CreateThread(nullptr, 64 << 10, Worker, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
            if (!thread)
                break;
            CloseHandle(thread);
            ++made->threads;
        }
        return made;
    }();
    return *pool;
}
}  // namespace

void ForRowBandsOf(int64_t rows, size_t bytesPerRow, RowBandWork work, void* context)
{
    if (rows <= 0)
        return;
    if (uint64_t(rows) * bytesPerRow < kSpreadBytes) {
        work(context, 0, rows);
        return;
    }
    Pool& pool = ThePool();
    Job job;
    job.work = work;
    job.context = context;
    job.rows = rows;
    job.bands = rows < pool.threads ? int(rows) : pool.threads;
    if (job.bands == 1) {
        work(context, 0, rows);
        return;
    }
    AcquireSRWLockExclusive(&pool.lock);
    Job** end = &pool.open;
    while (*end)
        end = &(*end)->next;
    *end = &job;
    WakeAllConditionVariable(&pool.posted);
    // This thread works on its own job's bands until none is left, then waits for the rest.
    while (job.taken < job.bands) {
        int band = job.taken++;
        if (job.taken == job.bands) {
            Job** at = &pool.open;
            while (*at != &job)
                at = &(*at)->next;
            *at = job.next;
        }
        ReleaseSRWLockExclusive(&pool.lock);
        RunBand(pool, &job, band);
        AcquireSRWLockExclusive(&pool.lock);
    }
    while (job.finished < job.bands)
        SleepConditionVariableSRW(&pool.finished, &pool.lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&pool.lock);
}
