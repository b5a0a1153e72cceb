// "--help": the usage text, and the start-up step that prints it.
#pragma once

#include "layout/install_layout.h"
#include "startup/command_line.h"

#include <optional>
#include <string>

// The options, what the launcher does and where its log is. Pure; any thread.
[[nodiscard]] std::string usageText(const InstallLayout& layout);

// Main thread, first thing at start-up: when the command line (as readCommandLine read
// it) asks for "--help", prints the usage on standard output and returns true (the
// process then exits 0, nothing touched); otherwise does nothing.
[[nodiscard]] bool printUsageWhenAsked(const std::optional<CommandLine>& line,
                                       const InstallLayout& layout);
