// The error popup's offer to start an installed line although the manifest could
// not be fetched ("离线启动"). Made on the worker that reports the manifest stage's
// failure, before it posts the error record, so the popup showing that error sees
// it; read and accepted on the GUI thread.
#pragma once

#include "startup/requested_line.h"

// Offers `line`; any thread.
void offerOfflineStart(const RequestedLine& line);

// Whether a line is offered; any thread.
[[nodiscard]] bool offlineStartOffered();

// GUI thread: withdraws the offer and starts the offered line through s_launcher as an
// up-to-date start would (the launcher then quits). False when nothing was offered.
bool acceptOfflineStart();
