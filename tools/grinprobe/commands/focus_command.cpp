// focus_command.cpp -- the focus command: the figures as text for people,
// one JSON document (or its flattening to CSV) for programs, the picture.
#include "focus_command.h"
#include "error_report.h"

#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "beam_tables.h"
#include "command_output.h"
#include "escape.h"
#include "focus_colour.h"
#include "focus_fields.h"
#include "focus_figure.h"
#include "focus_object.h"
#include "focus_output.h"
#include "json_output.h"
#include "picture_output.h"
#include "plugin_field.h"
#include "section_samples.h"
#include "table.h"

namespace grin {

namespace {

// The document as quantity,value rows, the keys joined by dots and list
// items counted from 1 ("principal_planes.front", "lsa.3.focus"); an empty
// value for null, the text of a string, true or false.
void flatten(const Json &node, const std::string &name, std::vector<TableRow> &rows)
{
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it)
            flatten(it.value(), name.empty() ? it.key() : name + "." + it.key(), rows);
    } else if (node.is_array()) {
        for (std::size_t i = 0; i < node.size(); ++i)
            flatten(node[i], name + "." + std::to_string(i + 1), rows);
    } else {
        std::string value;
        if (node.is_string())
            value = node.get<std::string>();
        else if (node.is_boolean())
            value = node.get<bool>() ? "true" : "false";
        else if (!node.is_null())
            value = format_double(node.get<double>());
        rows.push_back({name, value});
    }
}

void print_csv(const Json &doc, std::ostream &out)
{
    std::vector<TableRow> rows{{"quantity", "value"}};
    flatten(doc, "", rows);
    for (const TableRow &row : rows)
        print_csv_row(row, out);
}

// What the options beyond one field, one wavelength and a parallel beam
// add: a near object or a stop placed, several fields, several wavelengths.
struct FocusExtras {
    bool object, several, colour;
    FieldsResult fields; // the primary wavelength's
    std::vector<FieldsResult> fields_in_colour; // with fields and wavelengths, each wavelength's
    ColourRun colour_run;
    std::vector<double> lateral; // with several fields and wavelengths
};

// Each field's figures per wavelength: several of both (one field keeps
// the table of one wavelength).
bool per_wavelength(const FocusExtras &e, const FocusSettings &settings)
{
    return e.several && e.colour && fields_of(settings).size() > 1;
}

FocusExtras extras_of(const Plugin &plugin, const PluginField &plugin_field, const FocusSettings &settings,
                      const FocusOptions &options, const FocusResult &r)
{
    FocusExtras e{has_object_figures(options), has_fields(settings), !settings.colour.wavelengths.empty(), {}, {}, {},
                  {}};
    if (e.several && e.colour)
        e.fields_in_colour = fields_in_colour(plugin, plugin_field.field(), settings);
    if (per_wavelength(e, settings))
        e.fields = e.fields_in_colour[primary_wavelength(settings.colour.wavelengths)];
    else if (e.several)
        e.fields = analyse_fields(plugin_field.field(), settings.element, settings.options, fields_of(settings),
                                  settings.image_at);
    if (e.colour)
        e.colour_run = run_colour(plugin, settings, r);
    if (e.several && e.colour)
        e.lateral = lateral_colour(settings.colour.wavelengths, e.fields_in_colour);
    return e;
}

Json document(const Plugin &plugin, const Profile &profile, const FocusSettings &settings, const FocusOptions &options,
              const FocusResult &r, const FocusExtras &e)
{
    Json doc = focus_json(plugin, profile, settings, r);
    if (e.colour)
        put_colour_json(doc, settings, e.colour_run);
    if (e.object)
        put_object_json(doc, options, r);
    if (per_wavelength(e, settings))
        put_fields_colour_json(doc, settings.colour.wavelengths, e.fields_in_colour);
    else if (e.several)
        put_fields_json(doc, e.fields);
    if (e.several && e.colour)
        put_lateral_colour_json(doc, e.fields, e.lateral);
    return doc;
}

void print_extras(const FocusExtras &e, const FocusSettings &settings, const FocusOptions &options,
                  const FocusResult &r, std::ostream &out)
{
    const int digits = beam_digits(options.trace.tolerance);
    if (e.object)
        print_object_text(options, r, out);
    if (per_wavelength(e, settings))
        print_fields_colour_text(settings.colour.wavelengths, e.fields_in_colour, digits, out);
    else if (e.several)
        print_fields_text(e.fields, digits, out);
    if (e.colour)
        print_colour_text(settings, e.colour_run, out);
    if (e.several && e.colour)
        print_lateral_colour_text(e.fields, e.lateral, digits, out);
}

// The picture's panels for several fields and several wavelengths.
FocusFigure with_extras(FocusFigure f, const FocusSettings &settings, const FocusExtras &e)
{
    if (e.several)
        f.fields = field_curvature(e.fields);
    if (e.colour)
        f.colour = focal_shift(settings.colour.wavelengths, e.colour_run.results);
    return f;
}

} // namespace

ExitCode run_focus(const Plugin &plugin, const Profile &profile, const FocusSettings &settings,
                   Format format, std::ostream &out, std::ostream &err)
{
    const PluginField plugin_field(plugin.evaluator(), profile);
    FocusOptions options = settings.options;
    options.trace.keep_path = !settings.svg_path.empty();
    const FocusResult r = analyse_focus(plugin_field.field(), settings.element, options);
    warn_of_units("focus", settings.colour, settings.options, err);
    if (const std::string why = why_object_missed(options, r); !why.empty()) {
        report_error(err, "focus --object-distance", why);
        return ExitCode::usage;
    }
    const FocusExtras extras = extras_of(plugin, plugin_field, settings, options, r);

    switch (format) {
    case Format::text:
        print_focus_text(plugin, profile, settings, r, out);
        print_extras(extras, settings, options, r, out);
        break;
    case Format::csv:
        // --table: the primary wavelength's, the first field's table.
        if (!print_beam_table(settings.table, r, out))
            print_csv(document(plugin, profile, settings, options, r, extras), out);
        break;
    case Format::json:
        write_json(out, document(plugin, profile, settings, options, r, extras));
        break;
    }

    ExitCode code = ExitCode::ok;
    if (!r.failures.empty()) {
        report_error(err, "focus", "rays of the beam " + ray_words(r) + "; the figures leave them out");
        code = ExitCode::failure;
    }
    if (!settings.svg_path.empty()) {
        const TraceOptions &t = settings.options.trace;
        const SectionSubject subject{plugin.evaluator_name(), profile,  settings.element, t.outside_index,
                                     settings.options.field_deg,   t.step, t.tolerance};
        const auto draw = [&](std::ostream &svg) {
            const FocusFigure figure =
                make_focus_figure(subject, index_section(settings.element, plugin_field.field()),
                                  fan_rays(r, settings.element, settings.options.field_deg), r);
            write_focus_svg(svg, with_extras(figure, settings, extras));
        };
        if (write_picture("focus", settings.svg_path, format, draw, out, err) != ExitCode::ok)
            return ExitCode::failure;
    }
    return code;
}

extern const CommandDescriptor focus_descriptor = {
    Command::focus, "focus",
    [](const Plugin &plugin, const Invocation &inv, const RunStreams &s) {
        return run_focus(plugin, inv.profile, inv.focus, inv.format, s.out, s.err);
    },
    [](const Invocation &inv) -> const std::string & { return inv.focus.svg_path; }, nullptr, nullptr,
    Isolation::one_worker, nullptr};

} // namespace grin
