// grinprobe -- a host workbench for GRIN material plug-ins.
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int code = grin::run_cli(args, std::cin, std::cout, std::cerr);
    return grin::finish_standard_output(code, std::cerr);
}
