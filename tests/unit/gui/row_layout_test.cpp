/*
 * Runs layoutRow over a table of rows and compares the slots it returns with numbers worked out by
 * hand. Each table entry becomes one test instance, and the single test body lays out that entry's
 * elements and walks the result slot by slot. The entries cover free width shared by springs,
 * vertical alignment, springs with a minimum, and a row too narrow for its item.
 */
#include "gui/layout/row_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Expected {
    float x;
    float y;
    float width;
};

// One slot is expected for each element, in the same order, springs included.
struct RowCase {
    // Becomes the end of the gtest name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    RowFrame row;
    std::vector<RowElement> elements;
    std::vector<Expected> slots;
};

class RowLayoutTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowLayoutTest, PlacesItemsAndSharesTheFreeWidth) {
    const RowCase& c = GetParam();
    const std::vector<RowSlot> slots = layoutRow(c.row, c.elements);
    // Fatal on purpose: the loop indexes c.slots by the size of the other vector.
    ASSERT_EQ(slots.size(), c.slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_FLOAT_EQ(slots[i].x, c.slots[i].x) << "slot " << i;
        EXPECT_FLOAT_EQ(slots[i].y, c.slots[i].y) << "slot " << i;
        EXPECT_FLOAT_EQ(slots[i].width, c.slots[i].width) << "slot " << i;
    }
}

// The popups' row: x 28, width 506 - 56 = 450, height 16 + 10 = 26, at y 158.
const RowFrame kPopupRow{28, 158, 450, 26, 0.5f};

INSTANTIATE_TEST_SUITE_P(
    Rows, RowLayoutTest,
    ::testing::Values(RowCase{"button_right",
                              kPopupRow,
                              {rowSpring(), rowItem(76, 26)},
                              {{28, 158, 374}, {402, 158, 76}}},
                      RowCase{"button_centred",
                              kPopupRow,
                              {rowSpring(), rowItem(100, 26), rowSpring()},
                              {{28, 158, 175}, {203, 158, 100}, {303, 158, 175}}},
                      RowCase{"shorter_item_centred_vertically",
                              kPopupRow,
                              {rowSpring(), rowItem(50, 10)},
                              {{28, 158, 400}, {428, 166, 50}}},
                      RowCase{"align_top_and_bottom",
                              RowFrame{0, 0, 100, 30, 1.0f},
                              {rowItem(20, 10), rowSpring(), rowItem(20, 30)},
                              {{0, 20, 20}, {20, 0, 60}, {80, 0, 20}}},
                      RowCase{"weights_split_the_free_width",
                              RowFrame{10, 0, 110, 20, 0.0f},
                              {rowSpring(1), rowItem(20, 20), rowSpring(3)},
                              {{10, 0, 22.5f}, {32.5f, 0, 20}, {52.5f, 0, 67.5f}}},
                      RowCase{"spring_minimum_is_kept",
                              RowFrame{0, 0, 100, 20, 0.0f},
                              {rowSpring(1, 10), rowItem(40, 20), rowSpring(1, 10)},
                              {{0, 0, 30}, {30, 0, 40}, {70, 0, 30}}},
                      RowCase{"item_wider_than_row_overflows",
                              RowFrame{0, 0, 50, 20, 0.5f},
                              {rowSpring(), rowItem(80, 20), rowSpring()},
                              {{0, 0, 0}, {0, 0, 80}, {80, 0, 0}}},
                      RowCase{"no_spring_items_packed_left",
                              RowFrame{5, 0, 100, 20, 0.0f},
                              {rowItem(30, 20), rowItem(30, 20)},
                              {{5, 0, 30}, {35, 0, 30}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
