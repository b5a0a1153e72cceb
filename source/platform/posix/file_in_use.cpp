#include "platform/file_in_use.h"

#include "platform/file_open.h"

#include <cerrno>
#include <cstring>

FileProbeResult probeFileForUpdate(const boost::filesystem::path& path) {
    if (openFile(path, "r+")) {
        return {FileUpdateProbe::Released, std::string()};
    }
    const int error = errno;
    // A running executable refuses writers with ETXTBSY; EBUSY covers devices and mounts.
    if (error == ETXTBSY || error == EBUSY) {
        return {FileUpdateProbe::InUse, std::string()};
    }
    return {FileUpdateProbe::Failed, std::strerror(error)};
}

bool refusedInUse(const boost::system::error_code& error) {
    if (error.category() != boost::system::system_category() &&
        error.category() != boost::system::generic_category())
        return false;
    return error.value() == EBUSY || error.value() == ETXTBSY;
}
