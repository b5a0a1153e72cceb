// Patch updates: an installed line whose new release names a file list keeps the files
// that did not change (hard links into the staging folder) and fetches only the entries
// that did, with range requests into the release's zip; then it is sealed and swapped in as
// a whole install is. Whatever fails on this path falls back to the whole zip, once, with
// one warning line: the user sees the whole install's popups only.
#include "launcher/launcher.h"

#include "http/download_task.h"
#include "http/location_download.h"
#include "http/range_fetch.h"
#include "install/file_list.h"
#include "install/file_work.h"
#include "install/installed_hashes.h"
#include "install/patch_plan.h"
#include "install/patch_stage.h"
#include "install/stage_unpack.h"
#include "install/staging.h"
#include "integrity/hex.h"
#include "integrity/sha256.h"
#include "launcher/archive_verification.h"
#include "platform/file_open.h"
#include "platform/process.h"
#include "platform/running_program.h"
#include "report/report.h"
#include "zip/zip_stream.h"

#include <boost/filesystem/operations.hpp>

#include <exception>

namespace fs = boost::filesystem;

namespace {

const char* const s_routine = "patchSoftware";
// A file list larger than this is no list of a release.
constexpr std::uint64_t s_fileListMaxBytes = 64 << 20;
// Unchanged records between two fetched ones are fetched too when at most this long: a
// request saved is worth more than these bytes.
constexpr std::uint64_t s_maxGap = 64 << 10;

std::string wholeFile(const fs::path& path) {
    FileHandle file = openFile(path, "rb");
    if (!file)
        throw std::runtime_error("cannot open <" + path.string() + ">");
    std::string text;
    char buffer[64 * 1024];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        text.append(buffer, count);
    if (std::ferror(file.get()))
        throw std::runtime_error("cannot read <" + path.string() + ">");
    return text;
}

bool isLowerHex64(const std::string& text) {
    integrity::Sha256Digest digest;
    return integrity::fromHex(text, digest) && integrity::toHex(digest) == text;
}

} // namespace

void Launcher::installRelease(const SoftwareRelease& release) {
    boost::system::error_code ec;
    const bool lineInstalled =
        fs::is_directory(layout.lineFolder(softwareKey, release.version), ec);
    if (lineInstalled && programRunning(layout.lineExecutable(softwareKey, release.version))) {
        waitWhileLineRuns(release);
        return;
    }
    fetchRelease(release, lineInstalled);
}

void Launcher::fetchRelease(const SoftwareRelease& release, bool lineInstalled) {
    // The whole path refuses what it may not fetch; the patch path fetches from the same zip.
    const std::string text = versionText(release.version);
    if (release.fileList.url && lineInstalled &&
        planArchive(release.url, release.archive, keyed(), release.mirrorUrls()).ok()) {
        reportNote("installRelease", "installing " + text +
                                         " as a patch of the installed line: file list <" +
                                         *release.fileList.url + ">");
        patchSoftware(release);
        return;
    }
    reportNote("installRelease", "installing " + text + " from the whole zip" +
                                     (lineInstalled ? "" : " (the line is not installed)"));
    downloadSoftware(release);
}

void Launcher::patchSoftware(const SoftwareRelease& release) {
    if (!release.fileList.sha256 || !isLowerHex64(*release.fileList.sha256)) {
        fallBackToWholeZip(release, "files_sha256 is missing or malformed");
        return;
    }
    const std::string text = versionText(release.version);
    DownloadRequest request =
        DownloadRequest::intoFolder(*release.fileList.url, layout.downloads(), layout.trustFile());
    request.limits = archiveLimits(settings.pace, s_fileListMaxBytes);
    request.compressible = true;
    request.mirrors = release.fileListMirrorUrls();
    Launcher* self = this;
    TaskCallbacks callbacks;
    callbacks.done = [self, release](const fs::path& path) {
        self->onFileListDownloaded(path, release);
    };
    callbacks.error = [self, release](const TransferResult& failure) {
        self->fallBackToWholeZip(release, "the file list was not fetched: " + failure.cause());
    };
    callbacks.progress = [self, text](std::uint64_t now, std::uint64_t total) {
        self->onProgress(esStageDownloadSoftware, text.c_str(), now, total);
    };
    enterStage(esStageDownloadSoftware, text);
    runStep([&] { startDownloadTask(request, std::move(callbacks)); });
}

void Launcher::onFileListDownloaded(const fs::path& path, const SoftwareRelease& release) {
    std::string why;
    try {
        if (const Outcome<PatchRefusal> used = stageAndSwapPatch(path, release); !used)
            why = used.cause();
    } catch (const std::exception& e) {
        why = std::string("exception (") + e.what() + ")";
    } catch (...) {
        why = "unknown exception";
    }
    if (!why.empty()) {
        const fs::path stage = layout.stagingFolder(softwareKey, release.version);
        (void)install::removeTree(stage, s_routine);
        fallBackToWholeZip(release, why);
    }
}

Outcome<PatchRefusal> Launcher::stageAndSwapPatch(const fs::path& listPath,
                                                  const SoftwareRelease& release) {
    using Refusal = Outcome<PatchRefusal>;
    const std::string text = versionText(release.version);
    const std::string listText = wholeFile(listPath);
    removeOrReport(listPath, s_routine);
    if (integrity::toHex(integrity::sha256(listText)) != *release.fileList.sha256)
        return Refusal::failure(PatchRefusal::FileList, "the file list differs from files_sha256");
    const install::InstallResult<FileList> parsed = parseFileList(listText);
    if (!parsed)
        return Refusal::failure(PatchRefusal::FileList,
                                "the file list is malformed (" + parsed.cause() + ")");
    const FileList& list = parsed.value();
    const Result<ArchivePlan, ArchiveRefusal> archive =
        planArchive(release.url, release.archive, keyed(), release.mirrorUrls());
    const std::optional<integrity::ArchiveDigest> digest =
        archive ? archive.value().digest : std::nullopt;
    if (digest && digest->size != list.zipSize)
        return Refusal::failure(PatchRefusal::FileList,
                                "the file list names a zip of " + std::to_string(list.zipSize) +
                                    " bytes, the manifest one of " + std::to_string(digest->size));

    // What the installed line holds (the unpacking stage's progress), and what changed.
    const fs::path folder = layout.lineFolder(softwareKey, release.version);
    enterStage(esStageUnzipSoftware, text);
    Launcher* self = this;
    const auto hashed =
        install::hashInstalled(folder, list, install::hashCacheFile(layout.downloads(), folder),
                               [self, text](std::uint64_t now, std::uint64_t total) {
                                   self->onProgress(esStageUnzipSoftware, text.c_str(), now, total);
                               });
    PatchPlanOptions options;
    options.maxGap = s_maxGap;
    const PatchPlan plan = planPatch(list, hashed, options);
    const fs::path stage = layout.stagingFolder(softwareKey, release.version);
    if (const install::InstallOutcome kept = install::stageKept(folder, stage, list, plan); !kept)
        return Refusal::failure(PatchRefusal::Staging,
                                "the unchanged files were not staged: " + kept.cause());

    // Only the changed and new entries, unpacked as their records arrive.
    enterStage(esStageDownloadSoftware, text);
    ZipStreamExtractor extractor(stage.string());
    RangeFetchRequest fetch;
    // The ranges come from one location: the first whose host has not failed in this run
    // (the file list's mirror when the entry's own host was down).
    std::vector<std::string> locations{release.url};
    const std::vector<std::string> mirrors = release.mirrorUrls();
    locations.insert(locations.end(), mirrors.begin(), mirrors.end());
    fetch.url = locationsByRecord(locations).front();
    fetch.trustFile = layout.trustFile();
    std::uint64_t asked = 0;
    for (const ByteRange& range : plan.ranges)
        asked += range.length();
    fetch.limits = archiveLimits(settings.pace, asked);
    fetch.ranges = plan.ranges;
    fetch.fileSize = list.zipSize;
    fetch.connections = settings.pace.connections;
    const RangeFetchResult fetched = fetchRanges(
        fetch,
        [&extractor](const char* data, std::size_t size) { return extractor.write(data, size); },
        [self, text](std::uint64_t now, std::uint64_t total) {
            self->onProgress(esStageDownloadSoftware, text.c_str(), now, total);
        });
    if (!fetched)
        return Refusal::failure(PatchRefusal::Fetch,
                                extractor.status().ok()
                                    ? "the ranges were not fetched: " + fetched.detail
                                    : "the fetched entries do not unpack: " +
                                          extractor.status().message);
    const ZipStreamResult unpacked = extractor.finishRecords();
    if (!unpacked.ok())
        return Refusal::failure(PatchRefusal::Fetch,
                                "the fetched entries do not unpack: " + unpacked.message);
    enterStage(esStageUnzipSoftware, text);
    install::InstallOutcome sealed = install::checkFetched(stage, list, plan, extractor.entries());
    if (sealed)
        sealed = install::sealStage(stage, executableFileName(softwareKey),
                                    stageMarkerText(release.version), "the release");
    if (!sealed)
        return Refusal::failure(PatchRefusal::Staging, sealed.cause());
    const std::size_t kept = plan.linked.size() + plan.copied.size();
    reportLine(ReportLevel::Output,
               "patchSoftware: " + text + " staged: " + std::to_string(plan.fetched.size()) +
                   " entries fetched, " + std::to_string(fetched.received) + " bytes in " +
                   std::to_string(fetched.requests) +
                   (fetched.requests == 1 ? " request" : " requests") +
                   (fetched.multipart ? " (multipart)" : "") + "; " + std::to_string(kept) +
                   (kept == 1 ? " file" : " files") + " kept.\n");
    // From here on the patch is a staged release like any other.
    if (swapStagedLine(release.version, text))
        startSoftware(release.version);
    return {};
}

void Launcher::fallBackToWholeZip(const SoftwareRelease& release, const std::string& why) {
    report(ReportLevel::Warning, s_routine,
           "the patch to " + versionText(release.version) + " is not used (" + why +
               "); the whole zip is fetched.");
    runStep([&] { downloadSoftware(release); });
}
