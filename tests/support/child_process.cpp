// The parts of ChildProcess that every platform shares.
#include "support/child_process.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <stdexcept>

namespace test_support {

// Fills m_outputFiles with standard output first, the order in which output() joins the texts.
std::pair<std::string, std::string> ChildProcess::outputPaths(const std::vector<std::string>& argv,
                                                              const ProcessOptions& options) {
    if (argv.empty())
        throw std::runtime_error("ChildProcess: no program");
    std::string stdoutPath = options.stdoutPath;
    const std::string& stderrPath = options.stderrPath;
    if (stdoutPath.empty()) {
        // The folder is a member so that the file outlasts this call and output() can still read
        // it.
        m_privateFolder = std::make_unique<TempDir>("child-process");
        stdoutPath = *m_privateFolder / "output";
    }
    m_outputFiles.push_back(stdoutPath);
    // One path for both streams is recorded once; otherwise output() would return its text twice.
    if (!stderrPath.empty() && stderrPath != stdoutPath)
        m_outputFiles.push_back(stderrPath);
    return {stdoutPath, stderrPath};
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
    // running() stores m_status when it reaps the child, so the status is set once this wait
    // succeeds.
    if (!eventually([this] { return !running(); }, limit))
        return std::nullopt;
    return m_status;
}

std::string ChildProcess::output() const {
    std::string text;
    // Reads from the start of each file, so a later call repeats the earlier text.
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
    ChildProcess child(argv, options);
    const std::optional<int> status = child.waitForExit(limit);
    // The message takes the output so far; the throw then destroys `child`, which kills the
    // process.
    if (!status)
        throw std::runtime_error("process " + std::to_string(child.pid()) + " (" + argv.at(0) +
                                 ") still runs: " + child.output());
    return ProcessResult{*status, child.output()};
}

} // namespace test_support
