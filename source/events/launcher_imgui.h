// The Launcher the program runs: its reports become event records for the GUI
// thread and its end posts the quit. The slots run on the reporting thread.
#pragma once

#include "events/software_table.h"
#include "launcher/launcher.h"

#include <cstdint>
#include <optional>
#include <string>

class LauncherImGui : public Launcher {
public:
    // As Launcher's; a manifest slow to come shows the checking popup (manifest_wait.h).
    explicit LauncherImGui(const LauncherSettings& settings,
                           const InstallLayout& layout = InstallLayout::ofRunningExecutable());

    // Installs or starts the first software of the table.
    void onSelectSoftware() override;
    // Hides the progress popup and shows the stage's error; stages 0 to 5 only. For stage
    // 0 it first offers the installed line, when there is one (offline_offer.h).
    void onError(int type, const char* data) override;
    // Shows the stage's progress; stages 1 to 3 only.
    void onProgress(int type, const char* data, std::uint64_t done, std::uint64_t total) override;
    // Shows the progress popup that says the software runs (buildRunningTexts); the
    // workflow goes on when it has ended.
    void onSoftwareRunning(const char* data) override;
    // Posts the quit (event_queue.h): the GUI thread ends, with or without a window.
    void onQuit() override;

    // The table entry whose key is the launcher's software key, or null.
    const SoftwareEntry* findSoftware() const;

    // The name used in texts: the entry's proper name, else the key itself.
    std::string softwareName() const;
};

struct MessageTexts {
    std::string title;
    std::string text;
};

struct ProgressTexts {
    std::string title;
    std::string text;
    float fraction;
};

// The error popup's texts for a stage; nothing for a stage outside 0 to 5.
std::optional<MessageTexts> buildErrorTexts(int type, const std::string& name,
                                            const std::string& data);

// The progress popup's texts while the software `name` still runs from the line to be
// replaced; its fraction is indeterminateFraction() (no share to show).
ProgressTexts buildRunningTexts(const std::string& name);

// The progress popup's texts for a stage; nothing for a stage outside 1 to 3.
// A total of zero gives 0 percent and a fraction of 0.
std::optional<ProgressTexts> buildProgressTexts(int type, const std::string& name,
                                                const std::string& data, std::uint64_t done,
                                                std::uint64_t total);
