// grinprobe -- a host workbench for GRIN material plug-ins.
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_parse.h"
#include "standard_output.h"
#include "worker.h"

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The same program, started by itself to hold the plug-in (worker.h).
    if (!args.empty() && args[0] == grin::worker_flag)
        return grin::run_worker(std::vector<std::string>(args.begin() + 1, args.end()), grin::parse_command_line);
    const int code = grin::run_cli(args, std::cout, std::cerr);
    return grin::flush_standard_output(code, std::cerr);
}
