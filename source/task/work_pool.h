// Runs one job over index ranges on a few threads at once: the caller and up to three more,
// fewer for a small count or on a machine with fewer cores. The ranges are taken in order of
// their start; the call returns when every range is done. For the manifest's records, whose
// children are independent.
#pragma once

#include <cstddef>
#include <functional>

namespace work_pool {

// The most threads a job runs on, the caller included (also for the split reader).
inline constexpr std::size_t kMaxWorkers = 4;

// How many threads a job of `count` items in ranges of `grain` runs on.
[[nodiscard]] std::size_t workersFor(std::size_t count, std::size_t grain);

// Calls `range(begin, end)` for consecutive ranges of at most `grain` items covering
// [0, count), from the caller's thread and from the workers; any thread may take any range.
void forEachRange(std::size_t count, std::size_t grain,
                  const std::function<void(std::size_t, std::size_t)>& range);

} // namespace work_pool
