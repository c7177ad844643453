// trace_command.cpp -- the trace command: the rays through the element,
// their table, and the picture written to its file.
#include "trace_command.h"
#include "error_report.h"

#include <algorithm>
#include <climits>
#include <system_error>
#include <thread>

#include "command.h"
#include "cli_table.h"
#include "option_groups.h"
#include "whole_line.h"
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
    // A single ray has its own direction, so the picture is told a tilt of 0 whatever angle_deg
    // holds.
    return {plugin.evaluator_name(), profile, settings.element, settings.options.outside_index,
            settings.single ? 0 : settings.angle_deg, settings.options.step, settings.options.tolerance};
}

} // namespace

// In single mode settings.fan still holds its own value (11 by default), so code that shares out
// or reports by rays has to ask here rather than read fan.
int ray_count(const TraceSettings &settings) { return settings.single ? 1 : settings.fan; }

// Both check_trace_line and run_trace get their options here, so what was validated before the run
// is what the rays are traced with. It reads single and fan through ray_count, so those must be
// settled before the call.
TraceOptions ray_options(const TraceSettings &settings)
{
    TraceOptions options{settings.options};
    // The division rounds down and the remainder is not handed out: 100000000 steps over 11 rays
    // gives 9090909 each. The max guards against dividing by zero when fan is 0.
    const long long share = settings.max_steps / std::max(1, ray_count(settings));
    // Clamped while still a long long, since the share may not fit an int: 1000000000000 steps for
    // one ray becomes INT_MAX. At the other end, 5 steps over 10 rays divides to 0 and is raised
    // to 1.
    options.max_steps = static_cast<int>(std::clamp<long long>(share, 1, INT_MAX));
    // Paths are needed only for drawing, so a run without a picture does not hold them.
    options.keep_path = !settings.svg_path.empty();
    return options;
}

ExitCode run_trace(const Plugin &plugin, const Profile &profile, const TraceSettings &settings,
                   Format format, std::ostream &out, std::ostream &err)
{
    const PluginField plugin_field(plugin.evaluator(), profile);
    const IndexField field = plugin_field.field();

    // A ray's place in this vector is the index its row is printed under, counted from 1 in the
    // text and CSV tables.
    const std::vector<Ray> rays = settings.single
                                      ? std::vector<Ray>{settings.ray}
                                      : ray_fan(settings.element, settings.fan, settings.angle_deg);
    const TraceOptions options = ray_options(settings);
    // The row count must be exactly the number of rays traced: write() returns only after that
    // many rows have come in through sink().
    RayTable table(format, TraceRun{plugin, settings.element, profile, options}, rays.size());
    // The rays are traced on threads of their own while this one writes
    // the table; their results are kept only for the picture (the table
    // keeps what it prints).
    std::vector<RayTrace> traces;
    // Captures by reference, so everything it uses must outlive the tracing thread. That thread
    // alone assigns traces; this one may read it only after the join.
    const auto trace = [&] {
        if (settings.svg_path.empty())
            trace_rays_each(field, settings.element, rays, options, settings.threads, table.sink());
        else
            traces = trace_rays(field, settings.element, rays, options, settings.threads, table.sink());
    };
    // Declared outside the try block so that it can be joined after the table is written;
    // joinable() then tells whether a thread was started at all.
    std::thread tracing;
    try {
        tracing = std::thread(trace);
    } catch (const std::system_error &) {
        note_thread_shortfall(2, 1);
        trace(); // first, on this thread; the table keeps every row
    }
    // Has to run while the tracing goes on: for CSV and JSON, write() frees the slots that tracing
    // threads wait for once they are a ring ahead. Joining first could leave both sides waiting.
    table.write(out);
    // The last row can be printed before trace_rays has returned and traces is assigned, so the
    // join must come before the picture reads it.
    if (tracing.joinable())
        tracing.join();

    if (!settings.svg_path.empty()) {
        const auto draw = [&](std::ostream &svg) {
            write_trace_svg(svg, make_trace_figure(section_subject(plugin, profile, settings),
                                            index_section(settings.element, field), rays, traces));
        };
        // By now the table is already out. A picture that fails ends the run here, before rays
        // that could not be traced are summed up.
        if (write_picture("trace", settings.svg_path, format, draw, out, err) != ExitCode::ok)
            return ExitCode::failure;
    }
    // The counts behind failures() are tallied inside write(), so it is asked only afterwards.
    // Only step limit and invalid index count: a run whose rays all missed or were vignetted still
    // returns ok.
    if (const std::string why = table.failures(); !why.empty()) {
        report_error(err, "trace", why);
        return ExitCode::failure;
    }
    return ExitCode::ok;
}

namespace {

// Checks what no single option can check by itself, and stops at the first problem by throwing.
// The order matters: the element is made first because the last check needs it, and single is set
// before ray_options reads it.
void check_trace_line(Parse &p)
{
    TraceSettings &trace = p.inv.trace;
    // Asks whether the option was on the line, not what its value is, so --fan 11 beside --from is
    // refused although 11 is the default.
    const auto given = [&](const char *name) { return p.given.count(name) != 0; };
    const auto error = [](const std::string &message) {
        return UsageError(Command::trace, "trace" + std::string(message[0] == ':' ? "" : " ") + message);
    };
    make_element(p, trace.element);

    // Either half of a ray is enough, so --fan 5 with --from alone is reported as a fan and a ray
    // together, not as a missing --dir.
    const bool one_ray = given("--from") || given("--dir");
    if (one_ray && given("--fan"))
        throw error("--fan, --from: a fan or one ray, not both");
    if (one_ray && given("--angle"))
        throw error("--angle: tilts a fan; give the single ray's direction with --dir");
    if (given("--from") != given("--dir"))
        throw error(given("--from") ? "--from: needs --dir dx,dy,dz too" : "--dir: needs --from x,y,z too");
    // Must precede ray_options below: left false, a lone ray would be allotted one share of a
    // fan's steps, 1/11 by default.
    trace.single = one_ray;
    // What the tracer can trace is the tracer's to say.
    if (one_ray) {
        if (const std::string why_ray = why_invalid(trace.ray); !why_ray.empty())
            throw error("--dir: " + why_ray);
    } else if (const Invalid why_fan = why_invalid_fan(trace.fan, trace.angle_deg); !why_fan.empty()) {
        throw refusal(Command::trace, option_of(why_fan.quantity, Command::trace), why_fan.reason);
    }
    // Judged by presence, since the tolerance has a default and its value cannot show whether it
    // was asked for.
    if (given("--tol") && given("--step"))
        throw error("--tol, --step: --tol adjusts the step, --step fixes it; give one");
    const TraceOptions options = ray_options(trace);
    const Invalid why = why_invalid(options, trace.element);
    if (why.empty())
        return;
    // When only the steps a ray may take are too few, say where they come from.
    TraceOptions unlimited = options;
    // Tests again with the step limit lifted. If nothing is wrong then, the share was the only
    // trouble, and the message adds its origin: --max-steps 1000 with --fan 100 leaves 10 steps a
    // ray, which the user never typed.
    unlimited.max_steps = INT_MAX;
    const bool too_few = why_invalid(unlimited, trace.element).empty();
    const int rays = ray_count(trace);
    throw refusal(Command::trace, option_of(why.quantity, Command::trace),
                  why.reason + (too_few ? " (--max-steps " + std::to_string(trace.max_steps) +
                                              " is for the whole run, shared by " + std::to_string(rays) +
                                              (rays == 1 ? " ray)" : " rays)")
                                        : std::string()));
}

// trace's line: its help and its option rows, and check_trace_line above.
CommandEntry trace_entry()
{
    // Each option row below only parses its own value into p.inv.trace; rules between options wait
    // for check_trace_line, when the whole line is known. Defaults shown in the help are read from
    // a fresh TraceSettings, so they follow the struct.
    return {Command::trace, command_name(Command::trace), "rays through a ball or lens of the material",
     " [--ball R | --lens T,C1,C2,SD] [--fan N [--angle DEG] | --from x,y,z --dir dx,dy,dz]\n"
     "       [--tol RAD | --step H] [--max-steps N] [--threads N] [--outside N] [--svg FILE]",
     " --ball 2 --fan 11 --svg lens.svg",
     "Traces rays through one element of the plug-in's material in a medium of\n"
     "index --outside: refraction at each surface, the Runge-Kutta-Nystrom pair\n"
     "RKN8(6) inside (eight evaluations a step), its steps adjusted so that each\n"
     "exit direction is within --tol: a ray's own bound on that error is\n"
     "within it, or the ray is traced again with smaller steps.\n"
     "\n"
     "Geometry: the profile's centre is (0, 0, 1/k).  --ball R is a ball about\n"
     "it, of radius 1/|k| unless R is given.  --lens has its front vertex at\n"
     "z = 0 and its back vertex at z = T (thickness vertex to vertex); a\n"
     "curvature C > 0 puts that surface's centre of curvature on the +z side\n"
     "(C1 > 0, C2 < 0: biconvex), 0 is a plane; both surfaces end at the\n"
     "semi-diameter SD.  In that frame the profile's centre is at z = 1/k.\n"
     "The rays are a fan parallel to the z axis (tilted by --angle about x)\n"
     "across the aperture, or one ray.\n"
     "\n"
     "Per ray: status, entry and exit points, exit direction, optical path\n"
     "inside (the integral of n ds), steps computed, drift (the largest\n"
     "| |T| - n | along the ray, T = n dr/ds: zero for an exact ray) and, for\n"
     "every status but ok, where and why it stopped.  Statuses:\n"
     "  ok             exit point and direction right to the tolerance\n"
     "  missed         never crosses into the element\n"
     "  vignetted      meets the rim of a lens, going in or out\n"
     "  total internal reflection   cannot pass a surface\n"
     "  step limit     not finished within its share of --max-steps, held in\n"
     "                 an orbit, or the tolerance cannot be reached (its\n"
     "                 bound still above it after three passes)\n"
     "  invalid index  n not finite and positive, or n grad n not finite,\n"
     "                 somewhere on the path, the surfaces included\n"
     "The first four are answers; a run in which any ray ends in step limit\n"
     "or invalid index exits 1.  The output is the same whatever --threads.\n"
     "Lengths are in the unit the coefficients imply, taken as mm.\n",
     joined({element_rows<&Invocation::trace>(), std::vector<Option>{
      {"--fan", "N", "N rays across the aperture" + by_default(TraceSettings{}.fan), false,
       [](Parse &p, const std::string &v) {
           // The upper bound fits an int, so the cast keeps the value.
           p.inv.trace.fan = static_cast<int>(parse_count(v, 1, 10000000));
       }},
      {"--angle", "DEG", "tilt of the fan about the x axis, in degrees" + by_default(TraceSettings{}.angle_deg), false,
       [](Parse &p, const std::string &v) { p.inv.trace.angle_deg = tilt_degrees(v); }},
      {"--from", "x,y,z", "one ray from this point ...", false,
       [](Parse &p, const std::string &v) {
           // The indexing relies on finite_list returning three values when asked for 3.
           const std::vector<double> origin = finite_list(v, 3);
           p.inv.trace.ray.origin = {origin[0], origin[1], origin[2]};
       }},
      {"--dir", "dx,dy,dz", "... in this direction (need not be unit)", false,
       [](Parse &p, const std::string &v) {
           const std::vector<double> direction = finite_list(v, 3);
           p.inv.trace.ray.direction = {direction[0], direction[1], direction[2]};
       }},
      {"--tol", "RAD", "error allowed in each exit direction" + by_default(TraceSettings{}.options.tolerance), false,
       [](Parse &p, const std::string &v) { p.inv.trace.options.tolerance = tolerance_rad(v); }},
      {"--step", "H",
       "a fixed step in length units instead, of the classic\n"
       "                            fourth-order scheme (three evaluations): no error\n"
       "                            control, the result is what that step gives",
       false,
       [](Parse &p, const std::string &v) { p.inv.trace.options.step = positive_number(v); }},
      {"--max-steps", "N", "steps for the whole run, shared by its rays" + by_default(double(TraceSettings{}.max_steps)) +
       "\n                            (an adjusted step costs eight evaluations, a fixed one three)", false,
       [](Parse &p, const std::string &v) {
           // The bound is beyond an int, hence the long long; ray_options brings each ray's share
           // back into int range.
           p.inv.trace.max_steps = static_cast<long long>(parse_count(v, 1, 1000000000000));
       }},
      {"--threads", "N", "trace on N threads (default: one per core)", false,
       [](Parse &p, const std::string &v) {
           // Starts at 1, so the setting 0, one thread per core, is reached only by leaving the
           // option out.
           p.inv.trace.threads = static_cast<unsigned>(parse_count(v, 1, 256));
       }},
      {"--outside", "N", "index of the surrounding medium" + by_default(TraceSettings{}.options.outside_index), false,
       [](Parse &p, const std::string &v) { p.inv.trace.options.outside_index = positive_number(v); }},
     }, {svg_row<&Invocation::trace>("also draw the y-z section, the index and the rays")}}),
     nullptr, check_trace_line};
}

} // namespace

// A const at namespace scope is local to its source file by default; extern gives the descriptor
// external linkage so that other files can refer to it.
extern const CommandDescriptor trace_descriptor = {
    Command::trace, "trace",
    [](const Plugin &plugin, const Invocation &inv, const RunStreams &s) {
        // run_trace relies on settings that check_trace_line has completed, with the element made
        // and single set.
        return run_trace(plugin, inv.profile, inv.trace, inv.format, s.out, s.err);
    },
    [](const Invocation &inv) -> const std::string & { return inv.trace.svg_path; }, nullptr, nullptr,
    Isolation::one_worker, nullptr, trace_entry};

} // namespace grin
