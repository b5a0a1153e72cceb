#include "launcher/command_line.h"

#include "launcher/launcher.h"
#include "launcher/launcher_paths.h"
#include "launcher/software_version_option.h"
#include "platform/file_in_use.h"
#include "platform/process.h"
#include "transfer/zip_extract.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace fs = boost::filesystem;

namespace {

const char* const s_routine = "parseCommandLine";

// The option's value when the map holds the key with a non-empty value.
const std::string* presentOption(const std::map<std::string, std::string>& options,
                                 const char* key) {
    const auto found = options.find(key);
    return found != options.end() && !found->second.empty() ? &found->second : nullptr;
}

// Polls every 100 ms while `path` is held by a running process; any other
// refusal would never end, so it is reported and the wait given up.
void waitUntilReleased(const std::string& path) {
    boost::system::error_code error;
    if (!fs::exists(path, error)) {
        return;
    }
    for (;;) {
        std::string reason;
        switch (probeFileForUpdate(path, reason)) {
        case FileUpdateProbe::Released:
            return;
        case FileUpdateProbe::InUse:
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            break;
        case FileUpdateProbe::Failed:
            std::fprintf(stderr, "Error[%s]: wait for <%s> failed (%s).\n", s_routine, path.c_str(),
                         reason.c_str());
            return;
        }
    }
}

// The unziper copy's part of the hand-over: unpack the new launcher into the
// launcher's folder and start it there, naming this copy and its folder.
void unzipAndStartLauncher(const std::string& zipPath, const std::string& exePath) {
    const fs::path program = ownExecutablePath(exePath);
    const fs::path copyFolder = program.parent_path();
    const fs::path launcherFolder = copyFolder.parent_path();
    // The copy's parent, "../" from the copy's own folder, named absolutely so
    // that the unpacking and the start below agree whatever the current directory.
    (void)ExtractZip(zipPath, launcherFolder.string(), ProgressCallback());
    const fs::path launcher = launcherFolder / executableFileName("launcher");
    const std::vector<std::string> arguments = formatArguments(
        {"--notoccupied=%1%", "--remove=%2%"}, program.string(), copyFolder.string());
    if (!startProcess(launcher.string(), arguments, launcherFolder.string())) {
        std::fprintf(stderr, "Error[%s]: start <%s> failed.\n", s_routine,
                     launcher.string().c_str());
    }
}

} // namespace

bool splitOption(const std::string& argument, std::string& key, std::string& value) {
    const std::size_t marker = argument.find("--");
    if (marker == std::string::npos) {
        return false;
    }
    const std::size_t keyStart = marker + 2;
    const std::size_t equals = argument.find('=');
    // The first '=' ends the key, and later ones belong to the value: "--remove=a=b" gives
    // "remove" and "a=b", while "--help" gives "help" and an empty value.
    if (equals != std::string::npos && equals >= keyStart) {
        key = argument.substr(keyStart, equals - keyStart);
    } else {
        key = argument.substr(keyStart);
    }
    value = equals != std::string::npos ? argument.substr(equals + 1) : std::string();
    return true;
}

bool parseCommandLine(int argc, char** argv) {
    if (argc < 1 || argv == nullptr || s_launcher == nullptr) {
        return false;
    }
    Launcher& launcher = *s_launcher;
    launcher.exePath = argv[0] ? argv[0] : "";
    launcher.options.clear();
    for (int i = 1; i < argc; ++i) {
        std::string key;
        std::string value;
        if (argv[i] != nullptr && splitOption(argv[i], key, value)) {
            std::printf("%s=%s\n", key.c_str(), value.c_str());
            launcher.options[key] = value;
        }
    }
    std::fflush(stdout);

    const std::map<std::string, std::string>& options = launcher.options;
    if (const std::string* path = presentOption(options, "notoccupied")) {
        waitUntilReleased(*path);
    }
    if (const std::string* path = presentOption(options, "remove")) {
        removeOrReport(*path, s_routine);
    }
    if (const std::string* zip = presentOption(options, "unzip")) {
        unzipAndStartLauncher(*zip, launcher.exePath);
        return false;
    }
    if (const std::string* value = presentOption(options, "softwarever")) {
        std::string reason;
        if (parseSoftwareVersion(*value, launcher.requestedKey, launcher.requestedVersion,
                                 reason)) {
            launcher.hasRequestedVersion = true;
        } else {
            std::fprintf(stderr, "Error[%s]: softwarever <%s> ignored: %s.\n", s_routine,
                         value->c_str(), reason.c_str());
        }
    }
    return true;
}
