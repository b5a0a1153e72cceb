#include "zip/zip_stream_worker.h"

#include <cstdio>

ZipStreamWorker::ZipStreamWorker(std::string destination, ZipStreamLimits limits,
                                 std::size_t queueBytes, ZipStreamProgress progress)
    : m_extractor(std::move(destination), limits), m_capacity(queueBytes),
      m_progress(std::move(progress)), m_thread(&ZipStreamWorker::run, this) {}

ZipStreamWorker::~ZipStreamWorker() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
        m_abandoned = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool ZipStreamWorker::write(const void* data, std::size_t size) {
    if (size == 0)
        return true;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> chunk(bytes, bytes + size); // copied outside the lock
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock,
                   [&] { return m_failed || m_queued == 0 || m_queued + size <= m_capacity; });
    if (m_failed)
        return false;
    m_queued += size;
    m_queue.push_back(std::move(chunk));
    lock.unlock();
    m_changed.notify_all();
    return true;
}

ZipStreamResult ZipStreamWorker::finish() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (!m_exception.empty())
        return {ZipStreamFailure::Write, "unpacking (" + m_exception + ")"};
    return m_extractor.finish();
}

ZipStreamFailure ZipStreamWorker::failure() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failure != ZipStreamFailure::None)
            return m_failure;
    }
    return m_extractor.workersFailure(); // told before the next bytes reach the extractor
}

void ZipStreamWorker::run() {
    for (;;) {
        std::vector<unsigned char> chunk;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_queue.empty() || m_ending; });
            if (m_abandoned || (m_queue.empty() && m_ending))
                return;
            chunk.swap(m_queue.front());
            m_queue.pop_front();
        }
        bool written = false;
        std::string exception;
        try {
            written = m_extractor.write(chunk.data(), chunk.size());
        } catch (const std::exception& error) { // e.g. bad_alloc: never across the thread
            exception = error.what();
            std::fprintf(stderr, "Error[ZipStreamWorker]: unpacking (%s) failed.\n", error.what());
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_exception = exception;
            m_queued -= chunk.size();
            if (!written) {
                m_failed = true;
                m_failure = exception.empty() ? m_extractor.status().kind : ZipStreamFailure::Write;
                m_queue.clear();
                m_queued = 0;
            }
        }
        m_changed.notify_all();
        if (!written)
            return;
        if (m_progress)
            m_progress(m_extractor.bytesUnpacked());
    }
}
