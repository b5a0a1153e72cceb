/*
 * Builds the scenario the install tests start from, runs the swap driver as a child process and
 * turns a folder into a map that can be compared. LineScenario writes the old install and the zip
 * to disk and works out both trees beside them, so a test runs a step and compares snapshot() of
 * the line folder with one of the two. lineStep() and recoverStep() give the argument lists for
 * runDriver().
 */
#include "install_fixture.h"

#include "support/files.h"
#include "support/test_settings.h"
#include "support/zip_builder.h"

#include <boost/filesystem.hpp>

#include <algorithm>

namespace fs = boost::filesystem;
using test_support::patternBytes;
using test_support::write_file;

namespace install_test {

test_support::ZipEntryOptions storedEntry() {
    test_support::ZipEntryOptions options;
    options.deflate = false;
    return options;
}

Tree snapshot(const std::string& folder) {
    Tree tree;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        const std::string name = it->path().lexically_relative(folder).generic_string();
        // The status is taken without following links and a link is tested first, so a link to a
        // folder is recorded as a link, not as a folder.
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status))
            tree[name] = "link -> " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            tree[name + "/"] = "";
        else
            tree[name] = test_support::read_file(it->path().string());
    }
    return tree;
}

std::vector<std::string> listNames(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (fs::directory_iterator it(folder), end; it != end; ++it)
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

test_support::ProcessResult runDriver(const std::vector<std::string>& arguments,
                                      const std::string& stopAt) {
    std::vector<std::string> argv{SWAP_DRIVER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    test_support::ProcessOptions options;
    options.program = SWAP_DRIVER;
    // The variable is removed when no stop is asked for, or a value inherited from the test's own
    // environment would reach the driver.
    if (!stopAt.empty())
        options.setEnv["INSTALL_STOP_AT"] = stopAt;
    else
        options.unsetEnv.push_back("INSTALL_STOP_AT");
    return test_support::runProcess(argv, options, std::chrono::seconds(60));
}

LineScenario::LineScenario() : m_root("install-test") {
    const std::string oldProgram = "#!/bin/sh\necho 0.2.4\n";
    const std::string newProgram = "#!/bin/sh\necho 0.2.5\n";
    // The sizes matter to the disk-full test: on its 512k disk the old 200 KiB fit, the new 600
    // KiB do not.
    const std::string bigOld = patternBytes(200 * 1024, 1);
    const std::string bigNew = patternBytes(600 * 1024, 2);
    m_old = {{"vantorium", oldProgram},          {"data/", ""},
             {"data/common.bin", bigOld},        {"data/user.cfg", "volume=3\n"},
             {"readonly.bin", "old, read-only"}, {"saves/", ""},
             {"saves/slot1.sav", "level 7"},     {"old-only.txt", "from 0.2.4"}};
    // Names ending in a slash are skipped, as folders arise only from the files written below
    // them.
    for (const auto& [name, content] : m_old) {
        if (name.back() != '/')
            write_file(line() + "/" + name, content);
    }
    fs::permissions(line() + "/readonly.bin", fs::owner_read | fs::group_read | fs::others_read);
    write_file(base() + "/record.txt", "0.2.4");

    // This local hides the zip() method, hence this->zip() for the path below.
    test_support::ZipBuilder zip;
    zip.unixFile("vantorium", newProgram, 0755)
        .folder("data")
        .file("data/common.bin", bigNew, install_test::storedEntry())
        .file("readonly.bin", "new, writable")
        .file("new-only.txt", "from 0.2.5")
        .write(this->zip());
    // 21 + 614400 + 13 + 10 = 614444 content bytes; the last two are the lengths of the
    // readonly.bin and new-only.txt texts.
    m_zipBytes = newProgram.size() + bigNew.size() + 13 + 10;
    m_new = m_old;
    m_new["vantorium"] = newProgram;
    m_new["data/common.bin"] = bigNew;
    m_new["readonly.bin"] = "new, writable";
    m_new["new-only.txt"] = "from 0.2.5";
}

std::vector<std::string> LineScenario::lineStep() const {
    return {"line", zip(), line(), temp(), "vantorium", "0.2.5"};
}

std::vector<std::string> LineScenario::recoverStep() const {
    return {"recover", base(), temp(), "launcher"};
}

} // namespace install_test
