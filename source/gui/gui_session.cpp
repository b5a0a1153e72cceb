/*
 * Turns how the launcher run goes, a quit before any window, a failed start or a finished frame
 * loop, into the process's exit status.
 */
#include "events/event_queue.h"
#include "gui/gui.h"

#include <cstdio>
#include <cstdlib>

void endProcess(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

void runGuiWhenNeeded() {
    if (waitForEvents() == QueueWake::Quit)
        endProcess(0);
    if (!initGui())
        endProcess(-1);
    runGui();
    endProcess(0);
}
