#include "http/range_pool.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct Job {
    ByteRange range;
    std::uint64_t offset = 0; // among all asked bytes, where this job's begin
    std::unique_ptr<char[]> bytes;
    std::uint64_t filled = 0; // bytes in `bytes` so far
    bool finished = false;
    RangeFetchResult result;
};

// Splits the ranges into jobs of at most s_poolPiece bytes.
std::vector<Job> jobsOf(const std::vector<ByteRange>& ranges) {
    std::vector<Job> jobs;
    std::uint64_t offset = 0;
    for (const ByteRange& range : ranges) {
        for (std::uint64_t first = range.first; first <= range.last;) {
            const std::uint64_t last = std::min(range.last, first + s_poolPiece - 1);
            Job job;
            job.range = {first, last};
            job.offset = offset;
            jobs.push_back(std::move(job));
            offset += last - first + 1;
            if (last == range.last)
                break;
            first = last + 1;
        }
    }
    return jobs;
}

class Pool {
public:
    Pool(const RangeFetchRequest& request, std::vector<Job> jobs,
         std::chrono::steady_clock::time_point start)
        : m_request(request), m_jobs(std::move(jobs)), m_start(start),
          m_firstFailed(m_jobs.size()) {}

    ~Pool() { stop(); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void run(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i)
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
        for (std::size_t index = 0; index < m_jobs.size(); ++index) {
            Job& job = m_jobs[index];
            std::uint64_t handed = 0;
            for (;;) {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return job.filled > handed || job.finished; });
                const std::uint64_t filled = job.filled;
                const bool finished = job.finished;
                lock.unlock();
                if (filled > handed) {
                    if (!handOn(job.bytes.get() + handed, filled - handed)) {
                        RangeFetchResult stopped = totals();
                        stopped.failure = RangeFetchFailure::Stopped;
                        stopped.detail = "the receiver stopped";
                        return stopped;
                    }
                    handed = filled;
                    continue;
                }
                if (finished)
                    break;
            }
            std::unique_lock<std::mutex> lock(m_mutex);
            m_handed = job.offset + job.filled;
            job.bytes.reset();
            const RangeFetchResult result = job.result;
            lock.unlock();
            m_changed.notify_all();
            if (!result) {
                RangeFetchResult failed = totals();
                failed.failure = result.failure;
                failed.detail = result.detail;
                return failed;
            }
        }
        return totals();
    }

    // After stop(): the requests and bytes of every job.
    RangeFetchResult totals() {
        stop();
        RangeFetchResult sum;
        for (const Job& job : m_jobs) {
            sum.requests += job.result.requests;
            sum.received += job.result.received;
        }
        return sum;
    }

private:
    const RangeFetchRequest& m_request;
    std::vector<Job> m_jobs;
    std::chrono::steady_clock::time_point m_start;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_next = 0;        // the next job no worker has taken
    std::size_t m_firstFailed = 0; // no job from here on is taken
    std::uint64_t m_handed = 0;    // asked bytes handed on, of finished jobs
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_workers;

    // The next job to fetch, or null when none is left (or the pool stops).
    Job* take() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] {
            return m_stop.load() || m_next >= m_firstFailed ||
                   m_jobs[m_next].offset < m_handed + s_poolWindow;
        });
        if (m_stop.load() || m_next >= m_firstFailed)
            return nullptr;
        Job& job = m_jobs[m_next++];
        job.bytes.reset(new char[static_cast<std::size_t>(job.range.length())]);
        return &job;
    }

    void finish(Job& job, RangeFetchResult result) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            job.result = std::move(result);
            job.finished = true;
            if (!job.result) {
                const std::size_t index = static_cast<std::size_t>(&job - m_jobs.data());
                m_firstFailed = std::min(m_firstFailed, index + 1);
            }
        }
        m_changed.notify_all();
    }

    void work(bool runShare) noexcept {
        std::string refused;
        std::unique_ptr<RangeSession> session = RangeSession::open(m_request, runShare, refused);
        while (Job* job = take()) {
            if (!session) {
                RangeFetchResult failed;
                failed.failure = RangeFetchFailure::Setup;
                failed.detail = refused;
                finish(*job, std::move(failed));
                continue;
            }
            finish(*job, fetchJob(*session, *job));
        }
    }

    RangeFetchResult fetchJob(RangeSession& session, Job& job) noexcept {
        RangeRun run;
        run.ranges = {job.range};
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
    std::vector<Job> jobs = jobsOf(ranges);
    const unsigned workers =
        static_cast<unsigned>(std::min<std::size_t>(std::max(1u, connections), jobs.size()));
    Pool pool(request, std::move(jobs), start);
    pool.run(workers);
    return pool.deliver(handOn);
}
