#include "startup/usage.h"

#include "platform/console.h"
#include "startup/command_line.h"

#include <cstdio>

std::string usageText(const InstallLayout& layout) {
    const std::string log = layout.logFile().string();
    return "Usage: launcher [--softwarever=KEY-MAJOR.MINOR] [--help]\n"
           "\n"
           "Checks the vendor's update manifest, replaces this launcher when another\n"
           "version is published, installs or updates the software's version line\n"
           "and starts it, then closes. Its window shows only while it downloads,\n"
           "unpacks or has an error to show.\n"
           "\n"
           "Options:\n"
           "  --softwarever=KEY-MAJOR.MINOR  start that version line (vantorium-0.2)\n"
           "                                 instead of the one started last\n"
           "  --help, -h, /?, help           print this text and exit\n"
           "  --notoccupied=FILE --remove=PATH --unzip=ZIP --updatefailed=VERSION\n"
           "                                 used by the launcher itself while it\n"
           "                                 updates itself (--updatefailed: that\n"
           "                                 launcher version could not be moved in)\n"
           "Other options, and arguments that are no options, are ignored with a\n"
           "warning.\n"
           "\n"
           "Log: " +
           log +
           "\n"
           "     (the runs before in " +
           log + ".1 and " + log + ".2); please send them with a bug report.\n";
}

bool printUsageWhenAsked(const std::optional<CommandLine>& line, const InstallLayout& layout) {
    if (!line || !line->help)
        return false;
    writeText(stdout, usageText(layout));
    std::fflush(stdout);
    return true;
}
