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
            // A refused body names itself (e.g. "<file> SHA-256 differs ...").
            if (failure.kind == TransferFailure::Rejected) {
                if (stage == esStageFetchManifest && self->manifestRefusal)
                    self->failStage(stage, data, failure.detail,
                                    manifestRefusalCause(*self->manifestRefusal));
                else
                    self->failStage(stage, data, failure.detail);
                return;
            }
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
                               const std::vector<std::string>& mirrors,
                               const ArchiveAttributes& archive,
                               std::function<void(const fs::path&)> next,
                               ArchiveFollower follower) {
    const Result<ArchivePlan, ArchiveRefusal> planned = planArchive(url, archive, keyed(), mirrors);
    if (!planned) {
        failStage(stage, data, planned.cause());
        return;
    }
    const ArchivePlan& plan = planned.value();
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
    request.accept = [tap](const fs::path& path) -> HttpOutcome {
        const Outcome<ArchiveMismatch> matched = tap->mismatch();
        if (matched)
            return {};
        return HttpOutcome::failure(TransferFailure::Rejected,
                                    "<" + path.string() + "> " + matched.cause());
    };
    if (follower.tap)
        request.tap =
            std::make_shared<BodyTaps>(std::vector<std::shared_ptr<BodyTap>>{tap, follower.tap});
    // Only a body that matched reaches `next`: every location's is checked on arrival, and
    // when none matched the download fails with the last mismatch.
    downloadForStage(stage, data, std::move(request), std::move(next), true,
                     std::move(follower.failed));
}
