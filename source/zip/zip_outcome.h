// What the zip reader's steps that can fail return: success (or the value made), or a
// failure of one of the kinds below with its cause line (report/outcome.h). A step that
// calls another may report the failure under a kind of its own.
#pragma once

#include "report/outcome.h"

enum class ZipStreamFailure {
    None,
    Malformed,        // not a zip where a record was expected, or a record that contradicts itself
    Unsupported,      // encryption, a method other than stored or deflated, several disks
    UnsafeName,       // a name that leaves the folder or cannot be read (zip_entry_path.h),
                      // or a link or no folder on the way
    Duplicate,        // a file entry named twice
    SizeMismatch,     // data longer or shorter than its header or descriptor says (zip bombs too)
    CrcMismatch,      // CRC-32 of the unpacked data differs from its header or descriptor
    Inflate,          // deflated data that zlib refuses
    Truncated,        // finish() before the archive's end
    CentralDirectory, // the central directory disagrees with what was unpacked
    TooLarge,         // more to keep in memory than the limit allows
    Write,            // a file or folder could not be written
};

using ZipOutcome = Outcome<ZipStreamFailure>;
template <typename T> using ZipResult = Result<T, ZipStreamFailure>;
