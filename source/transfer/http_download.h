// One HTTP(S) download into a file, synchronously on the calling thread.
#pragma once

#include "transfer/download_request.h"
#include "transfer/progress.h"
#include "transfer/transfer_result.h"

// Fetches `request.url` into the request's file (see DownloadRequest), making its
// folder when missing. Success when one of 11 attempts succeeded; `savedPath` then
// names the file. An attempt that breaks one of `request.limits` (too slow, too large,
// too little free space) counts as failed and the next follows at once. Failures
// print one "Error[asHttpDownload]: ..." line, carry their cause (the last attempt's)
// and leave no file behind. Only http(s) is fetched; redirects from https stay on
// https; certificates are always verified (against `request.trustFile` when it is a
// file). `request.tap`, when set, sees each attempt's body as it reaches the file.
// An exception from `progress` ends the download and reaches the caller.
TransferResult asHttpDownload(const DownloadRequest& request, ProgressCallback progress);
