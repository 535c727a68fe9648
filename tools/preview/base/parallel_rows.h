// Bulk pixel work of the host's services, spread over a few threads: rows
// [0, rows) go out in bands to a pool of workers started on first use, and the
// call returns when every band is done. The calling thread takes bands too.
// Small jobs run on the calling thread alone, where a hand-over costs more
// than it saves.
#pragma once

#include <stddef.h>
#include <stdint.h>

using RowBandWork = void (*)(void* context, int64_t first, int64_t last);

void ForRowBandsOf(int64_t rows, size_t bytesPerRow, RowBandWork work, void* context);

// work(first, last) for bands of [0, rows); bytesPerRow is what a row moves,
// which decides whether the job is worth spreading.
template <typename Work>
void ForRowBands(int64_t rows, size_t bytesPerRow, const Work& work)
{
    ForRowBandsOf(rows, bytesPerRow,
                  [](void* context, int64_t first, int64_t last) { (*static_cast<const Work*>(context))(first, last); },
                  const_cast<Work*>(&work));
}
