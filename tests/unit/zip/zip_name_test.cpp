// Entry names as both extractors write them: UTF-8 when the entry's flag says so, else
// (on Windows) the system's ANSI code page; on other systems the stored bytes, flag or not.
// A name that its encoding cannot read is refused with a line that names it, and nothing is
// written under a mangled name. The Windows build runs these in code page 1252, which has no
// Chinese characters, and again in 936 (GBK).
#include "zip/zip_extract.h"
#include "zip/zip_stream.h"

#include "support/files.h"
#include "support/platform_facts.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace fs = boost::filesystem;
using test_support::ZipBuilder;
using test_support::ZipEntryOptions;

namespace {

using Names = std::set<std::string>;

// What an extractor left: its verdict and the relative paths below the folder, as UTF-8 on
// Windows (the wide names read back) and as bytes elsewhere.
struct Unpacked {
    bool ok = false;
    std::string cause;
    std::string errors;
    Names names;
};

Names namesBelow(const std::string& folder) {
    Names names;
    if (!fs::exists(folder))
        return names;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        const std::string relative = fs::relative(it->path(), folder).generic_string();
        names.insert(fs::is_directory(it->path()) ? relative + "/" : relative);
    }
    return names;
}

class ZipEntryNames : public ::testing::Test {
protected:
    void SetUp() override {
        // The run in another code page says which one it gave; a locale that did not take
        // would pass the tests of the default one.
        if (const char* expected = std::getenv("ZIP_NAMES_CODE_PAGE")) {
            ASSERT_TRUE(test_support::ansiCodePage().has_value());
            ASSERT_EQ(*test_support::ansiCodePage(), std::stoul(expected));
        }
    }

    Unpacked extractWhole(const std::string& zip) {
        const std::string destination = m_temp / ("whole" + std::to_string(m_runs++));
        testing::internal::CaptureStderr();
        const TransferResult result = ExtractZip(zip, destination, nullptr);
        Unpacked outcome;
        outcome.errors = testing::internal::GetCapturedStderr();
        outcome.ok = static_cast<bool>(result);
        outcome.cause = result.detail;
        outcome.names = namesBelow(destination);
        return outcome;
    }

    Unpacked extractStream(const std::string& zip) {
        const std::string destination = m_temp / ("stream" + std::to_string(m_runs++));
        const std::string bytes = test_support::read_file(zip);
        testing::internal::CaptureStderr();
        const ZipStreamResult result =
            unpackZipStream(bytes.data(), bytes.size(), 100, destination);
        Unpacked outcome;
        outcome.errors = testing::internal::GetCapturedStderr();
        outcome.ok = result.ok();
        outcome.cause = result.message;
        if (result.ok())
            outcome.names = namesBelow(destination);
        return outcome;
    }

    test_support::TempDir m_temp{"zip-names"};
    int m_runs = 0;
};

ZipEntryOptions utf8Name() {
    ZipEntryOptions options;
    options.utf8Name = true;
    return options;
}

const char* const s_chineseUtf8 = "\xe6\xb8\xb8\xe6\x88\x8f";            // 游戏
const char* const s_chineseGbk = "\xd3\xce\xcf\xb7";                     // 游戏 in GBK (936)
const char* const s_cafeLatin1 = "caf\xe9";                              // café in 1252
const char* const s_cafeUtf8 = "caf\xc3\xa9";                            // café
const char* const s_latinReadOfGbk = "\xc3\x93\xc3\x8e\xc3\x8f\xc2\xb7"; // ÓÎÏ· (1252 of GBK)

} // namespace

TEST_F(ZipEntryNames, FlaggedNamesAreUtf8WhateverTheCodePage) {
    const std::string folder = std::string(s_chineseUtf8) + "/";
    const std::string file =
        folder + "\xe4\xb8\x87\xe6\x89\x98\xe6\x98\x9f\xe5\x9f\x9f.txt"; // 万托星域
    ZipBuilder()
        .folder(folder, utf8Name())
        .file(file, "content", utf8Name())
        .file("readme.txt", "r", utf8Name())
        .write(m_temp / "flagged.zip");
    const Names expected{folder, file, "readme.txt"};
    for (const Unpacked& outcome :
         {extractWhole(m_temp / "flagged.zip"), extractStream(m_temp / "flagged.zip")}) {
        EXPECT_TRUE(outcome.ok) << outcome.cause;
        EXPECT_EQ(outcome.names, expected);
        EXPECT_EQ(outcome.errors, "");
    }
    EXPECT_EQ(test_support::read_file(m_temp / ("whole0/" + file)), "content");
}

// Without the flag a name is in the code page of the machine: GBK on a Chinese Windows.
// A single-byte code page reads every byte, so there a GBK name comes out as Latin letters;
// a double-byte one refuses bytes that are no character of it.
TEST_F(ZipEntryNames, UnflaggedNamesAreReadInTheAnsiCodePage) {
    struct Case {
        std::string stored;
        std::map<unsigned, std::optional<std::string>> byCodePage; // nothing: refused
    };
    const Case cases[] = {
        {std::string(s_chineseGbk) + ".txt",
         {{936, std::string(s_chineseUtf8) + ".txt"},
          {1252, std::string(s_latinReadOfGbk) + ".txt"}}},
        {std::string(s_cafeLatin1) + ".txt",
         {{936, std::nullopt}, {1252, std::string(s_cafeUtf8) + ".txt"}}},
    };
    const std::optional<unsigned> codePage = test_support::ansiCodePage();
    if (codePage && !cases[0].byCodePage.count(*codePage))
        GTEST_SKIP() << "no expectations for code page " << *codePage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string zip = m_temp / ("case" + std::to_string(m_runs) + ".zip");
        ZipBuilder().file(c.stored, "x").file("after.txt", "a").write(zip);
        // Elsewhere the stored bytes are the file's name.
        const std::optional<std::string> expected =
            codePage ? c.byCodePage.at(*codePage) : std::optional<std::string>(c.stored);
        const Unpacked whole = extractWhole(zip);
        const Unpacked stream = extractStream(zip);
        if (expected) {
            for (const Unpacked& outcome : {whole, stream}) {
                EXPECT_TRUE(outcome.ok) << outcome.cause;
                EXPECT_EQ(outcome.names, (Names{*expected, "after.txt"}));
            }
            continue;
        }
        const std::string line = "Error[ZipStreamExtractor]: reading the name of entry "
                                 "<caf\\xe9.txt> in the system's code page (no UTF-8 flag) "
                                 "failed.\n";
        EXPECT_FALSE(whole.ok);
        EXPECT_EQ(whole.errors, line);
        EXPECT_EQ(whole.names, Names{}) << "the unpacking stops at the name";
        EXPECT_FALSE(stream.ok);
        EXPECT_NE(stream.cause.find("entry <caf\\xe9.txt>"), std::string::npos) << stream.cause;
    }
}

// Windows refuses a name flagged UTF-8 that is not (here GBK bytes); elsewhere the bytes
// are the name, as they always were.
TEST_F(ZipEntryNames, AFlaggedNameThatIsNotUtf8IsRefusedOnWindows) {
    const std::string stored = std::string(s_chineseGbk) + ".txt";
    ZipBuilder()
        .file(stored, "x", utf8Name())
        .file("after.txt", "a", utf8Name())
        .write(m_temp / "lying.zip");
    const Unpacked whole = extractWhole(m_temp / "lying.zip");
    const Unpacked stream = extractStream(m_temp / "lying.zip");
    if (!test_support::ansiCodePage()) {
        for (const Unpacked& outcome : {whole, stream}) {
            EXPECT_TRUE(outcome.ok) << outcome.cause;
            EXPECT_EQ(outcome.names, (Names{stored, "after.txt"}));
        }
        return;
    }
    const std::string named = "reading the name of entry <\\xd3\\xce\\xcf\\xb7.txt> as UTF-8 "
                              "(its flag is set)";
    EXPECT_FALSE(whole.ok);
    EXPECT_EQ(whole.cause, named);
    EXPECT_EQ(whole.errors, "Error[ZipStreamExtractor]: " + named + " failed.\n");
    EXPECT_EQ(whole.names, Names{});
    EXPECT_FALSE(stream.ok);
    EXPECT_EQ(stream.cause, named);
    EXPECT_EQ(stream.errors, "Error[ZipStreamExtractor]: " + named + " failed.\n");
}
