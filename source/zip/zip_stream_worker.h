// A ZipStreamExtractor on a thread of its own, so that a download's worker thread does not
// wait for inflating and writing: write() copies the bytes into a bounded queue and returns
// at once while there is room. One feeding thread calls write() and finish(); the
// unpacking thread is started by the constructor and always ended by finish() or the
// destructor. Nothing is thrown across either thread; the constructor throws
// std::system_error when no thread can be started.
#pragma once

#include "zip/zip_stream.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // Without finish(): drops what is queued and ends the thread.
    ~ZipStreamWorker();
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
    void run();

    ZipStreamExtractor m_extractor;
    std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<unsigned char>> m_queue; // guarded by m_mutex, as the flags below
    std::size_t m_queued = 0;
    bool m_ending = false;    // nothing more will be queued
    bool m_abandoned = false; // drop what is queued
    bool m_failed = false;
    ZipStreamFailure m_failure = ZipStreamFailure::None;
    std::string m_exception; // what an exception of the unpacking thread said
    ZipStreamProgress m_progress;
    std::thread m_thread; // last: started when everything above is ready
};
