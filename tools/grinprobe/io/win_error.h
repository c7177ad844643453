// win_error.h -- a Windows error code as the words a message can show.
#ifndef GRINPROBE_WIN_ERROR_H
#define GRINPROBE_WIN_ERROR_H

#if defined(_WIN32)

#include <string>

#include <windows.h>

namespace grin {

// The system's text for code, without its closing full stop and line end;
// "%1", where a message expects the file's name, becomes "the file".
inline std::string system_message(DWORD code)
{
    char *text = nullptr;
    const DWORD size = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = size ? std::string(text, size) : "error " + std::to_string(code);
    LocalFree(text);
    for (std::size_t at; (at = message.find("%1")) != std::string::npos;)
        message.replace(at, 2, "the file");
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

} // namespace grin

#endif

#endif
