// bench_support.h -- what the benchmark programs share: the module they
// run, the options they hand Google Benchmark before the caller's, and a
// run of another program (the workbench) with its output thrown away.
#ifndef TOLM_UDG_SPH_BENCH_SUPPORT_H
#define TOLM_UDG_SPH_BENCH_SUPPORT_H

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bench {

// The module that this program was built beside, unless TOLM_UDG_SPH_MODULE
// names another.
inline const char *module_path()
{
    const char *from_env = std::getenv("TOLM_UDG_SPH_MODULE");
    return from_env && *from_env ? from_env : TOLM_UDG_SPH_MODULE_PATH;
}

// args[0] run with these arguments, its standard output to /dev/null, the
// resources it and its children used into *usage when given; its exit
// code, or -1 when it could not start or did not exit.
inline int run_quietly(std::vector<std::string> args, struct rusage *usage = nullptr)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    struct rusage ignored {};
    if (wait4(pid, &status, 0, usage ? usage : &ignored) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace bench

#endif
