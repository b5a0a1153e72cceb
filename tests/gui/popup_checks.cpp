#include "popup_checks.h"

#include "site.h"

#include "support/eventually.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>

namespace gui_test {

using namespace std::chrono_literals;
using test_support::eventually;

void expectProgressPopup(const Screenshot& shot) {
    // The header band, pixel for pixel, where the title does not cover it.
    for (const auto& [x, y] : {std::pair{2, 2}, {250, 3}, {60, 66}, {503, 60}})
        EXPECT_TRUE(near(shot.at(x, y), headerPixel(x, y))) << "header at " << x << "," << y;
    // "更新Vantorium" in white, centred on the header, drawn at 32 px in every
    // frame (at 25.6 px it would be about 143 px wide).
    const Span title = titleSpan(shot);
    EXPECT_NEAR(title.max - title.min, 179, 6);
    EXPECT_NEAR((title.min + title.max) / 2.0, 253, 4);
    // The bar: 43 px from both sides, 16 px high, bottom 52 px above the popup's bottom.
    EXPECT_TRUE(near(shot.at(kBarLeft, kBarTop), kBarFill));
    EXPECT_TRUE(near(shot.at(kBarLeft, kBarBottom - 1), kBarFill));
    EXPECT_TRUE(near(shot.at(kBarLeft - 1, 146), kWhite));
    EXPECT_TRUE(near(shot.at(kBarLeft, kBarTop - 1), kWhite));
    EXPECT_TRUE(near(shot.at(kBarLeft, kBarBottom), kWhite));
    EXPECT_TRUE(near(shot.at(kBarRight - 1, 146), kBarTrack));
    EXPECT_TRUE(near(shot.at(kBarRight, 146), kWhite));
    // The progress text in grey between header and bar.
    EXPECT_GT(shot.count(43, 100, 463, 130, kTextGrey, 40), 100);
}

bool errorPopupShown(unsigned long window) {
    return eventually(
        [&] {
            const Screenshot shot = capture(windowGeometry(window));
            const Span title = titleSpan(shot);
            return std::abs(title.max - title.min - 104) <= 6 &&
                   shot.count(kBarLeft, kBarTop, kBarRight, kBarBottom, kBarTrack, 3) == 0 &&
                   shot.count(43, 100, 463, 130, kTextGrey, 40) > 100;
        },
        30s);
}

} // namespace gui_test
