// The freshness serial: serial="N" on the manifest's root, and the file
// "manifest.serial" in the launcher folder that keeps the highest serial the
// folder has accepted. Called from the thread that runs the workflow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace integrity {

constexpr const char* kSerialFileName = "manifest.serial";

// Reads serial="N" of the root (the first top-level element named "root") of
// the XML text `message`: plain decimal digits within 64 bits. False when the
// text is not XML, has no root, or the attribute is absent or spelled otherwise.
[[nodiscard]] bool readManifestSerial(std::string_view message, std::uint64_t& serial);

enum class StoredSerial {
    Read,       // `serial` is set
    Absent,     // no file: nothing accepted yet
    Unreadable, // a file that cannot be read, or holds no serial
};

// Reads the serial file at `path`: decimal digits and one line end.
[[nodiscard]] StoredSerial loadAcceptedSerial(const std::string& path, std::uint64_t& serial);

// Replaces the serial file at `path` atomically (a temporary file beside it,
// renamed over it). False, with the old file as it was, when any step failed.
// Only the caller decides when: after every check of the manifest passed.
[[nodiscard]] bool saveAcceptedSerial(const std::string& path, std::uint64_t serial);

} // namespace integrity
