// Texts from outside (option values, server texts) made safe for one console or log line.
// Pure; any thread.
#pragma once

#include <string>

// `text` with each control character (below 0x20, and 0x7F) written as "\n", "\r", "\t" or
// "\xHH", so that it stays on its line; everything else (a Windows path's backslashes
// included) as it is.
[[nodiscard]] std::string escapeControls(const std::string& text);
