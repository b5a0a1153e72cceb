// Which archives may be fetched, and the check of what arrived: the zip's size
// and SHA-256 against its manifest entry, computed while the bytes are written.
// planArchive is pure (any thread); an ArchiveTap belongs to one download.
#pragma once

#include "http/body_tap.h"
#include "integrity/archive_check.h"
#include "report/outcome.h"
#include "task/block_pipe.h"
#include "version/update_manifest.h"

#include <memory>
#include <optional>
#include <string>

enum class ArchiveRefusal {
    NoDigest,  // a keyed launcher's entry without size and sha256
    PlainHttp, // a plain http location without sha256
    Malformed, // a size or sha256 missing from the pair, or not as parseArchiveDigest reads it
};

struct ArchivePlan {
    std::optional<integrity::ArchiveDigest> digest; // what the zip must match, when given
};

// What the downloaded bytes were found to be when they are not the entry's.
enum class ArchiveMismatch {
    Unchecked, // no attempt started, so no body was hashed
    Size,      // more or fewer bytes than the entry's size
    Sha256,    // the hash differs, or could not be computed
};

// The entry's size and sha256 come together or not at all, each spelled as
// parseArchiveDigest reads it. `keyed` (a launcher built with public keys)
// requires them; a plain http URL (the entry's or a mirror's) is fetched only with them,
// the hash then protecting the bytes whichever location serves them. A refusal's cause says
// why it is not fetched.
[[nodiscard]] Result<ArchivePlan, ArchiveRefusal>
planArchive(const std::string& url, const ArchiveAttributes& archive, bool keyed,
            const std::vector<std::string>& mirrors = {});

// Hashes the downloaded file's bytes against `expected`, from the start of the body it
// holds: a resumed attempt's rest is hashed after the bytes kept from the earlier ones. The
// hashing runs on a thread of its own (task/block_pipe.h) fed from the download's, or on the
// download's thread when no other can be had; every call comes from one thread at a time.
class ArchiveTap : public BodyTap {
public:
    explicit ArchiveTap(const integrity::ArchiveDigest& expected) : m_expected(expected) {}
    ~ArchiveTap() override;

    void startAttempt() override;
    void written(const void* data, std::size_t size) noexcept override;

    // After the download: success when the file's bytes matched, else a failure saying what
    // differed, for the stage's console line. Waits until every byte written is hashed.
    // The same answer until the next attempt.
    [[nodiscard]] Outcome<ArchiveMismatch> mismatch();

private:
    [[nodiscard]] Outcome<ArchiveMismatch> judge();
    void hashHere();

    integrity::ArchiveDigest m_expected;
    std::optional<Outcome<ArchiveMismatch>> m_verdict;
    std::optional<integrity::ArchiveCheck> m_check; // the pipe's thread's while it runs
    std::uint64_t m_count = 0;
    std::unique_ptr<BlockPipe> m_pipe; // the hashing thread of the attempt
};
