// Under Wine a Windows program starts a Linux one with CreateProcessW on its Unix path; the
// handle it gets back cannot be waited for, so the files of the stop protocol stand in.
// Wine's own kernel32 exports translate between DOS and Unix paths.
#include "support/host_process.h"

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"

#include "platform/win32/command_line_quote.h"
#include "platform/win32/wide.h"

#include <boost/filesystem/operations.hpp>

#include <windows.h>

#include <fstream>
#include <stdexcept>

namespace test_support {

namespace {

template <typename Function> Function wineFunction(const char* name) {
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name);
    if (!found)
        throw std::runtime_error(std::string("not under Wine: no ") + name);
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

// The host program's file: `name` looked up in the host's PATH.
std::string hostProgram(const std::string& name) {
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        const std::string candidate = fromBuildPath(std::string(folder) + "/" + name);
        if (boost::filesystem::exists(candidate))
            return candidate;
    }
    throw std::runtime_error("no host program " + name);
}

} // namespace

HostProcess::HostProcess(std::vector<std::string> argv, const std::string& stateDir)
    : m_stateDir(stateDir) {
    // No test runs for 10 minutes: a server of a killed test program ends by then.
    argv.insert(argv.end(), {"--stop-file", hostPath(stateDir + "/stop"), "--ended-file",
                             hostPath(stateDir + "/ended"), "--max-seconds", "600"});
    const std::wstring program = toWide(hostProgram(argv.at(0)));
    std::wstring line = commandLineOf(argv);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info))
        throw std::runtime_error("cannot start " + argv[0] + ": error " +
                                 std::to_string(GetLastError()));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

HostProcess::~HostProcess() {
    stop();
}

bool HostProcess::running() {
    return !m_stopped && !boost::filesystem::exists(m_stateDir + "/ended");
}

void HostProcess::stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    std::ofstream(m_stateDir + "/stop").put('\n');
    // A server that lingers ends with this test program: it watches its parent.
    (void)eventually([this] { return boost::filesystem::exists(m_stateDir + "/ended"); },
                     std::chrono::seconds(5));
}

ProcessResult runHostProgram(const std::vector<std::string>& argv,
                             std::chrono::milliseconds limit) {
    const TempDir state("host-run");
    std::string list;
    for (const std::string& argument : argv)
        list += argument + '\0';
    write_file(state / "argv", list);
    HostProcess runner({"python3", "-B", hostPath(sourceDir() + "/tests/support/host_run.py"),
                        "--argv-file", hostPath(state / "argv"), "--output",
                        hostPath(state / "output"), "--status", hostPath(state / "status")},
                       state.path());
    if (!eventually([&] { return !runner.running(); }, limit))
        throw std::runtime_error("still running after the time limit: " + argv.at(0));
    ProcessResult result;
    result.status = std::stoi(read_file(state / "status"));
    result.output = read_file(state / "output");
    return result;
}

std::string hostPath(const std::string& path) {
    using Convert = char*(CDECL*)(const WCHAR*);
    static const Convert convert = wineFunction<Convert>("wine_get_unix_file_name");
    char* unixName = convert(toWide(path).c_str());
    if (!unixName)
        throw std::runtime_error("no Unix name for " + path);
    const std::string result(unixName);
    HeapFree(GetProcessHeap(), 0, unixName);
    return result;
}

std::string fromBuildPath(const std::string& path) {
    using Convert = WCHAR*(CDECL*)(const char*);
    static const Convert convert = wineFunction<Convert>("wine_get_dos_file_name");
    WCHAR* dosName = convert(path.c_str());
    if (!dosName)
        throw std::runtime_error("no DOS name for " + path);
    std::string result = toUtf8(dosName);
    HeapFree(GetProcessHeap(), 0, dosName);
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

} // namespace test_support
