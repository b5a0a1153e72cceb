// Hit testing of the borderless window: resize strips along the edges, then
// the regions that the GUI thread rebuilds every frame (later ones win).
// GUI thread only; the window procedure reads what the last frame wrote.
#pragma once

#include "platform/window.h"

#include <vector>

// A rectangle in window pixels, min inclusive and max exclusive.
struct HitRect {
    float minX;
    float minY;
    float maxX;
    float maxY;
};

struct HitRegion {
    HitRect rect;
    bool draggable; // true: pressing there moves the window
};

extern std::vector<HitRegion> s_hit_regions;

// Edge code, kHitCaption over a draggable region, kHitClient otherwise.
// (x, y) are screen pixels; `regions` are in window pixels.
[[nodiscard]] int hitTestPoint(int x, int y, const WindowRect& window, BorderSize border,
                               const std::vector<HitRegion>& regions);

// hitTestPoint against s_hit_regions; the form the platform layer calls.
[[nodiscard]] int hitTestWindow(int x, int y, const WindowRect& window, BorderSize border);
