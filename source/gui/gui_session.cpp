/*
 * Runs the main thread from the first queued event to process exit.
 */
#include "events/event_queue.h"
#include "gui/gui.h"
#include "report/report.h"

#include <cstdio>
#include <cstdlib>
#include <string>

void endProcess(int status) {
    reportNote("endProcess", "the run ends with status " + std::to_string(status));
    // _Exit need not flush stdio, so buffered output could be lost.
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
