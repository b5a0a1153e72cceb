// Where an unpacked entry lands inside a fresh staging folder, never through a link, and
// the free space every write there leaves. Used by one unpacking thread at a time; failures
// are returned with their cause, never thrown.
#pragma once

#include "zip/zip_outcome.h"

#include <cstdint>
#include <set>
#include <string>

// The free space an unpacking leaves on a volume of `capacity` bytes: 64 MiB or 1 % of the
// volume, whichever is more.
[[nodiscard]] std::uint64_t diskReserveFor(std::uint64_t capacity);

class StagingTarget {
public:
    // `root` is the staging folder; it is made when missing and must not be a link.
    explicit StagingTarget(std::string root) : m_root(std::move(root)) {}

    // Makes the folders of entry `name` below the root, none of them a link, and gives the
    // path of a file that does not exist yet. A Duplicate failure for an entry named twice;
    // an UnsafeName one when the name is unsafe, a component is a link or no folder, or a
    // call failed.
    [[nodiscard]] ZipResult<std::string> prepareFile(const std::string& name);
    // Makes the folder entry `name` (and its parents) below the root and gives its path; an
    // existing real folder is fine. An UnsafeName failure as for prepareFile.
    [[nodiscard]] ZipResult<std::string> prepareFolder(const std::string& name);
    // Called before `bytes` are written below the root (or handed to a thread that writes
    // them), with `written`, the bytes written below it so far: a Write failure (naming the
    // reserve, as a full disk would) when writing them would leave less free than
    // diskReserveFor() of the volume. Bytes kept before but not written yet count as
    // taken. The free space is read again at least every MiB kept. Free space that cannot
    // be read is not held against the write.
    [[nodiscard]] ZipOutcome keepReserve(std::uint64_t bytes, std::uint64_t written);

    // Where entry `name` lands (as prepareFile gives it), without looking at the disk; empty
    // when the name leaves the root.
    std::string placeOf(const std::string& name) const;

private:
    [[nodiscard]] ZipResult<std::string> makeFolders(const std::string& relative, bool includeLast);
    [[nodiscard]] ZipOutcome makeFolder(const std::string& path);

    std::string m_root;
    std::set<std::string> m_madeFolders; // checked or made by us: no need to look again
    std::uint64_t m_writable = 0;        // may be written before the free space is read again
    std::uint64_t m_kept = 0;            // bytes keepReserve() let through, all in all
};
