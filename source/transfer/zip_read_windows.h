// File functions that put two cached 256 KiB windows over other ones (ExtractZip's:
// minizip's stdio functions, opening through openFile). minizip jumps between the central directory
// and each entry's data, and seeks before every read; with the windows, both stay cached and a read
// costs a system call only once per window. Used on one thread per archive.
#pragma once

#include <minizip/ioapi.h>

// Functions for unzOpen2_64 over `base`, which must outlive every archive opened with
// them. Each opened archive owns its windows until it is closed.
zlib_filefunc64_def windowedFileFunctions(const zlib_filefunc64_def& base);
