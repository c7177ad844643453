// run_command.cpp -- one command of a read command line, in this process:
// the plug-in opened, the command run on it.
#include "run_command.h"

#include <exception>
#include <memory>

#include "eval_command.h"
#include "info_command.h"
#include "progress.h"

namespace grin {

ExitCode run_command(const Invocation &inv, std::istream &in, std::ostream &out, std::ostream &err)
{
    const std::string name = command_name(inv.command);
    std::unique_ptr<Plugin> plugin;
    try {
        plugin = open_plugin(inv.plugin, true);
    } catch (const PluginError &e) {
        err << plugin_error_message(e);
        return ExitCode::usage;
    }

    progress_phase("during " + name);
    try {
        switch (inv.command) {
        case Command::info:
            print_info(*plugin, inv.format, out);
            return ExitCode::ok;
        case Command::eval:
            return run_eval(*plugin, inv.profile, inv.eval, inv.format, in, out, err);
        case Command::trace:
            return run_trace(*plugin, inv.profile, inv.trace, inv.format, out, err);
        case Command::focus:
            return run_focus(*plugin, inv.profile, inv.focus, inv.format, out, err);
        case Command::bench:
            return run_bench(*plugin, inv.profile, inv.bench, inv.format, out);
        case Command::fit:
            return run_fit(*plugin, inv.fit, inv.format, out, err);
        case Command::check: // one worker per check (isolate.cpp), never here
        case Command::none:
            break;
        }
    } catch (const std::exception &e) {
        err << "grinprobe: error: " << name << ": " << e.what() << '\n';
    }
    return ExitCode::failure;
}

} // namespace grin
