// The window tests' fixture: a launcher folder, the vendor server on the
// launcher's fixed port, and the launcher process with its window.
#pragma once

#include "launcher_process.h"
#include "site.h"
#include "x_session.h"

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/vendor_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gui_test {

// Within `tolerance` per channel.
::testing::AssertionResult near(const Rgb& actual, const Rgb& expected, int tolerance = 3);

class LauncherWindowTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Serves the site on the launcher's port; the CA goes into the launcher folder.
    void startServer();
    std::string zipUrl(const std::string& prefix = "") const;

    void install();
    test_support::ChildProcess& run(const std::vector<std::string>& unset = {});
    test_support::ChildProcess& startLauncher();

    // Waits for the launcher's window to be mapped and to show `sight`.
    unsigned long waitForWindow(const Sight& sight);
    unsigned long waitForWindow();

    // After a failed test: the launcher's console and log and the server's requests,
    // kept in the test's output folder.
    void TearDown() override;

    std::optional<int> waitForExit();

    bool started() const;

    test_support::TempDir m_site{"gui-site"};
    test_support::TempDir m_folder{"gui-launcher"};
    std::unique_ptr<test_support::VendorServer> m_server;
    std::unique_ptr<test_support::ChildProcess> m_process;
    std::string m_program;
    int m_port = 0;

private:
    // With the server down the launcher still needs a CA file to start curl.
    std::string caOfAnotherServer();
    std::unique_ptr<test_support::VendorServer> m_spareServer;
};

// A frame of the progress popup in which the bar is partly filled.
std::optional<Screenshot> partlyFilledBar(unsigned long window,
                                          test_support::ChildProcess& process);

} // namespace gui_test
