// Downloading a manifest entry's archive with its size and SHA-256 checked.
#include "launcher/launcher.h"

#include "install/file_work.h"
#include "launcher/archive_verification.h"

#include <memory>

namespace fs = boost::filesystem;

void Launcher::downloadArchive(LauncherStage stage, const std::string& data, const std::string& url,
                               const ArchiveAttributes& archive,
                               std::function<void(const fs::path&)> next,
                               ArchiveFollower follower) {
    const ArchivePlan plan = planArchive(url, archive, keyed());
    if (plan.refused()) {
        failStage(stage, data, plan.refusal);
        return;
    }
    DownloadRequest request =
        DownloadRequest::intoFolder(url, layout.downloads(), layout.trustFile());
    if (!plan.digest) {
        request.tap = follower.tap;
        downloadForStage(stage, data, std::move(request), std::move(next), false,
                         std::move(follower.failed));
        return;
    }
    // A body longer than the entry's size ends the attempt as it arrives.
    request.limits.maxBytes = plan.digest->size;
    auto tap = std::make_shared<ArchiveTap>(*plan.digest);
    request.tap = tap;
    if (follower.tap)
        request.tap =
            std::make_shared<BodyTaps>(std::vector<std::shared_ptr<BodyTap>>{tap, follower.tap});
    Launcher* self = this;
    auto checked = [self, stage, data, tap, next = std::move(next),
                    failed = follower.failed](const fs::path& path) {
        const std::string mismatch = tap->mismatch();
        if (!mismatch.empty()) {
            removeOrReport(path, "onError");
            if (!failed || !failed())
                self->failStage(stage, data, "<" + path.string() + "> " + mismatch);
            return;
        }
        next(path);
    };
    downloadForStage(stage, data, std::move(request), std::move(checked), true,
                     std::move(follower.failed));
}
