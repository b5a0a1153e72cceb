// Test fixture for staged installs: releases whose stub software says which version it is,
// an installed line with a user's file, and a folder's files as a map.
#pragma once

#include "workflow_fixture.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace launcher_test {

// Every file below a folder by its relative path with its bytes; a link as "-> TARGET",
// never followed; folders are left out.
using Tree = std::map<std::string, std::string>;
Tree snapshot(const std::string& folder);
// The names in `folder`, sorted; none when it does not exist.
std::vector<std::string> namesIn(const std::string& folder);

// An archive the install must refuse: how it is made from a release's entries, and the
// text the refusal's cause line holds.
struct RefusedArchive {
    const char* name;
    void (*make)(const std::string& zipPath, const Tree& entries);
    const char* cause;
};

inline std::ostream& operator<<(std::ostream& out, const RefusedArchive& c) {
    return out << c.name;
}

class StagedTest : public WorkflowTest {
protected:
    // Publishes `zipName` holding the stub of "tavrik" for `version` (it appends the version
    // to "starts.log" beside the launcher, then writes "started"), "data/payload.txt" and
    // "data/big.bin" (stored, 256 KiB), and returns its entries.
    Tree publishRelease(const std::string& zipName, const std::string& version);
    // Installs the tavrik line 0.2.x at 0.2.0 with a user's "user.cfg" (which no zip holds)
    // and records it; returns the line folder's files.
    Tree installOldLine();
    // The line folder's files expected once `zip` is installed over installOldLine() and
    // its stub has run.
    Tree installedOver(const Tree& zip) const;
    // The manifest naming launcher 0.2.2 and tavrik `version` in `zipName`.
    void publishLine(const std::string& zipName, unsigned patch) const;
    // "starts.log": one line per start of the stub, its version.
    std::string starts() const;
    std::string line() const { return inFolder("tavrik-0.2.x"); }
    // Runs the launcher as runLauncher does, killed by itself at `point` (see
    // console_launcher.cpp's LAUNCHER_TEST_STOP_AT).
    RunResult runStoppedAt(const std::string& point);
};

} // namespace launcher_test
