// Where a download lands: the file path formed from the request. Pure; any
// thread; never fails.
#pragma once

#include "http/download_request.h"

#include <optional>
#include <string>

// The URL's file name: the part after the last "/" of the URL cut before its first "?".
std::string fileNameFromUrl(const std::string& url);

// The request's `file` when set, else its folder joined with the URL's file name;
// nothing when that name could leave or misname the folder (it must stay inside
// as one plain part and hold no colon or control character).
[[nodiscard]] std::optional<boost::filesystem::path>
downloadFilePath(const DownloadRequest& request);

// False for a name that could leave or misname the destination folder.
[[nodiscard]] bool isSafeFileName(const std::string& name);
