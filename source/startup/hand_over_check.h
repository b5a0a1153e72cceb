// Which hand-over options a start may act on: only those that a ticket issued in this
// launcher folder names (install/hand_over_ticket.h). A typed, copied or forged hand-over
// line is ignored with one warning and the start goes on as a normal start. Main thread,
// start-up.
#pragma once

#include "report/outcome.h"
#include "startup/command_line.h"

#include <boost/filesystem/path.hpp>

// The options that only a hand-over may carry.
[[nodiscard]] bool isHandOverOption(const std::string& key);

// Whether `line` gives any hand-over option, even with an empty value.
[[nodiscard]] bool namesHandOver(const CommandLine& line);

// The launcher folder a start with `line` would act in: the copy's parent when the line
// unzips and the running program sits in a folder "unziper", else `ownFolder`.
[[nodiscard]] boost::filesystem::path handOverFolder(const CommandLine& line,
                                                     const boost::filesystem::path& ownFolder);

// Why a line's hand-over options are not acted on.
enum class HandOverRefusal {
    NoHandOver, // the line names no hand-over option
    NoTicket,   // it names no ticket
    Ticket,     // the ticket cannot be read or used (missing, used up, damaged)
    Mismatch,   // the ticket names another folder or other options
};

// Whether a ticket admits the line's hand-over options, leaving the ticket in place.
// `ownFolder` is the running program's folder.
[[nodiscard]] Outcome<HandOverRefusal> handOverAdmissible(const CommandLine& line,
                                                          const boost::filesystem::path& ownFolder);

// The line as the start acts on it: whole when its ticket admits it (the ticket is used up),
// else without its hand-over options, after one warning line.
[[nodiscard]] CommandLine admitHandOver(const CommandLine& line,
                                        const boost::filesystem::path& ownFolder);
