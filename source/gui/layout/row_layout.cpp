/*
 * Places elements from left to right in two passes: the first finds the width left free, the
 * second hands it out.
 */
#include "gui/layout/row_layout.h"

#include <algorithm>

std::vector<RowSlot> layoutRow(const RowFrame& row, const std::vector<RowElement>& elements) {
    float used = 0.0f;
    float weights = 0.0f;
    for (const RowElement& e : elements) {
        used += e.width;
        if (e.spring)
            weights += std::max(e.weight, 0.0f);
    }
    const float free = std::max(row.width - used, 0.0f);

    std::vector<RowSlot> slots;
    slots.reserve(elements.size());
    float x = row.x;
    for (const RowElement& e : elements) {
        RowSlot slot{x, row.y, e.width};
        if (e.spring) {
            // With 60 free, springs of weight 1 and 3 gain 15 and 45. Without any positive weight
            // they keep their minimum, which also avoids dividing by zero.
            if (weights > 0.0f)
                slot.width += free * std::max(e.weight, 0.0f) / weights;
        } else {
            slot.y = row.y + (row.height - e.height) * row.align;
        }
        slots.push_back(slot);
        x += slot.width;
    }
    return slots;
}
