// The progress popup "正在检查更新" while the manifest is slow to come: shown, with
// a bar that moves back and forth, when the manifest has not arrived `delay` after
// the download started; closed when it arrives (the workflow's next popup, if any,
// follows), left to the error popup when it fails. Any thread.
#pragma once

#include <chrono>

// The progress popup's title while it waits.
inline constexpr const char* kCheckingTitle = "正在检查更新";

// The fraction of a progress record whose bar shows no share but moves back and forth.
[[nodiscard]] float indeterminateFraction();
[[nodiscard]] bool isIndeterminate(float fraction);

// The manifest download has started: a detached timer posts the popup after `delay`
// unless manifestSettled came first. Once per process.
void manifestStarted(std::chrono::milliseconds delay);

// The manifest has arrived (closes the popup when it is shown) or failed (the error
// record that follows replaces it).
void manifestSettled(bool arrived);
