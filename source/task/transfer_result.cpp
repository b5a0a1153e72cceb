#include "task/transfer_result.h"

namespace {

const char* kindText(TransferFailure kind) {
    switch (kind) {
    case TransferFailure::None:
        return "no failure";
    case TransferFailure::Setup:
        return "transfer set-up";
    case TransferFailure::Folder:
        return "download folder";
    case TransferFailure::File:
        return "download file";
    case TransferFailure::Transfer:
        return "transfer";
    case TransferFailure::Exception:
        return "exception";
    case TransferFailure::Space:
        return "free space";
    case TransferFailure::Stopped:
        return "stopped";
    case TransferFailure::Rejected:
        return "refused";
    }
    return "unknown";
}

} // namespace

std::string TransferResult::cause() const {
    std::string text = kindText(kind);
    if (httpStatus >= 400)
        text += ", HTTP status " + std::to_string(httpStatus);
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}
