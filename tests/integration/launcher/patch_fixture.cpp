/*
 * Builds two releases as in-memory maps from name to content and mode, and turns them into what a
 * patch test needs. Publishing writes a build to disk, runs the publish tool on it, copies the zip
 * and file list to the site folder and keeps the parsed list. The lists of both versions must be
 * published before the changed byte ranges are computed, and 0.2.1 before its attributes are made.
 * The remaining helpers give the expected state of the line folder and do arithmetic on inclusive
 * byte ranges.
 */
#include "patch_fixture.h"

#include "support/child_process.h"
#include "support/files.h"
#include "support/test_settings.h"

#include "integrity/hex.h"
#include "integrity/sha256.h"

#include <boost/filesystem/operations.hpp>

#include <sstream>

namespace fs = boost::filesystem;
using test_support::patternBytes;
using test_support::read_file;
using test_support::write_file;

namespace launcher_test {

namespace {

// The version is part of the script, so the content differs between builds. The paths are relative
// to the working directory, and "started" is renamed into place so that a reader never sees it
// half written.
std::string stub(const std::string& version) {
    return "#!/bin/sh\necho " + version +
           " >> ../starts.log\npwd > started.tmp && mv started.tmp started\n";
}

FileList readList(const std::string& path) {
    auto parsed = parseFileList(read_file(path));
    if (!parsed)
        throw std::runtime_error("file list <" + path + ">: " + parsed.cause());
    return std::move(parsed.value());
}

} // namespace

PatchTest::PatchTest() = default;

Build PatchTest::oldBuild() {
    Build build{{"tavrik", {stub("0.2.0"), 0755}},
                {"docs/readme.txt", {"read me", 0644}},
                {"data/only-0.2.0.txt", {"dropped by 0.2.1", 0644}}};
    for (unsigned i = 0; i < 10; ++i)
        build["data/f0" + std::to_string(i) + ".bin"] = {patternBytes(100 * 1024, i), 0644};
    return build;
}

Build PatchTest::newBuild() {
    Build build = oldBuild();
    build["tavrik"] = {stub("0.2.1"), 0755};
    build["data/f03.bin"] = {patternBytes(100 * 1024, 103), 0644};
    build["data/f07.bin"] = {patternBytes(90 * 1024, 107), 0644};
    // Only the mode changes here, so the entry keeps its SHA-256 and changedRecords() leaves it
    // out.
    build["data/f05.bin"].mode = 0755;
    build["data/new.bin"] = {patternBytes(50 * 1024, 200), 0600};
    build.erase("data/only-0.2.0.txt");
    return build;
}

FileList PatchTest::publishBuild(const std::string& version, const Build& build) {
    const std::string folder = m_root / ("build-" + version);
    for (const auto& [name, file] : build) {
        write_file(folder + "/" + name, file.content);
        // The mode has to be on disk before the publish tool reads the folder.
        fs::permissions(folder + "/" + name, static_cast<fs::perms>(file.mode));
    }
    const std::string published = m_root / "published";
    const test_support::ProcessResult result = test_support::runProcess(
        {"python3", "-B", test_support::sourceDir() + "/tools/publish", "software", "--site",
         published, "--key", "tavrik", "--known-keys", "tavrik", "--version", version, "--from",
         folder, "--base-url", m_server->url("")},
        {}, std::chrono::seconds(60));
    if (result.status != 0)
        throw std::runtime_error("publish failed: " + result.output);
    for (const char* suffix : {".zip", ".files"}) {
        const std::string name = "tavrik-" + version + suffix;
        // Without overwriting, publishing the same version a second time would throw here.
        fs::copy_file(published + "/" + name, m_site + "/" + name,
                      fs::copy_options::overwrite_existing);
    }
    FileList list = readList(m_site + "/tavrik-" + version + ".files");
    (version == "0.2.0" ? m_oldList : m_newList) = list;
    return list;
}

void PatchTest::installBuild(const Build& build) {
    for (const auto& [name, file] : build) {
        write_file(line() + "/" + name, file.content);
        fs::permissions(line() + "/" + name, static_cast<fs::perms>(file.mode));
    }
    // In neither build, so expectedTree() can show that an update keeps files the release doesn't
    // know.
    write_file(line() + "/user.cfg", "the user's setting");
    write_file(inFolder("tavrik.version"), versionFile(0, 2, {{0, 2, 0}}));
}

void PatchTest::publishPatchLine(const std::string& zipUrl, const std::string& attributes,
                                 const std::vector<std::string>& deleteFiles) const {
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, zipUrl, deleteFiles, attributes}});
}

std::string PatchTest::patchAttributes(const std::string& listUrl) const {
    // Hashes the list as it stands in the site folder now; a later change to that file would no
    // longer match files_sha256.
    const std::string list = read_file(m_site + "/tavrik-0.2.1.files");
    return digestAttributes("tavrik-0.2.1.zip") + " files=\"" + listUrl + "\" files_sha256=\"" +
           integrity::toHex(integrity::sha256(list)) + "\"";
}

Tree PatchTest::expectedTree() const {
    Tree tree;
    for (const auto& [name, file] : newBuild())
        tree[name] = file.content;
    tree["data/only-0.2.0.txt"] = "dropped by 0.2.1"; // the old install's, carried over
    tree["user.cfg"] = "the user's setting";
    // The stub writes its working directory here, so this also checks that the program was started
    // in the line folder.
    tree["started"] = line() + "\n";
    return tree;
}

Modes PatchTest::releaseModes(const std::string& folder) {
    Modes modes;
    for (const auto& entry : newBuild()) {
        boost::system::error_code ec;
        const fs::file_status status = fs::symlink_status(folder + "/" + entry.first, ec);
        // 01000 lies outside the 0777 mask, so a file whose status can't be read never equals an
        // expected mode.
        modes[entry.first] = ec ? 01000u : static_cast<unsigned>(status.permissions()) & 0777u;
    }
    return modes;
}

Modes PatchTest::expectedModes() {
    Modes modes;
    for (const auto& [name, file] : newBuild())
        modes[name] = file.mode;
    return modes;
}

std::vector<ByteRange> PatchTest::changedRecords() const {
    std::map<std::string, std::string> old;
    for (const FileListEntry& entry : m_oldList.entries)
        old[entry.name] = entry.sha256;
    std::vector<ByteRange> records;
    for (const FileListEntry& entry : m_newList.entries) {
        const auto found = old.find(entry.name);
        // Folders are skipped. The range's end is inclusive: offset 1000 and length 500 give 1000
        // to 1499.
        if (!entry.folder() && (found == old.end() || found->second != entry.sha256))
            records.push_back({entry.offset, entry.offset + entry.length - 1});
    }
    return records;
}

// The fetched ranges may come in any order, hence the repeated passes. For record 100-299 and
// fetched 200-299, 100-199, the first pass moves `next` to 200 and the second to 300, past the
// end. A pass that moves nothing has met a gap. With no records the result is true.
bool covers(const std::vector<ByteRange>& fetched, const std::vector<ByteRange>& records) {
    for (const ByteRange& record : records) {
        std::uint64_t next = record.first;
        bool advanced = true;
        while (next <= record.last && advanced) {
            advanced = false;
            for (const ByteRange& range : fetched) {
                if (range.first <= next && next <= range.last) {
                    next = range.last + 1;
                    advanced = true;
                }
            }
        }
        if (next <= record.last)
            return false;
    }
    return true;
}

// Overlapping ranges are counted once for each range, not merged.
std::uint64_t totalLength(const std::vector<ByteRange>& ranges) {
    std::uint64_t total = 0;
    for (const ByteRange& range : ranges)
        total += range.length();
    return total;
}

} // namespace launcher_test
