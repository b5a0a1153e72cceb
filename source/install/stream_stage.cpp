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

InstallOutcome StreamStage::failure(const ZipStreamResult& result) const {
    if (result.kind == ZipStreamFailure::Write)
        return InstallOutcome::failure(InstallFault::Folder, "cannot unpack into <" +
                                                                 m_stage.string() + "> (" +
                                                                 result.message + ")");
    return InstallOutcome::failure(InstallFault::Archive, "cannot read archive <" +
                                                              m_archive.string() + "> (" +
                                                              result.message + ")");
}

void StreamStage::fail(InstallOutcome failure) {
    if (m_failure)
        m_failure = std::move(failure);
}

void StreamStage::startAttempt() {
    if (!m_failure)
        return; // ended for good: the download is halted at its first block
    const bool startingOver = m_worker && m_fed > 0;
    m_worker.reset(); // drops what is queued, ends its thread
    m_fed = 0;
    boost::system::error_code ec;
    // The download starts over after one of its limits: when the disk is full of what was
    // unpacked, it is the unpacking that failed, not the transfer.
    const fs::space_info space = fs::space(m_stage.parent_path(), ec);
    if (startingOver && !ec && space.available < m_minFreeBytes + 2 * s_spaceCheckBytes) {
        fail(InstallOutcome::failure(
            InstallFault::Folder, "free space of <" + m_stage.parent_path().string() + "> below " +
                                      std::to_string(m_minFreeBytes) + " bytes while unpacking"));
        (void)removeTree(m_stage, "StreamStage");
        return;
    }
    if (InstallOutcome made = freshStage(m_stage, "StreamStage"); !made) {
        fail(std::move(made));
        return;
    }
    try {
        m_worker = std::make_unique<ZipStreamWorker>(
            m_stage.string(), ZipStreamLimits(), std::size_t(4) << 20,
            [](std::uint64_t unpacked) { unpackedStep(unpacked); });
    } catch (const std::exception& e) { // no thread could be started
        fail(InstallOutcome::failure(
            InstallFault::Archive, std::string("unpacking thread not started (") + e.what() + ")"));
    }
}

void StreamStage::written(const void* data, std::size_t size) noexcept {
    if (!m_worker || !m_failure)
        return;
    m_fed += size;
    try {
        // False once the unpacking failed: complete() or abandon() tells why.
        (void)m_worker->write(data, size);
    } catch (const std::exception& e) { // the copy into the queue found no memory
        fail(InstallOutcome::failure(InstallFault::Archive,
                                     std::string("unpacking (") + e.what() + ")"));
    }
}

bool StreamStage::halted() noexcept {
    if (!m_failure)
        return true;
    return m_worker && m_worker->failure() == ZipStreamFailure::Write;
}

InstallOutcome StreamStage::complete(const fs::path& executable, const std::string& markerText) {
    InstallOutcome staged = m_failure;
    if (staged && !m_worker)
        staged = InstallOutcome::failure(InstallFault::Archive, "nothing was unpacked");
    if (staged) {
        const ZipStreamResult finished = m_worker->finish();
        m_worker.reset();
        staged = finished.ok() ? sealStage(m_stage, executable, markerText, "the archive")
                               : failure(finished);
    }
    if (!staged) {
        m_worker.reset();
        (void)removeTree(m_stage, "StreamStage");
    }
    return staged;
}

InstallOutcome StreamStage::abandon() {
    InstallOutcome unpacked = m_failure;
    if (m_worker) {
        if (unpacked && m_worker->failure() != ZipStreamFailure::None)
            unpacked = failure(m_worker->finish());
        m_worker.reset();
    }
    (void)removeTree(m_stage, "StreamStage");
    return unpacked;
}

} // namespace install
