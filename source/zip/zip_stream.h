// Unpacking a zip archive while its bytes arrive, into a fresh staging folder.
//
// Bytes are fed in order with write() (a download's sink calls it from its worker thread;
// one thread at a time). Entries are parsed from their local headers and inflated into the
// destination as they arrive; each is checked against its local header (or data
// descriptor) for sizes and CRC-32. Entries whose local headers give their sizes are
// inflated and written on a few worker threads (zip_entry_pool.h), the rest on the feeding
// thread; the outcome is the same either way. The central directory is checked header by
// header as it arrives after the last entry, against what was unpacked (names, methods,
// sizes, CRCs; every entry once), and times and Unix permission bits (masked 0777) are
// applied from it; finish() checks the end records. Per entry only a few numbers are kept
// and its path once in one buffer. Nothing is thrown; the first failure ends the stream,
// and the caller removes the destination folder then.
//
// A stored entry with a data descriptor and no size in its local header cannot be
// delimited while streaming: from its local header on, every byte is kept in memory (up
// to `ZipStreamLimits::maxKept`) and unpacked by finish() with the sizes of the central
// directory. Deflated entries with a descriptor end where the inflater ends.
#pragma once

#include "zip/zip_outcome.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct [[nodiscard]] ZipStreamResult {
    ZipStreamFailure kind = ZipStreamFailure::None;
    std::string message; // what failed, e.g. "CRC check of entry <bin/app>"

    bool ok() const { return kind == ZipStreamFailure::None; }
};

// One entry unpacked so far.
struct ZipStreamEntry {
    std::string name;
    std::string path;         // where it was unpacked
    std::uint64_t offset = 0; // of its local header among the bytes fed
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    bool folder = false;
    bool utf8Name = false; // the name's UTF-8 flag (general-purpose bit 11) was set
};

struct ZipStreamLimits {
    std::size_t maxKept = std::size_t(64)
                          << 20; // central directory, or stored-with-descriptor tail
    // Bytes that do not start with an entry are data before the archive (a stub): kept
    // whole, and unpacked by finish() from where the central directory says the archive
    // starts. False when the caller feeds from the archive's start already.
    bool dataBeforeEntries = true;
    // Threads that inflate and write entries whose sizes their local headers give, besides
    // the one feeding (zip_entry_pool.h); 1: the feeding thread does it all. 0: the build's.
    std::size_t workers = 0;
};

class ZipStreamExtractor {
public:
    // `destination`: the staging folder (made when missing, its parent must exist).
    explicit ZipStreamExtractor(std::string destination, ZipStreamLimits limits = {});
    ~ZipStreamExtractor();
    ZipStreamExtractor(const ZipStreamExtractor&) = delete;
    ZipStreamExtractor& operator=(const ZipStreamExtractor&) = delete;

    // The next `size` bytes of the archive. False once the stream has failed (status() says
    // why); later calls then do nothing. The failure prints one "Error[ZipStreamExtractor]:
    // ... failed." line.
    [[nodiscard]] bool write(const void* data, std::size_t size);
    // Ends the stream: checks the central directory and applies times and permissions.
    // Called once; a stream that failed before gives its first failure.
    ZipStreamResult finish();
    // Ends a stream of whole entry records without a central directory (the fetched ranges
    // of a patch, in order): fine when the bytes ended right after an entry. Times come
    // from the local headers; permissions are the caller's (none are in a local header).
    ZipStreamResult finishRecords();

    // Waits until the workers have written every entry given to them (ZipStreamLimits::
    // workers); false when one failed, which then is status().
    [[nodiscard]] bool catchUp();
    // The kind of a failure the workers met so far, None without; callable from any thread
    // while another feeds.
    ZipStreamFailure workersFailure() const;

    const ZipStreamResult& status() const;
    std::uint64_t bytesFed() const;
    std::uint64_t bytesUnpacked() const; // uncompressed bytes written so far
    // In the order unpacked; made on each call from what the extractor keeps.
    std::vector<ZipStreamEntry> entries() const;

private:
    class State;
    std::unique_ptr<State> m_state;
};

// Feeds the whole of `data` in pieces of `chunk` bytes into a fresh extractor for
// `destination`, then finishes it. A short entry point for tests and fuzzing.
ZipStreamResult unpackZipStream(const void* data, std::size_t size, std::size_t chunk,
                                const std::string& destination);
