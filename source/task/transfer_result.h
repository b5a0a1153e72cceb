// The outcome of a transfer or an extraction, carrying its cause. Any thread.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

enum class TransferFailure {
    None,
    Setup,     // libcurl could not be set up
    Folder,    // the destination folder could not be made
    File,      // the file could not be opened, written or named safely
    Transfer,  // every attempt failed (network, TLS, HTTP status)
    Exception, // an exception ended the work
    Space,     // the destination's free space would not hold it
    Stopped,   // what read the body (a BodyTap) ended the download
    Rejected,  // the body arrived whole but is not the wanted file (its check refused it)
};

struct [[nodiscard]] TransferResult {
    TransferFailure kind = TransferFailure::None;
    std::string detail;                // libcurl's text, the failed call, or the exception's text
    long httpStatus = 0;               // of the last attempt; 0 when no response came
    boost::filesystem::path savedPath; // the written file on success

    explicit operator bool() const { return kind == TransferFailure::None; }

    // One line for a person: what failed and why, e.g. "HTTP status 404 (...)".
    std::string cause() const;

    static TransferResult failed(TransferFailure kind, std::string detail, long status = 0) {
        TransferResult result;
        result.kind = kind;
        result.detail = std::move(detail);
        result.httpStatus = status;
        return result;
    }
};
