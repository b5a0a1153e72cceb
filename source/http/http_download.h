// One HTTP(S) download into a file, synchronously on the calling thread.
#pragma once

#include "http/download_request.h"
#include "task/progress.h"
#include "task/transfer_result.h"

// Fetches `request.url` into the request's file (see DownloadRequest), making its
// folder when missing. Success when one of 11 attempts succeeded; `savedPath` then
// names the file. An attempt cut after part of a body is continued by the next with a
// range request from the received length, guarded by If-Range with the server's ETag
// (or Last-Modified): a changed file, or a server without ranges, comes whole instead;
// progress counts the whole file. An attempt that breaks one of `request.limits` (too
// slow, too large, too little free space) counts as failed and the next follows at
// once, from the start. Failures print one "Error[asHttpDownload]: ..." line and one
// that says why, carry their cause (the last attempt's) and leave no file behind. Only
// http(s) is fetched; redirects from https stay on https; certificates are always
// verified (against `request.trustFile` when it is a file). `request.tap`, when set,
// sees the file's bytes as they reach it, a resumed body after the kept part; once it
// says halted(), the download ends at once as failed (TransferFailure::Stopped, no
// further attempt, no line printed).
// An exception from `progress` ends the download and reaches the caller.
TransferResult asHttpDownload(const DownloadRequest& request, ProgressCallback progress);
