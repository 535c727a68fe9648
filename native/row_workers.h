// A few threads of one instance's own that share out the rows of a frame.
// Each instance has its own: two instances never wait for each other.
#pragma once

#include <stdint.h>

struct RowWorkers;

typedef void (*RowTask)(void* context, uint32_t firstRow, uint32_t endRow);

// Starts up to helpers threads beside the caller's; null when none would start.
RowWorkers* StartRowWorkers(unsigned helpers);
void StopRowWorkers(RowWorkers* workers);

// Runs task over rows [0, rows) in bands of bandRows, on the caller's thread
// and the helpers (all on the caller's when workers is null), and returns when
// every band is done. Bands of one call never overlap.
void RunRows(RowWorkers* workers, uint32_t rows, uint32_t bandRows, RowTask task, void* context);

// The same in two halves: StartRows hands the bands to the helpers and
// returns at once, so the caller can do other work; FinishRows then does
// whatever bands are left on the caller's thread and returns when all are
// done. A call begun before another ends is finished first. (Without
// helpers, StartRows does all the bands itself.)
void StartRows(RowWorkers* workers, uint32_t rows, uint32_t bandRows, RowTask task, void* context);
void FinishRows(RowWorkers* workers);

// Helpers worth starting on this machine for a pass that reads and writes
// this many bytes (a frame's, or a frame's times the frames mixed into it).
unsigned HelpersFor(uint64_t bytesTouched);
