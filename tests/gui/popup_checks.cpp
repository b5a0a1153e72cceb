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

namespace {

bool coversTheWindow(const Screenshot& shot) {
    if (shot.count(0, shot.height() - 4, shot.width(), shot.height(), kWhite, 2) !=
        shot.width() * 4)
        return false;
    const Rgb corner = shot.at(2, 2);
    return near(corner, headerPixel(2, 2)) || near(corner, kWhite);
}

bool titled(const Screenshot& shot, int width) {
    const Span title = titleSpan(shot);
    return coversTheWindow(shot) && std::abs(title.max - title.min - width) <= 6;
}

} // namespace

Sight anyPopup() {
    return {"a popup", coversTheWindow};
}

Sight errorPopup() {
    return {"the error popup (four-glyph title, message, no bar)", [](const Screenshot& shot) {
                return titled(shot, 104) &&
                       shot.count(kBarLeft, kBarTop, kBarRight, kBarBottom, kBarTrack, 3) == 0 &&
                       shot.count(43, 100, 463, 130, kTextGrey, 40) > 100;
            }};
}

Sight headerlessErrorPopup() {
    return {"the error popup without images", [](const Screenshot& shot) {
                return coversTheWindow(shot) && near(shot.at(2, 2), kWhite) &&
                       shot.count(43, 36, 463, 60, kTextGrey, 40) > 50;
            }};
}

Sight popupTitled(int width) {
    return {"a popup titled " + std::to_string(width) + " px wide",
            [width](const Screenshot& shot) { return titled(shot, width); }};
}

bool errorPopupShown(unsigned long window) {
    try {
        (void)waitToSee(window, errorPopup());
        return true;
    } catch (const std::runtime_error& e) {
        ADD_FAILURE() << e.what();
        return false;
    }
}

} // namespace gui_test
