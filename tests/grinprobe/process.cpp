// process.cpp -- posix_spawn on POSIX, CreateProcess on Windows (and under
// Wine).  The child's three streams are files in the working folder, so
// neither side can block on a full pipe.
#include "process.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#if defined(_WIN32)
#include <windows.h>

#include "win_process.h"
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves this variable for the program to declare; spawn() copies from it to build the
// child's environment.
extern char **environ;
#endif

namespace testing_support {

namespace {

// Only a CR directly before an LF is dropped, so "a\r\nb" becomes "a\nb" while a lone CR in the
// output survives. A file that cannot be opened reads as "".
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Windows programs end lines with CR LF.
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            out += s[i];
    return out;
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The process id keeps test programs sharing a folder apart, and the counter keeps calls within
// one program apart: process 1234 gets child-1234-1.in, then child-1234-2.out.
std::string scratch_name(const char *what)
{
    static int counter = 0;
#if defined(_WIN32)
    const unsigned long id = GetCurrentProcessId();
#else
    const unsigned long id = static_cast<unsigned long>(getpid());
#endif
    return "child-" + std::to_string(id) + "-" + std::to_string(++counter) + "." + what;
}

#if defined(_WIN32)
// The TRUE in the security attributes marks the handle inheritable, without which the child could
// not use it as a standard stream. Sharing both ways lets the file be opened again elsewhere while
// the child holds it.
HANDLE open_inheritable(const std::string &path, bool for_writing)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE h = CreateFileA(path.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path);
    return h;
}

// Starts the child and returns without waiting. The caller owns both handles in the result,
// process and thread, and must close them.
PROCESS_INFORMATION spawn(const std::string &program, const std::vector<std::string> &args,
                          const std::string &in_path, const std::string &out_path, const std::string &err_path,
                          const Environment &environment)
{
    // Windows passes a child one command line rather than an array, so each word is quoted on its
    // own before they are joined with spaces.
    std::string command = grin::quote_argument(program);
    for (const std::string &a : args)
        command += " " + grin::quote_argument(a);
    HANDLE in = open_inheritable(in_path, false);
    HANDLE out = open_inheritable(out_path, true);
    HANDLE err = open_inheritable(err_path, true);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    // The child inherits our environment: set for it, then put back.
    std::vector<std::pair<std::string, std::string>> old;
    // This changes the environment of the whole test process until the loop after create_process,
    // so other threads would see the values meanwhile.
    for (const auto &[name, value] : environment) {
        char was[32768];
        const DWORD size = GetEnvironmentVariableA(name.c_str(), was, sizeof was);
        old.push_back({name, size > 0 && size < sizeof was ? std::string(was, size) : std::string("\x01")});
        SetEnvironmentVariableA(name.c_str(), value.c_str());
    }
    const BOOL started = grin::create_process(nullptr, command, startup, child);
    for (const auto &[name, value] : old)
        SetEnvironmentVariableA(name.c_str(), value == "\x01" ? nullptr : value.c_str());
    // The child has its own inherited copies; ours are closed whether or not it started, hence
    // before the check that throws.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started)
        throw std::runtime_error("cannot start " + program + " (error " + std::to_string(GetLastError()) + ")");
    return child;
}

int spawn_and_wait(const std::string &program, const std::vector<std::string> &args,
                   const std::string &in_path, const std::string &out_path, const std::string &err_path,
                   const Environment &environment)
{
    PROCESS_INFORMATION child = spawn(program, args, in_path, out_path, err_path, environment);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    // An exit code above INT_MAX comes out negative: 0xC0000005, an access violation, is returned
    // as -1073741819.
    return static_cast<int>(code);
}
#else
// Starts the child and returns its id without waiting. The id must later go to wait_for(), or the
// ended child stays a zombie.
pid_t spawn(const std::string &program, const std::vector<std::string> &args, const std::string &in_path,
            const std::string &out_path, const std::string &err_path, const Environment &environment)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    // posix_spawn finds the end of the array by this null pointer. The other entries point into
    // program and args, which outlive the call.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // These opens take place in the child, on descriptors 0, 1 and 2, so the parent's own streams
    // stay untouched. O_TRUNC empties whatever an output file held before.
    posix_spawn_file_actions_addopen(&files, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> variables;
    for (char **e = environ; *e; ++e) {
        const std::string v = *e;
        bool replaced = false;
        // The "=" is part of the comparison, so setting PATH drops "PATH=/bin" but keeps
        // "PATHS=x".
        for (const auto &[name, value] : environment)
            replaced = replaced || v.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            variables.push_back(v);
    }
    for (const auto &[name, value] : environment)
        variables.push_back(name + "=" + value);
    // Pointers are taken only once variables is complete: a later push_back could move the strings
    // and leave them dangling.
    std::vector<char *> envp;
    for (std::string &v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t pid;
    const int failed = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    // posix_spawn returns the error number itself instead of setting errno, so that value goes to
    // strerror.
    if (failed)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
    return pid;
}

int wait_for(pid_t pid)
{
    int status = 0;
    // A signal arriving in the test process can interrupt waitpid with EINTR; the child is then
    // still to be waited for, so the call is repeated.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    // A child killed by SIGKILL (9) gives 137, one ended by SIGTERM (15) gives 143, as a shell
    // reports them.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

int spawn_and_wait(const std::string &program, const std::vector<std::string> &args,
                   const std::string &in_path, const std::string &out_path, const std::string &err_path,
                   const Environment &environment)
{
    return wait_for(spawn(program, args, in_path, out_path, err_path, environment));
}
#endif

} // namespace

std::string read_text(const std::string &path) { return read_file(path); }

// Polls up to 300 times, 10 ms apart, about 3 seconds in all, then looks once more so that an end
// during the last sleep still counts.
bool gone_soon(unsigned long pid)
{
    for (int i = 0; i < 300 && process_alive(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !process_alive(pid);
}

unsigned long number_in(const std::string &file)
{
    // The file is opened afresh on each of 500 tries, 10 ms apart, because it may not exist yet or
    // may still be empty; either way the extraction fails and the loop goes on.
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(file);
        unsigned long n = 0;
        if (in >> n)
            return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::string &input, const std::string &stdout_path, const Environment &environment)
{
    const std::string in_path = scratch_name("in"), out_path = scratch_name("out"),
                      err_path = scratch_name("err");
    write_file(in_path, input);
    const std::string to = stdout_path.empty() ? out_path : stdout_path;
    // The child has ended by the time this returns, so the files read below are complete.
    ProcessResult result{spawn_and_wait(program, args, in_path, to, err_path, environment), "", ""};
    if (stdout_path.empty())
        result.out = read_file(out_path);
    result.err = read_file(err_path);
    std::remove(in_path.c_str());
    // With stdout_path given this file was never created; the failed remove is harmless and its
    // result ignored.
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return result;
}

#if defined(_WIN32)
struct StartedProcess::System {
    PROCESS_INFORMATION child{};
    bool waited = false;
    int code = 0;
};

StartedProcess::StartedProcess(const std::string &program, const std::vector<std::string> &args)
    : system_(new System)
{
    // The names are fixed, so a test can read started.out while the child runs. A second
    // StartedProcess in the same folder would truncate the same files.
    write_file("started.in", "");
    system_->child = spawn(program, args, "started.in", "started.out", "started.err", {});
}

// The child is killed and waited for before its handles are closed, since both steps need the
// process handle.
StartedProcess::~StartedProcess()
{
    if (!system_->waited) {
        terminate(true);
        wait();
    }
    CloseHandle(system_->child.hThread);
    CloseHandle(system_->child.hProcess);
    delete system_;
}

// The 1 becomes the child's exit code, so wait() returns 1 after this.
void StartedProcess::terminate(bool) { TerminateProcess(system_->child.hProcess, 1); }

int StartedProcess::wait()
{
    if (!system_->waited) {
        WaitForSingleObject(system_->child.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(system_->child.hProcess, &code);
        system_->code = static_cast<int>(code);
        system_->waited = true;
    }
    return system_->code;
}

bool process_alive(unsigned long pid)
{
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h)
        return false;
    // A wait of zero milliseconds only asks: a timeout means the process has not ended. Opening it
    // proves nothing, as an ended process can still be opened while someone holds a handle to it.
    const bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
}
#else
struct StartedProcess::System {
    pid_t pid = -1;
    bool waited = false;
    int code = 0;
};

StartedProcess::StartedProcess(const std::string &program, const std::vector<std::string> &args)
    : system_(new System)
{
    write_file("started.in", "");
    system_->pid = spawn(program, args, "started.in", "started.out", "started.err", {});
}

StartedProcess::~StartedProcess()
{
    if (!system_->waited) {
        terminate(true);
        // Waiting after the kill reaps the child, so no zombie outlives the object.
        wait();
    }
    delete system_;
}

void StartedProcess::terminate(bool hard) { kill(system_->pid, hard ? SIGKILL : SIGTERM); }

int StartedProcess::wait()
{
    // A child can be reaped only once; a second waitpid would fail and make wait_for() throw. The
    // kept code lets wait() be called repeatedly and tells the destructor there is nothing left to
    // kill.
    if (!system_->waited) {
        system_->code = wait_for(system_->pid);
        system_->waited = true;
    }
    return system_->code;
}

bool process_alive(unsigned long pid)
{
    // /proc/PID/stat: "PID (name) STATE ..."; gone, or Z for a zombie.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    // The name may itself hold spaces or parentheses, so the last ")" is the one that closes it.
    // In "12 (a) b) S 1" the state S stands two characters after that.
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}
#endif

} // namespace testing_support
