// focus_fields.cpp -- a row per field, and the image plane.
#include "focus_fields.h"

#include <cmath>
#include <string>

#include <algorithm>

#include "figure_json.h"
#include "plugin_field.h"
#include "format.h"
#include "table.h"

namespace grin {

bool has_fields(const FocusSettings &settings) { return !settings.fields.empty() || !std::isnan(settings.image_at); }

std::vector<double> fields_of(const FocusSettings &settings)
{
    return settings.fields.empty() ? std::vector<double>{settings.options.field_deg} : settings.fields;
}

namespace {

Json point_json(const FieldPoint &p, const std::string &why)
{
    Json j;
    put_or_reason(j, "y", p.y, why);
    put_or_reason(j, "z", p.z, why);
    return j;
}

} // namespace

void put_fields_json(Json &doc, const FieldsResult &r)
{
    put_or_reason(doc, "image_plane", r.image_plane, r.why_no_plane);
    Json list = Json::array();
    for (const FieldFigures &f : r.fields) {
        Json j{{"field", f.field_deg}};
        j["chief_ray"] = {{"exit", {f.chief.exit.x, f.chief.exit.y, f.chief.exit.z}},
                          {"direction", {f.chief.direction.x, f.chief.direction.y, f.chief.direction.z}}};
        j["best_focus"] = point_json(f.best_focus, "no best focus");
        j["tangential_focus"] = point_json(f.tangential_focus, f.why_no_foci);
        j["sagittal_focus"] = point_json(f.sagittal_focus, f.why_no_foci);
        put_or_reason(j, "chief_height", f.chief_height, "the chief ray did not reach the image");
        put_or_reason(j, "paraxial_height", f.paraxial_height, "no first order");
        put_or_reason(j, "distortion", f.distortion, f.field_deg == 0 ? "on the axis" : "no paraxial height");
        Json spot;
        put_or_reason(spot, "rms", f.spot.rms, f.spot.why_none);
        put_or_reason(spot, "geometric", f.spot.geometric, f.spot.why_none);
        j["spot"] = spot;
        list.push_back(j);
    }
    doc["fields"] = list;
}

void print_fields_text(const FieldsResult &r, int digits, std::ostream &out)
{
    const auto g = [&](double v) {
        return std::isfinite(v) ? format_with(("%." + std::to_string(digits) + "g").c_str(), v) : std::string("none");
    };
    out << "\nfields, judged in the image plane "
        << (std::isfinite(r.image_plane) ? "z = " + g(r.image_plane) : "none: " + r.why_no_plane) << '\n';
    std::vector<TableRow> rows{{"field deg", "best focus (y, z)", "tangential (y, z)", "sagittal (y, z)",
                                "chief height", "distortion %", "rms spot"}};
    const auto point = [&](const FieldPoint &p) { return "(" + g(p.y) + ", " + g(p.z) + ")"; };
    for (const FieldFigures &f : r.fields)
        rows.push_back({format_double(f.field_deg), point(f.best_focus), point(f.tangential_focus),
                        point(f.sagittal_focus), g(f.chief_height), g(f.distortion), g(f.spot.rms)});
    print_aligned(rows, out);
}

std::vector<double> lateral_colour(const Plugin &plugin, const FocusSettings &settings, const FieldsResult &r)
{
    const std::vector<Wavelength> &wavelengths = settings.colour.wavelengths;
    const auto [shortest, longest] = std::minmax_element(
        wavelengths.begin(), wavelengths.end(), [](const Wavelength &a, const Wavelength &b) { return a.um < b.um; });
    std::vector<double> heights[2];
    int k = 0;
    for (const Wavelength *w : {&*longest, &*shortest}) {
        FocusOptions options = settings.options;
        options.wavelength_um = w->um;
        options.trace.keep_path = false;
        const PluginField field(plugin.evaluator(), w->profile);
        const FieldsResult at = analyse_fields(field.field(), settings.element, options, fields_of(settings),
                                               r.image_plane);
        for (const FieldFigures &f : at.fields)
            heights[k].push_back(f.chief_height);
        ++k;
    }
    std::vector<double> colour;
    for (std::size_t i = 0; i < heights[0].size(); ++i)
        colour.push_back(heights[0][i] - heights[1][i]);
    return colour;
}

void put_lateral_colour_json(Json &doc, const FieldsResult &r, const std::vector<double> &colour)
{
    Json list = Json::array();
    for (std::size_t i = 0; i < colour.size(); ++i) {
        Json j{{"field", r.fields[i].field_deg}};
        put_or_reason(j, "value", colour[i], "a chief ray did not reach the image plane");
        list.push_back(j);
    }
    doc["lateral_colour"] = list;
}

void print_lateral_colour_text(const FieldsResult &r, const std::vector<double> &colour, int digits,
                               std::ostream &out)
{
    std::string row;
    for (std::size_t i = 0; i < colour.size(); ++i)
        row += (i ? ", " : "") + format_double(r.fields[i].field_deg) + " deg " +
               (std::isfinite(colour[i]) ? format_with(("%." + std::to_string(digits) + "g").c_str(), colour[i])
                                         : std::string("none"));
    print_aligned({{"lateral colour", row + " (chief ray height in the image plane, longest less shortest)"}}, out);
}

} // namespace grin
