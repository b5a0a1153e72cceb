// The rest of a large download over several connections at once. While the download's own
// connection streams the first part of the body, workers fetch the parts after it, one range
// request each ("Range: bytes=A-B" with If-Range), written in place into the file. The
// download's thread then hands those bytes on in file order as they become contiguous.
//
// Every answer is checked: a 206 whose Content-Range names exactly the asked bytes of a file
// of the expected size, whose ETag (when it sends one and the validator is an ETag) is the
// validator, and whose body is no longer than asked. A connection cut mid-part continues it
// from its first missing byte (11 attempts without progress in a row). Anything else (a 200,
// another Content-Range, a changed ETag, an error status, a part that cannot be had) fails
// the whole: the workers stop, and the download goes on over its one connection from what was
// handed on, its If-Range telling whether the file is still the same.
#pragma once

#include "http/download_request.h"
#include "http/http_outcome.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PartsSource {
    std::string url;
    boost::filesystem::path file; // already open for writing by the download, as long as `total`
    boost::filesystem::path trustFile;
    TransferLimits limits; // of each request; maxBytes and minFreeBytes unused
    std::string validator; // a strong ETag, or Last-Modified
    std::uint64_t total = 0;
    unsigned connections = 2; // at once, the download's own included
};

class ParallelParts {
public:
    // Starts connections - 1 workers on the parts after the first.
    explicit ParallelParts(PartsSource source);
    // Stops and joins the workers.
    ~ParallelParts();
    ParallelParts(const ParallelParts&) = delete;
    ParallelParts& operator=(const ParallelParts&) = delete;

    // Where the first part, the download's own, ends (exclusive).
    [[nodiscard]] std::uint64_t firstEnd() const { return m_parts.front().length; }
    // Bytes of the later parts in the file so far.
    [[nodiscard]] std::uint64_t fetched() const { return m_fetched.load(); }
    // Whether the parts cannot be had; cheap, for every block.
    [[nodiscard]] bool failed() const { return m_failed.load(); }
    // Why the parts cannot be had; empty while they can.
    [[nodiscard]] std::string failure() const;

    // The download's connection holds the first part: a worker takes its place.
    void firstDone();
    // Ends every worker; returns once none runs (none writes the file any more).
    void stop();

    enum class Outcome { Done, Failed, Stopped };
    // After firstDone(): hands the bytes from firstEnd() on to `deliver` in file order, as
    // they arrive; `progress` runs on every wake-up. `frontier` receives the end of what was
    // handed on. Done: all of it. Failed: the parts could not all be had (failure() says
    // why). Stopped: `deliver` returned false. Whatever the outcome, the workers have stopped;
    // an exception from either callback stops them too and reaches the caller.
    [[nodiscard]] Outcome deliverRest(const std::function<bool(const char*, std::size_t)>& deliver,
                                      const std::function<void()>& progress,
                                      std::uint64_t& frontier);

private:
    struct Part {
        std::uint64_t first = 0;
        std::uint64_t length = 0;
        std::atomic<std::uint64_t> done{0}; // bytes from `first` in the file and flushed
    };

    PartsSource m_source;
    std::vector<Part> m_parts;
    std::atomic<std::size_t> m_next{1}; // the next part no worker has taken
    std::atomic<std::uint64_t> m_fetched{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_failed{false}; // m_failure is set
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_failure;
    std::vector<std::thread> m_workers;

    void startWorker();
    void work() noexcept;
    [[nodiscard]] HttpOutcome fetchPart(void* curl, std::FILE* file, Part& part);
    void fail(const std::string& why);
    void partGrew(Part& part, std::uint64_t bytes);
    [[nodiscard]] bool waitForBytes(const Part& part, std::uint64_t handed);

    friend struct PartFetch;
};
