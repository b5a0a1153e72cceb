#include "platform/file_in_use.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

FileUpdateProbe probeFileForUpdate(const std::string& path, std::string& reason) {
    std::FILE* file = std::fopen(path.c_str(), "r+");
    if (file) {
        std::fclose(file);
        return FileUpdateProbe::Released;
    }
    // The C run-time maps a sharing violation to EACCES; the OS code tells it apart.
    const unsigned long code = _doserrno;
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
        return FileUpdateProbe::InUse;
    }
    reason = std::strerror(errno);
    return FileUpdateProbe::Failed;
}
