/*
 * Builds the two sides of an install test, a release on the site and an older line on disk, and
 * reads folders back as comparable values. A test installs the old line, publishes a zip and a
 * manifest naming it, runs the launcher, then compares a snapshot with the expected tree. The file
 * texts here are tied together: what the stubs write and what the old line holds must match what
 * installedOver() expects.
 */
#include "staged_fixture.h"

#include "support/child_process.h"
#include "support/files.h"
#include "support/zip_builder.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace fs = boost::filesystem;
using test_support::read_file;
using test_support::write_file;

namespace launcher_test {

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (fs::exists(folder)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so comparing with a fixed list needs the sort.
    std::sort(names.begin(), names.end());
    return names;
}

Tree snapshot(const std::string& folder) {
    Tree tree;
    if (!fs::exists(folder))
        return tree;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        const std::string name = it->path().lexically_relative(folder).generic_string();
        // symlink_status() looks at the link itself; status() would follow it and record the
        // target's bytes.
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status))
            tree[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (fs::is_regular_file(status))
            tree[name] = read_file(it->path().string());
    }
    return tree;
}

Tree StagedTest::publishRelease(const std::string& zipName, const std::string& version) {
    test_support::ZipEntryOptions stored;
    stored.deflate = false;
    // The stub renames "started.tmp" into place, so "started" never appears half written.
    const Tree entries{
        {"tavrik", "#!/bin/sh\necho " + version +
                       " >> ../starts.log\npwd > started.tmp && mv started.tmp started\n"},
        {"data/payload.txt", "release " + version},
        {"data/big.bin", test_support::patternBytes(256 * 1024, 7)},
    };
    // Entries are packed in call order, not the map's: "data/big.bin" comes last, so damage to it
    // is met after the others.
    test_support::ZipBuilder()
        .unixFile("tavrik", entries.at("tavrik"), 0755)
        .folder("data")
        .file("data/payload.txt", entries.at("data/payload.txt"))
        .file("data/big.bin", entries.at("data/big.bin"), stored)
        .write(m_site + "/" + zipName);
    return entries;
}

Tree StagedTest::installOldLine() {
    write_file(line() + "/tavrik", "#!/bin/sh\necho 0.2.0 >> ../starts.log\n");
    fs::permissions(line() + "/tavrik", fs::owner_all);
    write_file(line() + "/data/payload.txt", "release 0.2.0");
    write_file(line() + "/old-only.txt", "0.2.0");
    write_file(line() + "/user.cfg", "the user's setting");
    write_file(inFolder("tavrik.version"), versionFile(0, 2, {{0, 2, 0}}));
    return snapshot(line());
}

Tree StagedTest::installedOver(const Tree& zip) const {
    Tree tree = zip;
    // The stub's pwd output, hence the newline.
    tree["started"] = line() + "\n";
    tree["old-only.txt"] = "0.2.0";
    tree["user.cfg"] = "the user's setting";
    return tree;
}

void StagedTest::publishLine(const std::string& zipName, unsigned patch) const {
    // Patch 1 announces 0.2.1; no hash attributes are given.
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, patch, zipName, {}}});
}

RunResult StagedTest::runStoppedAt(const std::string& point) {
    test_support::ProcessOptions options = nextRunOptions();
    options.setEnv = {{"LAUNCHER_TEST_STOP_AT", point}};
    const int status = test_support::runProcess({"./launcher"}, options).status;
    return {status, read_file(options.stdoutPath), read_file(options.stderrPath)};
}

std::string StagedTest::starts() const {
    // No log yet reads as no starts.
    return fs::exists(inFolder("starts.log")) ? read_file(inFolder("starts.log")) : "";
}

} // namespace launcher_test
