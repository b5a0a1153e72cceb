#include "install/stream_stage.h"

#include "http/download_request.h"
#include "install/stage_check.h"
#include "install/stage_unpack.h"
#include "install/staging.h"
#include "install/test_hooks.h"
#include "report/report.h"

#include <boost/filesystem/operations.hpp>

#include <exception>

namespace fs = boost::filesystem;

namespace install {

StreamStage::StreamStage(fs::path stage, fs::path archive, std::uint64_t minFreeBytes)
    : m_stage(std::move(stage)), m_archive(std::move(archive)), m_minFreeBytes(minFreeBytes) {}

StreamStage::~StreamStage() = default;

std::string StreamStage::failureText(const ZipStreamResult& result) const {
    if (result.kind == ZipStreamFailure::Write)
        return "cannot unpack into <" + m_stage.string() + "> (" + result.message + ")";
    return "cannot read archive <" + m_archive.string() + "> (" + result.message + ")";
}

bool StreamStage::fail(const std::string& cause) {
    if (m_failure.empty())
        m_failure = cause;
    return false;
}

void StreamStage::startAttempt() {
    if (!m_failure.empty())
        return; // ended for good: the download is halted at its first block
    const bool startingOver = m_worker && m_fed > 0;
    m_worker.reset(); // drops what is queued, ends its thread
    m_fed = 0;
    boost::system::error_code ec;
    // The download starts over after one of its limits: when the disk is full of what was
    // unpacked, it is the unpacking that failed, not the transfer.
    const fs::space_info space = fs::space(m_stage.parent_path(), ec);
    if (startingOver && !ec && space.available < m_minFreeBytes + 2 * s_spaceCheckBytes) {
        (void)fail("free space of <" + m_stage.parent_path().string() + "> below " +
                   std::to_string(m_minFreeBytes) + " bytes while unpacking");
        (void)removeTree(m_stage, "StreamStage");
        return;
    }
    if (!removeTree(m_stage, "StreamStage")) {
        (void)fail("an earlier staging folder <" + m_stage.string() + "> could not be removed");
        return;
    }
    fs::create_directories(m_stage, ec);
    if (ec) {
        reportFailedOn("StreamStage", "create_directories", m_stage.string());
        (void)fail("staging folder <" + m_stage.string() + "> not made (" + ec.message() + ")");
        return;
    }
    try {
        m_worker = std::make_unique<ZipStreamWorker>(
            m_stage.string(), ZipStreamLimits(), std::size_t(4) << 20,
            [](std::uint64_t unpacked) { unpackedStep(unpacked); });
    } catch (const std::exception& e) { // no thread could be started
        (void)fail(std::string("unpacking thread not started (") + e.what() + ")");
    }
}

void StreamStage::written(const void* data, std::size_t size) noexcept {
    if (!m_worker || !m_failure.empty())
        return;
    m_fed += size;
    try {
        // False once the unpacking failed: complete() or abandon() tells why.
        (void)m_worker->write(data, size);
    } catch (const std::exception& e) { // the copy into the queue found no memory
        (void)fail(std::string("unpacking (") + e.what() + ")");
    }
}

bool StreamStage::halted() noexcept {
    if (!m_failure.empty())
        return true;
    return m_worker && m_worker->failure() == ZipStreamFailure::Write;
}

bool StreamStage::complete(const fs::path& executable, const std::string& markerText,
                           std::string& cause) {
    std::string failure = m_failure;
    if (failure.empty() && !m_worker)
        failure = "nothing was unpacked";
    if (failure.empty()) {
        const ZipStreamResult finished = m_worker->finish();
        m_worker.reset();
        if (!finished.ok())
            failure = failureText(finished);
        else if (!checkStaged(m_stage, executable))
            failure = "the archive holds no " + executable.string() + " as a plain file, or a link";
        else if (!writeCompleteMarker(m_stage, markerText))
            failure = "the staging marker could not be written";
    }
    if (!failure.empty()) {
        m_worker.reset();
        (void)removeTree(m_stage, "StreamStage");
        cause = failure;
        return false;
    }
    swapStep("staged");
    return true;
}

std::string StreamStage::abandon() {
    std::string failure = m_failure;
    if (m_worker) {
        if (failure.empty() && m_worker->failure() != ZipStreamFailure::None) {
            failure = failureText(m_worker->finish());
        }
        m_worker.reset();
    }
    (void)removeTree(m_stage, "StreamStage");
    return failure;
}

} // namespace install
