// Inflating and writing the entries of one archive on a few threads: the reading thread
// parses the records in order, makes each entry's file and hands its data, in pieces, to
// one worker, which inflates it, checks its sizes and CRC-32 against the local header and
// writes and closes the file. Entries are independent, so workers run side by side; the
// pieces of one entry stay in order on its worker. One reading thread calls everything but
// failure(). When an entry fails, the entries before it are still unpacked whole and those
// after it are dropped, their files removed: what unpacking them one after the other would
// have left. Internal to the streaming extractor.
#pragma once

#include "zip/zip_stream.h"

#include "platform/file_open.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Workers of a pool unless ZipStreamLimits says otherwise: the build setting.
std::size_t defaultUnpackWorkers();

// What a worker needs to unpack and check one entry whose sizes its local header gives.
struct PooledEntry {
    FileHandle file; // made by the reading thread, so that names meet the disk in order
    std::string name;
    std::string path;
    bool deflated = false;
    std::uint32_t crc = 0;
    std::uint64_t uncompressedSize = 0;
};

class ZipEntryPool {
public:
    // `workers` threads, each holding at most `queueBytes` of data not yet unpacked.
    // Throws std::system_error when no thread can be started.
    ZipEntryPool(std::size_t workers, std::size_t queueBytes);
    // Drops what is queued and ends the threads.
    ~ZipEntryPool();
    ZipEntryPool(const ZipEntryPool&) = delete;
    ZipEntryPool& operator=(const ZipEntryPool&) = delete;

    // The next entry, `index` in the archive's order (rising), to the worker with the least
    // queued; its data follows with data(). False once a worker failed.
    [[nodiscard]] bool begin(PooledEntry entry, std::uint64_t index);
    [[nodiscard]] bool data(const unsigned char* bytes, std::size_t size);
    // The entry's data is complete: its worker checks that nothing is left over or missing.
    [[nodiscard]] bool end();
    // Waits until every worker has unpacked everything given (or dropped it after a
    // failure): the first failure, else ok. Nothing is written by the pool after it returns.
    ZipStreamResult drain();
    // Makes the workers drop what is queued, then waits as drain().
    void stop();
    // The kind of the first failure so far; any thread.
    ZipStreamFailure failure();
    // The index of the entry that failed first, once drain() told a failure.
    std::uint64_t failedIndex() const { return m_cutoff.load(); }

    std::uint64_t unpackedBytes() const { return m_unpacked.load(); }

private:
    class Worker;
    friend class Worker;
    static constexpr std::uint64_t s_noCutoff = UINT64_MAX;
    void failWith(const ZipStreamResult& result, std::uint64_t index);
    bool taking() const;

    std::vector<std::unique_ptr<Worker>> m_workers;
    Worker* m_current = nullptr;
    std::uint64_t m_index = 0;                       // of the current one
    std::atomic<bool> m_dropping{false};             // stopped: workers drop what they are given
    std::atomic<std::uint64_t> m_cutoff{s_noCutoff}; // entries after it are dropped
    std::atomic<std::uint64_t> m_unpacked{0};
    std::mutex m_failureLock;
    ZipStreamResult m_failure; // the first worker's failure, guarded by m_failureLock
};
