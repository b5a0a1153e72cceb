// What the http layer's steps that can fail return: success (or the value made), or a failure of
// one of the transfer's kinds with its cause line (report/outcome.h), e.g. the libcurl setting
// refused.
#pragma once

#include "report/outcome.h"
#include "task/transfer_result.h"

using HttpOutcome = Outcome<TransferFailure>;
template <typename T> using HttpResult = Result<T, TransferFailure>;
