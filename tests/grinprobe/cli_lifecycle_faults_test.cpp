// The workbench's own life against a hostile plug-in or odd surroundings:
// a thread ended inside a call, a worker deaf to its parent's end, helpers
// that leave the process group, signals, limits, closed descriptors, and
// inputs without end.  Each row is one test, run by the built grinprobe as
// a user's shell would run it (under Wine for the Windows builds).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "process.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GRIN_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GRIN_UNDER_SANITIZER 1
#endif
#endif

namespace {

using testing_support::gone_soon;
using testing_support::number_in;
using testing_support::ProcessResult;
using testing_support::read_text;

const std::string fixture_dir = GRIN_FIXTURE_DIR;
const std::string suffix = GRIN_MODULE_SUFFIX;

// What a row makes in its folder before the run.
enum class Made {
    nothing,
    fifo,          // a FIFO named `made_name`
    link_to_zero,  // a symbolic link `made_name` to /dev/zero
    long_line,     // a file `made_name`: a comment, then a line of 1 MiB and one byte
    long_line_in,  // standard input: a point, then a line of 2 MiB without a break
};

// One row.  Arrays of names end at their first null.
struct LifecycleRow {
    const char *name;      // names the test
    const char *args[14];  // after "grinprobe"; "{plugin}" and "{f:NAME}" expanded
    int exit_code;         // 128 + signal for a signal
    const char *out;       // regex searched for in stdout; "" = stdout must be empty
    const char *err;       // regex searched for in stderr; "" = stderr must be empty
    double seconds = 20;   // the run takes less
    const char *shell = "";  // POSIX: sh redirections around the call ("2>&-"), "" for none
    const char *input = "";  // standard input
    Made made = Made::nothing;
    const char *made_name = "";
    int send = 0;              // a signal sent to grinprobe once the fixture left worker.pid
    const char *gone[4] = {};  // pid files the fixture leaves: each process ends with the run
    const char *leaves[4] = {};  // files the run may leave besides what the row made
    const char *stdout_to = "";  // standard output to this file instead (out is then not judged)
    bool plain_build = false;    // a limit on memory a sanitizer's shadow cannot live with
};

constexpr const char *anything = "[\\s\\S]*";

// A thread's end is a hang, whichever thread it was; but on Windows the
// end of eval's one thread, the worker's main thread, ends the process.
#define THREAD_ENDED(command, at, what) "^grinprobe: error: " command ": \\S*grin_thread_exit\\.(so|dll): " what " during " command " at " at "\n$"
#define HUNG(command, at) THREAD_ENDED(command, at, "did not return within 1 s")
#if defined(_WIN32)
#define MAIN_THREAD_ENDED(command, at) THREAD_ENDED(command, at, "the plug-in ended the process \\(exit code 0\\)")
#else
#define MAIN_THREAD_ENDED(command, at) HUNG(command, at)
#endif
#define LINE_TOO_LONG(what, line) "^grinprobe: error: " what ": line " line " is longer than 1 MiB\n$"
#define NOT_A_FILE(path, what) "^grinprobe: error: loading plug-in: " path ": " what ", not a regular file\n$"
#define SHORT_OF_THREADS "^grinprobe: warning: cannot start \\d+ threads? \\(resource limit\\): ran on \\d+\n$"
// The picture made at the start is gone, and so is all the plug-in started.
#define SIGNAL_ROW(signal, code)                                                                                     \
    {"signal " #signal " mid-run", {"trace", "{f:grin_fork_helper}", "--from", "0.95,0,-1", "--dir", "0,0,1",        \
                                    "--svg", "signalled.svg", "--timeout", "0"},                                     \
     code, anything, anything, 20, "", "", Made::nothing, "", signal, {"worker.pid", "helper.pid"},                  \
     {"worker.pid", "helper.pid"}}

constexpr LifecycleRow rows[] = {
    // ---- a call that never returns is a hang, whatever ended its thread --------
    {"thread ended in the evaluator, eval", {"eval", "{f:grin_thread_exit}", "--point", "1,0,0", "--timeout", "1"}, 1,
     "", MAIN_THREAD_ENDED("eval", "\\(1, 0, 0\\)"), 8},
    {"thread ended in the evaluator, trace", {"trace", "{f:grin_thread_exit}", "--from", "1,0,-1", "--dir", "0,0,1", "--timeout", "1"}, 1,
     anything, HUNG("trace", "\\(1, 0, [^)]*\\)"), 8},
    // ---- inputs without end: every line at most 1 MiB ----------------------------
    {"a line too long in the points", {"eval", "{plugin}", "--points", "long.csv"}, 2, "", LINE_TOO_LONG("eval: long\\.csv", "2"),
     20, "", "", Made::long_line, "long.csv"},
    {"a line too long in the results to compare with", {"check", "{plugin}", "--against", "long.csv"}, 2, "",
     LINE_TOO_LONG("check --against: long\\.csv", "2"), 20, "", "", Made::long_line, "long.csv"},
    {"a line too long in the data to fit", {"fit", "{plugin}", "--data", "long.csv", "--k", "0.5"}, 2, "",
     LINE_TOO_LONG("fit: long\\.csv", "2"), 20, "", "", Made::long_line, "long.csv"},
    {"a line too long on standard input", {"eval", "{plugin}", "--format", "csv"}, 2, "",
     LINE_TOO_LONG("eval: standard input", "2"), 20, "", "", Made::long_line_in},
    // ---- a plug-in is a regular file -------------------------------------------
    {"a folder as the plug-in", {"info", "."}, 2, "", NOT_A_FILE("\\.", "is a folder")},
    // ---- the picture never replaces what standard output writes to ----------------
    {"the picture is standard output's file", {"trace", "{plugin}", "--fan", "3", "--svg", "same.svg", "--format", "json"}, 2, "",
     "^grinprobe: error: trace --svg: 'same\\.svg' is where standard output goes, which the picture would replace; give the picture another name\n$",
     20, "", "", Made::nothing, "", 0, {}, {"same.svg"}, "same.svg"},
#if !defined(_WIN32)
    // ---- the worker ends with its parent, whatever the plug-in did to its signals --
    {"kill -9 of grinprobe, the worker deaf to it", {"eval", "{f:grin_deaf}", "--point", "1,0,0", "--timeout", "0"}, 128 + SIGKILL,
     "", "", 20, "", "", Made::nothing, "", SIGKILL, {"worker.pid"}, {"worker.pid"}},
    // ---- what the plug-in started ends with the run, in any group or session -------
    {"helpers in a session, a group of their own and orphaned, info", {"info", "{f:grin_leaves_group}"}, 0, "\ntype tag ", "",
     20, "", "", Made::nothing, "", 0, {"setsid.pid", "setpgid.pid", "orphan.pid"}, {"setsid.pid", "setpgid.pid", "orphan.pid"}},
    {"helpers in a session, a group of their own and orphaned, eval", {"eval", "{f:grin_leaves_group}", "--point", "0,0,1"}, 0, "\n0 +0 +1 +", "",
     20, "", "", Made::nothing, "", 0, {"setsid.pid", "setpgid.pid", "orphan.pid"}, {"setsid.pid", "setpgid.pid", "orphan.pid"}},
    {"a helper that ignores SIGTERM, info", {"info", "{f:grin_ignores_term}"}, 0, "\ntype tag ", "",
     20, "", "", Made::nothing, "", 0, {"ignores_term.pid"}, {"ignores_term.pid"}},
    // ---- every signal that ends grinprobe removes the picture it began -----------
    SIGNAL_ROW(SIGUSR1, 128 + SIGUSR1),
    SIGNAL_ROW(SIGUSR2, 128 + SIGUSR2),
    SIGNAL_ROW(SIGALRM, 128 + SIGALRM),
    SIGNAL_ROW(SIGPIPE, 128 + SIGPIPE),
    SIGNAL_ROW(SIGVTALRM, 128 + SIGVTALRM),
    // ---- a file-size limit fails the write, which is said and cleaned up ------------
    {"the file-size limit lowered by the plug-in", {"trace", "{f:grin_lowers_fsize}", "--fan", "3", "--svg", "limited.svg"}, 1, anything,
     "^grinprobe: error: trace: writing the picture: limited\\.svg[^\n]*: File too large\n$"},
    // ---- closed standard streams ----------------------------------------------
    {"standard error closed, check", {"check", "{plugin}", "--points", "20"}, 0, "\nall (8|9) checks passed\n$", "", 20, "2>&-"},
    {"standard input closed, eval", {"eval", "{plugin}", "--point", "0.5,0,0", "--format", "csv"}, 0,
     "^x,y,z,n,ngradn_x,ngradn_y,ngradn_z\n0\\.5,0,0,", "", 20, "0<&-"},
    // ---- standard input, by any of its names --------------------------------------
    {"points from /dev/stdin", {"eval", "{plugin}", "--points", "/dev/stdin", "--format", "csv"}, 0,
     "^x,y,z,n,ngradn_x,ngradn_y,ngradn_z\n0\\.5,0,0,[^\n]*\n0,0,1,[^\n]*\n$", "", 20, "", "0.5,0,0\n0,0,1\n"},
    {"points from /dev/fd/0", {"eval", "{plugin}", "--points", "/dev/fd/0", "--format", "csv"}, 0,
     "^x,y,z,n,ngradn_x,ngradn_y,ngradn_z\n0\\.5,0,0,[^\n]*\n$", "", 20, "", "0.5,0,0\n"},
    {"points from -", {"eval", "{plugin}", "--points", "-", "--format", "csv"}, 0,
     "^x,y,z,n,ngradn_x,ngradn_y,ngradn_z\n0\\.5,0,0,[^\n]*\n$", "", 20, "", "0.5,0,0\n"},
    // ---- the picture never replaces what standard error writes to ----------------
    {"the picture is standard error's file", {"trace", "{plugin}", "--fan", "3", "--svg", "same.svg"}, 2, "", "",
     20, "2> same.svg", "", Made::nothing, "", 0, {}, {"same.svg"}},
    // ---- a plug-in is a regular file: a FIFO would have the loader wait ----------
    {"a FIFO as the plug-in", {"info", "plugin.fifo", "--timeout", "1"}, 2, "", NOT_A_FILE("plugin\\.fifo", "is a FIFO \\(a named pipe\\)"),
     5, "", "", Made::fifo, "plugin.fifo"},
    {"a FIFO as the plug-in, no timeout", {"eval", "plugin.fifo", "--point", "0,0,0", "--timeout", "0"}, 2, "",
     NOT_A_FILE("plugin\\.fifo", "is a FIFO \\(a named pipe\\)"), 5, "", "", Made::fifo, "plugin.fifo"},
    {"a FIFO to compare with", {"check", "{plugin}", "--against", "plugin.fifo"}, 2, "",
     NOT_A_FILE("plugin\\.fifo", "is a FIFO \\(a named pipe\\)"), 5, "", "", Made::fifo, "plugin.fifo"},
    {"a device as the plug-in", {"info", "/dev/null"}, 2, "", NOT_A_FILE("/dev/null", "is a device")},
    // ---- endless inputs ------------------------------------------------------------
    {"/dev/zero as the points", {"eval", "{plugin}", "--points", "/dev/zero"}, 2, "", LINE_TOO_LONG("eval: /dev/zero", "1")},
    {"a link to /dev/zero to compare with", {"check", "{plugin}", "--against", "zero.csv"}, 2, "",
     LINE_TOO_LONG("check --against: zero\\.csv", "1"), 20, "", "", Made::link_to_zero, "zero.csv"},
    {"/dev/zero as the data to fit", {"fit", "{plugin}", "--data", "/dev/zero", "--k", "0.5"}, 2, "", LINE_TOO_LONG("fit: /dev/zero", "1")},
    // ---- threads the system will not start: fewer, or a plain refusal --------------
    {"threads refused, trace runs on fewer", {"trace", "{f:grin_few_threads}", "--fan", "200", "--threads", "16"}, 0,
     "\n200 rays: 200 ok\n$", SHORT_OF_THREADS, 20, "", "", Made::nothing, "", 0, {}, {}, "", true},
    {"threads refused, check runs on fewer", {"check", "{f:grin_few_threads}", "--points", "20"}, 0,
     "\nthreads +pass [\\s\\S]*\nall (8|9) checks passed\n$", SHORT_OF_THREADS, 20, "", "", Made::nothing, "", 0, {}, {}, "", true},
    {"threads refused, bench refuses to measure", {"bench", "{f:grin_few_threads}", "--threads", "8", "--time", "0.1"}, 1, "",
     "^grinprobe: error: bench: cannot start [2-8] threads \\(resource limit\\)\n$", 20, "", "", Made::nothing, "", 0, {}, {}, "", true},
#endif
};

// "{plugin}" and "{f:NAME}" in an argument stand for our module and a fixture.
std::string expand(std::string arg)
{
    for (std::size_t at; (at = arg.find("{f:")) != std::string::npos;) {
        const std::size_t end = arg.find('}', at);
        arg.replace(at, end + 1 - at, fixture_dir + "/" + arg.substr(at + 3, end - at - 3) + suffix);
    }
    const std::string plugin = "{plugin}";
    if (const std::size_t at = arg.find(plugin); at != std::string::npos)
        arg.replace(at, plugin.size(), GRIN_MODULE_PATH);
    return arg;
}

std::vector<std::string> expanded_args(const LifecycleRow &row)
{
    std::vector<std::string> args;
    for (const char *const *a = row.args; a != std::end(row.args) && *a; ++a)
        args.push_back(expand(*a));
    return args;
}

template <std::size_t N>
std::vector<std::string> names(const char *const (&list)[N])
{
    std::vector<std::string> all;
    for (const char *name : list)
        if (name)
            all.push_back(name);
    return all;
}

std::vector<std::string> files_here()
{
    std::vector<std::string> found;
    for (const std::filesystem::directory_entry &e : std::filesystem::directory_iterator("."))
        found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// What the row makes before the run; the input it gives.
std::string make(const LifecycleRow &row)
{
    const std::string line(std::size_t(1) << 20 | 1, '1'); // 1 MiB and one byte
    if (*row.made_name)
        std::remove(row.made_name); // a run before left it
    switch (row.made) {
    case Made::nothing: break;
#if !defined(_WIN32)
    case Made::fifo: EXPECT_EQ(0, mkfifo(row.made_name, 0600)); break;
    case Made::link_to_zero: EXPECT_EQ(0, symlink("/dev/zero", row.made_name)); break;
#else
    case Made::fifo:
    case Made::link_to_zero: ADD_FAILURE() << "POSIX only"; break;
#endif
    case Made::long_line: std::ofstream(row.made_name, std::ios::binary) << "# x,y,z\n" << line << "\n0,0,0\n"; break;
    case Made::long_line_in: return "0,0,0\n" + line + line;
    }
    return row.input;
}

#if !defined(_WIN32)
// The process that started this one, from /proc/PID/stat ("PID (NAME) STATE PPID ...").
pid_t parent_of(unsigned long pid)
{
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    return name_end == std::string::npos ? 0 : static_cast<pid_t>(std::atol(stat.c_str() + name_end + 4));
}

// grinprobe started, signalled once the fixture's worker is there, and waited for.
ProcessResult run_and_signal(const std::vector<std::string> &args, int signal)
{
    ProcessResult r{-1, "", ""};
    {
        testing_support::StartedProcess run(GRINPROBE_PATH, args);
        const unsigned long worker = number_in("worker.pid");
        const pid_t grinprobe = worker ? parent_of(worker) : 0;
        // Only ever the grinprobe this test started: a worker whose parent
        // has gone would name another process (init).
        const bool ours = grinprobe > 1 && parent_of(static_cast<unsigned long>(grinprobe)) == getpid();
        EXPECT_TRUE(ours) << "no worker of the grinprobe started here left its id";
        if (ours)
            kill(grinprobe, signal);
        r.exit_code = run.wait();
    }
    r.out = read_text("started.out");
    r.err = read_text("started.err");
    for (const char *name : {"started.in", "started.out", "started.err"})
        std::remove(name);
    return r;
}
#endif

ProcessResult run_row(const LifecycleRow &row, const std::string &input)
{
    std::vector<std::string> args = expanded_args(row);
#if !defined(_WIN32)
    if (row.send)
        return run_and_signal(args, row.send);
    if (*row.shell) {
        args.insert(args.begin(), {"-c", std::string("exec \"$0\" \"$@\" ") + row.shell, GRINPROBE_PATH});
        return testing_support::run_process("/bin/sh", args, input);
    }
#endif
    return testing_support::run_process(GRINPROBE_PATH, args, input, row.stdout_to);
}

// A row in a test's listing and its failures: its name.
void PrintTo(const LifecycleRow &row, std::ostream *os) { *os << row.name; }

class WorkbenchLifecycle : public testing::TestWithParam<LifecycleRow> {};

TEST_P(WorkbenchLifecycle, NeverHangsLeavesNothingAndSaysWhy)
{
    const LifecycleRow &row = GetParam();
#if defined(GRIN_UNDER_SANITIZER)
    if (row.plain_build)
        GTEST_SKIP() << "a cap on the address space leaves a sanitizer's shadow no room";
#endif
    for (const std::string &name : names(row.gone))
        std::remove(name.c_str());
    std::vector<std::string> allowed = files_here();
    const std::string input = make(row);
    if (*row.made_name)
        allowed.push_back(row.made_name);
    for (const std::string &name : names(row.leaves))
        allowed.push_back(name);

    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = run_row(row, input);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(row.exit_code, r.exit_code) << "stdout:\n" << r.out << "stderr:\n" << r.err;
    if (!*row.stdout_to) {
        if (*row.out)
            EXPECT_TRUE(std::regex_search(r.out, std::regex(row.out))) << "stdout:\n" << r.out << "wanted: " << row.out;
        else
            EXPECT_EQ("", r.out);
    }
    if (*row.err)
        EXPECT_TRUE(std::regex_search(r.err, std::regex(row.err))) << "stderr:\n" << r.err << "wanted: " << row.err;
    else
        EXPECT_EQ("", r.err);
    EXPECT_LT(took, row.seconds) << "took " << took << " s";
    for (const std::string &file : names(row.gone)) {
        const unsigned long pid = number_in(file);
        EXPECT_NE(0u, pid) << "the fixture left no " << file;
        if (pid) {
            EXPECT_TRUE(gone_soon(pid)) << "process " << pid << " of " << file << " outlived the run";
        }
    }
    // No temporary, no half-written picture, nothing the run made for itself.
    for (const std::string &name : files_here())
        EXPECT_NE(allowed.end(), std::find(allowed.begin(), allowed.end(), name)) << "left behind: " << name;
}

// "thread ended in the evaluator, eval" -> "thread_ended_in_the_evaluator_eval".
std::string row_name(const testing::TestParamInfo<LifecycleRow> &info)
{
    std::string name;
    for (const char *c = info.param.name; *c; ++c) {
        const bool word = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        if (word)
            name += *c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    if (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

INSTANTIATE_TEST_SUITE_P(CliFaults, WorkbenchLifecycle, testing::ValuesIn(rows), row_name);

} // namespace
