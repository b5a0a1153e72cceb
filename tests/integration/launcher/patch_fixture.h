// Test fixture for patch updates: two builds of tavrik published with tools/publish (zip and
// file list), the older one installed as the line folder, and what the servers' logs say was
// fetched of the newer zip.
#pragma once

#include "staged_fixture.h"

#include "http/byte_range.h"
#include "install/file_list.h"
#include "support/range_header.h"

#include <map>
#include <string>
#include <vector>

namespace launcher_test {

struct BuildFile {
    std::string content;
    unsigned mode;
};
using Build = std::map<std::string, BuildFile>;
using Modes = std::map<std::string, unsigned>;

class PatchTest : public StagedTest {
protected:
    PatchTest();

    // 0.2.0: tavrik, ten files of 100 KiB in data/, docs/readme.txt, data/only-0.2.0.txt.
    // 0.2.1: tavrik, data/f03.bin and data/f07.bin changed, data/f05.bin made executable,
    // data/new.bin added, data/only-0.2.0.txt gone.
    static Build oldBuild();
    static Build newBuild();
    // Publishes `build` as tavrik `version` with tools/publish and copies its zip and file
    // list into the site folder. Returns the list.
    FileList publishBuild(const std::string& version, const Build& build);
    // The line folder holding `build` at 0.2.0, with the user's "user.cfg", recorded.
    void installBuild(const Build& build);
    // The manifest naming launcher 0.2.2 and tavrik 0.2.1 at `zipUrl` with `attributes`
    // and `deleteFiles`.
    void publishPatchLine(const std::string& zipUrl, const std::string& attributes,
                          const std::vector<std::string>& deleteFiles = {}) const;
    // ` size=.. sha256=.. files="LISTURL" files_sha256=".."` of the published 0.2.1.
    std::string patchAttributes(const std::string& listUrl) const;
    // The line folder expected once 0.2.1 is installed over oldBuild() and has started.
    Tree expectedTree() const;
    // The permission bits of every file of the 0.2.1 release in `folder`.
    static Modes releaseModes(const std::string& folder);
    static Modes expectedModes();
    // The records of the 0.2.1 zip whose entries differ from 0.2.0 or are new.
    std::vector<ByteRange> changedRecords() const;

    FileList m_oldList;
    FileList m_newList;
};

// Whether the byte ranges `fetched` cover every byte of each of `records`.
bool covers(const std::vector<ByteRange>& fetched, const std::vector<ByteRange>& records);
std::uint64_t totalLength(const std::vector<ByteRange>& ranges);
using test_support::parseRanges;

} // namespace launcher_test
