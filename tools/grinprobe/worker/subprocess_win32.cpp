// subprocess_win32.cpp -- the worker process on Windows: CreateProcess of
// our own module, an inherited anonymous pipe named by its handle value,
// and PeekNamedPipe for the timeout (anonymous pipes have no overlapped I/O).
#include "subprocess.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <windows.h>

#include "win_process.h"

namespace grin {

namespace {

struct Exception {
    unsigned long code;
    const char *meaning;
};

const Exception exceptions[] = {
    {0xC0000005, "an access violation"},
    {0xC0000006, "an in-page error"},
    {0xC000001D, "an illegal instruction"},
    {0xC0000025, "a non-continuable exception"},
    {0xC000008C, "an array bounds exception"},
    {0xC000008D, "a floating-point denormal operand"},
    {0xC000008E, "a floating-point division by zero"},
    {0xC000008F, "a floating-point inexact result"},
    {0xC0000090, "a floating-point invalid operation"},
    {0xC0000091, "a floating-point overflow"},
    {0xC0000092, "a floating-point stack check"},
    {0xC0000093, "a floating-point underflow"},
    {0xC0000094, "an integer division by zero"},
    {0xC0000095, "an integer overflow"},
    {0xC0000096, "a privileged instruction"},
    {0xC00000FD, "a stack overflow"},
    {0xC0000409, "a stack buffer overrun or fail-fast exit"},
    {0xC00002B4, "multiple floating-point faults"},
    {0xC00002B5, "multiple floating-point traps"},
    {0x80000003, "a breakpoint"},
    {0xE06D7363, "an unhandled C++ exception"},
};

std::string hex(unsigned long code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", code);
    return text;
}

[[noreturn]] void fail(const std::string &what)
{
    throw SpawnError("cannot start a worker process: " + what + " (error " + std::to_string(GetLastError()) + ")");
}

// An inheritable copy of one of our standard handles (they need not be).
HANDLE inheritable(DWORD which)
{
    HANDLE own = GetStdHandle(which), copy = nullptr;
    if (own == nullptr || own == INVALID_HANDLE_VALUE)
        return nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

LONG WINAPI end_with_exception_code(EXCEPTION_POINTERS *info)
{
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

std::string describe_crash(const ProcessEnd &end)
{
    if (end.kind != ProcessEnd::Kind::exception)
        return "exit code " + std::to_string(end.code);
    for (const Exception &e : exceptions)
        if (e.code == end.code)
            return std::string(e.meaning) + " (" + hex(e.code) + ")";
    return "exception " + hex(end.code);
}

bool ended_by_closed_output(const ProcessEnd &) { return false; } // a failed write, seen by the worker

struct WorkerProcess::System {
    HANDLE process = nullptr;
    HANDLE read_end = nullptr;
};

WorkerProcess::WorkerProcess(const std::vector<std::string> &args, bool output_to_error)
    : system_(std::make_unique<System>())
{
    char self[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length >= sizeof self)
        fail("GetModuleFileName");

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        fail("CreatePipe");
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    std::string command = quote_argument(self) + " --as-worker " +
                          std::to_string(reinterpret_cast<std::uintptr_t>(write_end));
    for (const std::string &a : args)
        command += " " + quote_argument(a);

    HANDLE in = inheritable(STD_INPUT_HANDLE), out = inheritable(STD_OUTPUT_HANDLE),
           err = inheritable(STD_ERROR_HANDLE);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = output_to_error ? err : out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    const BOOL started = create_process(self, command, startup, child);
    for (HANDLE h : {in, out, err, write_end})
        if (h)
            CloseHandle(h);
    if (!started) {
        CloseHandle(read_end);
        fail(self);
    }
    CloseHandle(child.hThread);
    system_->process = child.hProcess;
    system_->read_end = read_end;
}

WorkerProcess::~WorkerProcess()
{
    if (!waited_) {
        kill();
        wait();
    }
    CloseHandle(system_->read_end);
    CloseHandle(system_->process);
}

WorkerProcess::Read WorkerProcess::next_line(std::string &line, double seconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (int idle = 0;; ++idle) {
        const std::size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return Read::line;
        }
        if (closed_)
            return Read::end;
        DWORD available = 0;
        if (!PeekNamedPipe(system_->read_end, nullptr, 0, nullptr, &available, nullptr)) {
            closed_ = true; // broken: the worker and every copy of its end are gone
            continue;
        }
        if (available > 0) {
            char chunk[4096];
            DWORD got = 0;
            if (!ReadFile(system_->read_end, chunk, sizeof chunk, &got, nullptr) || got == 0)
                closed_ = true;
            else
                buffer_.append(chunk, got);
            idle = 0;
            continue;
        }
        if (seconds > 0 && std::chrono::duration<double>(Clock::now() - start).count() >= seconds)
            return Read::timeout;
        // Nothing yet: look again soon, less often the longer it stays quiet.
        Sleep(idle < 50 ? 0 : idle < 200 ? 1 : 10);
    }
}

void WorkerProcess::kill()
{
    if (!waited_)
        TerminateProcess(system_->process, 0xC000013A);
}

ProcessEnd WorkerProcess::wait()
{
    WaitForSingleObject(system_->process, INFINITE);
    waited_ = true;
    DWORD code = 0;
    GetExitCodeProcess(system_->process, &code);
    // An exception ends a process with its code, an NTSTATUS of severity
    // error (0xC...) or warning (0x8...); exit() gives what it was given.
    for (const Exception &e : exceptions)
        if (e.code == code)
            return {ProcessEnd::Kind::exception, code};
    if ((code & 0xC0000000u) == 0xC0000000u)
        return {ProcessEnd::Kind::exception, code};
    return {ProcessEnd::Kind::exited, code};
}

WorkerChannel::WorkerChannel(const std::string &number)
    : handle_(static_cast<std::intptr_t>(std::stoull(number)))
{
    DWORD flags;
    if (!GetHandleInformation(reinterpret_cast<HANDLE>(handle_), &flags))
        throw std::invalid_argument("no channel " + number);
}

void WorkerChannel::send(const std::string &line)
{
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD wrote = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), text.data() + done,
                       static_cast<DWORD>(text.size() - done), &wrote, nullptr) ||
            wrote == 0)
            return; // the parent is gone; nobody is left to tell
        done += wrote;
    }
}

void end_quietly_on_crash()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // No debugger and no dialog: the process ends with the exception's code.
    SetUnhandledExceptionFilter(end_with_exception_code);
}

} // namespace grin
