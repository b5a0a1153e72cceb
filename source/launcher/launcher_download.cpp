// Downloading a manifest entry's archive with its size and SHA-256 checked.
#include "launcher/launcher.h"

#include "install/file_work.h"
#include "launcher/archive_verification.h"

#include <memory>

namespace fs = boost::filesystem;

void Launcher::downloadArchive(LauncherStage stage, const std::string& data, const std::string& url,
                               const std::vector<std::string>& mirrors,
                               const ArchiveAttributes& archive,
                               std::function<void(const fs::path&)> next,
                               ArchiveFollower follower) {
    const ArchivePlan plan = planArchive(url, archive, keyed(), mirrors);
    if (plan.refused()) {
        failStage(stage, data, plan.refusal);
        return;
    }
    DownloadRequest request =
        DownloadRequest::intoFolder(url, layout.downloads(), layout.trustFile());
    request.mirrors = mirrors;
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
    // A location whose body is not the entry's gives way to the next one.
    request.accept = [tap](const fs::path& path) {
        const std::string mismatch = tap->mismatch();
        return mismatch.empty() ? mismatch : "<" + path.string() + "> " + mismatch;
    };
    if (follower.tap)
        request.tap =
            std::make_shared<BodyTaps>(std::vector<std::shared_ptr<BodyTap>>{tap, follower.tap});
    // Only a body that matched reaches `next`: every location's is checked on arrival, and
    // when none matched the download fails with the last mismatch.
    downloadForStage(stage, data, std::move(request), std::move(next), true,
                     std::move(follower.failed));
}
