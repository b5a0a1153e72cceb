// An exception thrown inside a workflow step that runs in a download's callback (a thread
// that cannot be started, a name that cannot be made) ends the workflow through onError of
// the stage that runs, exactly once. The launcher runs in this process against a vendor
// server; the throwing step is injected through its slots.
#include "launcher/launcher.h"
#include "platform/process.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/threads.h"
#include "support/vendor_server.h"
#include "support/zip_builder.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace fs = boost::filesystem;
using test_support::threadCount;
using test_support::write_file;

namespace {

enum class Inject { SelectSoftware, QuitSlot, ErrorSlot };

// Records onError and onQuit (on the workers) and throws where the case says.
class ThrowingLauncher : public Launcher {
public:
    ThrowingLauncher(const LauncherSettings& settings, const InstallLayout& layout, Inject inject)
        : Launcher(settings, layout), m_inject(inject) {}

    void onSelectSoftware() override {
        if (m_inject == Inject::SelectSoftware)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread");
        installOrStart("tavrik");
    }
    void onProgress(int, const char*, std::uint64_t, std::uint64_t) override {}
    void onError(int type, const char* data) override {
        add(std::to_string(type) + ":" + data);
        if (m_inject == Inject::ErrorSlot)
            throw std::runtime_error("error slot broke");
    }
    void onQuit() override {
        if (m_inject == Inject::QuitSlot)
            throw std::runtime_error("quit broke");
        add("quit");
    }

    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(event);
    }
    Inject m_inject;
    std::mutex m_mutex;
    std::vector<std::string> m_seen;
};

struct StepCase {
    const char* name;
    Inject inject;
    const char* manifest; // the manifest's file name on the site
    std::vector<std::string> seen;
    const char* cause; // in the line of failStage
};

std::ostream& operator<<(std::ostream& out, const StepCase& c) {
    return out << c.name;
}

class StepFailureTest : public ::testing::TestWithParam<StepCase> {
protected:
    test_support::TempDir site{"step-site"};
    test_support::TempDir folder{"step-launcher"};
};

TEST_P(StepFailureTest, ReachesOnErrorOfTheRunningStageOnce) {
    const StepCase& c = GetParam();
    test_support::ZipBuilder()
        .unixFile(executableFileName("tavrik"), "#!/bin/sh\n", 0755)
        .write(site / "tavrik-0.2.1.zip");
    test_support::VendorServer server(site.path());
    write_file(site / "version_update_info.xml",
               "<root><launcher0.2 version=\"0.2.2\" url=\"" + server.url("launcher.zip") +
                   "\"/><tavrik major=\"0\" minor=\"2\" patch=\"1\" url=\"" +
                   server.url("tavrik-0.2.1.zip") + "\"/></root>");
    fs::copy_file(server.caFile(), folder / "curl-ca-bundle.crt");
    // A first thread lets a sanitizer start its own helper thread before the count.
    std::thread([] {}).join();
    const int threadsBefore = threadCount();
    LauncherSettings settings{server.url(c.manifest), "launcher0.2", "0.2.2"};
    settings.pace.lowSpeedSeconds = 5;
    // Attempts spaced at a tenth of the launcher's own: a failing download costs 2.4 s.
    settings.pace.retryBaseMilliseconds = 25;
    // Never destroyed, as in the program: the workers are detached, so nothing orders their
    // last touch of it before a destruction (or before another test reusing its memory).
    static auto* s_kept = new std::vector<std::unique_ptr<ThrowingLauncher>>();
    s_kept->push_back(
        std::make_unique<ThrowingLauncher>(settings, InstallLayout(folder.path()), c.inject));
    ThrowingLauncher& launcher = *s_kept->back();

    testing::internal::CaptureStderr();
    launcher.run();
    const bool reported = test_support::eventually([&] { return !launcher.seen().empty(); },
                                                   std::chrono::seconds(60));
    // Every worker has ended: nothing can come after what is seen now.
    EXPECT_TRUE(test_support::eventually([&] { return threadCount() <= threadsBefore; },
                                         std::chrono::seconds(60)));
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reported) << "the exception was swallowed:\n" << errors;
    EXPECT_EQ(launcher.seen(), c.seen) << errors;
    EXPECT_NE(errors.find(c.cause), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepFailureTest,
    ::testing::Values(
        // In the manifest's done callback: the manifest stage runs.
        StepCase{"inTheManifestsStep",
                 Inject::SelectSoftware,
                 "version_update_info.xml",
                 {"0:"},
                 "Error[onError]: type=<0> cause: exception (thread: "},
        // In the software zip's done callback, where the zip unpacked while it arrived is
        // checked, swapped in and started: the unpacking stage runs.
        StepCase{"inTheUnpackingStep",
                 Inject::QuitSlot,
                 "version_update_info.xml",
                 {"3:0.2.1"},
                 "Error[onError]: type=<3> cause: exception (quit broke)."},
        // onError itself throws: reported as a line, never a second onError.
        StepCase{"inTheErrorSlot",
                 Inject::ErrorSlot,
                 "missing.xml",
                 {"0:"},
                 "Error[onError]: type=<0> cause: exception (error slot broke)."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
