#include "zip/zip_stream_worker.h"

#include <cstdio>
#include <exception>

ZipStreamWorker::ZipStreamWorker(std::string destination, ZipStreamLimits limits,
                                 std::size_t queueBytes, ZipStreamProgress progress)
    : m_extractor(std::move(destination), limits), m_progress(std::move(progress)),
      m_pipe(queueBytes,
             [this](const unsigned char* data, std::size_t size) { return unpack(data, size); }) {}

bool ZipStreamWorker::write(const void* data, std::size_t size) {
    return m_pipe.push(data, size);
}

ZipStreamResult ZipStreamWorker::finish() {
    (void)m_pipe.close(); // a refusal is the extractor's first failure, or an exception
    if (!m_pipe.exception().empty())
        return {ZipStreamFailure::Write, "unpacking (" + m_pipe.exception() + ")"};
    return m_extractor.finish();
}

ZipStreamFailure ZipStreamWorker::failure() {
    const ZipStreamFailure failure = m_failure.load();
    if (failure != ZipStreamFailure::None)
        return failure;
    if (m_pipe.refused())
        return ZipStreamFailure::Write;  // an exception of the unpacking thread
    return m_extractor.workersFailure(); // told before the next bytes reach the extractor
}

// On the pipe's thread.
bool ZipStreamWorker::unpack(const unsigned char* data, std::size_t size) {
    try {
        if (!m_extractor.write(data, size)) {
            m_failure = m_extractor.status().kind;
            return false;
        }
    } catch (const std::exception& error) { // e.g. bad_alloc: never across the thread
        std::fprintf(stderr, "Error[ZipStreamWorker]: unpacking (%s) failed.\n", error.what());
        throw; // the pipe keeps what it said
    }
    if (m_progress)
        m_progress(m_extractor.bytesUnpacked());
    return true;
}
