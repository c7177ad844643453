// subprocess_win32.cpp -- the worker process on Windows: CreateProcess of
// our own module into a job object that kills it and all it started when
// its last handle closes (ours: the worker dies with us), inherited
// anonymous pipes and a file mapping named by their handle values, and
// PeekNamedPipe for the timeout (anonymous pipes have no overlapped I/O).
#include "subprocess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "handle_stream.h"
#include "win_error.h"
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

void pass_on_interrupt(const ProcessEnd &) {} // Ctrl-C reaches us as it reaches the worker

struct WorkerProcess::System {
    HANDLE job = nullptr;
    HANDLE process = nullptr;
    HANDLE channel = nullptr, plugin_output = nullptr; // read ends; null once at their end
    HANDLE mapping = nullptr;
    CallBoard *board = nullptr;
    bool ended = false;
    ProcessEnd end;
};

namespace {

// A pipe whose write end the worker inherits.
void make_pipe(HANDLE &read_end, HANDLE &write_end)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &inherit, 1 << 16))
        fail("CreatePipe");
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
}

// A job that ends every process in it when its last handle, ours, closes.
HANDLE make_job()
{
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (!job)
        fail("CreateJobObject");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        fail("SetInformationJobObject");
    }
    return job;
}

// What the pipe holds now, appended; false once it is broken (every write end closed).
bool read_available(HANDLE pipe, std::string &into, bool &got)
{
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
            return false;
        if (available == 0)
            return true;
        char chunk[1 << 16];
        DWORD read = 0;
        if (!ReadFile(pipe, chunk, std::min<DWORD>(available, sizeof chunk), &read, nullptr) || read == 0)
            return false;
        into.append(chunk, read);
        got = true;
    }
}

void read_pipe(HANDLE &pipe, std::string &into, bool &got)
{
    if (pipe && !read_available(pipe, into, got)) {
        CloseHandle(pipe);
        pipe = nullptr;
    }
}

std::string handle_text(HANDLE h) { return std::to_string(reinterpret_cast<std::uintptr_t>(h)); }

} // namespace

WorkerProcess::WorkerProcess(const std::vector<std::string> &args, bool output_to_error, bool)
    : system_(std::make_unique<System>())
{
    System &s = *system_;
    char self[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length >= sizeof self)
        fail("GetModuleFileName");

    HANDLE channel_write = nullptr, output_write = nullptr;
    make_pipe(s.channel, channel_write);
    make_pipe(s.plugin_output, output_write);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    s.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(CallBoard), nullptr);
    if (!s.mapping)
        fail("CreateFileMapping");
    void *view = MapViewOfFile(s.mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(CallBoard));
    if (!view)
        fail("MapViewOfFile");
    s.board = new (view) CallBoard();
    s.job = make_job();

    std::string command = quote_argument(self) + " --as-worker " + handle_text(channel_write) + "," +
                          handle_text(output_write) + "," + handle_text(s.mapping) + "," +
                          std::to_string(GetCurrentProcessId());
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
    // Suspended until it is in the job, so that nothing it starts escapes it.
    const BOOL started = create_process(self, command, startup, child, CREATE_SUSPENDED);
    for (HANDLE h : {in, out, err, channel_write, output_write})
        if (h)
            CloseHandle(h);
    if (!started)
        fail(self);
    s.process = child.hProcess;
    if (!AssignProcessToJobObject(s.job, child.hProcess)) {
        TerminateProcess(child.hProcess, 1);
        CloseHandle(child.hThread);
        fail("AssignProcessToJobObject");
    }
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
}

WorkerProcess::~WorkerProcess()
{
    System &s = *system_;
    if (!s.ended && s.process) {
        kill();
        WaitForSingleObject(s.process, INFINITE);
    }
    for (HANDLE h : {s.channel, s.plugin_output, s.process, s.job})
        if (h)
            CloseHandle(h); // the job's last handle: whatever is left in it dies
    if (s.board)
        UnmapViewOfFile(s.board);
    if (s.mapping)
        CloseHandle(s.mapping);
}

bool WorkerProcess::wait_for_output(double seconds, std::string &channel, std::string &plugin_output)
{
    System &s = *system_;
    if (s.ended)
        return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (int idle = 0;; ++idle) {
        bool got = false;
        read_pipe(s.channel, channel, got);
        read_pipe(s.plugin_output, plugin_output, got);
        if (WaitForSingleObject(s.process, 0) == WAIT_OBJECT_0) {
            TerminateJobObject(s.job, 0xC000013A); // what it started goes with it
            read_pipe(s.channel, channel, got);
            read_pipe(s.plugin_output, plugin_output, got);
            DWORD code = 0;
            GetExitCodeProcess(s.process, &code);
            s.end = {ProcessEnd::Kind::exited, code};
            // An exception ends a process with its code, an NTSTATUS of
            // severity error (0xC...) or warning (0x8...); exit() gives what
            // it was given.
            for (const Exception &e : exceptions)
                if (e.code == code)
                    s.end.kind = ProcessEnd::Kind::exception;
            if ((code & 0xC0000000u) == 0xC0000000u)
                s.end.kind = ProcessEnd::Kind::exception;
            s.ended = true;
            return false;
        }
        if (got)
            return true;
        if (std::chrono::duration<double>(Clock::now() - start).count() >= seconds)
            return true;
        // Nothing yet: look again soon, less often the longer it stays quiet.
        Sleep(idle < 50 ? 0 : idle < 200 ? 1 : 5);
    }
}

const CallBoard &WorkerProcess::board() const { return *system_->board; }

void WorkerProcess::kill()
{
    if (!system_->ended)
        TerminateJobObject(system_->job, 0xC000013A);
}

ProcessEnd WorkerProcess::end() const { return system_->end; }

// ---- the worker's side -------------------------------------------------------------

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

long read_handle(std::intptr_t handle, char *data, std::size_t size)
{
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)),
                  &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<long>(got);
}

struct WorkerEnds::System {
    HANDLE channel = nullptr, in = nullptr, out = nullptr, err = nullptr;
    CallBoard *board = nullptr;
    std::unique_ptr<HandleInput> input;
    std::unique_ptr<HandleOutput> output, error;
};

namespace {

// Our own copy, which no process we start inherits; the original closed
// when asked.
HANDLE private_copy(HANDLE h, bool close_original)
{
    HANDLE copy = nullptr;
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
    if (crt >= 0) {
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
    s.out = private_copy(GetStdHandle(STD_OUTPUT_HANDLE), false);
    s.err = private_copy(GetStdHandle(STD_ERROR_HANDLE), false);
    give_standard(1, STD_OUTPUT_HANDLE, handles[1], _O_WRONLY | _O_TEXT);
    give_standard(2, STD_ERROR_HANDLE, handles[1], _O_WRONLY | _O_TEXT);
    CloseHandle(handles[1]);
    HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (nothing != INVALID_HANDLE_VALUE) {
        give_standard(0, STD_INPUT_HANDLE, nothing, _O_RDONLY | _O_TEXT);
        CloseHandle(nothing);
    }
    s.input = std::make_unique<HandleInput>(reinterpret_cast<std::intptr_t>(s.in));
    s.output = std::make_unique<HandleOutput>(reinterpret_cast<std::intptr_t>(s.out), true);
    s.error = std::make_unique<HandleOutput>(reinterpret_cast<std::intptr_t>(s.err), true);
}

// The board stays mapped: what runs at exit may still mark a call on it.
WorkerEnds::~WorkerEnds()
{
    system_->output.reset();
    system_->error.reset();
}

bool WorkerEnds::send(const std::string &bytes)
{
    std::string why;
    return write_handle(reinterpret_cast<std::intptr_t>(system_->channel), bytes.data(), bytes.size(), why);
}

std::streambuf &WorkerEnds::input() { return *system_->input; }
std::streambuf &WorkerEnds::output() { return *system_->output; }
std::streambuf &WorkerEnds::error() { return *system_->error; }
bool WorkerEnds::input_is_terminal() const
{
    DWORD mode;
    return system_->in && GetFileType(system_->in) == FILE_TYPE_CHAR && GetConsoleMode(system_->in, &mode);
}
std::string WorkerEnds::output_failure() const { return system_->output->failure(); }
CallBoard *WorkerEnds::board() { return system_->board; }

void end_quietly_on_crash()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // No debugger and no dialog: the process ends with the exception's code.
    SetUnhandledExceptionFilter(end_with_exception_code);
}

} // namespace grin
