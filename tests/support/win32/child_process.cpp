// ChildProcess on Windows: CreateProcessW with UTF-16 arguments and environment, standard
// handles on files, and a job object that holds the child and what it starts.
#include "support/child_process.h"

#include "support/temp_dir.h"

#include "platform/win32/command_line_quote.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <stdexcept>

namespace test_support {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": error " + std::to_string(GetLastError()));
}

// The test's environment without the unset and set names, then the set ones, as a
// CREATE_UNICODE_ENVIRONMENT block. Names compare without case, as Windows does.
std::wstring environmentBlock(const ProcessOptions& options) {
    auto sameName = [](const std::string& a, const std::string& b) {
        return CompareStringOrdinal(toWide(a).c_str(), -1, toWide(b).c_str(), -1, TRUE) ==
               CSTR_EQUAL;
    };
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
        const std::string text = toUtf8(entry);
        const std::string name = text.substr(0, text.find('=', 1));
        bool dropped = false;
        for (const auto& set : options.setEnv)
            dropped = dropped || sameName(set.first, name);
        for (const std::string& unset : options.unsetEnv)
            dropped = dropped || sameName(unset, name);
        if (!dropped)
            block += std::wstring(entry) + L'\0';
    }
    FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : options.setEnv)
        block += toWide(name + "=" + value) + L'\0';
    block.push_back(L'\0');
    return block;
}

// An inheritable handle for writing at the end of `path` ("/dev/null": the NUL device).
HANDLE openOutput(const std::string& path) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    const std::wstring name = path == "/dev/null" ? std::wstring(L"NUL") : toWide(path);
    HANDLE handle = CreateFileW(name.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fail("cannot open " + path);
    return handle;
}

HANDLE openInput() {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE handle = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fail("cannot open NUL");
    return handle;
}

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

} // namespace

struct ChildProcess::Native {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    ~Native() {
        if (process)
            CloseHandle(process);
        if (job)
            CloseHandle(job);
    }
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
    : m_native(std::make_unique<Native>()) {
    const auto [stdoutPath, stderrPath] = outputPaths(argv, options);

    const HandleCloser input{openInput()};
    const HandleCloser output{openOutput(stdoutPath)};
    const HandleCloser error{stderrPath.empty() ? nullptr : openOutput(stderrPath)};
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.handle;
    startup.hStdOutput = output.handle;
    startup.hStdError = stderrPath.empty() ? output.handle : error.handle;

    std::wstring line = commandLineOf(argv);
    std::wstring environment = environmentBlock(options);
    // As a user's shell starts a program in a folder past MAX_PATH: by their short names.
    const std::wstring program =
        options.program.empty() ? std::wstring() : startablePath(options.program);
    const std::wstring folder =
        options.workingDirectory.empty() ? std::wstring() : startablePath(options.workingDirectory);
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so that nothing it starts escapes the job.
    if (!CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr,
                        TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | CREATE_NO_WINDOW,
                        environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup,
                        &info))
        fail("cannot start " + (options.program.empty() ? argv[0] : options.program));
    m_native->process = info.hProcess;
    m_pid = static_cast<pid_t>(info.dwProcessId);
    m_native->job = CreateJobObjectW(nullptr, nullptr);
    if (m_native->job)
        AssignProcessToJobObject(m_native->job, info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
}

ChildProcess::~ChildProcess() {
    if (running()) {
        if (!m_native->job || !TerminateJobObject(m_native->job, 137))
            TerminateProcess(m_native->process, 137);
        WaitForSingleObject(m_native->process, INFINITE);
    }
}

bool ChildProcess::running() {
    if (m_status || !m_native->process)
        return false;
    if (WaitForSingleObject(m_native->process, 0) == WAIT_TIMEOUT)
        return true;
    DWORD code = 0;
    GetExitCodeProcess(m_native->process, &code);
    m_status = static_cast<int>(code & 0xff);
    return false;
}

void ChildProcess::signal(int number) {
    if (!running())
        return;
    TerminateProcess(m_native->process, 128 + static_cast<UINT>(number));
    WaitForSingleObject(m_native->process, INFINITE);
    m_status = -number;
}

int ChildProcess::wait() {
    if (!m_status && m_native->process) {
        WaitForSingleObject(m_native->process, INFINITE);
        running();
    }
    return m_status.value_or(-1);
}

int runInChild(const std::function<int()>& /*body*/) {
    throw std::runtime_error("runInChild: Windows cannot fork");
}

} // namespace test_support
