// main's argv went through the ANSI code page, which cannot hold every character of a
// path: the arguments are read again from the wide command line.
#include "platform/arguments.h"

#include "platform/win32/wide.h"

#include <windows.h>

#include <shellapi.h>

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) {
            m_strings.push_back(toUtf8(wide[i]));
        }
        LocalFree(wide);
    } else {
        for (int i = 0; i < argc; ++i) {
            m_strings.emplace_back(argv[i]);
        }
    }
    for (std::string& text : m_strings) {
        m_pointers.push_back(text.data());
    }
    m_pointers.push_back(nullptr);
}
