#include "startup/hand_over_check.h"

#include "install/hand_over_ticket.h"
#include "layout/install_layout.h"
#include "report/report.h"
#include "startup/hand_over.h"

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace {

const char* const s_copyFolder = "unziper";

bool sameFolder(const fs::path& a, const fs::path& b) {
    if (a.lexically_normal() == b.lexically_normal())
        return true;
    boost::system::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

// Whether `ticket` admits the line; a Mismatch failure saying why when it does not.
Outcome<HandOverRefusal> mismatch(const CommandLine& line, const fs::path& ownFolder,
                                  const install::HandOverTicket& ticket) {
    using Refusal = Outcome<HandOverRefusal>;
    const fs::path folder = handOverFolder(line, ownFolder);
    if (line.options.count("unzip") && ownFolder.filename() != s_copyFolder)
        return Refusal::failure(HandOverRefusal::Mismatch, "unzip outside a folder \"unziper\"");
    if (!sameFolder(ticket.folder, folder))
        return Refusal::failure(HandOverRefusal::Mismatch, "the ticket names another folder");
    std::map<std::string, std::string> given;
    for (const auto& [key, value] : line.options) {
        if (isHandOverOption(key))
            given.emplace(key, value);
    }
    if (given != ticket.options)
        return Refusal::failure(HandOverRefusal::Mismatch, "the ticket names other options");
    const auto remove = given.find("remove");
    if (remove != given.end() && !sameFolder(remove->second, InstallLayout(folder).unziper()))
        return Refusal::failure(HandOverRefusal::Mismatch,
                                "remove names another folder than \"unziper\"");
    return {};
}

// The ticket the line names, read (or redeemed) and checked.
Outcome<HandOverRefusal> checkTicket(const CommandLine& line, const fs::path& ownFolder,
                                     bool redeem) {
    using Refusal = Outcome<HandOverRefusal>;
    const auto name = line.options.find(install::kTicketOption);
    if (name == line.options.end())
        return Refusal::failure(HandOverRefusal::NoTicket, "no ticket");
    const fs::path downloads = InstallLayout(handOverFolder(line, ownFolder)).downloads();
    const install::InstallResult<install::HandOverTicket> ticket =
        redeem ? install::redeemTicket(downloads, name->second)
               : install::readTicket(downloads, name->second);
    if (!ticket)
        return Refusal::failure(HandOverRefusal::Ticket, ticket.cause());
    return mismatch(line, ownFolder, ticket.value());
}

} // namespace

bool isHandOverOption(const std::string& key) {
    return key == "notoccupied" || key == "remove" || key == "unzip" || key == kUpdateFailedOption;
}

bool namesHandOver(const CommandLine& line) {
    for (const auto& entry : line.options) {
        if (isHandOverOption(entry.first))
            return true;
    }
    return false;
}

fs::path handOverFolder(const CommandLine& line, const fs::path& ownFolder) {
    if (line.options.count("unzip") && ownFolder.filename() == s_copyFolder)
        return ownFolder.parent_path();
    return ownFolder;
}

Outcome<HandOverRefusal> handOverAdmissible(const CommandLine& line, const fs::path& ownFolder) {
    if (!namesHandOver(line))
        return Outcome<HandOverRefusal>::failure(HandOverRefusal::NoHandOver, "no hand-over");
    return checkTicket(line, ownFolder, false);
}

CommandLine admitHandOver(const CommandLine& line, const fs::path& ownFolder) {
    if (!namesHandOver(line))
        return line;
    const Outcome<HandOverRefusal> admitted = checkTicket(line, ownFolder, true);
    if (admitted)
        return line;
    report(ReportLevel::Warning, kHandOverRoutine,
           "hand-over options ignored (" + admitted.cause() + "); a normal start follows.");
    return withoutHandOver(line);
}
