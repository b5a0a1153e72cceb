// Test helpers: what the popups show, checked in screenshots of a launcher window (with
// near() and partlyFilledBar() of the window fixture).
// Test thread; X failures throw std::runtime_error.
#pragma once

#include "window_fixture.h"
#include "x_session.h"

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <optional>

namespace gui_test {

// Expects the progress popup's header, centred title, bar and progress text in `shot`.
void expectProgressPopup(const Screenshot& shot);

// A popup covers the window: its white bottom edge, and the header image (or,
// without images, white) where the main window behind it has its dark strip.
Sight anyPopup();
// An error popup: a four-glyph title ("启动失败", "更新失败") in the header, a
// message, no bar.
Sight errorPopup();
// The error popup drawn without its images: white on top, the message 36 px below.
Sight headerlessErrorPopup();
// A popup whose title spans `width` pixels (e.g. 104 for four glyphs).
Sight popupTitled(int width);

// Waits up to 30 s for errorPopup().
bool errorPopupShown(unsigned long window);

} // namespace gui_test
