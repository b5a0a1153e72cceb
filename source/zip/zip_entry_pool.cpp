#include "zip/zip_entry_pool.h"

#include <boost/filesystem/operations.hpp>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>

#ifndef ZIP_UNPACK_WORKERS
#define ZIP_UNPACK_WORKERS 1
#endif

namespace {

constexpr std::size_t s_outputBlock = std::size_t(1) << 17;

std::string entryText(const std::string& name) {
    return "entry <" + name + ">";
}

} // namespace

std::size_t defaultUnpackWorkers() {
    return ZIP_UNPACK_WORKERS;
}

class ZipEntryPool::Worker {
public:
    Worker(ZipEntryPool& pool, std::size_t capacity)
        : m_pool(pool), m_capacity(capacity), m_output(s_outputBlock),
          m_thread(&Worker::run, this) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
        if (m_inflaterReady)
            inflateEnd(&m_inflater);
    }

    enum class Kind { Begin, Data, End, Drop };
    struct Message {
        Kind kind = Kind::Data;
        std::uint64_t index = 0; // of the entry in the archive's order
        std::vector<unsigned char> bytes;
        std::unique_ptr<PooledEntry> entry;
    };

    void push(Message message) {
        const std::size_t size = message.bytes.size();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_queued == 0 || m_queued + size <= m_capacity; });
        m_queued += size;
        m_queue.push_back(std::move(message));
        lock.unlock();
        m_changed.notify_all();
    }

    std::size_t queued() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queued + (m_busy ? 1 : 0);
    }

    void waitIdle() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_queue.empty() && !m_busy; });
    }

private:
    void run() {
        for (;;) {
            Message message;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return !m_queue.empty() || m_quit; });
                if (m_quit) {
                    m_queue.clear();
                    m_queued = 0;
                    m_busy = false;
                    m_entry.reset();
                    return;
                }
                message = std::move(m_queue.front());
                m_queue.pop_front();
                m_busy = true;
            }
            if (m_pool.m_dropping.load() || message.kind == Kind::Drop)
                m_entry.reset(); // closes its file
            else if (message.index > m_pool.m_cutoff.load())
                discard(message);
            else
                handle(message);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_queued -= message.bytes.size();
                m_busy = false;
            }
            m_changed.notify_all();
        }
    }

    void fail(ZipStreamFailure kind, const std::string& message) {
        m_entry.reset();
        m_pool.failWith({kind, message}, m_entryIndex);
    }

    // An entry after one that failed: as if the unpacking had stopped there, its file goes.
    void discard(Message& message) {
        std::unique_ptr<PooledEntry> entry;
        if (message.kind == Kind::Begin)
            entry = std::move(message.entry);
        else if (m_entry && m_entryIndex == message.index)
            entry = std::move(m_entry);
        if (!entry)
            return;
        entry->file.reset();
        boost::system::error_code ec;
        boost::filesystem::remove(entry->path, ec);
    }

    void handle(Message& message) {
        switch (message.kind) {
        case Kind::Begin:
            m_entryIndex = message.index;
            begin(std::move(message.entry));
            return;
        case Kind::Data:
            if (m_entry)
                data(message.bytes.data(), message.bytes.size());
            return;
        case Kind::End:
            if (m_entry)
                end();
            return;
        case Kind::Drop:
            return;
        }
    }

    void begin(std::unique_ptr<PooledEntry> entry) {
        m_entry = std::move(entry);
        m_crc = 0;
        m_uncompressed = 0;
        m_streamEnded = false;
        if (!m_entry->deflated)
            return;
        const int result =
            m_inflaterReady ? inflateReset(&m_inflater) : inflateInit2(&m_inflater, -MAX_WBITS);
        if (result != Z_OK)
            return fail(ZipStreamFailure::Inflate, "inflateInit of " + entryText(m_entry->name));
        m_inflaterReady = true;
    }

    void data(const unsigned char* bytes, std::size_t size) {
        if (!m_entry->deflated) {
            output(bytes, size);
            return;
        }
        if (m_streamEnded) {
            if (size > 0)
                fail(ZipStreamFailure::SizeMismatch, "size check of " + entryText(m_entry->name));
            return;
        }
        m_inflater.next_in = const_cast<unsigned char*>(bytes);
        m_inflater.avail_in = static_cast<uInt>(size);
        int result = Z_OK;
        do {
            m_inflater.next_out = m_output.data();
            m_inflater.avail_out = static_cast<uInt>(m_output.size());
            result = inflate(&m_inflater, Z_NO_FLUSH);
            const std::size_t produced = m_output.size() - m_inflater.avail_out;
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return fail(ZipStreamFailure::Inflate, "inflate of " + entryText(m_entry->name));
            if (produced > 0 && !output(m_output.data(), produced))
                return;
            if (result == Z_STREAM_END || (result == Z_BUF_ERROR && produced == 0))
                break;
        } while (m_inflater.avail_in > 0 || m_inflater.avail_out == 0);
        if (result == Z_STREAM_END) {
            m_streamEnded = true;
            if (m_inflater.avail_in > 0)
                fail(ZipStreamFailure::SizeMismatch, "size check of " + entryText(m_entry->name));
        }
    }

    bool output(const unsigned char* bytes, std::size_t size) {
        if (size > m_entry->uncompressedSize - m_uncompressed) {
            fail(ZipStreamFailure::SizeMismatch, "size check of " + entryText(m_entry->name));
            return false;
        }
        m_uncompressed += size;
        m_crc = static_cast<std::uint32_t>(crc32_z(m_crc, bytes, size));
        if (std::fwrite(bytes, 1, size, m_entry->file.get()) != size) {
            fail(ZipStreamFailure::Write, writeText());
            return false;
        }
        m_pool.m_unpacked += size;
        return true;
    }

    std::string writeText() const {
        return "write <" + m_entry->path + "> (" + std::strerror(errno) + ")";
    }

    void end() {
        if (m_entry->deflated && !m_streamEnded)
            return fail(ZipStreamFailure::SizeMismatch,
                        "compressed size check of " + entryText(m_entry->name));
        std::FILE* file = m_entry->file.release();
        const bool flushed = std::fflush(file) == 0;
        if (std::fclose(file) != 0 || !flushed)
            return fail(ZipStreamFailure::Write, writeText());
        if (m_crc != m_entry->crc)
            return fail(ZipStreamFailure::CrcMismatch, "CRC check of " + entryText(m_entry->name));
        if (m_uncompressed != m_entry->uncompressedSize)
            return fail(ZipStreamFailure::SizeMismatch,
                        "size check of " + entryText(m_entry->name));
        m_entry.reset();
    }

    ZipEntryPool& m_pool;
    std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Message> m_queue; // guarded by m_mutex, as the two below
    std::size_t m_queued = 0;
    bool m_busy = false;
    bool m_quit = false;
    // The entry being unpacked: the worker thread's alone.
    std::unique_ptr<PooledEntry> m_entry;
    std::uint64_t m_entryIndex = 0;
    std::uint32_t m_crc = 0;
    std::uint64_t m_uncompressed = 0;
    bool m_streamEnded = false;
    z_stream m_inflater{};
    bool m_inflaterReady = false;
    std::vector<unsigned char> m_output;
    std::thread m_thread; // last: started when everything above is ready
};

ZipEntryPool::ZipEntryPool(std::size_t workers, std::size_t queueBytes) {
    for (std::size_t i = 0; i < std::max<std::size_t>(workers, 1); ++i)
        m_workers.push_back(std::make_unique<Worker>(*this, queueBytes));
}

ZipEntryPool::~ZipEntryPool() {
    m_dropping = true;
    m_workers.clear();
}

void ZipEntryPool::failWith(const ZipStreamResult& result, std::uint64_t index) {
    std::lock_guard<std::mutex> lock(m_failureLock);
    if (index < m_cutoff.load()) { // the first in the archive's order is the one told
        m_failure = result;
        m_cutoff = index;
    }
}

ZipStreamFailure ZipEntryPool::failure() {
    std::lock_guard<std::mutex> lock(m_failureLock);
    return m_failure.kind;
}

bool ZipEntryPool::taking() const {
    return !m_dropping.load() && m_cutoff.load() == s_noCutoff;
}

bool ZipEntryPool::begin(PooledEntry entry, std::uint64_t index) {
    if (!taking())
        return false;
    m_index = index;
    Worker* least = m_workers.front().get();
    std::size_t leastQueued = least->queued();
    for (std::size_t i = 1; i < m_workers.size() && leastQueued > 0; ++i) {
        const std::size_t queued = m_workers[i]->queued();
        if (queued < leastQueued) {
            least = m_workers[i].get();
            leastQueued = queued;
        }
    }
    m_current = least;
    Worker::Message message;
    message.kind = Worker::Kind::Begin;
    message.index = m_index;
    message.entry = std::make_unique<PooledEntry>(std::move(entry));
    m_current->push(std::move(message));
    return true;
}

bool ZipEntryPool::data(const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        if (!taking())
            return false;
        const std::size_t piece = std::min(size, s_outputBlock);
        Worker::Message message;
        message.index = m_index;
        message.bytes.assign(bytes, bytes + piece);
        m_current->push(std::move(message));
        bytes += piece;
        size -= piece;
    }
    return taking();
}

bool ZipEntryPool::end() {
    if (!taking())
        return false;
    Worker::Message message;
    message.kind = Worker::Kind::End;
    message.index = m_index;
    m_current->push(std::move(message));
    return true;
}

ZipStreamResult ZipEntryPool::drain() {
    for (const auto& worker : m_workers)
        worker->waitIdle();
    std::lock_guard<std::mutex> lock(m_failureLock);
    return m_failure;
}

void ZipEntryPool::stop() {
    m_dropping = true;
    for (const auto& worker : m_workers) { // an entry cut short: its file is closed too
        Worker::Message message;
        message.kind = Worker::Kind::Drop;
        worker->push(std::move(message));
    }
    (void)drain();
}
