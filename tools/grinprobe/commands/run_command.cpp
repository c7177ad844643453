// run_command.cpp -- one command of a read command line, in this process:
// the plug-in opened, the command run on it.
#include "run_command.h"
#include "error_report.h"

#include <exception>
#include <memory>
#include <new>

#include "command.h"
#include "progress.h"

namespace grin {

namespace {

ExitCode run_on(const Plugin &plugin, const Invocation &inv, const RunStreams &streams)
{
    const CommandDescriptor &command = describe(inv.command);
    try {
        if (command.run)
            return command.run(plugin, inv, streams);
    } catch (const std::bad_alloc &) {
        report_error(streams.err, command.name, "out of memory while running it");
    } catch (const std::exception &e) {
        report_error(streams.err, command.name, e.what());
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
    const ExitCode code = run_on(*plugin, inv, {in, in_is_terminal, out, err});
    // What the command made is out before the plug-in's destructors run.
    out.flush();
    err.flush();
    plugin.reset();
    return code;
}

} // namespace grin
