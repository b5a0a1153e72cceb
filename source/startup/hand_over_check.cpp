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

// Why `ticket` does not admit the line; empty when it does.
std::string mismatch(const CommandLine& line, const fs::path& ownFolder,
                     const install::HandOverTicket& ticket) {
    const fs::path folder = handOverFolder(line, ownFolder);
    if (line.options.count("unzip") && ownFolder.filename() != s_copyFolder)
        return "unzip outside a folder \"unziper\"";
    if (!sameFolder(ticket.folder, folder))
        return "the ticket names another folder";
    std::map<std::string, std::string> given;
    for (const auto& [key, value] : line.options) {
        if (isHandOverOption(key))
            given.emplace(key, value);
    }
    if (given != ticket.options)
        return "the ticket names other options";
    const auto remove = given.find("remove");
    if (remove != given.end() && !sameFolder(remove->second, InstallLayout(folder).unziper()))
        return "remove names another folder than \"unziper\"";
    return {};
}

// The ticket the line names, read (or redeemed) and checked; `refusal` empty when it admits.
void checkTicket(const CommandLine& line, const fs::path& ownFolder, bool redeem,
                 std::string& refusal) {
    const auto name = line.options.find(install::kTicketOption);
    if (name == line.options.end()) {
        refusal = "no ticket";
        return;
    }
    const fs::path downloads = InstallLayout(handOverFolder(line, ownFolder)).downloads();
    const std::optional<install::HandOverTicket> ticket =
        redeem ? install::redeemTicket(downloads, name->second, refusal)
               : install::readTicket(downloads, name->second, refusal);
    if (ticket)
        refusal = mismatch(line, ownFolder, *ticket);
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

bool handOverAdmissible(const CommandLine& line, const fs::path& ownFolder, std::string& refusal) {
    if (!namesHandOver(line)) {
        refusal = "no hand-over";
        return false;
    }
    checkTicket(line, ownFolder, false, refusal);
    return refusal.empty();
}

CommandLine admitHandOver(const CommandLine& line, const fs::path& ownFolder) {
    if (!namesHandOver(line))
        return line;
    std::string refusal;
    checkTicket(line, ownFolder, true, refusal);
    if (refusal.empty())
        return line;
    report(ReportLevel::Warning, kHandOverRoutine,
           "hand-over options ignored (" + refusal + "); a normal start follows.");
    return withoutHandOver(line);
}
