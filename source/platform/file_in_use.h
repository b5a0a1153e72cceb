// Whether another process still holds a file (a running executable cannot be
// opened for update). Callable from any thread; never throws.
#pragma once

#include <boost/filesystem/path.hpp>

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
