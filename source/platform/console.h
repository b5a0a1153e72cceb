// The console that the program was started from. Main thread, first thing at start-up,
// before anything is printed; does not fail (without such a console nothing changes).
// And writing text there so that it reads as written.
#pragma once

#include <cstdio>
#include <string>

// Windows: a GUI program started from a console window gets no standard streams, so
// nothing it prints would show there. This attaches it to its parent's console and points
// standard output and error that lead nowhere at that console; streams that lead somewhere
// (redirected to a file or a pipe) stay as they are. Ctrl+C in that console is then
// ignored: the console's shell has its prompt back, and the launcher's window is its UI.
// POSIX: the streams are inherited already; nothing to do.
void useParentConsole();

// Writes `text` (UTF-8) to `stream` and flushes it. Windows: a stream that is a console
// gets the characters (WriteConsoleW), whatever the console's code page; a stream led to a
// file or a pipe gets the UTF-8 bytes, as on POSIX. Callers serialise their writes.
void writeText(std::FILE* stream, const std::string& text);
