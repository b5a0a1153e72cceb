// Shared pieces of the install tests: a folder's files as a map, and a line with an old
// install and the zip of a new one, with the trees each must give.
#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

#include <map>
#include <string>
#include <vector>

namespace install_test {

// Every file below `folder` by its relative path ("data/a.bin"), with its bytes; a link is
// given as "link -> TARGET" and never followed; a folder as "DIR/" with an empty text.
using Tree = std::map<std::string, std::string>;
Tree snapshot(const std::string& folder);

// Options of an entry stored without compression (its bytes lie in the zip as they are).
test_support::ZipEntryOptions storedEntry();

// The names in `folder` (not below), sorted.
std::vector<std::string> listNames(const std::string& folder);

// Runs the swap driver with `arguments`, stopping it at `stopAt` (empty: not at all).
test_support::ProcessResult runDriver(const std::vector<std::string>& arguments,
                                      const std::string& stopAt = "");

// A launcher folder (its path holds a blank) with line "vantorium-0.2.x" installed at
// 0.2.4 (record.txt "0.2.4"), user files that no zip holds (a save, a setting inside a
// folder the zip also has, a read-only file the zip replaces), and the zip of 0.2.5.
class LineScenario {
public:
    LineScenario();

    std::string base() const { return m_root / "launcher dir"; }
    std::string temp() const { return base() + "/.temp"; }
    std::string line() const { return base() + "/vantorium-0.2.x"; }
    std::string zip() const { return m_root / "vantorium-0.2.5.zip"; }
    // Arguments of the driver's line step for this scenario.
    std::vector<std::string> lineStep() const;
    std::vector<std::string> recoverStep() const;

    Tree oldTree() const { return m_old; }
    // The zip's entries with the user files carried over from the old install.
    Tree newTree() const { return m_new; }
    std::size_t zipBytes() const { return m_zipBytes; }

private:
    test_support::TempDir m_root;
    Tree m_old;
    Tree m_new;
    std::size_t m_zipBytes = 0;
};

} // namespace install_test
