// The serial on the manifest's root, and the file that keeps the highest one accepted.

#include "integrity/manifest_serial.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

using integrity::StoredSerial;
using test_support::TempDir;

// The value must be digits only, with no sign, space or hex prefix, though leading zeros are fine:
// "007" reads as 7. The full 64-bit range is read, so 2^64 - 1 passes and one more is refused; the
// 2^53 limit is not applied here. Names are case-sensitive, and the attribute counts only on a
// top-level root, not on a sibling before it or an element inside it.
TEST(ReadManifestSerial, RootAttributeTable) {
    const struct {
        std::string text;
        bool read;
        std::uint64_t serial;
    } cases[] = {
        {"<root serial=\"7\"/>", true, 7},
        {"<?xml version=\"1.0\"?>\n<!-- c -->\n<root a=\"x\" serial='42'>\n<x/>\n</root>\n", true,
         42},
        {"<root serial=\"0\"></root>", true, 0},
        {"<root serial=\"007\"/>", true, 7},
        {"<root serial=\"18446744073709551615\"/>", true, 18446744073709551615u},
        {"<root serial=\"18446744073709551616\"/>", false, 0},
        {"<root serial=\"\"/>", false, 0},
        {"<root serial=\" 7\"/>", false, 0},
        {"<root serial=\"7 \"/>", false, 0},
        {"<root serial=\"+7\"/>", false, 0},
        {"<root serial=\"-1\"/>", false, 0},
        {"<root serial=\"7a\"/>", false, 0},
        {"<root serial=\"0x7\"/>", false, 0},
        {"<root Serial=\"7\"/>", false, 0},
        {"<root/>", false, 0},
        {"<Root serial=\"7\"/>", false, 0},
        {"<other serial=\"7\"/><root serial=\"8\"/>", true, 8},
        {"<root><inner serial=\"7\"/></root>", false, 0},
        {"<root serial=\"7\">", false, 0},
        {"", false, 0},
        {std::string(1000, '<') + "root serial=\"7\"/>", false, 0},
    };
    for (const auto& c : cases) {
        std::uint64_t serial = 0;
        EXPECT_EQ(integrity::readManifestSerial(ManifestDocument::parse(c.text), serial), c.read)
            << c.text.substr(0, 80);
        if (c.read) {
            EXPECT_EQ(serial, c.serial) << c.text;
        }
    }
}

// The elements are never closed, so the text is malformed as well as deep. What matters is that
// parsing returns a refusal instead of running out of stack at 100000 levels.
TEST(ReadManifestSerial, DeeplyNestedDocumentIsRefusedNotCrashing) {
    std::string text = "<root serial=\"1\">";
    for (int i = 0; i < 100000; ++i) {
        text += "<a>";
    }
    std::uint64_t serial = 0;
    EXPECT_FALSE(integrity::readManifestSerial(ManifestDocument::parse(text), serial));
}

// Saving 0 after 1 shows that a save simply replaces the stored value; it does not enforce that
// serials never go down. 2^53 is the highest value that still loads.
TEST(AcceptedSerial, SavedThenLoaded) {
    TempDir temp("serial");
    const std::string path = temp / "manifest.serial";
    std::uint64_t serial = 99;
    // A missing file has its own result, so a first run can be told apart from a damaged file.
    EXPECT_EQ(integrity::loadAcceptedSerial(path, serial), StoredSerial::Absent);
    for (std::uint64_t value : {std::uint64_t{1}, std::uint64_t{0}, std::uint64_t{1} << 53}) {
        const SaveResult saved = integrity::saveAcceptedSerial(path, value);
        ASSERT_TRUE(saved) << saved.failure;
        EXPECT_EQ(test_support::read_file(path), std::to_string(value) + "\n");
        ASSERT_EQ(integrity::loadAcceptedSerial(path, serial), StoredSerial::Read);
        EXPECT_EQ(serial, value);
    }
    // A serial above 2^53 (kept by an older launcher) is damage, not a bar for ever.
    for (std::uint64_t value : {(std::uint64_t{1} << 53) + 1, 18446744073709551615u}) {
        // The save itself succeeds for these values; the limit is applied on loading, from 2^53 +
        // 1 upwards.
        ASSERT_TRUE(integrity::saveAcceptedSerial(path, value));
        EXPECT_EQ(integrity::loadAcceptedSerial(path, serial), StoredSerial::Unreadable) << value;
    }
}

// One line end, LF or CRLF, may follow the digits or be left out, but a second one is refused. A
// number past 64 bits is unreadable too, whether it is one too high or a megabyte of digits.
TEST(AcceptedSerial, FileContentsTable) {
    TempDir temp("serial");
    const std::string path = temp / "manifest.serial";
    const struct {
        std::string content;
        StoredSerial result;
        std::uint64_t serial;
    } cases[] = {
        {"12\n", StoredSerial::Read, 12},
        {"12", StoredSerial::Read, 12},
        {"12\r\n", StoredSerial::Read, 12},
        {"", StoredSerial::Unreadable, 0},
        {"\n", StoredSerial::Unreadable, 0},
        {"12\n\n", StoredSerial::Unreadable, 0},
        {" 12\n", StoredSerial::Unreadable, 0},
        {"-1\n", StoredSerial::Unreadable, 0},
        {"1x\n", StoredSerial::Unreadable, 0},
        {"18446744073709551616\n", StoredSerial::Unreadable, 0},
        {std::string(100, '1'), StoredSerial::Unreadable, 0},
        {std::string(1 << 20, '1'), StoredSerial::Unreadable, 0},
    };
    for (const auto& c : cases) {
        test_support::write_file(path, c.content);
        std::uint64_t serial = 0;
        EXPECT_EQ(integrity::loadAcceptedSerial(path, serial), c.result) << c.content.substr(0, 30);
        if (c.result == StoredSerial::Read) {
            EXPECT_EQ(serial, c.serial);
        }
    }
    std::uint64_t serial = 0;
    // A folder at the path counts as unreadable, not as absent, because something is there.
    EXPECT_EQ(integrity::loadAcceptedSerial(temp.path(), serial), StoredSerial::Unreadable);
}

// The two saves fail at different steps: the first after its temporary is written, when the rename
// is refused, and the second already at opening, as its folder does not exist.
TEST(AcceptedSerial, FailedSaveLeavesNoTemporaryBehind) {
    TempDir temp("serial");
    // A folder in the way cannot be renamed over: the save fails after writing.
    const std::string blocked = temp / "blocked";
    // Writing the file also creates the folder that blocks the rename.
    test_support::write_file(blocked + "/keep.txt", "kept");
    const SaveResult overFolder = integrity::saveAcceptedSerial(blocked, 5);
    EXPECT_FALSE(overFolder);
    EXPECT_NE(overFolder.failure.find("rename to <" + blocked + "> failed"), std::string::npos)
        << overFolder.failure;
    EXPECT_EQ(test_support::read_file(blocked + "/keep.txt"), "kept");
    const SaveResult noFolder = integrity::saveAcceptedSerial(temp / "missing/manifest.serial", 5);
    EXPECT_FALSE(noFolder);
    EXPECT_NE(noFolder.failure.find("cannot open <"), std::string::npos) << noFolder.failure;

    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
        names.insert(entry.path().filename().string());
    }
    // Only the blocking folder may remain. This also shows that the failed second save did not
    // create the "missing" folder.
    EXPECT_EQ(names, std::set<std::string>{"blocked"});
}

} // namespace
