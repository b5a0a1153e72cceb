// A download on a detached worker thread of its own, reporting through callbacks.
#pragma once

#include "http/download_request.h"
#include "task/progress.h"
#include "task/transfer_result.h"

#include <functional>

struct TaskCallbacks {
    std::function<void(const boost::filesystem::path& savedPath)> done;
    std::function<void(const TransferResult& failure)> error; // carries the cause
    ProgressCallback progress;
};

// Returns once the worker owns copies of everything. All callbacks run on the
// worker; exactly one of done or error follows the last progress call. An exception in the
// download or a callback is printed as one "Error[startDownloadTask]: ..." line (one from
// the download or progress counts as a failure: error is called) and never ends the process.
void startDownloadTask(const DownloadRequest& request, TaskCallbacks callbacks);
