// UTF-8 <-> UTF-16 at the Win32 edge: every path and argument crosses into the wide (W)
// calls, never the ANSI code page. Win32 sources only.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

std::wstring toWide(const std::string& utf8);
std::string toUtf8(const std::wstring& wide);

// The wide form of `path` for a Win32 file call. While it is short, the path as it is; once
// it (or its absolute form) is as long as a folder may be without the prefix (MAX_PATH - 12
// characters), its absolute, normalized form with backslashes under "\\?\" ("\\?\UNC\"
// for "\\server\share"), which the calls take at any length. A prefixed path stays as it is.
std::wstring win32Path(const boost::filesystem::path& path);

// A path that ShellExecuteW and a process's current folder take: the path itself while it
// is short (as win32Path tells), else its 8.3 short form when that is short (volumes without
// short names keep the long one).
std::wstring startablePath(const boost::filesystem::path& path);
