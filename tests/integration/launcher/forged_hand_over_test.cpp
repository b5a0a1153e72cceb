// Hand-over options that no hand-over of this folder started: typed, put in a shortcut,
// copied from the log, or given with a ticket that names something else. Each is ignored
// with one warning and the start goes on as a normal start, which installs and starts the
// software; nothing outside the launcher folder and nothing the options name is touched.
#include "workflow_fixture.h"

#include "install/hand_over_ticket.h"

#include "support/files.h"
#include "support/test_settings.h"
#include "support/zip_builder.h"

#include <boost/filesystem/operations.hpp>

#include <functional>

namespace fs = boost::filesystem;
using test_support::read_file;
using test_support::write_file;

namespace launcher_test {
namespace {

// Runs real launcher processes with hand-over options and judges them by their error output and by
// what is left on disk. SetUp() lays out what a wrongly accepted line would damage or run, and
// publishes a release for the normal start to install. The table's cases build their arguments
// from the running fixture and share the checks of expectNormalStart(). Two further tests cover a
// ticket given a second time and a launcher run from "unziper" itself. This text is the start of
// the warning; the reason and a closing bracket follow it.
const char* const s_ignored = "Warning[parseCommandLine]: hand-over options ignored (";

class ForgedHandOverTest : public WorkflowTest {
protected:
    void SetUp() override {
        write_file(inFolder("saves/slot1.sav"), "the user's save");
        write_file(m_root / "victim/file.txt", "outside");
        // A launcher zip holding a program that would say that it ran.
        fs::create_directories(inFolder(".temp"));
        // Its program has the launcher's own name, so a swap from this zip would replace the
        // launcher, which the byte comparison in expectNormalStart() would show.
        test_support::ZipBuilder()
            .unixFile(exe("launcher"), stubProgram(), 0755)
            .write(inFolder(".temp/launcher-0.2.3.zip"));
        publishSoftware("tavrik-0.2.1.zip", "tavrik");
        // The manifest names the launcher version that is already in the folder, so a normal start
        // has only the software to install and no hand-over of its own to make.
        publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});
    }

    // A ticket issued in this launcher folder for `folder` and `options`.
    std::string ticket(const std::string& folder,
                       const std::map<std::string, std::string>& options) const {
        const std::optional<std::string> name =
            install::issueTicket(inFolder(".temp"), {folder, options});
        // Not an ASSERT, because that returns without a value and this method returns a string.
        // After a failure the option goes out with an empty name and the test is already marked as
        // failed.
        EXPECT_TRUE(name);
        return "--ticket=" + name.value_or("");
    }

    // The start went on as a normal start, after one warning, and touched nothing else.
    void expectNormalStart(const RunResult& run) {
        // The console launcher's status after a full run; a start that ends early without doing
        // any work gives 0.
        EXPECT_EQ(run.status, 255);
        ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.err;
        const std::size_t warning = run.err.find(s_ignored);
        EXPECT_NE(warning, std::string::npos) << run.err;
        // The first and the last occurrence coincide only when the text is there once. The check
        // before it rules out that both searches found nothing, which would compare equal too.
        EXPECT_EQ(warning, run.err.rfind(s_ignored)) << run.err;
        EXPECT_EQ(read_file(inFolder(exe("launcher"))), read_file(CONSOLE_LAUNCHER_0_2_2));
        EXPECT_EQ(read_file(inFolder("saves/slot1.sav")), "the user's save");
        EXPECT_EQ(read_file(m_root / "victim/file.txt"), "outside");
        EXPECT_FALSE(fs::exists(inFolder("handed-over"))) << "the zip's program ran";
        // Names that belong in a launcher's own folder, with the executable's name on either
        // platform. Found in m_root, they would show a start that took the folder above for its
        // own.
        for (const char* name :
             {".temp", "launcher.lock", "launcher.log", "launcher", "launcher.exe", "handed-over"})
            EXPECT_FALSE(fs::exists(m_root / name)) << name << " made above the launcher folder";
    }
};

struct ForgedLine {
    const char* name;
    // Called when the test runs, not when the table is built, because the paths and tickets depend
    // on the fixture's folders. It takes the base fixture, as ForgedLineTest is declared only
    // after this struct.
    std::function<std::vector<std::string>(ForgedHandOverTest&)> arguments;
    const char* refusal;
};

std::ostream& operator<<(std::ostream& out, const ForgedLine& line) {
    return out << line.name;
}

// The test body passes itself to the table's lambdas, and its class derives from this one, so
// their static_cast from the base fixture is valid. The lambdas stand outside the class, so what
// they use has to be public here.
class ForgedLineTest : public ForgedHandOverTest, public ::testing::WithParamInterface<ForgedLine> {
public:
    std::string zip() const { return inFolder(".temp/launcher-0.2.3.zip"); }
    std::string launcherProgram() const { return inFolder(exe("launcher")); }
    std::string victim() const { return m_root / "victim"; }
    using ForgedHandOverTest::inFolder;
    using ForgedHandOverTest::ticket;
    std::string folder() const { return m_folder; }
};

TEST_P(ForgedLineTest, IsIgnoredAndTheStartGoesOnAsANormalStart) {
    const RunResult run = runLauncher(GetParam().arguments(*this));

    expectNormalStart(run);
    // The closing bracket is part of the match, so the reason must be complete: "no ticket" gives
    // "(no ticket)" and would not match a longer reason that starts the same way.
    EXPECT_NE(run.err.find(std::string(s_ignored) + GetParam().refusal + ")"), std::string::npos)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ForgedLineTest,
    ::testing::Values(
        ForgedLine{"UnzipInTheLauncherFolder",
                   [](ForgedHandOverTest& t) {
                       auto& self = static_cast<ForgedLineTest&>(t);
                       return std::vector<std::string>{"--notoccupied=" + self.launcherProgram(),
                                                       "--unzip=" + self.zip()};
                   },
                   "no ticket"},
        ForgedLine{"UnzipWithATicketOutsideUnziper",
                   [](ForgedHandOverTest& t) {
                       auto& self = static_cast<ForgedLineTest&>(t);
                       // The ticket is genuine and names this folder and this very option, so the
                       // place the launcher runs from is the only thing left to refuse.
                       return std::vector<std::string>{
                           "--unzip=" + self.zip(),
                           self.ticket(self.folder(), {{"unzip", self.zip()}})};
                   },
                   "unzip outside a folder \"unziper\""},
        ForgedLine{"RemoveOfAnyFolder",
                   [](ForgedHandOverTest& t) {
                       auto& self = static_cast<ForgedLineTest&>(t);
                       return std::vector<std::string>{"--remove=" + self.victim()};
                   },
                   "no ticket"},
        ForgedLine{"RemoveOfTheSavesWithAnUnknownTicket",
                   [](ForgedHandOverTest& t) {
                       auto& self = static_cast<ForgedLineTest&>(t);
                       // The name has the form of a ticket but none was issued under it, so the
                       // reason is "not found" rather than "no ticket".
                       return std::vector<std::string>{
                           "--remove=" + self.inFolder("saves"),
                           "--ticket=hand-over-00000000000000000000000000000000.ticket"};
                   },
                   "ticket <hand-over-00000000000000000000000000000000.ticket> not found"},
        ForgedLine{"TicketNamedByAPath",
                   [](ForgedHandOverTest& t) {
                       auto& self = static_cast<ForgedLineTest&>(t);
                       // Followed from .temp, this path would reach the victim's file. The value
                       // is refused as if no ticket were given, and expectNormalStart() checks
                       // that the file is unchanged.
                       return std::vector<std::string>{"--remove=" + self.victim(),
                                                       "--ticket=../../victim/file.txt"};
                   },
                   "no ticket"},
        ForgedLine{"TicketOfOtherOptions",
                   [](ForgedHandOverTest& t) {
                       auto& self = static_cast<ForgedLineTest&>(t);
                       return std::vector<std::string>{
                           "--remove=" + self.victim(),
                           self.ticket(self.folder(), {{"remove", self.inFolder("unziper")}})};
                   },
                   "the ticket names other options"},
        ForgedLine{"TicketOfAnotherFolder",
                   [](ForgedHandOverTest& t) {
                       auto& self = static_cast<ForgedLineTest&>(t);
                       // The ticket lies in this launcher's .temp and its options match the line;
                       // only the folder written in it is another one.
                       return std::vector<std::string>{
                           "--remove=" + self.victim(),
                           self.ticket(self.victim(), {{"remove", self.victim()}})};
                   },
                   "the ticket names another folder"},
        ForgedLine{"RemoveOfAnotherFolderThanUnziper",
                   [](ForgedHandOverTest& t) {
                       auto& self = static_cast<ForgedLineTest&>(t);
                       // Folder and options both match the ticket, so this shows that even a valid
                       // ticket cannot widen what may be removed.
                       return std::vector<std::string>{
                           "--remove=" + self.inFolder("saves"),
                           self.ticket(self.folder(), {{"remove", self.inFolder("saves")}})};
                   },
                   "remove names another folder than \"unziper\""},
        ForgedLine{
            "UpdateFailedWithoutTicket",
            [](ForgedHandOverTest&) { return std::vector<std::string>{"--updatefailed=0.2.2"}; },
            "no ticket"}),
    [](const auto& info) { return std::string(info.param.name); });

// A ticket is used once: the same line given again is a forged one.
TEST_F(ForgedHandOverTest, ATicketAdmitsItsLineOnce) {
    fs::create_directories(inFolder("unziper"));
    const std::vector<std::string> line{"--remove=" + inFolder("unziper"),
                                        ticket(m_folder, {{"remove", inFolder("unziper")}})};

    const RunResult first = runLauncher(line);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << first.err;
    EXPECT_EQ(first.err.find(s_ignored), std::string::npos) << first.err;
    EXPECT_FALSE(fs::exists(inFolder("unziper")));
    // Takes back the first run's install, so that the software found started after the second run
    // can only be the second run's work.
    fs::remove(inFolder("tavrik-0.2.x/started"));
    fs::remove_all(inFolder("tavrik-0.2.x"));
    fs::remove(inFolder("tavrik.version"));

    expectNormalStart(runLauncher(line));
}

// The copy run by hand from a leftover "unziper" with the options of the log: it leaves
// the launcher folder as it is.
TEST_F(ForgedHandOverTest, TheCopyWithoutATicketSwapsNothing) {
    fs::create_directories(inFolder("unziper"));
    fs::copy_file(CONSOLE_LAUNCHER_0_2_2, inFolder("unziper/" + exe("launcher")));
    ++m_runs;
    const RunResult run = runToEnd(
        inFolder("unziper/" + exe("launcher")),
        {inFolder("unziper/" + exe("launcher")), "--notoccupied=" + inFolder(exe("launcher")),
         "--unzip=" + inFolder(".temp/launcher-0.2.3.zip")},
        inFolder("unziper"), m_root / "out-copy.txt", m_root / "err-copy.txt");

    // expectNormalStart() is not used here: this run starts in "unziper", and the test asks only
    // for the refusal and an untouched launcher folder, not for an installed release.
    EXPECT_NE(run.err.find(std::string(s_ignored) + "no ticket)"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(inFolder(exe("launcher"))), read_file(CONSOLE_LAUNCHER_0_2_2));
    EXPECT_FALSE(fs::exists(inFolder("handed-over"))) << "the zip's program ran";
    EXPECT_FALSE(fs::exists(inFolder(".temp/stage-launcher")));
    EXPECT_EQ(read_file(inFolder("saves/slot1.sav")), "the user's save");
}

} // namespace
} // namespace launcher_test
