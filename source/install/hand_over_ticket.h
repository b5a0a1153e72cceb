// One-time tickets of the self-update hand-over. A process of the hand-over writes one
// into the launcher folder's ".temp/" before it starts the next process and passes its
// name (--ticket=NAME); that process acts on its hand-over options only when the ticket
// of that name names this folder and exactly those options, and removes the ticket as it
// reads it. Any thread; nothing here throws.
#pragma once

#include "install/install_outcome.h"

#include <boost/filesystem/path.hpp>

#include <map>
#include <optional>
#include <string>

namespace install {

// The option that carries a ticket's name.
inline constexpr const char* kTicketOption = "ticket";

struct HandOverTicket {
    boost::filesystem::path folder;             // the launcher folder
    std::map<std::string, std::string> options; // the hand-over options it admits
};

// Writes `ticket` into `downloads` under a new random name and returns that name; nothing,
// after a line, when it cannot (no random source, a value holding a line break, the disk).
[[nodiscard]] std::optional<std::string> issueTicket(const boost::filesystem::path& downloads,
                                                     const HandOverTicket& ticket);

// A ticket read from `downloads` and removed there. A Ticket failure saying why when `name`
// is not one that issueTicket makes, or no regular file of that name holds a ticket.
[[nodiscard]] InstallResult<HandOverTicket> redeemTicket(const boost::filesystem::path& downloads,
                                                         const std::string& name);

// The same, leaving the ticket in place.
[[nodiscard]] InstallResult<HandOverTicket> readTicket(const boost::filesystem::path& downloads,
                                                       const std::string& name);

} // namespace install
