// subprocess_win32.cpp -- the worker process on Windows, the parent's
// side: CreateProcess of
// our own module into a job object that kills it and all it started when
// its last handle closes (ours: the worker dies with us), inherited
// anonymous pipes and a file mapping named by their handle values, and
// PeekNamedPipe for the timeout (anonymous pipes have no overlapped I/O).
#include "subprocess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <thread>
#include <vector>

#include <windows.h>

#include "handle_stream.h"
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

bool ended_by_closed_output(const ProcessEnd &) { return false; } // a failed write, seen by write_standard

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

// CreateProcess, suspended, with only `given` of our inheritable handles
// inherited (PROC_THREAD_ATTRIBUTE_HANDLE_LIST): every other handle of
// ours that is inheritable, ours or our caller's, stays out of the
// plug-in's reach.
BOOL create_process_given(const char *program, const std::string &command, const STARTUPINFOA &startup,
                          PROCESS_INFORMATION &child, std::initializer_list<HANDLE> given)
{
    std::vector<HANDLE> handles;
    for (HANDLE h : given)
        if (h && std::find(handles.begin(), handles.end(), h) == handles.end())
            handles.push_back(h);
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return FALSE;
    STARTUPINFOEXA extended{};
    extended.StartupInfo = startup;
    extended.StartupInfo.cb = sizeof extended;
    extended.lpAttributeList = attributes;
    BOOL started = FALSE;
    if (UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                  handles.size() * sizeof(HANDLE), nullptr, nullptr))
        started = create_process(program, command, extended.StartupInfo, child,
                                 CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT);
    DeleteProcThreadAttributeList(attributes);
    return started;
}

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
    // Suspended until it is in the job, so that nothing it starts escapes it;
    // given only its own handles, none of the others we may hold.
    const BOOL started = create_process_given(self, command, startup, child, {in, out, err, channel_write, output_write, s.mapping});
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

bool write_standard(int stream, const char *data, std::size_t size, std::string &why, bool &)
{
    const HANDLE own = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    return write_handle(reinterpret_cast<std::intptr_t>(own), data, size, why);
}

void end_quietly_on_crash()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // No debugger and no dialog: the process ends with the exception's code.
    SetUnhandledExceptionFilter(end_with_exception_code);
}

} // namespace grin
