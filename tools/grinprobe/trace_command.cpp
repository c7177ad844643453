// trace_command.cpp -- the trace command: the rays through the element,
// their table, and the picture written to its file.
#include "trace_command.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "progress.h"
#include "escape.h"
#include "output_file.h"
#include "plugin_field.h"
#include "svg.h"
#include "trace_figure.h"
#include "trace_table.h"

namespace grin {

namespace {

// The picture through the one careful writer: a link's target, a device as
// it is, a regular file replaced whole or not at all.
bool write_picture(const std::string &path, const Figure &figure, std::string &why)
{
    std::ostringstream svg;
    write_svg(svg, figure);
    try {
        write_file_safely(path, svg.str());
    } catch (const OutputFileError &e) {
        why = e.what();
        return false;
    }
    return true;
}

} // namespace

ExitCode run_trace(const Plugin &plugin, const Profile &profile, const TraceSettings &settings,
                   Format format, std::ostream &out, std::ostream &err)
{
    const PluginField plugin_field(plugin.evaluator(), profile);
    const IndexField field = plugin_field.field();

    const std::vector<Ray> rays = settings.single
                                      ? std::vector<Ray>{settings.ray}
                                      : ray_fan(settings.element, settings.fan, settings.angle_deg);
    TraceOptions options = settings.options;
    options.keep_path = !settings.svg_path.empty();
    std::vector<RayTrace> traces;
    traces.reserve(rays.size());
    for (const Ray &ray : rays) {
        progress_beat(); // a ray may take long; a silent one is a hang
        traces.push_back(trace_ray(field, settings.element, ray, options));
    }

    print_rays(out, traces, format);

    if (!settings.svg_path.empty()) {
        std::string why;
        if (!write_picture(settings.svg_path,
                           make_trace_figure(plugin, profile, settings, field, rays, traces), why)) {
            err << "grinprobe: error: trace: writing the picture: " << why << '\n';
            return ExitCode::failure;
        }
        // Not into JSON or CSV, which a program reads.
        (format == Format::text ? out : err) << "wrote " << printable(settings.svg_path) << '\n';
    }
    return ExitCode::ok;
}

} // namespace grin

