// run_command.cpp -- one command of a read command line, in this process:
// the plug-in opened, the command run on it.
#include "run_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>

#include "commands.h"
#include "escape.h"
#include "parse.h"
#include "progress.h"

namespace grin {

namespace {

// ---- reading the points of eval ----------------------------------------------------

std::vector<std::array<double, 3>> read_points(const Invocation &inv, std::istream &in, bool in_is_terminal)
{
    std::vector<std::array<double, 3>> points = inv.eval.points;
    const std::string &file = inv.eval.points_file;
    // Without points, a terminal would wait for lines nobody knows to type.
    if (file.empty() && points.empty() && in_is_terminal)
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

namespace {

ExitCode run_on(const Plugin &plugin, const Invocation &inv, std::istream &in, bool in_is_terminal,
                std::ostream &out, std::ostream &err);

} // namespace

ExitCode run_command(const Invocation &inv, std::istream &in, bool in_is_terminal, std::ostream &out,
                     std::ostream &err)
{
    const std::string name = command_name(inv.command);
    std::unique_ptr<Plugin> plugin;
    try {
        // check judges the convention as one of its checks.
        plugin = open_plugin(inv.plugin, inv.command != Command::check);
    } catch (const PluginError &e) {
        err << plugin_error_message(e);
        return ExitCode::usage;
    }

    progress_phase("during " + name);
    const ExitCode code = run_on(*plugin, inv, in, in_is_terminal, out, err);
    // What the command made is out before the plug-in's destructors run.
    out.flush();
    err.flush();
    plugin.reset();
    return code;
}

namespace {

ExitCode run_on(const Plugin &plugin, const Invocation &inv, std::istream &in, bool in_is_terminal,
                std::ostream &out, std::ostream &err)
{
    const std::string name = command_name(inv.command);
    try {
        switch (inv.command) {
        case Command::info:
            print_info(plugin, inv.format, out);
            return ExitCode::ok;
        case Command::eval: {
            std::vector<std::array<double, 3>> points;
            try {
                points = read_points(inv, in, in_is_terminal);
            } catch (const ParseError &e) {
                err << "grinprobe: error: eval: " << e.what() << '\n';
                return ExitCode::usage;
            }
            print_evaluations(plugin, inv.profile, points, inv.format, out);
            return ExitCode::ok;
        }
        case Command::check: {
            std::unique_ptr<Plugin> other;
            Reference reference;
            try {
                if (!inv.check.against.empty())
                    reference = load_reference(inv.check.against, other);
            } catch (const PluginError &e) {
                err << plugin_error_message(e);
                return ExitCode::usage;
            } catch (const ParseError &e) {
                err << "grinprobe: error: check --against: " << e.what() << '\n';
                return ExitCode::usage;
            }
            const CheckTarget target{plugin.type_query(), plugin.evaluator(), inv.profile,
                                     inv.check.against.empty() ? nullptr : &reference};
            const std::vector<CheckResult> results = run_checks(target, inv.check);
            print_checks(plugin.path(), target, inv.check, results, inv.format, out);
            for (const CheckResult &r : results)
                if (!r.passed)
                    return ExitCode::failure;
            return ExitCode::ok;
        }
        case Command::trace:
            return run_trace(plugin, inv.profile, inv.trace, inv.format, out, err);
        case Command::focus:
            return run_focus(plugin, inv.profile, inv.focus, inv.format, out, err);
        case Command::bench:
            return run_bench(plugin, inv.profile, inv.bench, inv.format, out);
        case Command::fit:
            return run_fit(plugin, inv.fit, inv.format, out, err);
        case Command::none:
            break;
        }
    } catch (const std::exception &e) {
        err << "grinprobe: error: " << name << ": " << e.what() << '\n';
    }
    return ExitCode::failure;
}

} // namespace

} // namespace grin
