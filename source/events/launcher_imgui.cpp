/*
 * Turns the workflow's callbacks into fixed-size records for the GUI thread. A stage callback
 * looks up the display name, has a free function build the texts, and hands a copy of the
 * resulting record to postEvent, so it touches no window itself. The builders return nothing for
 * stages without a text of their own, and the callback then posts nothing. Records take their
 * index from the chunk offset, so registerActions must have run before the first callback.
 */
#include "events/launcher_imgui.h"

#include "events/event_queue.h"
#include "events/manifest_wait.h"
#include "events/offline_offer.h"

#include <boost/format.hpp>

namespace {

// How long the manifest may take before the checking popup shows.
constexpr std::chrono::seconds s_checkingDelay{2};

// Arguments fill %1%, %2% and so on from left to right. Boost.Format throws when their number
// differs from what the pattern expects, so change both together.
template <typename... Args> std::string format(const char* pattern, const Args&... args) {
    boost::format text(pattern);
    (text % ... % args);
    return text.str();
}

// done * 100 / total in 64-bit unsigned arithmetic, as the low 32 bits read
// signed; 0 when the total is unknown.
std::int32_t percentOf(std::uint64_t done, std::uint64_t total) {
    if (total == 0) {
        return 0;
    }
    // Division truncates: 199 of 200 gives 99, so rounding never shows 100 early.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(done * 100u / total));
}

// Both counts are rounded to float before dividing, so 1073741823 of 1073741824 gives 1.0 while
// percentOf still says 99. A `done` above `total` gives more than 1.
float fractionOf(std::uint64_t done, std::uint64_t total) {
    if (total == 0) {
        return 0.0f;
    }
    return static_cast<float>(static_cast<double>(done)) /
           static_cast<float>(static_cast<double>(total));
}

} // namespace

std::optional<MessageTexts> buildErrorTexts(int type, const std::string& name,
                                            const std::string& data) {
    switch (type) {
    case esStageFetchManifest:
        return MessageTexts{"启动失败", "获取新版本信息错误，请检查网络连接是否正确"};
    case esStageDownloadLauncher:
        return MessageTexts{"更新失败", "下载新版启动器失败，请检查网络连接是否正确"};
    case esStageDownloadSoftware:
        return MessageTexts{"更新失败",
                            format("下载%1% %2%版本失败，请检查网络连接是否正确", name, data)};
    case esStageUnzipSoftware:
        return MessageTexts{
            "更新失败", format("解压%1% %2%版本失败，请确保拥有充足的剩余磁盘空间", name, data)};
    case esStageSwapSoftware:
        return MessageTexts{"更新失败",
                            format("安装%1% %2%版本失败，请重新启动启动器后重试", name, data)};
    case esStageStartSoftware:
        return MessageTexts{"启动失败",
                            format("启动%1% %2%版本失败，请重新启动启动器后重试", name, data)};
    default:
        return std::nullopt;
    }
}

// Waiting for the software to close has no measurable share, hence the indeterminate fraction.
ProgressTexts buildRunningTexts(const std::string& name) {
    return ProgressTexts{format("更新%1%", name), format("%1%正在运行，关闭后将自动继续更新", name),
                         indeterminateFraction()};
}

std::optional<ProgressTexts> buildProgressTexts(int type, const std::string& name,
                                                const std::string& data, std::uint64_t done,
                                                std::uint64_t total) {
    const std::int32_t percent = percentOf(done, total);
    const float fraction = fractionOf(done, total);
    switch (type) {
    case esStageDownloadLauncher:
        // "%1%%%" is the placeholder followed by an escaped percent sign: 42 becomes "42%".
        return ProgressTexts{"更新启动器", format("正在下载新版启动器，已完成 %1%%%", percent),
                             fraction};
    case esStageDownloadSoftware:
        return ProgressTexts{format("更新%1%", name),
                             format("正在下载%1% %2%版本，已完成 %3%%%", name, data, percent),
                             fraction};
    case esStageUnzipSoftware:
        return ProgressTexts{format("更新%1%", name),
                             format("正在解压%1% %2%版本，已完成 %3%%%", name, data, percent),
                             fraction};
    default:
        return std::nullopt;
    }
}

// The result points into the static table, so callers must not free it; null means no key is set
// or none matches.
const SoftwareEntry* LauncherImGui::findSoftware() const {
    if (softwareKey.empty()) {
        return nullptr;
    }
    for (std::size_t i = 0; i < s_software_table_size; ++i) {
        if (softwareKey == s_software_table[i].key) {
            return &s_software_table[i];
        }
    }
    return nullptr;
}

// A key missing from the table is shown as it is; an unset key gives an empty name.
std::string LauncherImGui::softwareName() const {
    const SoftwareEntry* entry = findSoftware();
    return entry != nullptr ? entry->properName : softwareKey;
}

LauncherImGui::LauncherImGui(const LauncherSettings& settings, const InstallLayout& layout)
    : Launcher(settings, layout) {
    // The callbacks capture nothing, so they don't depend on this object's lifetime.
    watchManifest(
        {[] { manifestStarted(s_checkingDelay); }, [](bool arrived) { manifestSettled(arrived); }});
}

void LauncherImGui::onSelectSoftware() {
    // Relies on the table having at least one entry.
    installOrStart(s_software_table[0].key);
}

void LauncherImGui::onError(int type, const char* data) {
    const std::optional<MessageTexts> texts =
        buildErrorTexts(type, softwareName(), data != nullptr ? data : "");
    if (!texts) {
        return;
    }
    // Without a manifest an installed line may still be startable. The offer is made before the
    // error is queued, so it is in place when the GUI thread dispatches that record.
    if (type == esStageFetchManifest) {
        if (const std::optional<RequestedLine> line = installedLineToStart(s_software_table[0].key))
            offerOfflineStart(*line);
    }
    const c2ProgressEvent hide = makeProgressEvent("", "", 0.0f);
    // The size must be the whole record's: with the size of c2Event alone, the copy would lose the
    // texts and the fraction.
    postEvent(hide.message.event, sizeof hide);
    const c2MessageEvent error =
        makeMessageEvent(esEvtTypeErrorMessage, texts->title, texts->text, failureShownCause());
    postEvent(error.event, sizeof error);
}

void LauncherImGui::onProgress(int type, const char* data, std::uint64_t done,
                               std::uint64_t total) {
    const std::optional<ProgressTexts> texts =
        buildProgressTexts(type, softwareName(), data != nullptr ? data : "", done, total);
    if (!texts) {
        return;
    }
    const c2ProgressEvent progress = makeProgressEvent(texts->title, texts->text, texts->fraction);
    postEvent(progress.message.event, sizeof progress);
}

void LauncherImGui::onSoftwareRunning(const char*) {
    const ProgressTexts texts = buildRunningTexts(softwareName());
    const c2ProgressEvent progress = makeProgressEvent(texts.title, texts.text, texts.fraction);
    postEvent(progress.message.event, sizeof progress);
}

void LauncherImGui::onQuit() {
    // Final, and waitForEvents prefers the quit to queued records, so anything still to be shown
    // must be dispatched before this.
    postQuit();
}
