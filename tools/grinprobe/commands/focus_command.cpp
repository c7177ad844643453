// focus_command.cpp -- the focus command: the figures as text for people,
// one JSON document (or its flattening to CSV) for programs, the picture.
#include "focus_command.h"

#include <sstream>
#include <string>
#include <vector>

#include "command_output.h"
#include "escape.h"
#include "focus_figure.h"
#include "json_output.h"
#include "picture_output.h"
#include "plugin_field.h"
#include "table.h"

namespace grin {

namespace {

// The figures as one document, with exactly the keys a program reads;
// NaN and infinite figures (an afocal element, rays that did not pass)
// come out as null.
Json focus_json(const FocusResult &r)
{
    const FirstOrder &f = r.first;
    Json doc;
    doc["efl"] = f.efl;
    doc["bfl"] = f.bfl;
    doc["ffl"] = f.ffl;
    doc["principal_planes"] = {{"front", f.front_principal}, {"back", f.back_principal}};
    doc["paraxial_focus"] = f.paraxial_focus;
    doc["f_number"] = f.f_number;
    doc["na"] = f.na;
    Json lsa = Json::array();
    for (const LsaRow &row : r.lsa)
        lsa.push_back({{"height", row.height}, {"focus", row.focus}, {"lsa", row.lsa}});
    doc["lsa"] = lsa;
    doc["best_focus"] = r.best_focus;
    doc["spot"] = {
        {"paraxial", {{"rms", r.spot_paraxial.rms}, {"geometric", r.spot_paraxial.geometric}}},
        {"best", {{"rms", r.spot_best.rms}, {"geometric", r.spot_best.geometric}}}};
    doc["wavefront"] = {{"wavelength", r.wavefront.wavelength_um},
                        {"rms", r.wavefront.rms},
                        {"pv", r.wavefront.pv}};
    return doc;
}

// The document as quantity,value rows, the keys joined by dots and list
// items counted from 1 ("principal_planes.front", "lsa.3.focus"); an empty
// value for null.
void flatten(const Json &node, const std::string &name, std::vector<TableRow> &rows)
{
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it)
            flatten(it.value(), name.empty() ? it.key() : name + "." + it.key(), rows);
    } else if (node.is_array()) {
        for (std::size_t i = 0; i < node.size(); ++i)
            flatten(node[i], name + "." + std::to_string(i + 1), rows);
    } else {
        rows.push_back({name, node.is_null() ? std::string() : format_double(node.get<double>())});
    }
}

void print_csv(const FocusResult &r, std::ostream &out)
{
    std::vector<TableRow> rows{{"quantity", "value"}};
    flatten(focus_json(r), "", rows);
    for (const TableRow &row : rows)
        print_csv_row(row, out);
}

// ---- Text ------------------------------------------------------------------------

std::string element_words(const Element &e, double outside)
{
    std::string s;
    if (e.kind == Element::Kind::ball)
        s = "ball, radius " + format_double(e.ball.radius) + ", centre z = " +
            format_double(e.ball.centre.z);
    else
        s = "lens, thickness " + format_double(e.lens.thickness) + ", curvatures " +
            format_double(e.lens.c1) + " and " + format_double(e.lens.c2) + ", semi-diameter " +
            format_double(e.lens.semi_diameter);
    return s + ", in a medium of index " + format_double(outside);
}

std::string beam_words(const FocusResult &r, const FocusOptions &o)
{
    const std::string n = std::to_string(o.pupil);
    return std::string(o.field_deg == 0 ? "parallel to the axis"
                                        : "tilted " + format_double(o.field_deg) + " degrees") +
           ", semi-diameter " + format_double(r.aperture) + ", pupil grid " + n + " x " + n +
           " (" + std::to_string(r.pupil.size()) + " rays)";
}

// "all 385 reached the image" or "12 of 385 did not reach the image: 8
// vignetted, 4 missed".
std::string ray_words(const FocusResult &r)
{
    if (r.failures.empty())
        return "all " + std::to_string(r.rays) + " reached the image";
    int failed = 0;
    std::string names;
    for (const auto &f : r.failures) {
        failed += f.second;
        names += (names.empty() ? "" : ", ") + std::to_string(f.second) + " " + f.first;
    }
    return std::to_string(failed) + " of " + std::to_string(r.rays) +
           " did not reach the image: " + names;
}

void print_text(const Plugin &plugin, const Profile &profile, const FocusSettings &settings,
                const FocusResult &r, std::ostream &out)
{
    const FocusOptions &o = settings.options;
    const FirstOrder &f = r.first;
    auto z = [](double v) { return "z = " + format_double(v); };
    auto spot = [](const SpotSize &s) {
        return "rms " + format_double(s.rms) + ", geometric " + format_double(s.geometric);
    };
    print_plugin_and_profile(plugin, profile, out);
    print_aligned({{"element", element_words(settings.element, o.trace.outside_index)},
                   {"beam", beam_words(r, o)},
                   {"rays", ray_words(r)}},
                  out);
    out << '\n';
    if (!r.has_paraxial_limit)
        out << "no paraxial limit: the focal length of rays near the axis still changes with\n"
               "their height (a ball whose profile has a linear term a1 has none)\n";
    print_aligned(
        {{"effective focal length", format_double(f.efl)},
         {"back focal distance", format_double(f.bfl)},
         {"front focal distance", format_double(f.ffl)},
         {"principal planes", "front " + z(f.front_principal) + ", back " + z(f.back_principal)},
         {"paraxial focus", z(f.paraxial_focus)},
         {"f-number", format_double(f.f_number)},
         {"numerical aperture", format_double(f.na)},
         {"best focus", z(r.best_focus)},
         {"spot at paraxial focus", spot(r.spot_paraxial)},
         {"spot at best focus", spot(r.spot_best)},
         {"wavefront at " + format_double(o.wavelength_um) + " um",
          "rms " + format_double(r.wavefront.rms) + " waves, peak to valley " +
              format_double(r.wavefront.pv) + " waves (lengths in mm)"}},
        out);
    out << "\nlongitudinal spherical aberration\n";
    std::vector<TableRow> rows{{"height", "focus z", "lsa"}};
    for (const LsaRow &row : r.lsa)
        rows.push_back({format_double(row.height), format_double(row.focus), format_double(row.lsa)});
    print_aligned(rows, out);
}

} // namespace

ExitCode run_focus(const Plugin &plugin, const Profile &profile, const FocusSettings &settings,
                   Format format, std::ostream &out, std::ostream &err)
{
    const PluginField plugin_field(plugin.evaluator(), profile);
    FocusOptions options = settings.options;
    options.trace.keep_path = !settings.svg_path.empty();
    const FocusResult r = analyse_focus(plugin_field.field(), settings.element, options);

    switch (format) {
    case Format::text:
        print_text(plugin, profile, settings, r, out);
        break;
    case Format::csv:
        print_csv(r, out);
        break;
    case Format::json:
        write_json(out, focus_json(r));
        break;
    }

    ExitCode code = ExitCode::ok;
    if (!r.failures.empty()) {
        err << "grinprobe: error: focus: rays of the beam " << ray_words(r)
            << "; the figures leave them out\n";
        code = ExitCode::failure;
    }
    if (!settings.svg_path.empty()) {
        const TraceOptions &t = settings.options.trace;
        const SectionSubject subject{plugin.evaluator_name(), profile,  settings.element, t.outside_index,
                                     settings.options.field_deg,   t.step, t.tolerance};
        const auto draw = [&](std::ostream &svg) {
            write_focus_svg(svg, make_focus_figure(subject, plugin_field.field(), r));
        };
        if (write_picture("focus", settings.svg_path, format, draw, out, err) != ExitCode::ok)
            return ExitCode::failure;
    }
    return code;
}

} // namespace grin
