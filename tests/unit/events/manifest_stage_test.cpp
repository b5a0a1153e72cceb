// The bridge around the manifest stage: the checking popup's timer, and the offline
// start offered with stage 0's error.
#include "events/launcher_imgui.h"
#include "events/manifest_wait.h"
#include "events/offline_offer.h"
#include "events/ui_state.h"
#include "platform/process.h"

#include "event_test_support.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;

// Once per process: the timer fires, its record opens the checking popup with a
// moving bar, and the manifest's arrival closes it.
TEST(ManifestWaitTest, TheCheckingPopupOpensAfterTheDelayAndClosesOnArrival) {
    ensureRegistered();
    resetEventState();
    manifestStarted(50ms);
    ASSERT_TRUE(test_support::eventually([] { return eventsQueued(); }, 10s));
    dispatchNewFrame();
    EXPECT_EQ(s_progress_title, kCheckingTitle);
    EXPECT_EQ(s_progress_text, "");
    EXPECT_TRUE(isIndeterminate(s_progress_fraction));
    EXPECT_FALSE(isIndeterminate(0.0f));
    EXPECT_FALSE(isIndeterminate(1.0f));

    manifestSettled(true);
    dispatchNewFrame();
    EXPECT_EQ(s_progress_title, "");
    resetEventState();
}

// The offer is made before the error record is posted, so the popup that shows the
// error can show the button; only stage 0 offers, and only an installed line.
TEST(OfflineOfferTest, StageZerosErrorOffersTheInstalledLine) {
    ensureRegistered();
    resetEventState();
    test_support::TempDir dir;
    LauncherImGui launcher(LauncherSettings{"https://127.0.0.1:1/m.xml", "launcher0.2", "0.2.2"},
                           InstallLayout(dir.path()));
    launcher.onError(esStageFetchManifest, "");
    EXPECT_FALSE(offlineStartOffered()) << "nothing is installed";
    launcher.onError(esStageDownloadSoftware, "1.3.0");
    EXPECT_FALSE(offlineStartOffered());

    test_support::write_file(dir / "vantorium.version",
                             "<root><latest_open major=\"1\" minor=\"3\"/>"
                             "<software major=\"1\" minor=\"3\" patch=\"0\"/></root>");
    test_support::write_file(dir / ("vantorium-1.3.x/" + executableFileName("vantorium")),
                             "#!/bin/sh\n");
    launcher.onError(esStageDownloadSoftware, "1.3.0");
    EXPECT_FALSE(offlineStartOffered()) << "only the manifest stage offers";
    launcher.onError(esStageFetchManifest, "");
    EXPECT_TRUE(offlineStartOffered());
    EXPECT_EQ(queuedRecords().size(), 8u); // each error: an empty progress and the message

    s_launcher = nullptr;
    EXPECT_FALSE(acceptOfflineStart()) << "no launcher to start it";
    EXPECT_FALSE(offlineStartOffered()) << "the offer is taken once";
    resetEventState();
}

} // namespace
