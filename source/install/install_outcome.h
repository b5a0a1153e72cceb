// What the install steps that can fail return: success (or the value made), or a failure
// of one of the kinds below with its cause line (report/outcome.h).
#pragma once

#include "report/outcome.h"

namespace install {

enum class InstallFault {
    Folder,   // a staging folder could not be removed, made or written
    Archive,  // the archive, or the records fetched of it, could not be read or unpacked
    Content,  // what was unpacked is not the release: no executable, a link, a file that differs
    Marker,   // the staging marker could not be written
    FileList, // the release's file list is malformed
    Ticket,   // a hand-over ticket is missing, unreadable or could not be used up
};

using InstallOutcome = Outcome<InstallFault>;
template <typename T> using InstallResult = Result<T, InstallFault>;

} // namespace install
