/*
 * Decides from a manifest entry whether an archive may be fetched and which digest it must match,
 * then checks a download's bytes against that digest. planArchive yields the digest. An ArchiveTap
 * made with it takes startAttempt before a body, written for its blocks in file order, and
 * mismatch at the end. Blocks normally go through a BlockPipe to a hashing thread, so m_check
 * belongs to that thread until hashHere has closed the pipe, while m_count stays with the calling
 * thread.
 */
#include "launcher/archive_verification.h"

#include "integrity/hex.h"

#include <cctype>
#include <exception>
#include <new>
#include <system_error>

namespace {

// Bytes written and not yet hashed; the hash takes them at about twice a fast download's rate.
constexpr std::size_t s_hashQueue = std::size_t(2) << 20;

bool isPlainHttp(const std::string& url) {
    static const std::string scheme = "http://";
    if (url.size() < scheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

Result<ArchivePlan, ArchiveRefusal> planArchive(const std::string& url,
                                                const ArchiveAttributes& archive, bool keyed,
                                                const std::vector<std::string>& mirrors) {
    using Plan = Result<ArchivePlan, ArchiveRefusal>;
    ArchivePlan plan;
    if (archive.empty()) {
        if (keyed)
            return Plan::failure(ArchiveRefusal::NoDigest,
                                 "the entry of <" + url + "> has no size and sha256");
        // Without a digest nothing can tell a changed body, so one plain http mirror refuses the
        // entry even when its own URL is https.
        std::vector<std::string> locations{url};
        locations.insert(locations.end(), mirrors.begin(), mirrors.end());
        for (const std::string& location : locations) {
            if (isPlainHttp(location))
                return Plan::failure(ArchiveRefusal::PlainHttp,
                                     "plain http <" + location + "> refused without sha256");
        }
        return plan;
    }
    // The presence tests come first, so that neither optional is dereferenced while empty. With a
    // valid digest the locations' schemes are not looked at.
    integrity::ArchiveDigest digest;
    if (!archive.size || !archive.sha256 ||
        !integrity::parseArchiveDigest(*archive.size, *archive.sha256, digest))
        return Plan::failure(ArchiveRefusal::Malformed,
                             "the entry of <" + url + "> has a malformed size or sha256");
    plan.digest = digest;
    return plan;
}

// m_pipe is the last member and so is destroyed first, while the m_check that its consumer updates
// still exists.
ArchiveTap::~ArchiveTap() = default;

void ArchiveTap::startAttempt() {
    // The old pipe has to go before m_check is replaced, because its consumer writes to m_check.
    m_pipe.reset(); // what an earlier attempt queued is dropped
    m_check.emplace(m_expected);
    m_verdict.reset();
    m_count = 0;
    try {
        m_pipe = std::make_unique<BlockPipe>(s_hashQueue,
                                             [this](const unsigned char* data, std::size_t size) {
                                                 m_check->update(data, size);
                                                 return true;
                                             });
    } catch (const std::system_error&) { // no thread: hashed as the bytes are written
    }
}

// Every byte queued is hashed before the next is hashed here, in order.
void ArchiveTap::hashHere() {
    if (m_pipe) {
        (void)m_pipe->close(); // the consumer never refuses
        m_pipe.reset();
    }
}

void ArchiveTap::written(const void* data, std::size_t size) noexcept {
    m_count += size;
    if (!m_check)
        return;
    if (m_pipe) {
        try {
            if (m_pipe->push(data, size))
                return;
        } catch (const std::bad_alloc&) { // no copy of the block: hashed here from now on
        }
        // Reached when push refused the block or could not copy it. Blocks queued earlier must
        // enter the hash before this one, and with m_pipe gone every later block of the attempt is
        // hashed directly.
        hashHere();
    }
    m_check->update(data, size);
}

Outcome<ArchiveMismatch> ArchiveTap::mismatch() {
    if (!m_verdict) {
        // Closing the pipe first hands m_check back to this thread; judge reads it without any
        // lock.
        hashHere();
        m_verdict = judge();
    }
    return *m_verdict;
}

Outcome<ArchiveMismatch> ArchiveTap::judge() {
    using Verdict = Outcome<ArchiveMismatch>;
    if (!m_check)
        return Verdict::failure(ArchiveMismatch::Unchecked, "no body was checked");
    // The cheap test comes first: 999 bytes against an entry of 1000 are reported as a size
    // difference, and the hash is not asked.
    if (m_count != m_expected.size)
        return Verdict::failure(ArchiveMismatch::Size, "size " + std::to_string(m_count) +
                                                           " differs from the manifest's " +
                                                           std::to_string(m_expected.size));
    // A hash that cannot be computed counts as a mismatch, so an exception here does not let the
    // archive pass.
    try {
        if (!m_check->matches())
            return Verdict::failure(ArchiveMismatch::Sha256,
                                    "SHA-256 differs from the manifest's " +
                                        integrity::toHex(m_expected.sha256));
    } catch (const std::exception& e) {
        return Verdict::failure(ArchiveMismatch::Sha256,
                                std::string("SHA-256 failed (") + e.what() + ")");
    }
    return {};
}
