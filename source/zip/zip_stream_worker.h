// A ZipStreamExtractor on a thread of its own, so that a download's worker thread does not
// wait for inflating and writing: write() copies the bytes into a bounded queue and returns
// at once while there is room. One feeding thread calls write() and finish(); the
// unpacking thread is started by the constructor and always ended by finish() or the
// destructor. Nothing is thrown across either thread; the constructor throws
// std::system_error when no thread can be started.
#pragma once

#include "zip/zip_stream.h"

#include "task/block_pipe.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Called on the unpacking thread after each piece it unpacked, with the uncompressed bytes
// written so far; must not throw.
using ZipStreamProgress = std::function<void(std::uint64_t unpacked)>;

class ZipStreamWorker {
public:
    // `queueBytes`: at most this much fed and not yet unpacked is held (a single write of
    // more is taken whole once the queue is empty).
    explicit ZipStreamWorker(std::string destination, ZipStreamLimits limits = {},
                             std::size_t queueBytes = std::size_t(4) << 20,
                             ZipStreamProgress progress = {});
    ZipStreamWorker(const ZipStreamWorker&) = delete;
    ZipStreamWorker& operator=(const ZipStreamWorker&) = delete;

    // Queues the next bytes, waiting while the queue is full. False once the unpacking has
    // failed (finish() then tells why): the feeding can stop.
    [[nodiscard]] bool write(const void* data, std::size_t size);
    // Waits until everything queued is unpacked, then finishes the extractor (see
    // ZipStreamExtractor::finish). Called once.
    ZipStreamResult finish();
    // The feeding thread's view while it feeds: the kind of the unpacking's failure so far
    // (None while it goes well; Write also for an exception of the unpacking thread).
    ZipStreamFailure failure();

private:
    bool unpack(const unsigned char* data, std::size_t size);

    ZipStreamExtractor m_extractor;
    ZipStreamProgress m_progress;
    std::atomic<ZipStreamFailure> m_failure{ZipStreamFailure::None};
    BlockPipe m_pipe; // last: its thread ends (without finish(), dropping what is queued)
                      // before the extractor goes
};
