// The command line: options "--key=value". Reading is pure and returns a value;
// parseCommandLine is the start-up step that echoes, hands the value to the
// launcher and lets the self-update carry on a hand-over.
#pragma once

#include "startup/requested_line.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Whether `argument` holds the "--" marker; fills key and value when it does.
bool splitOption(const std::string& argument, std::string& key, std::string& value);

struct CommandLine {
    std::string exePath;                        // the first argument exactly as received
    std::map<std::string, std::string> options; // a key given twice keeps the last value
    std::vector<std::pair<std::string, std::string>> echoed; // every option, in order
    // The known options, present only with a non-empty value.
    std::optional<std::string> notOccupied;
    std::optional<std::string> remove;
    std::optional<std::string> unzip;
    bool help = false; // "--help", "-h", "/?" or "help": print the usage, touch nothing
    std::vector<std::string> unknownOptions;           // unknown keys, each once, in order
    std::vector<std::string> ignoredArguments;         // arguments that are no options, in order
    std::optional<RequestedLine> requested;            // a well-formed softwarever
    std::optional<std::string> refusedSoftwareVersion; // a malformed one, ...
    std::string refusedReason;                         // ... and why
};

// Reads the arguments; nothing when there are none (argc < 1 or no argv). Pure.
[[nodiscard]] std::optional<CommandLine> readCommandLine(int argc, char** argv);

// The line without its hand-over options and ticket, its known options read anew.
[[nodiscard]] CommandLine withoutHandOver(CommandLine line);

// Whether the launcher acts on options named `key` ("help" included).
[[nodiscard]] bool isKnownOption(const std::string& key);

// Whether an argument without the "--" marker asks for the usage: "-h", "/?" or "help".
[[nodiscard]] bool isHelpWord(const std::string& argument);

// Main thread, start-up: with the arguments as readCommandLine read them, echoes each
// option as "%s=%s\n" on standard output, warns of each unknown one and of each argument
// that is no option, gives them to s_launcher and runs the hand-over steps they name (the
// self-update module) when a ticket admits them (startup/hand_over_check.h). False ends
// start-up: the unzip hand-over, or no arguments or no launcher at all.
bool parseCommandLine(const std::optional<CommandLine>& line);
// The same, reading the arguments first.
bool parseCommandLine(int argc, char** argv);
