#include "row_workers.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Below this a pass is done on the caller's thread before helpers would wake.
constexpr uint64_t kSmallestSharedFrame = 512 * 1024;
// Beyond this many threads, memory bandwidth, not arithmetic, sets the pace.
constexpr unsigned kMostThreads = 8;

struct RowWorkers {
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    uint64_t generation = 0;  // one per RunRows call
    bool stopping = false;
    // Helpers take part in a call only while it has bands left: one that wakes
    // after the caller has done them all stays out, so a busy machine that is
    // slow to schedule a helper never holds the caller up.
    bool finished = true;
    unsigned active = 0;      // helpers in the current call

    // The current call, read by helpers that take part.
    RowTask task = nullptr;
    void* context = nullptr;
    uint32_t rows = 0;
    uint32_t bandRows = 1;
    std::atomic<uint32_t> nextBand{0};
};

static void RunBands(RowWorkers* workers)
{
    uint32_t bands = (workers->rows + workers->bandRows - 1) / workers->bandRows;
    for (;;) {
        uint32_t band = workers->nextBand.fetch_add(1);
        if (band >= bands)
            return;
        uint32_t first = band * workers->bandRows;
        uint32_t end = workers->rows - first < workers->bandRows ? workers->rows : first + workers->bandRows;
        workers->task(workers->context, first, end);
    }
}

static void HelperLoop(RowWorkers* workers)
{
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(workers->mutex);
            workers->wake.wait(lock, [&] { return workers->stopping || workers->generation != seen; });
            if (workers->stopping)
                return;
            seen = workers->generation;
            if (workers->finished)
                continue;
            ++workers->active;
        }
        RunBands(workers);
        std::lock_guard<std::mutex> lock(workers->mutex);
        if (--workers->active == 0)
            workers->done.notify_one();
    }
}

RowWorkers* StartRowWorkers(unsigned helpers)
{
    if (helpers == 0)
        return nullptr;
    RowWorkers* workers = new (std::nothrow) RowWorkers;
    if (!workers)
        return nullptr;
    try {
        for (unsigned i = 0; i < helpers; ++i)
            workers->threads.emplace_back(HelperLoop, workers);
    } catch (...) {
        // Fewer threads than asked for (the process's limit): work with those.
    }
    if (workers->threads.empty()) {
        delete workers;
        return nullptr;
    }
    return workers;
}

void StopRowWorkers(RowWorkers* workers)
{
    if (!workers)
        return;
    {
        std::lock_guard<std::mutex> lock(workers->mutex);
        workers->stopping = true;
    }
    workers->wake.notify_all();
    for (std::thread& thread : workers->threads)
        thread.join();
    delete workers;
}

void FinishRows(RowWorkers* workers)
{
    if (!workers)
        return;
    std::unique_lock<std::mutex> lock(workers->mutex);
    if (workers->finished)
        return;
    lock.unlock();
    RunBands(workers);  // what the helpers have not taken yet
    lock.lock();
    workers->done.wait(lock, [&] { return workers->active == 0; });
    workers->finished = true;
}

void StartRows(RowWorkers* workers, uint32_t rows, uint32_t bandRows, RowTask task, void* context)
{
    FinishRows(workers);  // one call at a time
    if (bandRows == 0)
        bandRows = 1;
    if (!workers || rows <= bandRows) {
        if (rows)
            task(context, 0, rows);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(workers->mutex);
        workers->task = task;
        workers->context = context;
        workers->rows = rows;
        workers->bandRows = bandRows;
        workers->nextBand.store(0);
        workers->finished = false;
        ++workers->generation;
    }
    workers->wake.notify_all();
}

void RunRows(RowWorkers* workers, uint32_t rows, uint32_t bandRows, RowTask task, void* context)
{
    StartRows(workers, rows, bandRows, task, context);
    FinishRows(workers);
}

unsigned HelpersFor(uint64_t bytesTouched)
{
    if (bytesTouched < kSmallestSharedFrame)
        return 0;
    unsigned cores = std::thread::hardware_concurrency();
    unsigned threads = cores < kMostThreads ? cores : kMostThreads;
    return threads > 1 ? threads - 1 : 0;
}
