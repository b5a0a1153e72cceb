#include "http/range_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

struct Job {
    std::vector<ByteRange> ranges;
    std::uint64_t offset = 0; // among all asked bytes, where this job's begin
    std::uint64_t length = 0; // its asked bytes
    std::unique_ptr<char[]> bytes;
    std::uint64_t filled = 0; // bytes in `bytes` so far
    bool finished = false;
    RangeFetchResult result;
};

// The ranges cut into pieces of at most s_poolPiece bytes.
std::vector<ByteRange> piecesOf(const std::vector<ByteRange>& ranges) {
    std::vector<ByteRange> pieces;
    for (const ByteRange& range : ranges) {
        for (std::uint64_t first = range.first;;) {
            const std::uint64_t last = std::min(range.last, first + s_poolPiece - 1);
            pieces.push_back({first, last});
            if (last == range.last)
                break;
            first = last + 1;
        }
    }
    return pieces;
}

// What a gap may cost: half the bytes a connection brings in over a round trip, taken as
// the shortest wait for a first byte seen and the latest body rate.
class GapMeter {
public:
    void note(const RangeSession::Times& times) {
        if (times.firstByteMicros > 0)
            m_roundTrip = std::min(m_roundTrip, times.firstByteMicros);
        if (times.bodyMicros > 0 && times.bytes > 0)
            m_bytesPerSecond =
                static_cast<double>(times.bytes) * 1e6 / static_cast<double>(times.bodyMicros);
    }
    [[nodiscard]] std::uint64_t worthwhileGap() const {
        if (m_bytesPerSecond <= 0 || m_roundTrip == UINT64_MAX)
            return 0;
        return static_cast<std::uint64_t>(m_bytesPerSecond * static_cast<double>(m_roundTrip) /
                                          2e6);
    }

private:
    std::uint64_t m_roundTrip = UINT64_MAX;
    double m_bytesPerSecond = 0;
};

class Pool {
public:
    Pool(const RangeFetchRequest& request, const std::vector<ByteRange>& ranges,
         std::chrono::steady_clock::time_point start)
        : m_request(request), m_pieces(piecesOf(ranges)), m_start(start) {}

    ~Pool() { stop(); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void run(unsigned connections) {
        const std::size_t workers =
            std::min<std::size_t>(std::max(1u, connections), m_pieces.size());
        m_workerCount = workers; // before any worker runs
        for (std::size_t i = 0; i < workers; ++i)
            m_workers.emplace_back([this, i] { work(i == 0); });
    }

    void stop() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop.store(true);
        }
        m_changed.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
        m_workers.clear();
    }

    // Hands every job's bytes on in order; the first failed job's result, else success.
    RangeFetchResult deliver(const std::function<bool(const char*, std::size_t)>& handOn) {
        for (std::size_t index = 0;; ++index) {
            bool missing = false;
            Job* job = waitForJob(index, missing);
            if (job == nullptr && missing)
                return totals(RangeFetchFailure::Setup, "no memory for the ranges' bytes");
            if (job == nullptr)
                return totals(RangeFetchFailure::None, "");
            std::uint64_t handed = 0;
            bool finished = false;
            while (!finished) {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return job->filled > handed || job->finished; });
                const std::uint64_t filled = job->filled;
                finished = job->finished && filled == handed;
                lock.unlock();
                if (filled > handed) {
                    if (!handOn(job->bytes.get() + handed, filled - handed))
                        return totals(RangeFetchFailure::Stopped, "the receiver stopped");
                    handed = filled;
                }
            }
            std::unique_lock<std::mutex> lock(m_mutex);
            m_handed = job->offset + job->filled;
            job->bytes.reset();
            const RangeFetchResult result = job->result;
            lock.unlock();
            m_changed.notify_all();
            if (!result)
                return totals(result.failure, result.detail);
        }
    }

private:
    const RangeFetchRequest& m_request;
    const std::vector<ByteRange> m_pieces;
    std::chrono::steady_clock::time_point m_start;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;         // in order; a worker adds one as it takes it
    std::size_t m_nextPiece = 0;    // the first piece no job holds
    std::uint64_t m_nextOffset = 0; // where the next job's bytes begin among the asked
    std::uint64_t m_handed = 0;     // asked bytes handed on, of finished jobs
    bool m_failed = false;          // a job failed: no further one is taken
    GapMeter m_gaps;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_workers;
    std::size_t m_workerCount = 0;

    // After stop(): the requests and bytes of every job, with `failure`.
    RangeFetchResult totals(RangeFetchFailure failure, const std::string& detail) {
        stop();
        RangeFetchResult sum;
        for (const Job& job : m_jobs) {
            sum.requests += job.result.requests;
            sum.received += job.result.received;
        }
        sum.failure = failure;
        sum.detail = detail;
        return sum;
    }

    // Job `index` once a worker took it; null when earlier ones hold every piece, or when no
    // further job can be had (`missing` set then).
    Job* waitForJob(std::size_t index, bool& missing) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] {
            return index < m_jobs.size() || m_nextPiece == m_pieces.size() || m_failed;
        });
        missing = index >= m_jobs.size() && m_nextPiece < m_pieces.size();
        return index < m_jobs.size() ? &m_jobs[index] : nullptr;
    }

    // The next job to fetch, or null when none is left (or the pool stops).
    Job* take() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] {
            return m_stop.load() || m_failed || m_nextPiece == m_pieces.size() ||
                   m_nextOffset < m_handed + s_poolWindow;
        });
        if (m_stop.load() || m_failed || m_nextPiece == m_pieces.size())
            return nullptr;
        Job job;
        job.offset = m_nextOffset;
        // One range alone for each connection's first request, whatever was measured by then.
        const std::uint64_t gap = m_jobs.size() < m_workerCount ? 0 : m_gaps.worthwhileGap();
        const std::uint64_t first = m_pieces[m_nextPiece].first;
        do {
            const ByteRange& piece = m_pieces[m_nextPiece++];
            job.ranges.push_back(piece);
            job.length += piece.length();
        } while (m_nextPiece < m_pieces.size() &&
                 m_pieces[m_nextPiece].first - job.ranges.back().last - 1 <= gap &&
                 m_pieces[m_nextPiece].last - first < s_poolPiece);
        m_nextOffset += job.length;
        job.bytes.reset(new (std::nothrow) char[static_cast<std::size_t>(job.length)]);
        if (!job.bytes) {
            m_failed = true;
            lock.unlock();
            m_changed.notify_all();
            return nullptr;
        }
        m_jobs.push_back(std::move(job));
        Job& taken = m_jobs.back();
        lock.unlock();
        m_changed.notify_all(); // the deliverer may wait for this job
        return &taken;
    }

    void finish(Job& job, RangeFetchResult result, const RangeSession* session) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            job.result = std::move(result);
            job.finished = true;
            m_failed = m_failed || !job.result;
            if (session && job.result)
                m_gaps.note(session->lastTimes());
        }
        m_changed.notify_all();
    }

    void work(bool runShare) noexcept {
        HttpResult<std::unique_ptr<RangeSession>> opened = RangeSession::open(m_request, runShare);
        std::unique_ptr<RangeSession> session = opened ? std::move(opened.value()) : nullptr;
        while (Job* job = take()) {
            if (!session) {
                RangeFetchResult failed;
                failed.failure = RangeFetchFailure::Setup;
                failed.detail = opened.cause();
                finish(*job, std::move(failed), nullptr);
                continue;
            }
            finish(*job, fetchJob(*session, *job), session.get());
        }
    }

    RangeFetchResult fetchJob(RangeSession& session, Job& job) noexcept {
        RangeRun run;
        run.ranges = job.ranges;
        run.cover = true;
        run.start = m_start;
        run.stop = &m_stop;
        try {
            return session
                .fetch(
                    run,
                    [this, &job](const char* data, std::size_t size) {
                        return append(job, data, size);
                    },
                    nullptr)
                .result;
        } catch (...) {
            RangeFetchResult failed;
            failed.failure = RangeFetchFailure::Setup;
            failed.detail = "out of memory";
            return failed;
        }
    }

    bool append(Job& job, const char* data, std::size_t size) {
        if (m_stop.load())
            return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        const std::uint64_t at = job.filled;
        lock.unlock();
        // Only this worker writes the job; the deliverer reads below `filled` only.
        std::copy(data, data + size, job.bytes.get() + at);
        lock.lock();
        job.filled = at + size;
        lock.unlock();
        m_changed.notify_all();
        return true;
    }
};

} // namespace

RangeFetchResult fetchRangesPooled(const RangeFetchRequest& request,
                                   const std::vector<ByteRange>& ranges, unsigned connections,
                                   std::chrono::steady_clock::time_point start,
                                   const std::function<bool(const char*, std::size_t)>& handOn) {
    Pool pool(request, ranges, start);
    pool.run(connections);
    return pool.deliver(handOn);
}
