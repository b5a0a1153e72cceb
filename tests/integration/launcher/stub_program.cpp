// Stands in for the software and, installed as "launcher", for a new launcher: writes its
// working directory (as the launcher, then its arguments one a line) to "started" or
// "handed-over" in it, through a rename so that a reader never sees half of it; before that,
// an empty "console-window" when it has a console window (on Windows it is a GUI program,
// as the software is, and has none). A program rather than a script so that it starts on
// every platform.
#include "platform/arguments.h"
#include "platform/file_open.h"
#include "support/platform_facts.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <string>

namespace fs = boost::filesystem;

int main(int rawArgc, char** rawArgv) {
    Utf8Arguments arguments(rawArgc, rawArgv);
    const int argc = arguments.argc();
    char** argv = arguments.argv();
    const bool asLauncher = argc > 0 && fs::path(argv[0]).stem() == "launcher";
    std::string text = fs::current_path().string() + "\n";
    if (asLauncher) {
        for (int i = 1; i < argc; ++i) {
            text += std::string(argv[i]) + "\n";
        }
    }
    if (test_support::hasConsoleWindow() && !openFile("console-window", "wb")) {
        return 1;
    }
    const std::string marker = asLauncher ? "handed-over" : "started";
    FileHandle out = openFile(marker + ".tmp", "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out.get()) != text.size() ||
        std::fclose(out.release()) != 0) {
        return 1;
    }
    boost::system::error_code error;
    fs::rename(marker + ".tmp", marker, error);
    return error ? 1 : 0;
}
