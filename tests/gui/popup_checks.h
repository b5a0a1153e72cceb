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

// Waits up to 30 s for the error popup: "更新失败" in the header, a message, no bar.
bool errorPopupShown(unsigned long window);

} // namespace gui_test
