// One HTTP(S) download into a file, synchronously on the calling thread.
#pragma once

#include "transfer/progress.h"

#include <string>

// Fetches `url` into `destination`: a folder when it ends with "/" or "\\"
// (the file is named after the URL's last path segment), else the file path.
// True when one of 11 attempts succeeded; `savedPath` (may be null) then
// receives the file's path. Failures print one "Error[asHttpDownload]: ..." line.
// Only http(s) is fetched; redirects from https stay on https; certificates are always
// verified (against ./curl-ca-bundle.crt when present). An exception from `progress`
// ends the download and reaches the caller.
[[nodiscard]] bool asHttpDownload(const std::string& url, const std::string& destination,
                                  std::string* savedPath, ProgressCallback progress);
