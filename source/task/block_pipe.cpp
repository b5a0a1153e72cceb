#include "task/block_pipe.h"

#include <exception>
#include <utility>

BlockPipe::BlockPipe(std::size_t capacity, Consumer consumer)
    : m_consumer(std::move(consumer)), m_capacity(capacity), m_thread(&BlockPipe::run, this) {}

BlockPipe::~BlockPipe() {
    end(true);
}

bool BlockPipe::push(const void* data, std::size_t size) {
    if (size == 0)
        return !refused();
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> block(bytes, bytes + size); // copied outside the lock
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock,
                   [&] { return m_refused || m_queued == 0 || m_queued + size <= m_capacity; });
    if (m_refused)
        return false;
    m_queued += size;
    m_queue.push_back(std::move(block));
    lock.unlock();
    m_changed.notify_all();
    return true;
}

bool BlockPipe::close() {
    end(false);
    return !refused();
}

bool BlockPipe::refused() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refused;
}

void BlockPipe::end(bool dropping) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
        m_dropping = m_dropping || dropping;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void BlockPipe::run() {
    for (;;) {
        std::vector<unsigned char> block;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_queue.empty() || m_closing; });
            if (m_dropping || m_queue.empty())
                return;
            block.swap(m_queue.front());
            m_queue.pop_front();
        }
        bool taken = false;
        try {
            taken = m_consumer(block.data(), block.size());
        } catch (const std::exception& error) { // e.g. bad_alloc: never across the thread
            m_exception = error.what();
        } catch (...) {
            m_exception = "unknown exception";
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queued -= block.size();
            if (!taken) {
                m_refused = true;
                m_queue.clear();
                m_queued = 0;
            }
        }
        m_changed.notify_all();
        if (!taken)
            return;
    }
}
