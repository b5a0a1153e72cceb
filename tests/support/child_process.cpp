// The parts of ChildProcess that every platform shares.
#include "support/child_process.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <stdexcept>

namespace test_support {

// Relies on running() to fill m_status when it finds the child ended, so after a successful wait
// the optional holds a value. On a timeout the child is left running.
std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
    if (!eventually([this] { return !running(); }, limit))
        return std::nullopt;
    return m_status;
}

std::string ChildProcess::output() const {
    std::string text;
    for (const std::string& path : m_outputFiles) {
        try {
            text += read_file(path);
        } catch (const std::exception&) {
            // Not written yet.
        }
    }
    return text;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                         std::chrono::milliseconds limit) {
    // When the throw below happens, its message is built first and only then is child destroyed,
    // which kills the process. The output is therefore read while its files still exist.
    ChildProcess child(argv, options);
    const std::optional<int> status = child.waitForExit(limit);
    if (!status)
        throw std::runtime_error("process " + std::to_string(child.pid()) + " (" + argv.at(0) +
                                 ") still runs: " + child.output());
    return ProcessResult{*status, child.output()};
}

} // namespace test_support
