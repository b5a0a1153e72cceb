// Whether another process still holds a file (a running executable cannot be
// opened for update). Callable from any thread.
#pragma once

#include <string>

enum class FileUpdateProbe {
    Released, // opened with C mode "r+" and closed again at once
    InUse,    // refused because the file is in use: worth waiting for
    Failed,   // refused for another reason, given in `reason`
};

FileUpdateProbe probeFileForUpdate(const std::string& path, std::string& reason);
