// The hashing of an installed line before a patch, with real files: which files count as
// installed, the digest cache by size and time (reused, refused when damaged, not written
// for files too fresh to trust), the pool's progress and its failures.
#include "install/installed_hashes.h"

#include "install/hash_cache.h"
#include "integrity/hex.h"
#include "integrity/sha256.h"
#include "support/files.h"
#include "support/platform_facts.h"
#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <ctime>
#include <stdexcept>

namespace fs = boost::filesystem;
using install::hashInstalled;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

std::string digestOf(const std::string& content) {
    return integrity::toHex(integrity::sha256(content));
}

// An hour ago, in whole seconds: a time the cache trusts and a test can set again exactly.
std::time_t settledTime() {
    return std::time(nullptr) - 3600;
}

class InstalledHashes : public ::testing::Test {
protected:
    fs::path line() const { return m_dir / "line"; }
    fs::path cache() const { return m_dir / "line.hashes"; }

    // Writes `content` at `name` below the line and lists it with the content's size.
    void add(const std::string& name, const std::string& content,
             std::time_t time = settledTime()) {
        write_file((line() / name).string(), content);
        fs::last_write_time(line() / name, time);
        listOnly(name, content.size());
    }
    void listOnly(const std::string& name, std::uint64_t size) {
        FileListEntry entry;
        entry.size = size;
        entry.mode = 0644;
        entry.name = name;
        m_list.entries.push_back(entry);
    }
    // Rewrites the file with `content` and gives it `time` again.
    void rewrite(const std::string& name, const std::string& content, std::time_t time) {
        write_file((line() / name).string(), content);
        fs::last_write_time(line() / name, time);
    }
    std::map<std::string, InstalledFile> hash(const ProgressCallback& progress = {}) {
        return hashInstalled(line(), m_list, cache(), progress);
    }
    std::string digestFound(const std::string& name) {
        const auto found = hash();
        const auto it = found.find(name);
        return it == found.end() ? std::string("(left out)") : it->second.sha256;
    }

    TempDir m_dir;
    FileList m_list;
};

TEST_F(InstalledHashes, EveryListedFileIsHashedOnThePoolAndOnlyKeepableOnesCount) {
    // Enough files that every worker takes several.
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 64; ++i) {
        const std::string name = "data/" + std::to_string(i % 4) + "/f" + std::to_string(i);
        const std::string content(1000 + 4099 * i, static_cast<char>('a' + i % 26));
        add(name, content);
        expected[name] = digestOf(content);
    }
    add("empty", "");
    expected["empty"] = digestOf("");
    listOnly("missing", 3);
    add("resized", "four");
    m_list.entries.back().size = 5;
    fs::create_directories(line() / "folder-in-place");
    listOnly("folder-in-place", 0);
    FileListEntry folder;
    folder.name = "data/";
    m_list.entries.push_back(folder);
#ifndef _WIN32
    write_file(m_dir / "outside", "abc");
    fs::create_symlink(m_dir / "outside", line() / "link");
    listOnly("link", 3);
    fs::create_directory_symlink(line() / "data/0", line() / "linked-folder");
    listOnly("linked-folder/f0", 1000);
    // A FIFO is no regular file: left out, and opening it must not wait for a writer.
    ASSERT_EQ(mkfifo((line() / "fifo").c_str(), 0644), 0);
    listOnly("fifo", 0);
#endif

    const auto found = hash();

    std::map<std::string, std::string> digests;
    for (const auto& [name, file] : found)
        digests[name] = file.sha256;
    EXPECT_EQ(digests, expected);
    if (test_support::hasUnixModes()) {
        EXPECT_EQ(found.at("data/0/f0").mode, 0644u);
    }
}

TEST_F(InstalledHashes, TheModeComesFromTheFile) {
    if (!test_support::hasUnixModes())
        GTEST_SKIP() << "no unix permission bits";
    add("program", "#!/bin/sh\n");
    add("read-only", "text");
    fs::permissions(line() / "program", fs::perms(0755));
    fs::permissions(line() / "read-only", fs::perms(0440));
    const auto found = hash();
    EXPECT_EQ(found.at("program").mode, 0755u);
    EXPECT_EQ(found.at("read-only").mode, 0440u);
}

TEST_F(InstalledHashes, AFileThatCannotBeReadIsLeftOut) {
    add("readable", "yes");
    add("unreadable", "no");
    fs::permissions(line() / "unreadable", fs::perms(0));
    // The child runs as nobody, who must reach the files.
    fs::permissions(m_dir.path(), fs::perms(0755));
    fs::permissions(line(), fs::perms(0755));
    const std::optional<int> status = test_support::runWithoutRoot([this] {
        const auto found = hashInstalled(line(), m_list, fs::path(), {});
        return found.size() == 1 && found.count("readable") == 1 ? 0 : 1;
    });
    if (!status)
        GTEST_SKIP() << "no unix permissions to refuse a read";
    EXPECT_EQ(*status, 0);
}

TEST_F(InstalledHashes, AFailureOnAWorkerFailsTheHashing) {
    for (int i = 0; i < 32; ++i)
        add("f" + std::to_string(i), std::string(300 * 1024, 'x'));
    int calls = 0;
    EXPECT_THROW(hash([&calls](std::uint64_t, std::uint64_t) {
                     if (++calls == 5)
                         throw std::runtime_error("stop");
                 }),
                 std::runtime_error);
}

TEST_F(InstalledHashes, ProgressCountsTheListedBytesUpToTheTotal) {
    std::uint64_t total = 0;
    for (int i = 0; i < 20; ++i) {
        add("f" + std::to_string(i), std::string(100 * 1024 * i, 'y'));
        total += 100 * 1024 * i;
    }
    listOnly("missing", 5000);
    total += 5000;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    hash([&calls](std::uint64_t now, std::uint64_t all) { calls.emplace_back(now, all); });
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(total, total));
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_LE(calls[i - 1].first, calls[i].first);
        EXPECT_EQ(calls[i].second, total);
    }
}

// The cache is seen at work through a file rewritten behind its back with its size and time
// as before: a digest read from the cache is the old content's.
TEST_F(InstalledHashes, ADigestIsReusedWhileSizeAndTimeMatch) {
    const std::time_t time = settledTime();
    add("kept", "old content", time);
    EXPECT_EQ(digestFound("kept"), digestOf("old content"));
    rewrite("kept", "new content", time);
    // Taken as unchanged: size and time are the evidence, as for rsync and make.
    EXPECT_EQ(digestFound("kept"), digestOf("old content"));
}

TEST_F(InstalledHashes, AnotherTimeOrSizeIsHashedAgain) {
    const std::time_t time = settledTime();
    const struct {
        const char* name;
        const char* content;
        std::time_t time;
    } cases[] = {
        {"same size, another time", "new content", time + 1},
        {"another size, same time", "newer content", time},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_list.entries.clear();
        add("file", "old content", time);
        EXPECT_EQ(digestFound("file"), digestOf("old content"));
        rewrite("file", c.content, c.time);
        m_list.entries.back().size = std::string(c.content).size();
        EXPECT_EQ(digestFound("file"), digestOf(c.content));
    }
}

TEST_F(InstalledHashes, AFilePutInPlaceOfAnotherIsHashedAgain) {
    // As a patch or a whole install puts a new file in place: same size, same time.
    const std::time_t time = settledTime();
    add("replaced", "old content", time);
    ASSERT_EQ(digestFound("replaced"), digestOf("old content"));
    const std::string path = (line() / "replaced").string();
    write_file(path + ".new", "new content");
    fs::last_write_time(path + ".new", time);
    fs::rename(path + ".new", path);
    EXPECT_EQ(digestFound("replaced"), digestOf("new content"));
}

TEST_F(InstalledHashes, ADamagedCacheIsIgnored) {
    const std::time_t time = settledTime();
    add("file", "old content", time);
    add("other", "other content", time);
    ASSERT_EQ(digestFound("file"), digestOf("old content"));
    const std::string good = read_file(cache().string());
    const std::size_t digest = good.find(digestOf("old content"));
    ASSERT_NE(digest, std::string::npos) << good;
    rewrite("file", "new content", time);

    std::string flipped = good;
    flipped[digest] = flipped[digest] == '0' ? '1' : '0';
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a digit of a digest changed", flipped},
        {"cut before its end", good.substr(0, good.size() - 10)},
        {"cut after a record", good.substr(0, good.find('\n', good.find('\n') + 1) + 1)},
        {"another first line", "installed-hashes 9" + good.substr(good.find('\n'))},
        {"empty", ""},
        {"not text", std::string("\0\xff\x01", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(cache().string(), c.text);
        EXPECT_TRUE(install::readHashCache(cache()).empty());
        EXPECT_EQ(digestFound("file"), digestOf("new content"));
    }
    // The intact file would have answered with the old content's digest.
    write_file(cache().string(), good);
    EXPECT_EQ(digestFound("file"), digestOf("old content"));
}

TEST_F(InstalledHashes, AFileWrittenJustBeforeTheHashingIsNotRecorded) {
    const std::time_t now = std::time(nullptr);
    add("fresh", "old content", now);
    EXPECT_EQ(digestFound("fresh"), digestOf("old content"));
    EXPECT_EQ(install::readHashCache(cache()).count("fresh"), 0u);
    // Changed in the same second: found, as no record stands for it.
    rewrite("fresh", "new content", now);
    EXPECT_EQ(digestFound("fresh"), digestOf("new content"));
}

TEST_F(InstalledHashes, TheCacheHoldsWhatWasFoundAndIsReplacedWhole) {
    const std::time_t time = settledTime();
    add("a", "alpha", time);
    add("b b", "beta", time);
    listOnly("gone", 3);
    write_file(cache().string() + ".new", "left over from an interrupted write");
    hash();
    const install::HashRecords records = install::readHashCache(cache());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.at("b b").sha256, digestOf("beta"));
    EXPECT_EQ(records.at("b b").size, 4u);
    EXPECT_FALSE(fs::exists(cache().string() + ".new"));
}

TEST(HashingThreads, TwoToFour) {
    EXPECT_GE(install::hashingThreads(), 2u);
    EXPECT_LE(install::hashingThreads(), 4u);
}

} // namespace
