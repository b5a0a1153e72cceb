// Downloads for a stage, within its limits, and a manifest entry's archive with its size
// and SHA-256 checked.
#include "launcher/launcher.h"

#include "http/download_path.h"
#include "http/download_task.h"
#include "install/file_work.h"
#include "launcher/archive_verification.h"
#include "launcher/download_limits.h"
#include "report/report.h"

#include <memory>

namespace fs = boost::filesystem;

void Launcher::downloadForStage(LauncherStage stage, const std::string& data,
                                const std::string& url, std::function<void(const fs::path&)> next) {
    downloadForStage(stage, data,
                     DownloadRequest::intoFolder(url, layout.downloads(), layout.trustFile()),
                     std::move(next), false);
}

void Launcher::downloadForStage(LauncherStage stage, const std::string& data,
                                DownloadRequest request, std::function<void(const fs::path&)> next,
                                bool removeOnFailure, std::function<bool()> failed) {
    Launcher* self = this;
    TaskCallbacks callbacks;
    callbacks.done = [self, next = std::move(next)](const fs::path& path) {
        self->runStep([&] { next(path); });
    };
    std::optional<fs::path> leftOver;
    if (removeOnFailure) {
        leftOver = downloadFilePath(request);
    }
    callbacks.error = [self, stage, data, leftOver,
                       failed = std::move(failed)](const TransferResult& failure) {
        self->runStep([&] {
            if (leftOver) {
                removeOrReport(*leftOver, "onError");
            }
            if (failed && failed())
                return;
            self->failStage(stage, data, failure.cause());
        });
    };
    callbacks.progress = [self, stage, data](std::uint64_t now, std::uint64_t total) {
        self->onProgress(stage, data.c_str(), now, total);
    };
    // The stage's limits; a size the request already names (the archive's) is kept.
    const std::uint64_t expectedBytes = request.limits.maxBytes;
    request.compressible = request.compressible || stage == esStageFetchManifest;
    request.limits = stage == esStageFetchManifest ? manifestLimits(settings.pace)
                                                   : archiveLimits(settings.pace, expectedBytes);
    if (stage != esStageFetchManifest) {
        request.connections = settings.pace.connections;
        request.splitMinBytes = settings.pace.splitMinBytes;
    }
    reportNote("downloadForStage", "stage " + std::to_string(stage) +
                                       (data.empty() ? "" : " (" + data + ")") + ": fetching <" +
                                       request.url + ">");
    enterStage(stage, data);
    runStep([&] { startDownloadTask(request, std::move(callbacks)); });
}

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
