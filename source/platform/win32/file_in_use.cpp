/*
 * Tells a file held by another program from one that cannot be opened for other reasons. The probe
 * opens for update, which needs an existing file and leaves its content alone; refusedInUse sorts
 * an error already received.
 */
#include "platform/file_in_use.h"

#include "platform/file_open.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

FileProbeResult probeFileForUpdate(const boost::filesystem::path& path) {
    if (openFile(path, "r+")) {
        return {FileUpdateProbe::Released, std::string()};
    }
    // The C run-time maps a sharing violation to EACCES; the OS code tells it apart.
    const unsigned long code = _doserrno;
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
        return {FileUpdateProbe::InUse, std::string()};
    }
    return {FileUpdateProbe::Failed, std::strerror(errno)};
}

bool refusedInUse(const boost::system::error_code& error) {
    // The codes below are Win32 numbers and mean something else in another category.
    if (error.category() != boost::system::system_category())
        return false;
    const int code = error.value();
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
           code == ERROR_ACCESS_DENIED;
}
