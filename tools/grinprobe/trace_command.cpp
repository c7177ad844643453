// trace_command.cpp -- the plug-in as an IndexField, the rays through the
// element, their table, and the picture.
#include "trace_command.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "plugin_field.h"
#include "svg.h"

namespace grin {

namespace {

// ---- Text -----------------------------------------------------------------------

// A number for a reader: round-trip digits, a typographic minus.
std::string number(double v)
{
    const std::string s = format_double(v);
    return s[0] == '-' ? "\u2212" + s.substr(1) : s;
}

// "1.6 − 0.025 r² + 0.001 r⁴": the profile's nonzero terms.
std::string profile_formula(double n0, const std::array<double, 5> &coef)
{
    static const char *const powers[] = {" r", " r\u00b2", " r\u00b3", " r\u2074"};
    std::string s = number(n0);
    for (int i = 0; i < 4; ++i) {
        if (coef[i] == 0)
            continue;
        s += coef[i] < 0 ? " \u2212 " : " + ";
        s += format_double(std::fabs(coef[i])) + powers[i];
    }
    return s;
}

std::string element_words(const Element &e)
{
    if (e.kind == Element::Kind::ball)
        return "ball lens, radius " + number(e.ball.radius);
    return "lens, thickness " + number(e.lens.thickness) + ", curvatures " + number(e.lens.c1) +
           " and " + number(e.lens.c2) + ", semi-diameter " + number(e.lens.semi_diameter);
}

struct Column {
    const char *name;
    bool right; // right-aligned (numbers)
};

constexpr Column columns[] = {
    {"ray", true},    {"status", false}, {"entry x", true}, {"entry y", true},
    {"entry z", true}, {"exit x", true},  {"exit y", true},  {"exit z", true},
    {"dir x", true},   {"dir y", true},   {"dir z", true},   {"optical path", true},
    {"steps", true},   {"drift", true}};
constexpr const char *csv_names[] = {
    "ray",    "status",      "entry_x",     "entry_y",     "entry_z",      "exit_x", "exit_y",
    "exit_z", "direction_x", "direction_y", "direction_z", "optical_path", "steps",  "drift"};
constexpr int column_count = sizeof columns / sizeof columns[0];

// One ray's fields as text; empty where the ray has no value.
std::vector<std::string> row_cells(int index, const RayTrace &t)
{
    std::vector<std::string> cells{std::to_string(index + 1), to_string(t.status)};
    auto add = [&](bool has, const Vec3 &v) {
        for (const double c : {v.x, v.y, v.z})
            cells.push_back(has ? format_double(c) : std::string());
    };
    add(t.has_entry, t.entry);
    add(t.has_exit, t.exit);
    add(t.has_direction, t.direction);
    cells.push_back(t.has_entry ? format_double(t.optical_path) : std::string());
    cells.push_back(t.has_entry ? std::to_string(t.steps) : std::string());
    cells.push_back(t.has_entry ? format_double(t.drift) : std::string());
    return cells;
}

void print_text(std::ostream &out, const std::vector<RayTrace> &traces)
{
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < traces.size(); ++i) {
        rows.push_back(row_cells(static_cast<int>(i), traces[i]));
        for (std::string &cell : rows.back())
            if (cell.empty())
                cell = "-";
    }
    std::size_t width[column_count];
    for (int c = 0; c < column_count; ++c) {
        width[c] = std::string(columns[c].name).size();
        for (const auto &row : rows)
            width[c] = std::max(width[c], row[c].size());
    }
    auto emit = [&](int c, const std::string &cell) {
        const std::string pad(width[c] - cell.size(), ' ');
        out << (c ? "  " : "") << (columns[c].right ? pad + cell : c + 1 < column_count ? cell + pad : cell);
    };
    for (int c = 0; c < column_count; ++c)
        emit(c, columns[c].name);
    out << '\n';
    for (const auto &row : rows) {
        for (int c = 0; c < column_count; ++c)
            emit(c, row[c]);
        out << '\n';
    }
    // A count per status.
    out << traces.size() << (traces.size() == 1 ? " ray:" : " rays:");
    const char *separator = " ";
    for (const RayStatus s : {RayStatus::ok, RayStatus::missed, RayStatus::vignetted,
                              RayStatus::total_internal_reflection, RayStatus::step_limit,
                              RayStatus::invalid_index}) {
        const auto count = std::count_if(traces.begin(), traces.end(),
                                         [s](const RayTrace &t) { return t.status == s; });
        if (count) {
            out << separator << count << ' ' << to_string(s);
            separator = ", ";
        }
    }
    out << '\n';
}

void print_csv(std::ostream &out, const std::vector<RayTrace> &traces)
{
    for (int c = 0; c < column_count; ++c)
        out << (c ? "," : "") << csv_names[c];
    out << '\n';
    for (std::size_t i = 0; i < traces.size(); ++i) {
        const std::vector<std::string> cells = row_cells(static_cast<int>(i), traces[i]);
        for (int c = 0; c < column_count; ++c)
            out << (c ? "," : "") << cells[c];
        out << '\n';
    }
}

std::string json_vector(bool has, const Vec3 &v)
{
    if (!has)
        return "null";
    return "[" + json_number(v.x) + ", " + json_number(v.y) + ", " + json_number(v.z) + "]";
}

void print_json(std::ostream &out, const std::vector<RayTrace> &traces)
{
    out << "{\"rays\": [";
    for (std::size_t i = 0; i < traces.size(); ++i) {
        const RayTrace &t = traces[i];
        out << (i ? ",\n  " : "\n  ") << "{\"status\": " << json_string(to_string(t.status))
            << ", \"entry\": " << json_vector(t.has_entry, t.entry)
            << ", \"exit\": " << json_vector(t.has_exit, t.exit)
            << ", \"direction\": " << json_vector(t.has_direction, t.direction)
            << ", \"optical_path\": " << (t.has_entry ? json_number(t.optical_path) : "null")
            << ", \"steps\": " << (t.has_entry ? std::to_string(t.steps) : "null")
            << ", \"drift\": " << (t.has_entry ? json_number(t.drift) : "null") << "}";
    }
    out << (traces.empty() ? "]}\n" : "\n]}\n");
}

// ---- The picture -----------------------------------------------------------------

PlotPoint meridional(const Vec3 &p) { return {p.z, p.y}; }

// Where the rays that left come closest together in the y-z section (the
// best focus), searched within three element sizes behind the element; the
// element's back when they only spread.
PlotPoint best_focus(const std::vector<RayTrace> &traces, double z_from, double length)
{
    std::vector<const RayTrace *> out;
    for (const RayTrace &t : traces)
        if (t.has_direction && t.direction.z > 0) {
            out.push_back(&t);
            z_from = std::max(z_from, t.exit.z);
        }
    PlotPoint best{z_from, 0};
    if (out.size() < 2)
        return best;
    double narrowest = HUGE_VAL;
    for (int k = 0; k <= 600; ++k) {
        const double z = z_from + length * k / 600;
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (const RayTrace *t : out) {
            const double y = t->exit.y + (z - t->exit.z) * t->direction.y / t->direction.z;
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
        if (hi - lo < narrowest) {
            narrowest = hi - lo;
            best = {z, 0.5 * (lo + hi)};
        }
    }
    return best;
}

Figure make_figure(const Plugin &plugin, const Profile &profile, const TraceSettings &settings,
                   const IndexField &field, const std::vector<Ray> &rays,
                   const std::vector<RayTrace> &traces)
{
    const Element &e = settings.element;
    const Bounds b = bounds(e);
    const double extent = std::max(b.z_max - b.z_min, 2 * b.y_max);
    const double pad = 0.12 * extent;

    // In front, room for the rays to arrive; behind, the focus and a little
    // more, to see the rays part again.
    const PlotPoint focus = best_focus(traces, b.z_max, 3 * extent);
    Figure f;
    f.x_min = b.z_min - 3 * pad;
    f.x_max = std::max(b.z_max + 3 * pad, focus.x + std::max(3 * pad, 0.4 * (focus.x - b.z_max)));
    f.y_min = std::min(-b.y_max, focus.y) - pad;
    f.y_max = std::max(b.y_max, focus.y) + pad;
    f.x_label = "z";
    f.y_label = "y";
    f.value_label = "n";

    const double k = profile.coef[4];
    const double step =
        settings.options.step > 0 ? settings.options.step : default_step(settings.element);
    std::string rays_words = std::to_string(rays.size()) + (rays.size() == 1 ? " ray" : " rays");
    if (!settings.single && settings.angle_deg != 0)
        rays_words += " at " + number(settings.angle_deg) + "\u00b0";
    f.title = plugin.evaluator_name() + ": " + element_words(e);
    f.subtitle = "n(r) = " + profile_formula(profile.n0, profile.coef) + ",   r = |p \u2212 (0, 0, " +
                 number(1 / k) + ")|,   in a medium of index " +
                 number(settings.options.outside_index) + "\nn0 = " + number(profile.n0) +
                 ", coef = " + number(profile.coef[0]) + ", " + number(profile.coef[1]) + ", " +
                 number(profile.coef[2]) + ", " + number(profile.coef[3]) + ", " + number(k) +
                 "   \u00b7   " + rays_words + ", step " + number(step) +
                 (settings.options.step > 0 ? "" : " (default)");

    // The outline, and the index sampled on a grid over the element.
    const std::vector<Vec3> outline = meridional_outline(e, 360);
    f.outlines.push_back({});
    for (const Vec3 &p : outline)
        f.outlines.back().push_back(meridional(p));
    const int cells = 150;
    const double cell = std::max(b.z_max - b.z_min, 2 * b.y_max) / cells;
    SampledGrid &g = f.grid;
    g.x_min = b.z_min - cell;
    g.x_max = b.z_max + cell;
    g.y_min = -b.y_max - cell;
    g.y_max = b.y_max + cell;
    g.columns = static_cast<int>(std::ceil((g.x_max - g.x_min) / cell));
    g.rows = static_cast<int>(std::ceil((g.y_max - g.y_min) / cell));
    g.x_max = g.x_min + g.columns * cell;
    g.y_max = g.y_min + g.rows * cell;
    g.values.assign(std::size_t(g.columns) * g.rows, std::nan(""));
    for (int j = 0; j < g.rows; ++j)
        for (int i = 0; i < g.columns; ++i) {
            const Vec3 p{0, g.y_min + (j + 0.5) * cell, g.x_min + (i + 0.5) * cell};
            if (!inside(e, p))
                continue;
            double n;
            Vec3 ngradn;
            field.eval(field.context, p, &n, &ngradn);
            g.values[std::size_t(j) * g.columns + i] = n;
        }

    // The rays: from the left edge of the window (or their origin) to the
    // element, through it, and on out of the window.
    const double reach = 4 * ((f.x_max - f.x_min) + (f.y_max - f.y_min));
    bool any_stopped = false, any_ok = false;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const RayTrace &t = traces[i];
        const Vec3 d = normalized(rays[i].direction / std::max({std::fabs(rays[i].direction.x),
                                                               std::fabs(rays[i].direction.y),
                                                               std::fabs(rays[i].direction.z)}));
        Polyline line;
        line.style = t.status == RayStatus::ok ? LineStyle::primary : LineStyle::secondary;
        (t.status == RayStatus::ok ? any_ok : any_stopped) = true;
        Vec3 start = rays[i].origin;
        if (d.z > 0 && start.z < f.x_min)
            start = start + ((f.x_min - start.z) / d.z) * d;
        line.points.push_back(meridional(start));
        if (!t.has_entry) {
            line.points.push_back(meridional(start + reach * d));
        } else {
            for (const Vec3 &p : t.path)
                line.points.push_back(meridional(p));
            if (t.has_direction)
                line.points.push_back(meridional(t.exit + reach * t.direction));
        }
        f.lines.push_back(std::move(line));
    }
    if (any_ok)
        f.primary_label = "rays";
    if (any_stopped)
        f.secondary_label = "missed, vignetted or stopped";
    return f;
}

// Writes the picture beside its final name first, so that a failed write
// leaves no half a file behind and never replaces a good one.
bool write_picture(const std::string &path, const Figure &figure, std::string &why)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) {
            why = "cannot create " + temporary + ": " + std::strerror(errno);
            return false;
        }
        write_svg(file, figure);
        file.flush();
        if (!file) {
            why = "writing " + temporary + " failed";
            file.close();
            std::remove(temporary.c_str());
            return false;
        }
        file.close();
        if (file.fail()) {
            why = "closing " + temporary + " failed";
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        why = "renaming " + temporary + " to " + path + ": " + ec.message();
        std::remove(temporary.c_str());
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
    for (const Ray &ray : rays)
        traces.push_back(trace_ray(field, settings.element, ray, options));

    switch (format) {
    case Format::text:
        print_text(out, traces);
        break;
    case Format::csv:
        print_csv(out, traces);
        break;
    case Format::json:
        print_json(out, traces);
        break;
    }

    if (!settings.svg_path.empty()) {
        std::string why;
        if (!write_picture(settings.svg_path,
                           make_figure(plugin, profile, settings, field, rays, traces), why)) {
            err << "grinprobe: error: trace: writing the picture: " << why << '\n';
            return ExitCode::failure;
        }
        // Not into JSON or CSV, which a program reads.
        (format == Format::text ? out : err) << "wrote " << settings.svg_path << '\n';
    }
    return ExitCode::ok;
}

} // namespace grin
