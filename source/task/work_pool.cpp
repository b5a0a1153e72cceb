#include "task/work_pool.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace work_pool {

std::size_t workersFor(std::size_t count, std::size_t grain) {
    const std::size_t ranges = grain == 0 ? 1 : (count + grain - 1) / grain;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max<std::size_t>(1, std::min({kMaxWorkers, cores, ranges}));
}

void forEachRange(std::size_t count, std::size_t grain,
                  const std::function<void(std::size_t, std::size_t)>& range) {
    grain = std::max<std::size_t>(grain, 1);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (;;) {
            const std::size_t begin = next.fetch_add(grain);
            if (begin >= count)
                return;
            range(begin, std::min(begin + grain, count));
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t index = 1; index < workersFor(count, grain); ++index)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace work_pool
