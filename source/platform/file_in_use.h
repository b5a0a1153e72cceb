// Whether another process still holds a file (a running executable cannot be
// opened for update), and whether a refused rename or removal was refused for that. Callable from
// any thread; never throws.
#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <string>

enum class FileUpdateProbe {
    Released, // opened with C mode "r+" and closed again at once
    InUse,    // refused because the file is in use: worth waiting for
    Failed,   // refused for another reason, given in `reason`
};

struct [[nodiscard]] FileProbeResult {
    FileUpdateProbe state;
    std::string reason; // why a Failed probe failed; empty otherwise
};

FileProbeResult probeFileForUpdate(const boost::filesystem::path& path);

// Whether a failed rename or removal (the code Boost.Filesystem returned) was refused
// because a file is in use: a sharing or lock violation, or access denied, on Windows
// (a running program or a scanner holds a file); EBUSY or ETXTBSY elsewhere.
[[nodiscard]] bool refusedInUse(const boost::system::error_code& error);
