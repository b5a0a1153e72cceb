// The command line: options "--key=value", echoed and acted on in a fixed order.
#pragma once

#include <string>

// Whether `argument` holds the "--" marker; fills key and value when it does.
bool splitOption(const std::string& argument, std::string& key, std::string& value);

// Reads the arguments into s_launcher's options and acts on notoccupied,
// remove, unzip and softwarever. False ends start-up (the unzip hand-over,
// or no arguments at all).
bool parseCommandLine(int argc, char** argv);
