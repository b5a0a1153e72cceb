/*
 * Reads the serial from a parsed manifest and keeps the accepted one in a small text file. Both
 * sources go through parseDecimal, so they follow the same spelling rules, but only the file
 * reader applies kMaxSerial here; for a manifest, checkSerial does. Saving writes a complete
 * temporary file before it touches the real one.
 */
#include "integrity/manifest_serial.h"

#include "platform/file_open.h"
#include "platform/file_replace.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <charconv>
#include <cstdio>

namespace fs = boost::filesystem;

namespace integrity {

namespace {

// The serial file holds a number and a line end; anything longer is damage.
constexpr std::size_t kMaxSerialFileSize = 64;

// Twenty digits are the most a 64-bit number needs. The digit test refuses signs and blanks, while
// from_chars catches overflow: 99999999999999999999 has 20 digits but does not fit. Leading zeros
// are accepted.
bool parseDecimal(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 20 ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

} // namespace

bool readRootAttribute(const ManifestDocument& document, const char* name, std::string& value) {
    const char* text = document.rootAttribute(name);
    if (text == nullptr)
        return false;
    value = text;
    return true;
}

bool readManifestSerial(const ManifestDocument& document, std::uint64_t& serial) {
    std::string text;
    return readRootAttribute(document, "serial", text) && parseDecimal(text, serial);
}

StoredSerial loadAcceptedSerial(const fs::path& path, std::uint64_t& serial) {
    boost::system::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Tested before `ec`, because a missing file can set the error code too and would then count
    // as Unreadable instead of Absent.
    if (status.type() == fs::file_not_found) {
        return StoredSerial::Absent;
    }
    if (ec || status.type() != fs::regular_file) {
        return StoredSerial::Unreadable;
    }
    FileHandle in = openFile(path, "rb");
    if (!in) {
        return StoredSerial::Unreadable;
    }
    // One byte more than the limit, so that a completely filled buffer shows that the file is too
    // long.
    std::string text(kMaxSerialFileSize + 1, '\0');
    const std::size_t count = std::fread(text.data(), 1, text.size(), in.get());
    if (std::ferror(in.get()) || count == text.size()) {
        return StoredSerial::Unreadable;
    }
    text.resize(count);
    std::string_view digits(text);
    // Only one line end is removed: "42\r\n" gives 42, while "42\n\n" keeps a newline and is
    // refused by parseDecimal.
    if (digits.size() >= 2 && digits.substr(digits.size() - 2) == "\r\n") {
        digits.remove_suffix(2);
    } else if (!digits.empty() && digits.back() == '\n') {
        digits.remove_suffix(1);
    }
    return parseDecimal(digits, serial) && serial <= kMaxSerial ? StoredSerial::Read
                                                                : StoredSerial::Unreadable;
}

SaveResult saveAcceptedSerial(const fs::path& path, std::uint64_t serial) {
    fs::path temp = path;
    // The random part keeps concurrent savers off each other's temporary file; staying in the same
    // folder lets the rename work without crossing volumes.
    temp += "." + fs::unique_path("%%%%%%%%").string() + ".tmp";
    // The handle is released so that the result of fclose can be checked below.
    std::FILE* file = openFile(temp, "wb").release();
    if (file == nullptr) {
        return SaveResult{"cannot open <" + temp.string() + ">"};
    }
    const std::string text = std::to_string(serial) + "\n";
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                         std::fflush(file) == 0 && std::ferror(file) == 0;
    boost::system::error_code ec;
    // fclose stands first so that the file is closed even after a failed write, before it is
    // removed.
    if (std::fclose(file) != 0 || !written) {
        fs::remove(temp, ec);
        return SaveResult{"writing <" + temp.string() + "> failed"};
    }
    // Flushed before the rename; otherwise a power loss could leave the final name pointing at
    // incomplete contents.
    if (const SystemOutcome synced = syncFile(temp.string()); !synced) {
        fs::remove(temp, ec);
        return SaveResult{"flushing <" + temp.string() + "> failed (" + synced.reason() + ")"};
    }
    if (const SystemOutcome moved = replaceFile(temp.string(), path.string()); !moved) {
        fs::remove(temp, ec);
        return SaveResult{"rename to <" + path.string() + "> failed (" + moved.reason() + ")"};
    }
    return SaveResult{};
}

} // namespace integrity
