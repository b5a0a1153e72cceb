// The freshness serial: serial="N" on the manifest's root, and the file that
// keeps the highest serial a launcher folder has accepted
// (InstallLayout::manifestSerial). Called from the thread that runs the workflow.
#pragma once

#include "version/local_version_record.h"
#include "version/manifest_document.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace integrity {

// The highest serial a manifest may carry, 2^53: exact in every tool that reads numbers as
// doubles, and far from the 64-bit end, so no signed serial shuts out every later publish.
inline constexpr std::uint64_t kMaxSerial = std::uint64_t(1) << 53;

// Reads the attribute `name` of the root (the first top-level element named "root") of the
// parsed manifest `document` into `value`; false when it did not parse, has no root or no such
// attribute.
[[nodiscard]] bool readRootAttribute(const ManifestDocument& document, const char* name,
                                     std::string& value);

// Reads serial="N" of the root: plain decimal digits within 64 bits. False when the document
// did not parse, has no root, or the attribute is absent or spelled otherwise.
[[nodiscard]] bool readManifestSerial(const ManifestDocument& document, std::uint64_t& serial);

enum class StoredSerial {
    Read,       // `serial` is set
    Absent,     // no file: nothing accepted yet
    Unreadable, // a file that cannot be read, or holds no serial
};

// Reads the serial file at `path`: decimal digits and one line end, at most kMaxSerial.
[[nodiscard]] StoredSerial loadAcceptedSerial(const boost::filesystem::path& path,
                                              std::uint64_t& serial);

// Replaces the serial file at `path` atomically (a temporary file beside it,
// flushed to the disk and renamed over it); on failure the old file stays and
// the result says what failed. Only the caller decides when: after every check
// of the manifest passed, and only when the serial rose.
SaveResult saveAcceptedSerial(const boost::filesystem::path& path, std::uint64_t serial);

} // namespace integrity
