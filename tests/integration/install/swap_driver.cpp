// Runs one install step in its own process for the interruption tests:
//   install_swap_driver line ZIP LINE_FOLDER TEMP EXECUTABLE MARKER
//   install_swap_driver launcher ZIP LAUNCHER_DIR TEMP EXECUTABLE MARKER
//   install_swap_driver recover BASE TEMP EXECUTABLE
//   install_swap_driver remove-kept TEMP
// A line swap and recover() write the marker text of a swapped line to LINE_FOLDER's parent
// as "record.txt", standing in for the version file. With INSTALL_STOP_AT=STEP (or STEP#N,
// the Nth time; or "unpacked:BYTES") the driver kills itself with SIGKILL at that point.
// Exit status 0 when the step succeeded, 1 when it failed, 2 on bad arguments.
#include "install/discard.h"
#include "install/launcher_swap.h"
#include "install/line_swap.h"
#include "install/recovery.h"
#include "install/stage_unpack.h"
#include "install/staging.h"
#include "install/test_hooks.h"

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace fs = boost::filesystem;

namespace {

std::string s_stopStep;
int s_stopCount = 1;
int s_seen = 0;

void readStopPoint() {
    const char* value = std::getenv("INSTALL_STOP_AT");
    if (!value)
        return;
    s_stopStep = value;
    const std::size_t hash = s_stopStep.find('#');
    if (hash != std::string::npos) {
        s_stopCount = std::atoi(s_stopStep.c_str() + hash + 1);
        s_stopStep.resize(hash);
    }
}

void stopHere() {
    std::fflush(nullptr);
    std::raise(SIGKILL);
}

void onStep(const char* step) {
    if (!s_stopStep.empty() && s_stopStep == step && ++s_seen == s_stopCount)
        stopHere();
}

ProgressCallback stopAtByte() {
    const std::string prefix = "unpacked:";
    if (s_stopStep.compare(0, prefix.size(), prefix) != 0)
        return nullptr;
    const unsigned long long limit = std::strtoull(s_stopStep.c_str() + prefix.size(), nullptr, 10);
    return [limit](std::uint64_t done, std::uint64_t) {
        if (done >= limit)
            stopHere();
    };
}

void writeRecord(const fs::path& lineFolder, const std::string& text) {
    std::ofstream(((lineFolder.parent_path()) / "record.txt").string(), std::ios::trunc) << text;
}

int run(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "line" || mode == "launcher") && argc == 7) {
        const fs::path zip = argv[2], target = argv[3], temp = argv[4], executable = argv[5];
        const fs::path stage = mode == "line" ? install::lineStageFolder(temp, target)
                                              : install::launcherStageFolder(temp);
        if (!install::unpackIntoStage(zip, stage, executable, argv[6], stopAtByte()))
            return 1;
        if (mode == "launcher")
            return install::swapInLauncher(target, temp, executable) ? 0 : 1;
        return install::swapInLine(target, temp,
                                   [&](const std::string& text) { writeRecord(target, text); })
                   ? 0
                   : 1;
    }
    if (mode == "recover" && argc == 5) {
        // As a start does: what recovery set aside is removed on a worker, waited for here.
        const bool whole = install::recover(argv[2], argv[3], argv[4], writeRecord);
        install::discardInBackground(argv[3]);
        install::waitForDiscards();
        return whole ? 0 : 1;
    }
    if (mode == "remove-kept" && argc == 3)
        return install::removeKeptLauncher(argv[2]) ? 0 : 1;
    std::fprintf(stderr, "usage: install_swap_driver line|launcher|recover|remove-kept ...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    readStopPoint();
    install::setSwapStepHook(onStep);
    return run(argc, argv);
}
