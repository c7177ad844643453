// cli.cpp -- grinprobe as a program: the command line read, the plug-in
// loaded, the command run, and standard output flushed and checked.
#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>

#include "cli_parse.h"
#include "cli_table.h"
#include "commands.h"
#include "isolate.h"
#include "progress.h"
#include "escape.h"
#include "parse.h"

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace grin {

namespace {

// ---- reading the points of eval ----------------------------------------------------

bool is_terminal(std::istream &in)
{
    return &in == &std::cin && isatty(fileno(stdin));
}

std::vector<std::array<double, 3>> read_points(const Invocation &inv, std::istream &in)
{
    std::vector<std::array<double, 3>> points = inv.eval.points;
    const std::string &file = inv.eval.points_file;
    // Without points, a terminal would wait for lines nobody knows to type.
    if (file.empty() && points.empty() && is_terminal(in))
        throw ParseError("no points: give --point x,y,z, --points FILE, or pipe CSV lines x,y,z "
                         "to standard input");
    if (file == "-" || (file.empty() && points.empty())) {
        const std::vector<std::array<double, 3>> more = parse_points_csv(in, "standard input");
        points.insert(points.end(), more.begin(), more.end());
    } else if (!file.empty()) {
        errno = 0;
        std::ifstream stream(file, std::ios::binary);
        if (!stream)
            throw ParseError("--points: cannot open " + quoted(file) + ": " +
                             (errno ? std::strerror(errno) : "cannot be read"));
        const std::vector<std::array<double, 3>> more = parse_points_csv(stream, file);
        points.insert(points.end(), more.begin(), more.end());
    }
    if (points.empty())
        throw ParseError("no points: give --point x,y,z, --points FILE, or CSV lines x,y,z on standard input");
    return points;
}

} // namespace

ExitCode run_command(const Invocation &inv, std::istream &in, std::ostream &out, std::ostream &err)
{
    const std::string name = find_command(inv.command)->name;
    std::unique_ptr<Plugin> plugin;
    try {
        progress_phase("while loading the plug-in");
        plugin = std::make_unique<Plugin>(inv.plugin);
        progress_phase("in the type query");
        plugin->require_grin();
        // check judges the convention as one of its checks; the others
        // would print numbers from a corrupted stack.
        if (inv.command != Command::check) {
            progress_phase("in the calling-convention probe");
            plugin->require_cdecl();
        }
    } catch (const PluginError &e) {
        err << "grinprobe: error: loading plug-in: " << e.what() << '\n';
        return ExitCode::usage;
    }

    progress_phase("during " + name);
    try {
        switch (inv.command) {
        case Command::info:
            print_info(*plugin, inv.format, out);
            return ExitCode::ok;
        case Command::eval: {
            std::vector<std::array<double, 3>> points;
            try {
                points = read_points(inv, in);
            } catch (const ParseError &e) {
                err << "grinprobe: error: eval: " << e.what() << '\n';
                return ExitCode::usage;
            }
            print_evaluations(*plugin, inv.profile, points, inv.format, out);
            return ExitCode::ok;
        }
        case Command::check: {
            std::unique_ptr<Plugin> other;
            Reference reference;
            try {
                if (!inv.check.against.empty())
                    reference = load_reference(inv.check.against, other);
            } catch (const PluginError &e) {
                err << "grinprobe: error: loading plug-in: " << e.what() << '\n';
                return ExitCode::usage;
            } catch (const ParseError &e) {
                err << "grinprobe: error: check --against: " << e.what() << '\n';
                return ExitCode::usage;
            }
            const CheckTarget target{plugin->type_query(), plugin->evaluator(), inv.profile.n0, inv.profile.coef,
                                     inv.check.against.empty() ? nullptr : &reference};
            const std::vector<CheckResult> results = run_checks(target, inv.check);
            print_checks(plugin->path(), target, inv.check, results, inv.format, out);
            for (const CheckResult &r : results)
                if (!r.passed)
                    return ExitCode::failure;
            return ExitCode::ok;
        }
        case Command::trace:
            return run_trace(*plugin, inv.profile, inv.trace, inv.format, out, err);
        case Command::focus:
            return run_focus(*plugin, inv.profile, inv.focus, inv.format, out, err);
        case Command::bench:
            return run_bench(*plugin, inv.profile, inv.bench, inv.format, out);
        case Command::fit:
            return run_fit(*plugin, inv.fit, inv.format, out, err);
        case Command::none:
            break;
        }
    } catch (const std::exception &e) {
        err << "grinprobe: error: " << name << ": " << e.what() << '\n';
    }
    return ExitCode::failure;
}

int run_cli(const std::vector<std::string> &args, std::istream &, std::ostream &out, std::ostream &err)
{
    Invocation inv;
    try {
        inv = parse_command_line(args);
    } catch (const UsageError &e) {
        err << "grinprobe: error: " << e.what() << '\n' << usage_text(e.command());
        return static_cast<int>(ExitCode::usage);
    }
    if (inv.version) {
        out << version_text();
        return static_cast<int>(ExitCode::ok);
    }
    if (inv.help) {
        out << help_text(inv.command);
        return static_cast<int>(ExitCode::ok);
    }
    if (inv.command != Command::check)
        return static_cast<int>(run_isolated(args, inv, err));
    // A file to compare with is read here first, so that a bad one is an
    // input error before any plug-in is loaded.
    if (!inv.check.against.empty() && is_csv_path(inv.check.against)) {
        try {
            read_reference_csv(inv.check.against);
        } catch (const ParseError &e) {
            err << "grinprobe: error: check --against: " << e.what() << '\n';
            return static_cast<int>(ExitCode::usage);
        }
    }
    return static_cast<int>(run_checks_isolated(args, inv, out, err));
}

int finish_standard_output(int code, std::ostream &err)
{
    errno = 0;
    std::cout.flush();
    bool failed = !std::cout;
    int why = errno;
    if (std::fflush(stdout) != 0) {
        failed = true;
        why = errno;
    }
    if (std::ferror(stdout))
        failed = true;
    if (!failed)
        return code;
    err << "grinprobe: error: writing standard output: " << (why ? std::strerror(why) : "write failed") << '\n';
    return code == static_cast<int>(ExitCode::ok) ? static_cast<int>(ExitCode::failure) : code;
}

} // namespace grin
