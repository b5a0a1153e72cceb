// A one-line row of items and springs, as the popups' button rows need it:
// items keep their size and are aligned vertically in the row; springs share
// the width that the items leave free, by weight. Pure arithmetic.
#pragma once

#include <vector>

struct RowElement {
    bool spring;
    float weight; // springs: share of the free width
    float width;  // items: width; springs: minimum width
    float height; // items only
};

[[nodiscard]] inline RowElement rowItem(float width, float height) {
    return RowElement{false, 0.0f, width, height};
}
[[nodiscard]] inline RowElement rowSpring(float weight = 1.0f, float minWidth = 0.0f) {
    return RowElement{true, weight, minWidth, 0.0f};
}

struct RowSlot {
    float x; // left edge, in the row's coordinate space
    float y; // top edge
    float width;
};

struct RowFrame {
    float x;
    float y;
    float width;
    float height;
    float align; // 0 top, 0.5 centred, 1 bottom
};

// One slot per element, in order. Items that overflow the row keep their
// width; springs then shrink to their minimum.
[[nodiscard]] std::vector<RowSlot> layoutRow(const RowFrame& row,
                                             const std::vector<RowElement>& elements);
