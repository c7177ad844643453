// worker_ends_win32.cpp -- the worker's side on Windows: what its parent
// gave it moved out of the plug-in's reach (handles of our own that no
// process we start inherits; the C runtime's descriptors 0-2 and the
// standard handles on the plug-in's pipe and NUL).
#include "subprocess.h"

#include <algorithm>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "handle_stream.h"
#include "win_error.h"

namespace grin {

// Loops because WriteFile may take fewer bytes than asked. Each pass offers at most 1 GiB, so the
// count fits a DWORD whatever the size. A call that succeeds but writes nothing counts as a
// failure, otherwise the loop would never end. An empty buffer returns true without touching the
// handle.
bool write_handle(std::intptr_t handle, const char *data, std::size_t size, std::string &why)
{
    while (size > 0) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(reinterpret_cast<HANDLE>(handle), data, chunk, &wrote, nullptr) || wrote == 0) {
            why = system_message(GetLastError());
            return false;
        }
        data += wrote;
        size -= wrote;
    }
    return true;
}

// One read of at most 1 GiB, so the count fits both a DWORD and the 32-bit long of Windows. A
// broken pipe means the writing end was closed and is returned as 0, end of input; other errors
// give -1.
long read_handle(std::intptr_t handle, char *data, std::size_t size)
{
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)),
                  &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<long>(got);
}

struct WorkerEnds::System {
    HANDLE channel = nullptr, in = nullptr;
    HANDLE plugin_output = nullptr; // a copy, for a plug-in that closes 1 or 2
    CallBoard *board = nullptr;
    std::unique_ptr<HandleInput> input;
};

namespace {

// Our own copy, which no process we start inherits; the original closed
// when asked.
HANDLE private_copy(HANDLE h, bool close_original)
{
    HANDLE copy = nullptr;
    // A missing standard handle may be null or INVALID_HANDLE_VALUE; both give null here, as does
    // a failed duplication.
    if (!h || h == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS | (close_original ? DUPLICATE_CLOSE_SOURCE : 0)))
        return nullptr;
    return copy;
}

// The C runtime's descriptor `fd` and the standard handle `which` on h.
void give_standard(int fd, DWORD which, HANDLE h, int flags)
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return;
    const int crt = _open_osfhandle(reinterpret_cast<intptr_t>(copy), flags);
    // Where fd was free, the new descriptor is fd itself.
    if (crt >= 0 && crt != fd) {
        _dup2(crt, fd);
        _close(crt);
    }
    SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

} // namespace

WorkerEnds::WorkerEnds(const std::string &given) : system_(std::make_unique<System>())
{
    HANDLE handles[3];
    std::size_t at = 0;
    for (HANDLE &h : handles) {
        std::size_t used = 0;
        h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(given.substr(at), &used)));
        at += used + 1;
        DWORD flags;
        if (!GetHandleInformation(h, &flags))
            throw std::invalid_argument("no channel " + given);
    }
    System &s = *system_;
    void *board = MapViewOfFile(handles[2], FILE_MAP_ALL_ACCESS, 0, 0, sizeof(CallBoard));
    CloseHandle(handles[2]);
    if (!board)
        throw std::invalid_argument("cannot map the call board");
    s.board = static_cast<CallBoard *>(board);
    s.channel = private_copy(handles[0], true);
    s.in = private_copy(GetStdHandle(STD_INPUT_HANDLE), false);
    // The command's output and the worker's messages go on the channel:
    // the real standard output and error are the parent's alone (closed
    // with descriptors 1 and 2 below).
    s.plugin_output = private_copy(handles[1], false);
    CloseHandle(handles[1]);
    _close(0);
    _close(1);
    _close(2);
    mend_standard_descriptors();
    s.input = std::make_unique<HandleInput>(reinterpret_cast<std::intptr_t>(s.in));
}

// The board stays mapped: what runs at exit may still mark a call on it.
WorkerEnds::~WorkerEnds() = default;

bool WorkerEnds::send(const std::string &bytes)
{
    std::string why;
    return write_handle(reinterpret_cast<std::intptr_t>(system_->channel), bytes.data(), bytes.size(), why);
}

// 0 an empty input (NUL), 1 and 2 the plug-in's pipe: whichever of the C
// runtime's descriptors is closed is opened again, so that no file of the
// workbench's lands there.
void WorkerEnds::mend_standard_descriptors()
{
    // -1: not open; -2: open but on no stream (a process without a console).
    const auto closed = [](int fd) { return _get_osfhandle(fd) < 0; };
    if (closed(0)) {
        HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (nothing != INVALID_HANDLE_VALUE) {
            give_standard(0, STD_INPUT_HANDLE, nothing, _O_RDONLY | _O_TEXT);
            CloseHandle(nothing);
        }
    }
    if (closed(1))
        give_standard(1, STD_OUTPUT_HANDLE, system_->plugin_output, _O_WRONLY | _O_TEXT);
    if (closed(2))
        give_standard(2, STD_ERROR_HANDLE, system_->plugin_output, _O_WRONLY | _O_TEXT);
}

std::streambuf &WorkerEnds::input() { return *system_->input; }
bool WorkerEnds::input_is_terminal() const
{
    DWORD mode;
    return system_->in && GetFileType(system_->in) == FILE_TYPE_CHAR && GetConsoleMode(system_->in, &mode);
}
CallBoard *WorkerEnds::board() { return system_->board; }

} // namespace grin
