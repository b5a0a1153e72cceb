// Arguments written into a Windows command line so that the started program's parser
// (CommandLineToArgvW's rules, which the C run-time's follows) gives each back whole.
// Win32 sources only (the platform layer and the Windows test support); pure, any thread.
#pragma once

#include <string>
#include <vector>

// `argument` unchanged when it is not empty and holds no space, tab, newline or quote;
// otherwise in quotes, with each quote escaped and the backslashes before a quote or the
// closing quote doubled (other backslashes are literal and stay single).
std::wstring quoteArgument(const std::wstring& argument);

// The UTF-8 `arguments`, each quoted as above, joined by single spaces.
std::wstring commandLineOf(const std::vector<std::string>& arguments);
