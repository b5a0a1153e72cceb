// Unpacking a line's zip into its staging folder while the download writes it: a BodyTap
// whose bytes feed a ZipStreamWorker (zip/zip_stream_worker.h), so that unpacking and
// downloading overlap. The BodyTap calls run on the download's thread; complete() and
// abandon() on the same thread once the download has returned. Nothing is thrown.
#pragma once

#include "http/body_tap.h"
#include "install/install_outcome.h"
#include "zip/zip_stream_worker.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace install {

class StreamStage : public BodyTap {
public:
    // `stage`: the line's staging folder (lineStageFolder), emptied at each start over;
    // `archive`: the downloaded file, named in causes. `minFreeBytes`: the free space the
    // download keeps; a start over that finds less (the unpacked files filled the disk) ends
    // the stream as a full disk.
    StreamStage(boost::filesystem::path stage, boost::filesystem::path archive,
                std::uint64_t minFreeBytes);
    // Ends the unpacking thread; the staging folder is left as it is.
    ~StreamStage() override;

    // Removes what an earlier attempt unpacked and starts a fresh extractor.
    void startAttempt() override;
    void written(const void* data, std::size_t size) noexcept override;
    // True once the unpacking cannot go on however the download ends: a file could not be
    // written (a full disk), or the staging folder could not be made.
    bool halted() noexcept override;

    // After a whole download: finishes the unpacking (the central directory checked against
    // what was unpacked; times and permissions applied), checks the folder with
    // checkStaged(stage, executable), writes its marker holding `markerText`, then
    // swapStep("staged"). On any failure the staging folder is removed.
    [[nodiscard]] InstallOutcome complete(const boost::filesystem::path& executable,
                                          const std::string& markerText);
    // Ends the unpacking and removes the staging folder (the download or its check failed).
    // A failure when the unpacking failed too, else success: the download's own failure counts.
    [[nodiscard]] InstallOutcome abandon();

private:
    void fail(InstallOutcome failure);
    InstallOutcome failure(const ZipStreamResult& result) const;

    boost::filesystem::path m_stage;
    boost::filesystem::path m_archive;
    std::uint64_t m_minFreeBytes;
    std::unique_ptr<ZipStreamWorker> m_worker;
    std::uint64_t m_fed = 0;  // bytes of the current attempt fed
    InstallOutcome m_failure; // why the stream cannot go on, set before or instead of m_worker's
};

} // namespace install
