/*
 * Turns a screen point into a hit code. The resize strips are tried first and so win over a button
 * that reaches into them; only then is the point made relative to the window and looked up in the
 * regions.
 */
#include "gui/layout/hit_test.h"

std::vector<HitRegion> s_hit_regions;

namespace {

// Bits: 1 left, 2 right, 4 top, 8 bottom.
int edgeBits(int x, int y, const WindowRect& w, BorderSize b) {
    // The strips overlap at the corners, where the bits add up: bottom and right give 8 + 2 = 10,
    // which edgeHit maps to kHitBottomRight.
    int code = 0;
    if (y >= w.bottom - b.y)
        code += 8;
    if (x >= w.right - b.x)
        code += 2;
    if (y < w.top + b.y)
        code += 4;
    if (x < w.left + b.x)
        code += 1;
    return code;
}

int edgeHit(int bits) {
    switch (bits) {
    case 1:
        return kHitLeft;
    case 2:
        return kHitRight;
    case 4:
        return kHitTop;
    case 5:
        return kHitTopLeft;
    case 6:
        return kHitTopRight;
    case 8:
        return kHitBottom;
    case 9:
        return kHitBottomLeft;
    case 10:
        return kHitBottomRight;
    // Covers 0, and sums of opposite edges such as 3, left plus right in a very narrow window.
    default:
        return kHitNowhere;
    }
}

bool contains(const HitRect& r, float px, float py) {
    return r.minX <= px && px < r.maxX && r.minY <= py && py < r.maxY;
}

} // namespace

int hitTestPoint(int x, int y, const WindowRect& window, BorderSize border,
                 const std::vector<HitRegion>& regions) {
    const int edge = edgeHit(edgeBits(x, y, window, border));
    if (edge != kHitNowhere)
        return edge;
    const float px = static_cast<float>(x - window.left);
    const float py = static_cast<float>(y - window.top);
    for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
        if (contains(it->rect, px, py))
            return it->draggable ? kHitCaption : kHitClient;
    }
    return kHitClient;
}

int hitTestWindow(int x, int y, const WindowRect& window, BorderSize border) {
    return hitTestPoint(x, y, window, border, s_hit_regions);
}
