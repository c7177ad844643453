// win_process.h -- starting a Windows process: the command line quoted the
// way the C runtime's argument parser undoes it, and CreateProcess.  Used by
// the worker's parent and by the tests that run the workbench.
#ifndef GRINPROBE_WIN_PROCESS_H
#define GRINPROBE_WIN_PROCESS_H

#if defined(_WIN32)

#include <string>
#include <vector>

#include <windows.h>

namespace grin {

// One argument as the C runtime's parser reads it back: quotes around it
// when it holds blanks or quotes, a backslash before each quote, and the
// backslashes before a quote doubled.
inline std::string quote_argument(const std::string &a)
{
    if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos)
        return a;
    std::string out = "\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < a.size() && a[i] == '\\') {
            ++i;
            ++backslashes;
        }
        if (i == a.size()) {
            out.append(backslashes * 2, '\\');
            break;
        }
        if (a[i] == '"') {
            out.append(backslashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(backslashes, '\\');
            out += a[i];
        }
    }
    return out + "\"";
}

// CreateProcessA with inherited handles.  Under load Wine's CreateProcess
// now and then fails with ERROR_INTERNAL_ERROR and succeeds when called
// again; other failures are final.  On failure GetLastError() tells why.
inline BOOL create_process(const char *program, std::string command_line, STARTUPINFOA &startup,
                           PROCESS_INFORMATION &child, DWORD flags = 0)
{
    std::vector<char> line(command_line.begin(), command_line.end());
    line.push_back('\0');
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt)
            Sleep(100 * attempt);
        started = CreateProcessA(program, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                                 &child);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR)
            break;
    }
    return started;
}

} // namespace grin

#endif

#endif
