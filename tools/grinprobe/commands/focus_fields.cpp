// focus_fields.cpp -- a row per field, and the image plane.
#include "focus_fields.h"

#include <cmath>
#include <string>

#include <algorithm>
#include <memory>

#include "figure_json.h"
#include "plugin_field.h"
#include "format.h"
#include "table.h"

namespace grin {

// Either option is enough. With --image-at 12 and no list the result is true, and fields_of then
// supplies the single field of the options.
bool has_fields(const FocusSettings &settings) { return !settings.fields.empty() || !std::isnan(settings.image_at); }

std::vector<double> fields_of(const FocusSettings &settings)
{
    // Never returns an empty list: without a list of fields it holds the one angle in
    // options.field_deg, so callers can count on a first field.
    return settings.fields.empty() ? std::vector<double>{settings.options.field_deg} : settings.fields;
}

namespace {

// Both coordinates share one reason, and each is put separately, so a missing point still has its
// y and z keys.
Json point_json(const FieldPoint &p, const std::string &why)
{
    Json j;
    put_or_reason(j, "y", p.y, why);
    put_or_reason(j, "z", p.z, why);
    return j;
}

// A field's focal points, distortion and spot, into j.
void put_field_figures(Json &j, const FieldFigures &f)
{
    // The tangential and sagittal foci carry the field's own reason, one for both; the best focus
    // has a fixed text.
    j["best_focus"] = point_json(f.best_focus, "no best focus");
    j["tangential_focus"] = point_json(f.tangential_focus, f.why_no_foci);
    j["sagittal_focus"] = point_json(f.sagittal_focus, f.why_no_foci);
}

void put_field_distortion(Json &j, const FieldFigures &f)
{
    // Distortion is relative to the paraxial height, which is zero on the axis, so there is no
    // ratio at field 0. The comparison with 0 is exact: a field of 0.001 degrees without a value
    // is put down to the missing paraxial height.
    put_or_reason(j, "distortion", f.distortion, f.field_deg == 0 ? "on the axis" : "no paraxial height");
}

Json spot_json(const SpotSize &spot)
{
    Json j;
    put_or_reason(j, "rms", spot.rms, spot.why_none);
    put_or_reason(j, "geometric", spot.geometric, spot.why_none);
    return j;
}

// A table cell: %.Ng, or none.
std::string cell(double v, int digits)
{
    // With 6 digits the format is "%.6g". NaN and infinity both become "none", so a table cell is
    // never left blank.
    return std::isfinite(v) ? format_with(("%." + std::to_string(digits) + "g").c_str(), v) : std::string("none");
}

void print_plane_line(const FieldsResult &r, int digits, std::ostream &out)
{
    // The brackets around the choice are needed because << binds tighter than the question mark.
    // The line reads either "z = 12.5" or "none: " and the reason.
    out << "\nfields, judged in the image plane "
        << (std::isfinite(r.image_plane) ? "z = " + cell(r.image_plane, digits) : "none: " + r.why_no_plane) << '\n';
}

// best focus, tangential, sagittal, chief height, distortion, rms spot.
TableRow field_cells(const FieldFigures &f, int digits)
{
    const auto point = [&](const FieldPoint &p) { return "(" + cell(p.y, digits) + ", " + cell(p.z, digits) + ")"; };
    // Six cells in the order of field_heads below; a column added, dropped or moved here must be
    // changed there too, or the headings stand over the wrong figures.
    return {point(f.best_focus), point(f.tangential_focus), point(f.sagittal_focus), cell(f.chief_height, digits),
            cell(f.distortion, digits), cell(f.spot.rms, digits)};
}

const TableRow field_heads{"best focus (y, z)", "tangential (y, z)", "sagittal (y, z)",
                           "chief height",      "distortion %",      "rms spot"};

} // namespace

// Gives the fields of one wavelength. put_fields_colour_json builds on the list written here, and
// relies on its entries keeping the order of r.fields.
void put_fields_json(Json &doc, const FieldsResult &r)
{
    put_or_reason(doc, "image_plane", r.image_plane, r.why_no_plane);
    Json list = Json::array();
    for (const FieldFigures &f : r.fields) {
        Json j{{"field", f.field_deg}};
        j["chief_ray"] = {{"exit", {f.chief.exit.x, f.chief.exit.y, f.chief.exit.z}},
                          {"direction", {f.chief.direction.x, f.chief.direction.y, f.chief.direction.z}}};
        put_field_figures(j, f);
        put_or_reason(j, "chief_height", f.chief_height, "the chief ray did not reach the image");
        put_or_reason(j, "paraxial_height", f.paraxial_height, "no first order");
        put_field_distortion(j, f);
        j["spot"] = spot_json(f.spot);
        list.push_back(j);
    }
    doc["fields"] = list;
}

void put_fields_colour_json(Json &doc, const std::vector<Wavelength> &wavelengths, const std::vector<FieldsResult> &at)
{
    // The primary wavelength's figures stay at the top of each entry, so a program that reads the
    // plain layout finds them in the same place with several wavelengths.
    put_fields_json(doc, at[primary_wavelength(wavelengths)]);
    // A reference into doc, so the entries are extended in place; a copy would lose the additions.
    Json &list = doc["fields"];
    for (std::size_t i = 0; i < list.size(); ++i) {
        Json per = Json::array();
        for (std::size_t k = 0; k < wavelengths.size(); ++k) {
            // The wavelength comes first and the field second. Each wavelength was run over the
            // same fields, so i means the same field for every k and also in the list above.
            const FieldFigures &f = at[k].fields[i];
            Json j{{"wavelength", wavelengths[k].um}};
            put_field_figures(j, f);
            put_field_distortion(j, f);
            j["spot"] = spot_json(f.spot);
            per.push_back(j);
        }
        list[i]["wavelengths"] = per;
    }
}

void print_fields_text(const FieldsResult &r, int digits, std::ostream &out)
{
    print_plane_line(r, digits, out);
    TableRow head{"field deg"};
    head.insert(head.end(), field_heads.begin(), field_heads.end());
    std::vector<TableRow> rows{head};
    for (const FieldFigures &f : r.fields) {
        TableRow row{format_double(f.field_deg)};
        const TableRow cells = field_cells(f, digits);
        row.insert(row.end(), cells.begin(), cells.end());
        rows.push_back(row);
    }
    print_aligned(rows, out);
}

void print_fields_colour_text(const std::vector<Wavelength> &wavelengths, const std::vector<FieldsResult> &at,
                              int digits, std::ostream &out)
{
    // All wavelengths are judged in one image plane, so the first one's line speaks for the whole
    // table.
    print_plane_line(at.front(), digits, out);
    TableRow head{"field deg", "wavelength um"};
    head.insert(head.end(), field_heads.begin(), field_heads.end());
    std::vector<TableRow> rows{head};
    // The field is the outer loop, so one field's wavelengths stand together: 2 fields and 3
    // wavelengths give 6 rows, the first three for the first field.
    for (std::size_t i = 0; i < at.front().fields.size(); ++i)
        for (std::size_t k = 0; k < wavelengths.size(); ++k) {
            const FieldFigures &f = at[k].fields[i];
            TableRow row{format_double(f.field_deg), format_double(wavelengths[k].um)};
            const TableRow cells = field_cells(f, digits);
            row.insert(row.end(), cells.begin(), cells.end());
            rows.push_back(row);
        }
    print_aligned(rows, out);
}

std::vector<FieldsResult> fields_in_colour(const Plugin &plugin, const IndexField &primary_field,
                                           const FocusSettings &settings)
{
    const std::vector<Wavelength> &wavelengths = settings.colour.wavelengths;
    const std::size_t primary = primary_wavelength(wavelengths);
    // Owns the blocks of the wavelengths other than the primary until the analysis has returned.
    // As each is held by pointer, it stays at its address while this vector grows.
    std::vector<std::unique_ptr<PluginField>> blocks;
    std::vector<IndexField> fields;
    // Without the reserve a later push_back could move the elements and leave the spectrum with
    // dangling pointers. Each pass of the loop adds exactly one element, so this size is enough.
    fields.reserve(wavelengths.size()); // the spectrum points into it
    std::vector<SpectralField> spectrum;
    for (std::size_t k = 0; k < wavelengths.size(); ++k) {
        if (k == primary) {
            // The primary wavelength goes through the caller's field, the one the main figures
            // were traced through, and needs no block of its own.
            fields.push_back(primary_field);
        } else {
            blocks.push_back(std::make_unique<PluginField>(plugin.evaluator(), wavelengths[k].profile));
            fields.push_back(blocks.back()->field());
        }
        spectrum.push_back({&fields.back(), wavelengths[k].um, wavelengths[k].weight});
    }
    FocusOptions options = settings.options;
    options.trace.keep_path = false;
    // One call takes the whole spectrum, not one call per wavelength, so that a single image plane
    // is found for all of them.
    return analyse_fields(spectrum, primary, settings.element, options, fields_of(settings), settings.image_at);
}

std::vector<double> lateral_colour(const std::vector<Wavelength> &wavelengths, const std::vector<FieldsResult> &at)
{
    const auto by_length = [](const Wavelength &a, const Wavelength &b) { return a.um < b.um; };
    // The wavelengths may be listed in any order, so the extremes are searched for and their
    // positions used as indices into "at". For 0.588, 0.486, 0.656 the shortest is at 1 and the
    // longest at 2. The list must not be empty; with a single wavelength both ends are the same
    // entry.
    const auto [shortest, longest] = std::minmax_element(wavelengths.begin(), wavelengths.end(), by_length);
    const FieldsResult &lo = at[std::size_t(shortest - wavelengths.begin())];
    const FieldsResult &hi = at[std::size_t(longest - wavelengths.begin())];
    std::vector<double> colour;
    // A height of 3.10 at the longest and 3.14 at the shortest wavelength gives -0.04. If either
    // height is NaN the difference is NaN too, which the output functions turn into a reason or
    // "none".
    for (std::size_t i = 0; i < hi.fields.size(); ++i)
        colour.push_back(hi.fields[i].chief_height - lo.fields[i].chief_height);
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
    // The fields are strung into one cell, the comma put before each but the first, as in "0 deg
    // 0, 5 deg -0.04".
    for (std::size_t i = 0; i < colour.size(); ++i)
        row += (i ? ", " : "") + format_double(r.fields[i].field_deg) + " deg " +
               (std::isfinite(colour[i]) ? format_with(("%." + std::to_string(digits) + "g").c_str(), colour[i])
                                         : std::string("none"));
    print_aligned({{"lateral colour", row + " (chief ray height in the image plane, longest less shortest)"}}, out);
}

} // namespace grin
