// A download on a detached worker thread of its own, reporting through callbacks.
#pragma once

#include "transfer/progress.h"

#include <functional>
#include <string>

struct TaskCallbacks {
    std::function<void(const char* savedPath)> done; // path valid during the call only
    std::function<void()> error;
    ProgressCallback progress;
};

// Returns once the worker owns copies of everything. All callbacks run on the
// worker; exactly one of done or error follows the last progress call. An exception in the
// download or a callback is printed as one "Error[startDownloadTask]: ..." line (one from
// the download or progress counts as a failure: error is called) and never ends the process.
void startDownloadTask(const std::string& url, const std::string& destination,
                       TaskCallbacks callbacks);
