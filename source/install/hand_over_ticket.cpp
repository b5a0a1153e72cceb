/*
 * Writes, checks and consumes small text files that carry a folder and options from one process to
 * the next. issueTicket() validates the values, formats them with ticketText() and stores them
 * under a random name. readTicket() accepts names of exactly that shape and parses the text back,
 * and redeemTicket() adds the removal. The writer's checks and the parser's rules must change
 * together, or an issued ticket could become unreadable.
 */
#include "install/hand_over_ticket.h"

#include "integrity/random_token.h"
#include "platform/file_open.h"
#include "report/report.h"

#include <boost/filesystem/operations.hpp>

#include <cctype>

namespace fs = boost::filesystem;

namespace install {

namespace {

const char* const s_routine = "issueTicket";
const char* const s_header = "launcher hand-over ticket";
const std::string s_prefix = "hand-over-";
const std::string s_suffix = ".ticket";
constexpr std::size_t s_randomBytes = 16;
// A ticket names a folder and four paths at most: anything longer is not one of ours.
constexpr std::size_t s_maxTicketSize = 64 * 1024;

// "hand-over-<32 hex digits>.ticket" and nothing else: never a path.
bool isTicketName(const std::string& name) {
    // Two digits per random byte: 16 bytes give 32, and the whole name has 10 + 32 + 7 = 49
    // characters.
    const std::size_t digits = 2 * s_randomBytes;
    if (name.size() != s_prefix.size() + digits + s_suffix.size() ||
        name.compare(0, s_prefix.size(), s_prefix) != 0 ||
        name.compare(name.size() - s_suffix.size(), s_suffix.size(), s_suffix) != 0)
        return false;
    for (std::size_t i = s_prefix.size(); i < s_prefix.size() + digits; ++i) {
        const char c = name[i];
        // Upper-case digits are refused, so a ticket has a single spelling of its name.
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f'))
            return false;
    }
    return true;
}

bool oneLine(const std::string& text) {
    // A line break inside a value would start a new line and be read back as another key.
    return text.find_first_of("\r\n") == std::string::npos;
}

std::string ticketText(const HandOverTicket& ticket) {
    std::string text = std::string(s_header) + "\nfolder=" + ticket.folder.string() + "\n";
    for (const auto& [key, value] : ticket.options)
        text += key + "=" + value + "\n";
    return text;
}

std::optional<HandOverTicket> parseTicket(const std::string& text) {
    std::size_t at = 0;
    HandOverTicket ticket;
    bool header = false;
    bool folder = false;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // ticketText() ends its lines with a break, so a last line without one means the text is
        // incomplete.
        if (end == std::string::npos)
            return std::nullopt; // cut short
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!header) {
            if (line != s_header)
                return std::nullopt;
            header = true;
            continue;
        }
        // Splits at the first "=", so "a=b=c" gives key "a" and value "b=c". Keys therefore cannot
        // hold one, values can.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0)
            return std::nullopt;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "folder" && !folder) {
            ticket.folder = value;
            folder = true;
        } else if (key == "folder" || !ticket.options.emplace(key, value).second) {
            return std::nullopt; // a key twice
        }
    }
    // A header alone is no ticket: the folder line is required, while the options may be absent.
    if (!folder)
        return std::nullopt;
    return ticket;
}

} // namespace

std::optional<std::string> issueTicket(const fs::path& downloads, const HandOverTicket& ticket) {
    bool plain = oneLine(ticket.folder.string());
    // Refuses what parseTicket() could not give back unchanged: an empty key, a key with "=", or a
    // second "folder".
    for (const auto& [key, value] : ticket.options)
        plain = plain && oneLine(key) && oneLine(value) && !key.empty() &&
                key.find('=') == std::string::npos && key != "folder";
    const std::string random = integrity::randomHex(s_randomBytes);
    if (!plain || random.empty()) {
        report(ReportLevel::Error, s_routine,
               plain ? "no random source" : "a hand-over value holds a line break");
        return std::nullopt;
    }
    const std::string name = s_prefix + random + s_suffix;
    boost::system::error_code error;
    fs::create_directories(downloads, error);
    const fs::path path = downloads / name;
    FileHandle file = openFile(path, "wb");
    const std::string text = ticketText(ticket);
    bool written = file && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Buffered data may reach the disk only at the close, so a full disk can show up here first.
    // The close stands before the test of written so that a short write closes the file too.
    written = file && std::fclose(file.release()) == 0 && written;
    if (!written) {
        reportFailedOn(s_routine, "write", path.string());
        // Runs after the close because Windows does not delete a file that is still open this way;
        // no partial ticket should remain.
        fs::remove(path, error);
        return std::nullopt;
    }
    return name;
}

InstallResult<HandOverTicket> readTicket(const fs::path& downloads, const std::string& name) {
    using Read = InstallResult<HandOverTicket>;
    // Comes before the name is joined to the folder, so a name with separators or ".." never
    // becomes a path.
    if (!isTicketName(name))
        return Read::failure(InstallFault::Ticket, "no ticket");
    const fs::path path = downloads / name;
    boost::system::error_code error;
    // The status is that of the entry itself: a link is refused even when it points to a regular
    // file.
    if (!fs::is_regular_file(fs::symlink_status(path, error)))
        return Read::failure(InstallFault::Ticket, "ticket <" + name + "> not found");
    FileHandle file = openFile(path, "rb");
    // The extra byte tells a ticket of exactly the limit from a longer one: reading 65537 bytes
    // means too long.
    std::string text(s_maxTicketSize + 1, '\0');
    const std::size_t size = file ? std::fread(&text[0], 1, text.size(), file.get()) : 0;
    text.resize(size);
    std::optional<HandOverTicket> ticket =
        size <= s_maxTicketSize ? parseTicket(text) : std::nullopt;
    if (!ticket)
        return Read::failure(InstallFault::Ticket, "ticket <" + name + "> unreadable");
    return std::move(*ticket);
}

InstallResult<HandOverTicket> redeemTicket(const fs::path& downloads, const std::string& name) {
    InstallResult<HandOverTicket> ticket = readTicket(downloads, name);
    // Removal does not depend on the read: an unreadable ticket goes as well. The name is tested
    // again because readTicket() fails for a bad name without saying so separately, and such a
    // name must not reach remove().
    if (isTicketName(name)) {
        boost::system::error_code error;
        fs::remove(downloads / name, error);
        // When the read had already failed, its reason is kept and the removal error is dropped.
        if (error && ticket) {
            // A ticket that stays could be used again: it is refused.
            return InstallResult<HandOverTicket>::failure(InstallFault::Ticket,
                                                          "ticket <" + name + "> not removed (" +
                                                              error.message() + ")");
        }
    }
    return ticket;
}

} // namespace install
