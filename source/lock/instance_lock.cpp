#include "lock/instance_lock.h"
#include "report/report.h"

#include <thread>

namespace {
constexpr std::chrono::milliseconds s_pollInterval(50);
}

std::unique_ptr<InstanceLock> InstanceLock::tryFor(const boost::filesystem::path& path,
                                                   std::chrono::milliseconds timeout,
                                                   std::string* failure) {
    std::unique_ptr<InstanceLock> lock(new InstanceLock());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::string reason;
        switch (lock->m_file.tryTake(path, reason)) {
        case FileLockResult::Taken:
            return lock;
        case FileLockResult::Failed: {
            const std::string what = "lock <" + path.string() + "> failed: " + reason;
            report(ReportLevel::Error, "InstanceLock", what + ".");
            if (failure)
                *failure = what;
            return nullptr;
        }
        case FileLockResult::Busy:
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return nullptr;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(s_pollInterval, deadline - now));
    }
}
