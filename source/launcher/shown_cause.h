// The cause of a failed stage in plain words for the user, one small line under the
// popup's text, so that a user can tell support what it says. Pure; any thread.
#pragma once

#include "launcher/manifest_verification.h"

enum class ShownCause {
    None,                 // the stage's text says enough
    ManifestSignature,    // no signature of the manifest verifies
    ManifestSerial,       // the manifest is older than one accepted before
    ManifestNoSerial,     // the manifest carries no serial
    ManifestSerialUnread, // the serial accepted before cannot be read
    ManifestExpired,      // the manifest's validity has run out
    SoftwareSwapFailed,   // the staged release could not replace the installed line
    LauncherSwapFailed,   // the new launcher could not replace this one
};

// The line the popup shows; empty for None.
[[nodiscard]] const char* shownCauseText(ShownCause cause);

// The cause the user is shown for a refused manifest; None where the stage's text says enough.
[[nodiscard]] ShownCause manifestRefusalCause(ManifestRefusal refusal);
