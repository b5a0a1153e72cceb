/*
 * Checks what the launcher's callbacks show to the user, in two layers. The text builders are
 * called directly with a stage number, a name, a version and byte counts, and their titles, texts
 * and fractions are compared. The fixture's tests call onProgress, onError and onSelectSoftware,
 * look at the records these leave in the event queue, then dispatch a frame and read the s_
 * variables of the UI state that the actions fill. Queue and UI state are shared by the whole
 * process, so the fixture resets them around each of its tests.
 */
#include "events/launcher_imgui.h"
#include "events/manifest_wait.h"

#include "event_test_support.h"
#include "events/ui_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A LauncherImGui whose software key the test chooses.
class TestLauncher : public LauncherImGui {
public:
    // The address is a loopback one, so no outside server is involved.
    TestLauncher()
        : LauncherImGui(LauncherSettings{"https://127.0.0.1:1/m.xml", "launcher0.2", "0.2.2"}) {}
    void setKey(const std::string& key) { softwareKey = key; }
    const std::string& key() const { return softwareKey; }
};

class LauncherImGuiTest : public testing::Test {
protected:
    // The key is set again for each test because the expected texts name this entry's software; a
    // test for another key overrides it.
    void SetUp() override {
        resetEventState();
        launcher.setKey("vantorium");
    }
    void TearDown() override { resetEventState(); }

    TestLauncher launcher;
};

TEST(SoftwareTable, HoldsTheOneEntry) {
    // An assertion that stops the test, since the lines below index entry 0.
    ASSERT_EQ(s_software_table_size, 1u);
    EXPECT_STREQ(s_software_table[0].key, "vantorium");
    EXPECT_STREQ(s_software_table[0].displayName, "万托星域");
    EXPECT_STREQ(s_software_table[0].properName, "Vantorium");
}

// The result is compared by address: a match is the table's own entry, not a copy, and a miss is
// null. The keys in the loop are near misses: empty, one letter short, one too long, and different
// in case.
TEST_F(LauncherImGuiTest, FindSoftwareComparesWholeKeys) {
    EXPECT_EQ(launcher.findSoftware(), &s_software_table[0]);
    for (const char* key : {"", "vantoriu", "vantorium2", "Vantorium", "tavrik"}) {
        launcher.setKey(key);
        EXPECT_EQ(launcher.findSoftware(), nullptr) << key;
    }
    // The explicit length 11 keeps the NUL and the "x" in the key. A comparison that stops at the
    // first NUL would see "vantorium" and wrongly match.
    launcher.setKey(std::string("vantorium\0x", 11));
    EXPECT_EQ(launcher.findSoftware(), nullptr);
}

struct ErrorCase {
    int type;
    const char* title;
    const char* text;
};

// gtest finds this by argument type and prints the stage in place of the struct's raw bytes when a
// case fails.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << "stage " << c.type;
}

class ErrorTexts : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTexts, AreTheStagesTexts) {
    const auto texts = buildErrorTexts(GetParam().type, "Vantorium", "1.3.0");
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(texts->title, GetParam().title);
    EXPECT_EQ(texts->text, GetParam().text);
}

// Only the texts from stage 2 on carry the name and version passed in; stages 0 and 1 concern the
// manifest and the launcher, so their texts are fixed.
INSTANTIATE_TEST_SUITE_P(
    Stages, ErrorTexts,
    testing::Values(
        ErrorCase{0, "启动失败", "获取新版本信息错误，请检查网络连接是否正确"},
        ErrorCase{1, "更新失败", "下载新版启动器失败，请检查网络连接是否正确"},
        ErrorCase{2, "更新失败", "下载Vantorium 1.3.0版本失败，请检查网络连接是否正确"},
        ErrorCase{3, "更新失败", "解压Vantorium 1.3.0版本失败，请确保拥有充足的剩余磁盘空间"},
        // A swap refused for another reason than the software running: no
        // word of the disk.
        ErrorCase{4, "更新失败", "安装Vantorium 1.3.0版本失败，请重新启动启动器后重试"}));

// Negative numbers are included because a check of the upper bound alone would let them through as
// an index.
TEST(ErrorTextsOutside, StagesOutsideTheTableHaveNoTexts) {
    for (const int type : {-1, 6, 100, INT32_MIN}) {
        EXPECT_FALSE(buildErrorTexts(type, "Vantorium", "1.3.0").has_value()) << type;
    }
}

TEST(RunningTexts, SayWhyTheUpdateWaitsWithoutAShare) {
    const ProgressTexts texts = buildRunningTexts("Vantorium");
    EXPECT_EQ(texts.title, "更新Vantorium");
    EXPECT_EQ(texts.text, "Vantorium正在运行，关闭后将自动继续更新");
    EXPECT_TRUE(isIndeterminate(texts.fraction));
}

struct ProgressCase {
    const char* name;
    int type;
    std::uint64_t done;
    std::uint64_t total;
    const char* title;
    const char* text;
    float fraction;
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgressTextsTest : public testing::TestWithParam<ProgressCase> {};

// The fraction is compared with a small tolerance, as values such as 1/3 have no exact float.
TEST_P(ProgressTextsTest, AreTheStagesTextsAndFraction) {
    const ProgressCase& c = GetParam();
    const auto texts = buildProgressTexts(c.type, "Vantorium", "1.3.0", c.done, c.total);
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(texts->title, c.title);
    EXPECT_EQ(texts->text, c.text);
    EXPECT_FLOAT_EQ(texts->fraction, c.fraction);
}

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// The percentage is rounded down, so 1999 of 2000 shows 99% and 100% appears only once done
// reaches total. 5 of 6 GiB gives 83% and needs 64-bit counts, as both exceed 32 bits. Counts are
// not clamped, so 3 of 2 shows 150%, and a total of 0 gives 0% instead of a division by zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressTextsTest,
    testing::Values(ProgressCase{"Launcher", 1, 1, 3, "更新启动器",
                                 "正在下载新版启动器，已完成 33%", 1.0f / 3.0f},
                    ProgressCase{"Download", 2, 512, 2048, "更新Vantorium",
                                 "正在下载Vantorium 1.3.0版本，已完成 25%", 0.25f},
                    ProgressCase{"Unzip", 3, 0, 10, "更新Vantorium",
                                 "正在解压Vantorium 1.3.0版本，已完成 0%", 0.0f},
                    ProgressCase{"RoundsDown", 2, 1999, 2000, "更新Vantorium",
                                 "正在下载Vantorium 1.3.0版本，已完成 99%", 0.9995f},
                    ProgressCase{"Done", 3, 2000, 2000, "更新Vantorium",
                                 "正在解压Vantorium 1.3.0版本，已完成 100%", 1.0f},
                    ProgressCase{"BeyondFourGiB", 2, 5 * kGiB, 6 * kGiB, "更新Vantorium",
                                 "正在下载Vantorium 1.3.0版本，已完成 83%", 5.0f / 6.0f},
                    ProgressCase{"NotClamped", 1, 3, 2, "更新启动器",
                                 "正在下载新版启动器，已完成 150%", 1.5f},
                    ProgressCase{"ZeroTotal", 2, 7, 0, "更新Vantorium",
                                 "正在下载Vantorium 1.3.0版本，已完成 0%", 0.0f}));

TEST(ProgressTextsOutside, StageZeroAndUnknownStagesHaveNoTexts) {
    // Stages 0 and 4 do have error texts; they just have no progress to show.
    for (const int type : {0, -1, 4, 99}) {
        EXPECT_FALSE(buildProgressTexts(type, "Vantorium", "1.3.0", 1, 2).has_value()) << type;
    }
}

TEST_F(LauncherImGuiTest, ProgressPostsOneRecordThatTheActionShows) {
    launcher.onProgress(esStageDownloadSoftware, "1.3.0", 512, 2048);
    // These are copies, so the record is still queued for the dispatch below.
    const std::vector<c2ProgressEvent> records = queuedRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message.event.index, s_evt_chunk_offset + esEvtTypeProgressBar);
    dispatchNewFrame();
    EXPECT_EQ(s_progress_title, "更新Vantorium");
    EXPECT_EQ(s_progress_text, "正在下载Vantorium 1.3.0版本，已完成 25%");
    // An exact comparison works here: 512 / 2048 is 0.25, which a float holds exactly.
    EXPECT_EQ(s_progress_fraction, 0.25f);
}

TEST_F(LauncherImGuiTest, ProgressOfStageZeroOrAnUnknownStagePostsNothing) {
    for (const int type : {0, -1, 4}) {
        launcher.onProgress(type, "", 1, 2);
    }
    EXPECT_TRUE(queuedRecords().empty());
}

TEST_F(LauncherImGuiTest, ErrorPostsAnEmptyProgressRecordFirst) {
    // A title left from an earlier stage, so that the check after the dispatch proves the empty
    // record cleared it.
    s_progress_title = "更新启动器";
    launcher.onError(esStageFetchManifest, "");
    const std::vector<c2ProgressEvent> records = queuedRecords();
    // Order matters: the empty progress record is dispatched first and clears the progress title,
    // then the message record sets the error.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message.event.index, s_evt_chunk_offset + esEvtTypeProgressBar);
    EXPECT_STREQ(records[0].message.title, "");
    EXPECT_STREQ(records[0].message.text, "");
    EXPECT_EQ(records[0].fraction, 0.0f);
    EXPECT_EQ(records[1].message.event.index, s_evt_chunk_offset + esEvtTypeErrorMessage);
    EXPECT_STREQ(records[1].message.title, "启动失败");
    EXPECT_STREQ(records[1].message.text, "获取新版本信息错误，请检查网络连接是否正确");
    dispatchNewFrame();
    EXPECT_EQ(s_progress_title, "");
    EXPECT_EQ(s_error_title, "启动失败");
    EXPECT_EQ(s_error_text, "获取新版本信息错误，请检查网络连接是否正确");
}

// The test going on after both calls is itself the check that onError returns.
TEST_F(LauncherImGuiTest, ErrorOfAnUnknownStagePostsNothingAndDoesNotExit) {
    launcher.onError(-1, "x");
    launcher.onError(6, "x");
    EXPECT_TRUE(queuedRecords().empty());
}

TEST_F(LauncherImGuiTest, UnknownKeyShowsTheKeyAsTheName) {
    launcher.setKey("tavrik");
    // The error goes first because it also posts an empty progress record. In the other order that
    // record would wipe the progress texts checked below, since one frame dispatches them all in
    // sequence.
    launcher.onError(esStageUnzipSoftware, "2.0.1");
    launcher.onProgress(esStageUnzipSoftware, "2.0.1", 1, 4);
    dispatchNewFrame();
    EXPECT_EQ(s_error_text, "解压tavrik 2.0.1版本失败，请确保拥有充足的剩余磁盘空间");
    EXPECT_EQ(s_progress_title, "更新tavrik");
    EXPECT_EQ(s_progress_text, "正在解压tavrik 2.0.1版本，已完成 25%");
}

// The head is 16 bytes: two Han characters of 3, nine letters and a space. A text holds 511 bytes,
// which leaves 495 for the nines.
TEST_F(LauncherImGuiTest, OverlongVersionIsCutAtACharacterBoundary) {
    const std::string version(600, '9');
    launcher.onError(esStageDownloadSoftware, version.c_str());
    dispatchNewFrame();
    const std::string head = "下载Vantorium ";
    ASSERT_EQ(s_error_text.size(), 511u);
    EXPECT_EQ(s_error_text, head + std::string(511 - head.size(), '9'));

    // 16 + 490 is 506 bytes; the first Han character ends at 509 and the second would end at 512,
    // one past the limit.
    launcher.onError(esStageDownloadSoftware, (std::string(490, '9') + "版本").c_str());
    dispatchNewFrame();
    // The cut falls inside the second character of "版本": only "版" stays.
    EXPECT_EQ(s_error_text, head + std::string(490, '9') + "版");
}

// Without a downloaded manifest the workflow finds no release and quits, so
// only the chosen key and the absence of a selector show here.
TEST_F(LauncherImGuiTest, SelectingSoftwareTakesTheFirstEntryWithoutTheSelector) {
    launcher.setKey("");
    launcher.onSelectSoftware();
    EXPECT_EQ(launcher.key(), "vantorium");
    // The dispatch comes before the check so that a queued record asking for the selector would
    // have taken effect by then.
    dispatchNewFrame();
    EXPECT_FALSE(s_show_software_selector);
}

} // namespace
