// A patch planned from lists that tools/publish wrote: the fetched ranges, unpacked as a
// stream of records, plus the staged unchanged files give the new release file for file.
#include "install/file_list.h"
#include "install/patch_plan.h"
#include "zip/zip_stream.h"

#include "support/files.h"
#include "support/host_process.h"
#include "support/platform_facts.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <map>

namespace fs = boost::filesystem;
using test_support::patternBytes;
using test_support::read_file;
using test_support::write_file;

namespace {

using Files = std::map<std::string, std::string>;

// Each path below the folder, relative and with forward slashes on every platform, maps to the
// file's bytes or to the marker "<folder>". Comparing two such maps therefore finds missing, extra
// and changed files, and empty folders too.
Files treeOf(const std::string& folder) {
    Files files;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        const std::string relative = fs::relative(it->path(), folder).generic_string();
        files[relative] =
            fs::is_directory(it->path()) ? "<folder>" : read_file(it->path().string());
    }
    return files;
}

// Both versions are published into the same "site" folder under m_temp, each from its own "build-"
// folder. listOf reads from that site, so a version must be published before its list is asked
// for.
class PublishedPatch : public ::testing::Test {
protected:
    // The files must include "vantorium", or chmod fails on the missing path. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void publish(const std::string& version, const Files& files) {
        const std::string build = m_temp / ("build-" + version);
        for (const auto& [name, content] : files)
            write_file(build + "/" + name, content);
        using test_support::hostPath;
        // The tool reads the host's mode bits, which a Windows program cannot set.
        const test_support::ProcessResult made =
            test_support::runHostProgram({"chmod", "755", hostPath(build + "/vantorium")});
        ASSERT_EQ(made.status, 0) << made.output;
        // The -B switch keeps Python from writing bytecode caches into the source tree.
        const test_support::ProcessResult result = test_support::runHostProgram(
            {"python3", "-B", hostPath(test_support::sourceDir() + "/tools/publish"), "software",
             "--site", hostPath(m_temp / "site"), "--key", "vantorium", "--version", version,
             "--from", hostPath(build), "--base-url", "https://127.0.0.1:1/"},
            std::chrono::seconds(60));
        ASSERT_EQ(result.status, 0) << result.output;
    }

    // ASSERT cannot be used in a function that returns a value, so a list that does not parse is
    // recorded as a failure with its cause and an empty list is returned.
    FileList listOf(const std::string& version) {
        auto parsed = parseFileList(read_file(m_temp / ("site/vantorium-" + version + ".files")));
        EXPECT_TRUE(parsed) << parsed.cause();
        return parsed ? std::move(parsed.value()) : FileList();
    }

    test_support::TempDir m_temp{"published-patch"};
};

} // namespace

TEST_F(PublishedPatch, FetchedRangesAndStagedFilesGiveTheNewRelease) {
    Files old{{"vantorium", "#!/bin/sh\necho 0.2.5\n"}};
    for (int i = 0; i < 40; ++i)
        old["data/file" + std::to_string(i) + ".bin"] = patternBytes(20000, i);
    old["notes.txt"] = "old notes";
    Files next = old;
    // One changed file at the top, two neighbours, one lone file, one addition in a new folder and
    // one removal. The changed .bin files keep their size of 20000, so only their content tells
    // them apart from the old ones.
    next["vantorium"] = "#!/bin/sh\necho 0.2.6\n";
    next["data/file7.bin"] = patternBytes(20000, 1007);
    next["data/file8.bin"] = patternBytes(20000, 1008);
    next["data/file30.bin"] = patternBytes(20000, 1030);
    next["data/new/added.txt"] = "added";
    next.erase("notes.txt");
    publish("0.2.5", old);
    publish("0.2.6", next);

    // The installed line: the old release, unpacked from its whole zip.
    const std::string oldZip = read_file(m_temp / "site/vantorium-0.2.5.zip");
    const std::string live = m_temp / "vantorium-0.2.x";
    ASSERT_TRUE(unpackZipStream(oldZip.data(), oldZip.size(), 65536, live).ok());
    std::map<std::string, InstalledFile> installed;
    // Hashes and modes come from the old list instead of the unpacked files, which works because
    // the live folder was unpacked from the zip that list describes.
    for (const FileListEntry& entry : listOf("0.2.5").entries)
        installed[entry.name] = {entry.sha256, entry.mode};

    const FileList list = listOf("0.2.6");
    const PatchPlan plan = planPatch(list, installed, {4096});
    std::vector<std::string> fetchedNames;
    for (const std::size_t i : plan.fetched)
        fetchedNames.push_back(list.entries[i].name);
    // In zip order: the top folder's files first, then data/ by name.
    EXPECT_EQ(fetchedNames,
              (std::vector<std::string>{"vantorium", "data/file30.bin", "data/file7.bin",
                                        "data/file8.bin", "data/new/added.txt"}));
    // Names sort as text, so file30 comes before file7, with twelve unchanged files (file31 to
    // file39, then file4 to file6) between them.
    EXPECT_EQ(plan.ranges.size(), 4u) << "file7 and file8 adjacent, the others apart";
    EXPECT_EQ(plan.folders.size(), 2u) << "data/ and data/new/";

    const std::string newZip = read_file(m_temp / "site/vantorium-0.2.6.zip");
    ASSERT_EQ(list.zipSize, newZip.size());
    const std::string stage = m_temp / "stage";
    ZipStreamExtractor extractor(stage);
    std::uint64_t fetched = 0;
    // Each range starts and ends on a record boundary, so the extractor sees one unbroken stream
    // of records although the bytes between the ranges are skipped.
    for (const ByteRange& range : plan.ranges) {
        ASSERT_TRUE(extractor.write(newZip.data() + range.first, range.length()));
        fetched += range.length();
    }
    ASSERT_TRUE(extractor.finishRecords().ok());
    EXPECT_EQ(fetched, plan.fetchBytes);
    // Three of the forty 20000-byte files are fetched, about 7.5% of the data, plus two tiny
    // files.
    EXPECT_LT(fetched * 5, newZip.size()) << "a fifth of the zip at most";
    ASSERT_EQ(extractor.entries().size(), plan.fetched.size());
    // Entries come out in stream order, the order of plan.fetched, so one index serves both. The
    // size check above keeps that index in range.
    for (std::size_t i = 0; i < plan.fetched.size(); ++i) {
        const FileListEntry& entry = list.entries[plan.fetched[i]];
        EXPECT_EQ(extractor.entries()[i].name, entry.name);
        EXPECT_EQ(extractor.entries()[i].uncompressedSize, entry.size);
        // A zip keeps Unix modes in its central directory, which the ranges leave out, so the mode
        // is taken from the list.
        if (!entry.folder())
            fs::permissions(stage + "/" + entry.name, fs::perms(entry.mode));
    }
    for (const std::size_t i : plan.folders)
        fs::create_directories(stage + "/" + list.entries[i].name);
    // The parent folder has to exist before the link is made. A hard link shares its data with the
    // live file, so writing to either one in place would change both.
    for (const std::size_t i : plan.linked) {
        const std::string& name = list.entries[i].name;
        fs::create_directories(fs::path(stage + "/" + name).parent_path());
        fs::create_hard_link(live + "/" + name, stage + "/" + name);
    }
    EXPECT_TRUE(plan.copied.empty());

    Files expected;
    for (const auto& [name, content] : next) {
        expected[name] = content;
        // treeOf reports folders as well, so each parent is expected too: "data/new/added.txt"
        // adds "data/new" and "data". The removed notes.txt is not in next, so a leftover copy
        // would fail the comparison.
        for (fs::path parent = fs::path(name).parent_path(); !parent.empty();
             parent = parent.parent_path())
            expected[parent.generic_string()] = "<folder>";
    }
    EXPECT_EQ(treeOf(stage), expected);
    if (test_support::hasUnixModes()) {
        EXPECT_EQ(fs::status(stage + "/vantorium").permissions() & fs::perms(0777),
                  fs::perms(0755));
    }
}

TEST_F(PublishedPatch, ACutInsideTheFetchedRecordsIsRefused) {
    publish("0.2.5", {{"vantorium", "v"}, {"big.bin", patternBytes(50000)}});
    const FileList list = listOf("0.2.5");
    const std::string zip = read_file(m_temp / "site/vantorium-0.2.5.zip");
    const FileListEntry& big = list.entries.front();
    ASSERT_EQ(big.name, "big.bin");
    ZipStreamExtractor extractor(m_temp / "stage");
    // An entry's length spans its whole record, so one byte less cuts the record just before its
    // end.
    ASSERT_TRUE(extractor.write(zip.data() + big.offset, big.length - 1));
    EXPECT_EQ(extractor.finishRecords().kind, ZipStreamFailure::Truncated);
    // The whole zip is not a stream of records: it ends with its central directory.
    ZipStreamExtractor whole(m_temp / "whole");
    // Taking the bytes is no verdict: write succeeds even for the central directory, and the
    // refusal comes from finishRecords.
    ASSERT_TRUE(whole.write(zip.data(), zip.size()));
    EXPECT_EQ(whole.finishRecords().kind, ZipStreamFailure::Unsupported);
}
