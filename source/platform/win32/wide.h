// UTF-8 <-> UTF-16 at the Win32 edge: every path and argument crosses into the wide (W)
// calls, never the ANSI code page. Win32 sources only.
#pragma once

#include <string>

std::wstring toWide(const std::string& utf8);
std::string toUtf8(const std::wstring& wide);
