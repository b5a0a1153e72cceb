#include "lock/instance_lock.h"
#include "report/report.h"

#include <thread>

namespace {
constexpr std::chrono::milliseconds s_pollInterval(50);
}

LockAttempt InstanceLock::tryFor(const boost::filesystem::path& path,
                                 std::chrono::milliseconds timeout) {
    std::unique_ptr<InstanceLock> lock(new InstanceLock());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const SystemOutcome taken = lock->m_file.tryTake(path);
        if (!taken) {
            const std::string what = "lock <" + path.string() + "> failed: " + taken.reason();
            report(ReportLevel::Error, "InstanceLock", what + ".");
            return LockAttempt::failure(LockRefusal::Failed, what);
        }
        if (lock->m_file.held())
            return LockAttempt(std::move(lock));
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return LockAttempt::failure(LockRefusal::Busy,
                                        "another process holds <" + path.string() + ">");
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(s_pollInterval, deadline - now));
    }
}
