// trace_command.cpp -- the trace command: the rays through the element,
// their table, and the picture written to its file.
#include "trace_command.h"
#include "error_report.h"

#include <algorithm>
#include <climits>
#include <system_error>
#include <thread>

#include "command.h"
#include "escape.h"
#include "picture_output.h"
#include "plugin_field.h"
#include "section_samples.h"
#include "svg.h"
#include "thread_start.h"
#include "trace_figure.h"
#include "trace_table.h"

namespace grin {

namespace {

// What the picture names: the material, its profile, the element, how the rays were traced.
SectionSubject section_subject(const Plugin &plugin, const Profile &profile, const TraceSettings &settings)
{
    return {plugin.evaluator_name(), profile, settings.element, settings.options.outside_index,
            settings.single ? 0 : settings.angle_deg, settings.options.step, settings.options.tolerance};
}

} // namespace

int ray_count(const TraceSettings &settings) { return settings.single ? 1 : settings.fan; }

TraceOptions ray_options(const TraceSettings &settings)
{
    TraceOptions options{settings.options};
    const long long share = settings.max_steps / std::max(1, ray_count(settings));
    options.max_steps = static_cast<int>(std::clamp<long long>(share, 1, INT_MAX));
    options.keep_path = !settings.svg_path.empty();
    return options;
}

ExitCode run_trace(const Plugin &plugin, const Profile &profile, const TraceSettings &settings,
                   Format format, std::ostream &out, std::ostream &err)
{
    const PluginField plugin_field(plugin.evaluator(), profile);
    const IndexField field = plugin_field.field();

    const std::vector<Ray> rays = settings.single
                                      ? std::vector<Ray>{settings.ray}
                                      : ray_fan(settings.element, settings.fan, settings.angle_deg);
    const TraceOptions options = ray_options(settings);
    RayTable table(format, TraceRun{plugin, settings.element, profile, options}, rays.size());
    // The rays are traced on threads of their own while this one writes
    // the table; their results are kept only for the picture (the table
    // keeps what it prints).
    std::vector<RayTrace> traces;
    const auto trace = [&] {
        if (settings.svg_path.empty())
            trace_rays_each(field, settings.element, rays, options, settings.threads, table.sink());
        else
            traces = trace_rays(field, settings.element, rays, options, settings.threads, table.sink());
    };
    std::thread tracing;
    try {
        tracing = std::thread(trace);
    } catch (const std::system_error &) {
        note_thread_shortfall(2, 1);
        trace(); // first, on this thread; the table keeps every row
    }
    table.write(out);
    if (tracing.joinable())
        tracing.join();

    if (!settings.svg_path.empty()) {
        const auto draw = [&](std::ostream &svg) {
            write_trace_svg(svg, make_trace_figure(section_subject(plugin, profile, settings),
                                            index_section(settings.element, field), rays, traces));
        };
        if (write_picture("trace", settings.svg_path, format, draw, out, err) != ExitCode::ok)
            return ExitCode::failure;
    }
    if (const std::string why = table.failures(); !why.empty()) {
        report_error(err, "trace", why);
        return ExitCode::failure;
    }
    return ExitCode::ok;
}

extern const CommandDescriptor trace_descriptor = {
    Command::trace, "trace",
    [](const Plugin &plugin, const Invocation &inv, const RunStreams &s) {
        return run_trace(plugin, inv.profile, inv.trace, inv.format, s.out, s.err);
    },
    [](const Invocation &inv) -> const std::string & { return inv.trace.svg_path; }, nullptr, nullptr,
    Isolation::one_worker, nullptr};

} // namespace grin
