#include "startup/hand_over_wait.h"

#include "launcher/launcher.h"
#include "platform/file_in_use.h"
#include "report/report.h"
#include "startup/hand_over.h"

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <thread>

namespace fs = boost::filesystem;

namespace {

std::atomic<bool> s_copy_work_running{false};

using Clock = std::chrono::steady_clock;

} // namespace

CopyWait waitForOldLauncher(const fs::path& path, const std::function<void()>& shown,
                            std::chrono::milliseconds shownAfter, std::chrono::milliseconds limit) {
    const Clock::time_point start = Clock::now();
    bool shownYet = false;
    for (;;) {
        boost::system::error_code error;
        if (!fs::exists(path, error))
            return CopyWait::Released;
        const FileProbeResult probe = probeFileForUpdate(path);
        if (probe.state == FileUpdateProbe::Released)
            return CopyWait::Released;
        if (probe.state == FileUpdateProbe::Failed) {
            report(ReportLevel::Error, kHandOverRoutine,
                   "wait for <" + path.string() + "> failed (" + probe.reason + ").");
            return CopyWait::Released;
        }
        const Clock::duration waited = Clock::now() - start;
        if (waited >= limit) {
            report(ReportLevel::Error, kHandOverRoutine,
                   "wait for <" + path.string() + "> given up: still in use after " +
                       std::to_string(limit.count() / 1000) + " s.");
            return CopyWait::TimedOut;
        }
        if (!shownYet && waited >= shownAfter) {
            shownYet = true;
            shown();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void startCopyWork(const fs::path& oldLauncher, std::function<void()> work) {
    s_copy_work_running = true;
    std::thread([oldLauncher, work = std::move(work)] {
        const auto shown = [] { s_launcher->onProgress(esStageDownloadLauncher, "", 1, 1); };
        if (waitForOldLauncher(oldLauncher, shown) == CopyWait::TimedOut) {
            s_launcher->onError(esStageDownloadLauncher, "");
            return; // the error popup's button ends the copy
        }
        work();
        s_launcher->onQuit();
    }).detach();
}

bool copyWorkRunning() {
    return s_copy_work_running;
}
