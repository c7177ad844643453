// grinprobe -- a host workbench for GRIN material plug-ins.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli.h"
#include "error_report.h"
#include "cli_parse.h"
#include "exit_code.h"
#include "standard_output.h"
#include "worker.h"

int main(int argc, char **argv)
{
    grin::open_closed_standard_streams();
    // No exception leaves: what no layer caught is still a message and exit 1.
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        // The same program, started by itself to hold the plug-in (worker.h).
        if (!args.empty() && args[0] == grin::worker_flag)
            return grin::run_worker(std::vector<std::string>(args.begin() + 1, args.end()),
                                    grin::parse_command_line);
        const int code = grin::run_cli(args, std::cout, std::cerr);
        return grin::flush_standard_output(code, std::cerr);
    } catch (const std::bad_alloc &) {
        grin::report_error(std::cerr, "out of memory while running the command");
    } catch (const std::exception &e) {
        grin::report_error(std::cerr, e.what());
    }
    return static_cast<int>(grin::ExitCode::failure);
}
