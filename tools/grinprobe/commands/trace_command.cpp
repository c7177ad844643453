// trace_command.cpp -- the trace command: the rays through the element,
// their table, and the picture written to its file.
#include "trace_command.h"

#include <algorithm>
#include <climits>
#include <sstream>

#include "escape.h"
#include "picture_output.h"
#include "plugin_field.h"
#include "svg.h"
#include "trace_figure.h"
#include "trace_table.h"

namespace grin {

namespace {

// "2 of 11 rays could not be traced: 1 step limit, 1 invalid index", or
// empty when every ray has an answer.
std::string failures(const std::vector<RayTrace> &traces)
{
    std::string counts;
    std::size_t failed = 0;
    for (const RayStatus s : {RayStatus::step_limit, RayStatus::invalid_index}) {
        const auto count = static_cast<std::size_t>(std::count_if(
            traces.begin(), traces.end(), [s](const RayTrace &t) { return t.status == s; }));
        if (count)
            counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + to_string(s);
        failed += count;
    }
    if (!failed)
        return {};
    return std::to_string(failed) + " of " + std::to_string(traces.size()) +
           (traces.size() == 1 ? " ray" : " rays") + " could not be traced: " + counts +
           " (the reason is given for each)";
}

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
    const std::vector<RayTrace> traces =
        trace_rays(field, settings.element, rays, options, settings.threads);

    print_rays(out, TraceRun{settings.element, profile, options}, traces, format);

    if (!settings.svg_path.empty()) {
        const auto draw = [&](std::ostream &svg) {
            write_svg(svg, make_trace_figure(section_subject(plugin, profile, settings), field, rays, traces));
        };
        if (write_picture("trace", settings.svg_path, format, draw, out, err) != ExitCode::ok)
            return ExitCode::failure;
    }
    if (const std::string why = failures(traces); !why.empty()) {
        err << "grinprobe: error: trace: " << why << '\n';
        return ExitCode::failure;
    }
    return ExitCode::ok;
}

} // namespace grin

