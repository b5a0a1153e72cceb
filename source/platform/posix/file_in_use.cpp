#include "platform/file_in_use.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

FileUpdateProbe probeFileForUpdate(const std::string& path, std::string& reason) {
    std::FILE* file = std::fopen(path.c_str(), "r+");
    if (file) {
        std::fclose(file);
        return FileUpdateProbe::Released;
    }
    const int error = errno;
    // A running executable refuses writers with ETXTBSY; EBUSY covers devices and mounts.
    if (error == ETXTBSY || error == EBUSY) {
        return FileUpdateProbe::InUse;
    }
    reason = std::strerror(error);
    return FileUpdateProbe::Failed;
}
