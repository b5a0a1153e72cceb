// The patch planner: what is staged, what is fetched, and how ranges merge.
#include "install/patch_plan.h"

#include <gtest/gtest.h>

namespace {

std::string hashOf(char c) {
    return std::string(64, c);
}

// Entries of 100-byte records one after another: files "f0".."fN" with hash letters
// 'a'+i, and folders where `folders` says so.
FileList listOf(std::size_t count, const std::vector<std::size_t>& folders = {}) {
    FileList list;
    for (std::size_t i = 0; i < count; ++i) {
        FileListEntry entry;
        entry.offset = 100 * i;
        entry.length = 100;
        entry.mode = 0644;
        const bool folder = std::find(folders.begin(), folders.end(), i) != folders.end();
        entry.name = "f" + std::to_string(i) + (folder ? "/" : "");
        entry.size = folder ? 0 : 10;
        entry.sha256 = hashOf(static_cast<char>('a' + i));
        list.entries.push_back(entry);
    }
    list.zipSize = 100 * count + 22;
    return list;
}

// Installed files matching the list's entries `same` (content and mode).
std::map<std::string, InstalledFile> installedAs(const FileList& list,
                                                 const std::vector<std::size_t>& same) {
    std::map<std::string, InstalledFile> installed;
    for (const std::size_t i : same)
        installed[list.entries[i].name] = {list.entries[i].sha256, list.entries[i].mode};
    return installed;
}

using Indices = std::vector<std::size_t>;
using Ranges = std::vector<ByteRange>;

} // namespace

TEST(PatchPlan, UnchangedFilesAreStagedChangedOnesFetchedInMergedRanges) {
    const struct {
        const char* what;
        Indices same;
        std::uint64_t maxGap;
        Indices fetched;
        Ranges ranges;
    } cases[] = {
        {"nothing installed", {}, 0, {0, 1, 2, 3, 4, 5}, {{0, 599}}},
        {"all unchanged", {0, 1, 2, 3, 4, 5}, 0, {}, {}},
        {"one changed in the middle", {0, 1, 3, 4, 5}, 0, {2}, {{200, 299}}},
        {"adjacent changes merge", {0, 3, 4, 5}, 0, {1, 2}, {{100, 299}}},
        {"separate changes stay apart", {0, 2, 3, 5}, 0, {1, 4}, {{100, 199}, {400, 499}}},
        {"first and last", {1, 2, 3, 4}, 0, {0, 5}, {{0, 99}, {500, 599}}},
        {"a gap up to maxGap is fetched too", {0, 2, 5}, 100, {1, 2, 3, 4}, {{100, 499}}},
        {"a gap longer than maxGap is not", {0, 2, 3, 5}, 199, {1, 4}, {{100, 199}, {400, 499}}},
        {"a gap of exactly maxGap is closed", {0, 2, 3, 5}, 200, {1, 2, 3, 4}, {{100, 499}}},
    };
    const FileList list = listOf(6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PatchPlan plan = planPatch(list, installedAs(list, c.same), {c.maxGap});
        EXPECT_EQ(plan.fetched, c.fetched);
        EXPECT_EQ(plan.ranges, c.ranges);
        std::uint64_t bytes = 0;
        for (const ByteRange& range : c.ranges)
            bytes += range.length();
        EXPECT_EQ(plan.fetchBytes, bytes);
        // Every entry is either staged or fetched, never both.
        EXPECT_EQ(plan.linked.size() + plan.fetched.size(), list.entries.size());
        EXPECT_TRUE(plan.copied.empty());
    }
}

TEST(PatchPlan, SameNameOtherContentIsFetchedSameContentOtherModeIsCopied) {
    const FileList list = listOf(4);
    std::map<std::string, InstalledFile> installed = installedAs(list, {0, 1, 2, 3});
    installed["f1"].sha256 = hashOf('z');    // changed content
    installed["f2"].mode = 0755;             // same content, the new release drops the x bit
    installed.erase("f3");                   // a new file
    installed["gone"] = {hashOf('g'), 0644}; // no longer in the release: not planned at all
    const PatchPlan plan = planPatch(list, installed);
    EXPECT_EQ(plan.linked, Indices{0});
    EXPECT_EQ(plan.copied, Indices{2});
    EXPECT_EQ(plan.fetched, (Indices{1, 3}));
    EXPECT_EQ(plan.ranges, (Ranges{{100, 199}, {300, 399}}));
}

TEST(PatchPlan, FoldersAreMadeNeverFetched) {
    const FileList list = listOf(4, {1});
    const PatchPlan plan = planPatch(list, installedAs(list, {}));
    EXPECT_EQ(plan.folders, Indices{1});
    EXPECT_EQ(plan.fetched, (Indices{0, 2, 3}));
    EXPECT_EQ(plan.ranges, (Ranges{{0, 99}, {200, 399}}));
    // A gap made of a folder alone is closed when allowed; the folder then comes fetched.
    const PatchPlan merged = planPatch(list, installedAs(list, {}), {100});
    EXPECT_TRUE(merged.folders.empty());
    EXPECT_EQ(merged.ranges, (Ranges{{0, 399}}));
}

TEST(PatchPlan, RangeHeaderValue) {
    EXPECT_EQ(rangeHeaderValue({{0, 99}}), "bytes=0-99");
    EXPECT_EQ(rangeHeaderValue({{0, 99}, {200, 200}, {4294967296, 8589934591}}),
              "bytes=0-99,200-200,4294967296-8589934591");
}
