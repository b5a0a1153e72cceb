// Bytes handed on in order to a consumer on a thread of its own, so that the feeding thread
// does not wait for what is done with them: push() copies each block into a bounded queue
// and returns at once while there is room. One feeding thread calls push() and close(); the
// consumer runs on the pipe's thread only. The thread is started by the constructor (which
// throws std::system_error when none can be) and always ended by close() or the destructor.
// No exception of the consumer crosses its thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BlockPipe {
public:
    // Called with each block in the order pushed. False (or an exception): it takes no more,
    // what is queued is dropped and push() refuses from then on.
    using Consumer = std::function<bool(const unsigned char* data, std::size_t size)>;

    // At most `capacity` bytes are held (a single push of more is taken whole once the
    // queue is empty).
    BlockPipe(std::size_t capacity, Consumer consumer);
    // Without close(): drops what is queued and ends the thread.
    ~BlockPipe();
    BlockPipe(const BlockPipe&) = delete;
    BlockPipe& operator=(const BlockPipe&) = delete;

    // Queues a copy of the bytes, waiting while the queue is full. False once the consumer
    // refused a block. Throws std::bad_alloc when no copy can be made.
    [[nodiscard]] bool push(const void* data, std::size_t size);
    // Waits until every block queued has been consumed, then ends the thread. True when the
    // consumer took them all. Later calls give the same answer.
    [[nodiscard]] bool close();
    // Whether the consumer has refused a block so far; any thread.
    [[nodiscard]] bool refused();
    // What an exception of the consumer said; empty when none was thrown. After close().
    [[nodiscard]] const std::string& exception() const { return m_exception; }

private:
    void run();
    void end(bool dropping);

    Consumer m_consumer;
    std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<unsigned char>> m_queue; // guarded by m_mutex, as the flags below
    std::size_t m_queued = 0;
    bool m_closing = false;  // nothing more will be queued
    bool m_dropping = false; // drop what is queued
    bool m_refused = false;
    std::string m_exception; // written by the pipe's thread, read after it ended
    std::thread m_thread;    // last: started when everything above is ready
};
