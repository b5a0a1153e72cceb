#include "startup/command_line.h"

#include "install/hand_over_ticket.h"
#include "launcher/launcher.h"
#include "report/escape.h"
#include "report/report.h"
#include "startup/hand_over.h"
#include "startup/hand_over_check.h"
#include "startup/software_version_option.h"

#include <algorithm>

namespace {

const char* const s_routine = "parseCommandLine";

// The option's value when the map holds the key with a non-empty value.
std::optional<std::string> presentOption(const std::map<std::string, std::string>& options,
                                         const char* key) {
    const auto found = options.find(key);
    if (found == options.end() || found->second.empty())
        return std::nullopt;
    return found->second;
}

// The known options' values, from the option map.
void readKnownOptions(CommandLine& line) {
    line.notOccupied = presentOption(line.options, "notoccupied");
    line.remove = presentOption(line.options, "remove");
    line.unzip = presentOption(line.options, "unzip");
    // The unziper copy ends start-up: it never reads the software version.
    const std::optional<std::string> value =
        line.unzip ? std::nullopt : presentOption(line.options, "softwarever");
    line.requested.reset();
    line.refusedSoftwareVersion.reset();
    line.refusedReason.clear();
    if (value) {
        const SoftwareVersionRead read = parseSoftwareVersion(*value);
        if (read) {
            line.requested = read.value();
        } else {
            line.refusedSoftwareVersion = value;
            line.refusedReason = read.cause();
        }
    }
}

} // namespace

bool isKnownOption(const std::string& key) {
    static const char* const s_known[] = {
        "notoccupied",         "remove", "unzip", "softwarever", kUpdateFailedOption, "help",
        install::kTicketOption};
    for (const char* known : s_known) {
        if (key == known)
            return true;
    }
    return false;
}

bool isHelpWord(const std::string& argument) {
    return argument == "-h" || argument == "/?" || argument == "help";
}

bool splitOption(const std::string& argument, std::string& key, std::string& value) {
    const std::size_t marker = argument.find("--");
    if (marker == std::string::npos) {
        return false;
    }
    const std::size_t keyStart = marker + 2;
    const std::size_t equals = argument.find('=');
    if (equals != std::string::npos && equals >= keyStart) {
        key = argument.substr(keyStart, equals - keyStart);
    } else {
        key = argument.substr(keyStart);
    }
    value = equals != std::string::npos ? argument.substr(equals + 1) : std::string();
    return true;
}

std::optional<CommandLine> readCommandLine(int argc, char** argv) {
    if (argc < 1 || argv == nullptr) {
        return std::nullopt;
    }
    CommandLine line;
    line.exePath = argv[0] ? argv[0] : "";
    for (int i = 1; i < argc; ++i) {
        std::string key;
        std::string value;
        if (argv[i] == nullptr)
            continue;
        if (!splitOption(argv[i], key, value)) {
            if (isHelpWord(argv[i]))
                line.help = true;
            else
                line.ignoredArguments.emplace_back(argv[i]);
            continue;
        }
        line.echoed.emplace_back(key, value);
        line.options[key] = value;
        line.help = line.help || key == "help";
        if (!isKnownOption(key) && std::find(line.unknownOptions.begin(), line.unknownOptions.end(),
                                             key) == line.unknownOptions.end())
            line.unknownOptions.push_back(key);
    }
    readKnownOptions(line);
    return line;
}

CommandLine withoutHandOver(CommandLine line) {
    for (auto it = line.options.begin(); it != line.options.end();) {
        it = isHandOverOption(it->first) || it->first == install::kTicketOption
                 ? line.options.erase(it)
                 : std::next(it);
    }
    readKnownOptions(line);
    return line;
}

bool parseCommandLine(int argc, char** argv) {
    return parseCommandLine(readCommandLine(argc, argv));
}

bool parseCommandLine(const std::optional<CommandLine>& line) {
    if (s_launcher == nullptr || !line) {
        return false;
    }
    // Values are the user's (or a shortcut's): a line break in one never starts a line.
    for (const auto& [key, value] : line->echoed) {
        reportLine(ReportLevel::Output, escapeControls(key) + "=" + escapeControls(value) + "\n");
    }
    for (const std::string& key : line->unknownOptions) {
        report(ReportLevel::Warning, s_routine,
               "unknown option <" + escapeControls(key) + "> ignored.");
    }
    for (const std::string& argument : line->ignoredArguments) {
        report(ReportLevel::Warning, s_routine,
               "argument <" + argument + "> ignored: options start with \"--\".");
    }
    const CommandLine admitted = admitHandOver(*line, s_launcher->getLayout().launcherFolder());
    s_launcher->acceptCommandLine(admitted);
    if (!continueHandOver(admitted)) {
        return false;
    }
    if (admitted.refusedSoftwareVersion) {
        report(ReportLevel::Error, kHandOverRoutine,
               "softwarever <" + escapeControls(*admitted.refusedSoftwareVersion) +
                   "> ignored: " + admitted.refusedReason + ".");
    }
    return true;
}
