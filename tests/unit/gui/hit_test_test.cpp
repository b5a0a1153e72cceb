/*
 * Checks how a screen point is turned into a hit code for a window that draws its own frame. The
 * resize strips are tried first, then the regions, given in window pixels, where the last one
 * containing the point decides between caption and client. A point in no region is client. The
 * tests pass the regions in directly, except the last, which goes through the shared list that
 * hitTestWindow reads.
 */
#include "gui/layout/hit_test.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 506 x 206 window at (100, 50) on screen, with 8-pixel resize strips.
constexpr WindowRect kWindow{100, 50, 606, 256};
// With right and bottom exclusive, the strips cover x 100 to 107 and 598 to 605, and y 50 to 57
// and 248 to 255.
constexpr BorderSize kBorder{8, 8};

struct HitCase {
    const char* name;
    int x; // screen pixels
    int y;
    int expected;
};

class EdgeHitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(EdgeHitTest, AnswersEdgeCodesBeforeRegions) {
    const HitCase& c = GetParam();
    // A draggable region over the whole window must not hide the edges.
    const std::vector<HitRegion> regions{{{0, 0, 506, 206}, true}};
    EXPECT_EQ(hitTestPoint(c.x, c.y, kWindow, kBorder, regions), c.expected) << c.name;
}

// Both sides of a strip's limit are tried: x = 107 is the last left pixel and 108 is caption,
// while 598 is the first right pixel and 597 is caption. A point in two strips, such as (101, 51),
// gives the corner code.
INSTANTIATE_TEST_SUITE_P(
    Edges, EdgeHitTest,
    ::testing::Values(
        HitCase{"left", 100, 150, kHitLeft}, HitCase{"left_last", 107, 150, kHitLeft},
        HitCase{"left_inside", 108, 150, kHitCaption}, HitCase{"right", 605, 150, kHitRight},
        HitCase{"right_first", 598, 150, kHitRight}, HitCase{"right_inside", 597, 150, kHitCaption},
        HitCase{"top", 300, 50, kHitTop}, HitCase{"top_last", 300, 57, kHitTop},
        HitCase{"bottom", 300, 255, kHitBottom}, HitCase{"bottom_first", 300, 248, kHitBottom},
        HitCase{"top_left", 101, 51, kHitTopLeft}, HitCase{"top_right", 600, 51, kHitTopRight},
        HitCase{"bottom_left", 101, 250, kHitBottomLeft},
        HitCase{"bottom_right", 600, 250, kHitBottomRight},
        HitCase{"centre", 300, 150, kHitCaption}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HitTest, StripsOverlappingOnANarrowWindowFallThroughToRegions) {
    // Strips of 8 on a width of 10 cover x 0 to 7 and 2 to 9, so they overlap from 2 to 7.
    const WindowRect narrow{0, 0, 10, 100};
    const std::vector<HitRegion> regions{{{0, 0, 10, 100}, true}};
    // x = 4 is both < left + 8 and >= right - 8: bits 1 + 2 = 3, not an edge.
    EXPECT_EQ(hitTestPoint(4, 50, narrow, kBorder, regions), kHitCaption);
    // With the top strip too, bits 1 + 2 + 4 = 7: also not an edge.
    EXPECT_EQ(hitTestPoint(4, 2, narrow, kBorder, regions), kHitCaption);
}

TEST(HitTest, WithoutRegionsEverythingAwayFromTheEdgesIsClient) {
    EXPECT_EQ(hitTestPoint(300, 150, kWindow, kBorder, {}), kHitClient);
    // The edge answer does not depend on there being any region.
    EXPECT_EQ(hitTestPoint(100, 150, kWindow, kBorder, {}), kHitLeft);
}

// Regions of a popup frame: the full window draggable, then a button and
// the close cross on top, in window pixels.
const std::vector<HitRegion> kPopupRegions{
    {{0, 0, 506, 206}, true},
    {{400, 150, 478, 176}, false}, // button
    {{474, 12, 494, 32}, false},   // cross
};

struct RegionCase {
    const char* name;
    int px; // window pixels
    int py;
    int expected;
};

class RegionHitTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionHitTest, LaterRegionsWinAndRectanglesAreHalfOpen) {
    const RegionCase& c = GetParam();
    // Negative origins catch code that mixes up screen and window pixels: the button's corner
    // (400, 150) is at (-200, -150) on screen.
    const WindowRect window{-600, -300, -94, -94}; // left of and above the primary monitor
    // Zero-width borders switch the strips off, so even the window's origin is answered by the
    // regions.
    EXPECT_EQ(hitTestPoint(window.left + c.px, window.top + c.py, window, BorderSize{0, 0},
                           kPopupRegions),
              c.expected)
        << c.name;
}

// The button spans x 400 to 477 and y 150 to 175. Its minimum corner belongs to it, while x = 478
// or y = 176 falls through to the caption region beneath.
INSTANTIATE_TEST_SUITE_P(Regions, RegionHitTest,
                         ::testing::Values(RegionCase{"empty_area", 200, 100, kHitCaption},
                                           RegionCase{"origin", 0, 0, kHitCaption},
                                           RegionCase{"button_min_corner", 400, 150, kHitClient},
                                           RegionCase{"button_inside", 477, 175, kHitClient},
                                           RegionCase{"button_right_edge", 478, 160, kHitCaption},
                                           RegionCase{"button_bottom_edge", 420, 176, kHitCaption},
                                           RegionCase{"cross", 480, 20, kHitClient},
                                           RegionCase{"cross_right_edge", 494, 20, kHitCaption}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HitTest, ADraggableRegionAddedLastOverridesAButton) {
    std::vector<HitRegion> regions = kPopupRegions;
    // Covers the button from x = 450 on. The point at 460 is in both and goes to the later region;
    // the one at 420 is in the button alone and stays client.
    regions.push_back({{450, 140, 500, 200}, true});
    EXPECT_EQ(hitTestPoint(460, 160, WindowRect{0, 0, 506, 206}, BorderSize{0, 0}, regions),
              kHitCaption);
    EXPECT_EQ(hitTestPoint(420, 160, WindowRect{0, 0, 506, 206}, BorderSize{0, 0}, regions),
              kHitClient);
}

TEST(HitTest, WindowFormReadsTheSharedRegionList) {
    s_hit_regions = kPopupRegions;
    EXPECT_EQ(hitTestWindow(420, 160, WindowRect{0, 0, 506, 206}, BorderSize{0, 0}), kHitClient);
    // Tests the empty list, where a point that was caption area becomes client, and leaves no
    // regions behind for other tests in the process.
    s_hit_regions.clear();
    EXPECT_EQ(hitTestWindow(200, 100, WindowRect{0, 0, 506, 206}, BorderSize{0, 0}), kHitClient);
}

} // namespace
