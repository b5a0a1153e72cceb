// Test helper: what differs by platform for a test. POSIX alone can run code in a child
// process under a file-size limit (a full disk) or without root's rights, and has unix
// permission bits; where the platform has no such thing the functions return nothing
// (false), and the test skips. Text-mode line ends and exit statuses differ too.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace test_support {

// `body` in a forked child whose files cannot grow beyond `bytes` (writes past it fail, no
// SIGXFSZ), with its standard error in `stderrPath` when that is not empty. Its result as
// runInChild() gives it.
std::optional<int> runWithFileSizeLimit(std::uint64_t bytes, const std::string& stderrPath,
                                        const std::function<int()>& body);

// `body` in a forked child that runs as "nobody" when the test runs as root, so that
// read-only files are read-only to it.
std::optional<int> runWithoutRoot(const std::function<int()>& body);

// Whether files carry unix permission bits.
bool hasUnixModes();

// The permission bits of `path` (07777), and the process's umask.
unsigned unixModeOf(const std::string& path);
unsigned currentUmask();

// The test program's own file, read another way than the launcher's platform layer does.
boost::filesystem::path testExecutable();

// `text` as a file written in text mode holds it: "\n" is "\r\n" on Windows.
std::string textModeBytes(const std::string& text);

// The exit status that a parent sees of a process that called exit(code): its low byte on
// POSIX (exit(-1) is 255), the whole code on Windows.
int exitStatusOf(int code);

// Whether a process that the launcher starts writes to the launcher's own redirected standard
// output and error: on Windows, ShellExecuteW gives it none of them.
bool startedProcessesShareOutput();

// Sets the test process's environment variable `name` to `value`; an empty `value` removes it.
void setEnvironmentVariable(const std::string& name, const std::string& value);

// Whether this process has a console window: one that Windows (and Wine) opens for a
// console-subsystem program that a GUI program starts. POSIX has none.
bool hasConsoleWindow();

// The system's ANSI code page (GetACP), which names without the UTF-8 flag are read in on
// Windows; nothing where names are file-system bytes.
std::optional<unsigned> ansiCodePage();

} // namespace test_support
