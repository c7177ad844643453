// run_command.cpp -- one command of a read command line, in this process:
// the plug-in opened, the command run on it.
#include "run_command.h"
#include "error_report.h"

#include <exception>
#include <memory>
#include <new>

#include "eval_command.h"
#include "info_command.h"
#include "progress.h"

namespace grin {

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
        case Command::eval:
            return run_eval(plugin, inv.profile, inv.eval, inv.format, in, in_is_terminal, out, err);
        case Command::trace:
            return run_trace(plugin, inv.profile, inv.trace, inv.format, out, err);
        case Command::focus:
            return run_focus(plugin, inv.profile, inv.focus, inv.format, out, err);
        case Command::image:
            return run_image(plugin, inv.profile, inv.image, inv.format, out, err);
        case Command::bench:
            return run_bench(plugin, inv.profile, inv.bench, inv.format, out);
        case Command::fit:
            return run_fit(plugin, inv.fit, inv.format, out, err);
        case Command::design:
            return run_design(plugin, inv.profile, inv.design, inv.format, out, err);
        case Command::tolerance:
            return run_tolerance(plugin, inv.profile, inv.tolerance, inv.format, out, err);
        case Command::check: // one worker per check (isolate.cpp), never here
        case Command::none:
            break;
        }
    } catch (const std::bad_alloc &) {
        report_error(err, name, "out of memory while running it");
    } catch (const std::exception &e) {
        report_error(err, name, e.what());
    }
    return ExitCode::failure;
}

} // namespace

ExitCode run_command(const Invocation &inv, std::istream &in, bool in_is_terminal, std::ostream &out,
                     std::ostream &err)
{
    std::unique_ptr<Plugin> plugin;
    try {
        plugin = open_plugin(inv.plugin, true);
    } catch (const PluginError &e) {
        err << plugin_error_message(e);
        return ExitCode::usage;
    }
    progress_phase("during " + std::string(command_name(inv.command)));
    const ExitCode code = run_on(*plugin, inv, in, in_is_terminal, out, err);
    // What the command made is out before the plug-in's destructors run.
    out.flush();
    err.flush();
    plugin.reset();
    return code;
}

} // namespace grin
