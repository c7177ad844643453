// focus_command.cpp -- the focus command: the figures as text for people,
// one JSON document (or its flattening to CSV) for programs, the picture.
#include "focus_command.h"
#include "error_report.h"

#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "cli_table.h"
#include "colour_line.h"
#include "option_groups.h"
#include "whole_line.h"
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
    // An object adds no row of its own, only its members do. The root is called with an empty
    // name, so its keys get no leading dot, while deeper ones are joined: spot, then best, then
    // rms becomes "spot.best.rms". An empty object leaves no trace in the CSV; "rays.failed" has
    // no row when no ray failed.
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it)
            flatten(it.value(), name.empty() ? it.key() : name + "." + it.key(), rows);
    } else if (node.is_array()) {
        // The index is shifted by one in the name only, so node[0] of lsa becomes "lsa.1". An
        // empty array, like an empty object, gives no rows.
        for (std::size_t i = 0; i < node.size(); ++i)
            flatten(node[i], name + "." + std::to_string(i + 1), rows);
    } else {
        // The value starts empty and stays so for null, such as the centre of a reference sphere
        // that does not exist; its reason follows in a row of its own. Whole numbers are read as
        // double too, so counts and lengths share one number format.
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

// The rows are taken from the finished JSON document, not from the results, so a key added to the
// JSON appears in the CSV by itself. The heading goes in as the first row and is printed like the
// others.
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
    // These flags decide which members below are filled and which sections are printed. "several"
    // follows has_fields, so it is also true for a single field when --image-at is given; code
    // that needs more than one field must ask per_wavelength instead.
    bool object, several, colour;
    // Filled whenever "several" is set, whichever way it was computed, so the one-wavelength
    // table, the lateral colour output and the picture read it without asking where it came from.
    FieldsResult fields; // the primary wavelength's
    // The outer index is the wavelength in the settings' order, the inner one the field in the
    // order of fields_of.
    std::vector<FieldsResult> fields_in_colour; // with fields and wavelengths, each wavelength's
    ColourRun colour_run;
    // One value per field, in the same order as "fields"; the two are read side by side by index.
    std::vector<double> lateral; // with several fields and wavelengths
};

// Each field's figures per wavelength: several of both (one field keeps
// the table of one wavelength).
bool per_wavelength(const FocusExtras &e, const FocusSettings &settings)
{
    // With --image-at 12, one field and three wavelengths, "several" and "colour" are both true
    // but fields_of has one entry, so this is false and the plain field table is used. The
    // computing, the JSON and the text all ask this one function, which keeps them choosing the
    // same layout.
    return e.several && e.colour && fields_of(settings).size() > 1;
}

// Computes everything the options add once, before any output, so that text, JSON, CSV and picture
// show the same results. The order matters: fields_in_colour comes first because both "fields" and
// "lateral" are taken from it.
FocusExtras extras_of(const Plugin &plugin, const PluginField &plugin_field, const FocusSettings &settings,
                      const FocusOptions &options, const FocusResult &r)
{
    // The initialisers are matched by position with the members of FocusExtras: three flags, then
    // four empty results. A member added to or moved within the struct must be followed here.
    FocusExtras e{has_object_figures(options), has_fields(settings), !settings.colour.wavelengths.empty(), {}, {}, {},
                  {}};
    // Needed even when there is only one field, because the lateral colour below compares the
    // chief rays of different wavelengths.
    if (e.several && e.colour)
        e.fields_in_colour = fields_in_colour(plugin, plugin_field.field(), settings);
    // The primary wavelength's fields have already been traced here, so they are copied instead of
    // traced a second time. In the other branch they are analysed through the primary field alone.
    if (per_wavelength(e, settings))
        e.fields = e.fields_in_colour[primary_wavelength(settings.colour.wavelengths)];
    else if (e.several)
        e.fields = analyse_fields(plugin_field.field(), settings.element, settings.options, fields_of(settings),
                                  settings.image_at);
    if (e.colour)
        e.colour_run = run_colour(plugin, settings, r);
    // Has the same condition as the filling of fields_in_colour above; lateral_colour indexes that
    // vector by wavelength and must not get an empty one.
    if (e.several && e.colour)
        e.lateral = lateral_colour(settings.colour.wavelengths, e.fields_in_colour);
    return e;
}

// Builds the document for both JSON and CSV: focus_json lays down the figures of the primary run,
// and each put function then adds its own keys to it. The conditions are those of print_extras, so
// a section shown to people is also there for programs.
Json document(const Plugin &plugin, const Profile &profile, const FocusSettings &settings, const FocusOptions &options,
              const FocusResult &r, const FocusExtras &e)
{
    Json doc = focus_json(plugin, profile, settings, r);
    if (e.colour)
        put_colour_json(doc, settings, e.colour_run);
    if (e.object)
        put_object_json(doc, options, r);
    // The two branches are alternatives because put_fields_colour_json calls put_fields_json
    // itself before it adds the wavelengths to each field.
    if (per_wavelength(e, settings))
        put_fields_colour_json(doc, settings.colour.wavelengths, e.fields_in_colour);
    else if (e.several)
        put_fields_json(doc, e.fields);
    // The field angles come from e.fields and the values from e.lateral. Both were computed over
    // fields_of(settings), so entry i of one belongs to entry i of the other.
    if (e.several && e.colour)
        put_lateral_colour_json(doc, e.fields, e.lateral);
    return doc;
}

// The text counterpart of document, with the fields before the colour. It goes out after
// print_focus_text, so the primary figures stand above the tables that add to them.
void print_extras(const FocusExtras &e, const FocusSettings &settings, const FocusOptions &options,
                  const FocusResult &r, std::ostream &out)
{
    // The number of digits follows the tolerance the rays were traced to, and one value serves all
    // the field tables so that their columns agree.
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
    // The figure is taken by value, changed and handed back, so the caller's own figure stays as
    // it was. The curvature is drawn from e.fields, hence for the primary wavelength only, even
    // when each wavelength's fields are known.
    if (e.several)
        f.fields = field_curvature(e.fields);
    if (e.colour)
        f.colour = focal_shift(settings.colour.wavelengths, e.colour_run.results);
    return f;
}

} // namespace

// The order of the steps is part of the behaviour: the trace, the refusal of an impossible object,
// the extras, the figures, the message about lost rays, and the picture last. A refused object
// leaves nothing on out, whereas lost rays or a failed picture leave the figures printed and
// change only the exit code.
ExitCode run_focus(const Plugin &plugin, const Profile &profile, const FocusSettings &settings,
                   Format format, std::ostream &out, std::ostream &err)
{
    // Lives to the end of the function because its field is used again after the trace, by
    // extras_of and by the drawing callback.
    const PluginField plugin_field(plugin.evaluator(), profile);
    FocusOptions options = settings.options;
    // The settings are const, so the change is made in a copy. The rays' paths are kept only when
    // a picture is asked for, since the picture's fan is drawn from this same result.
    options.trace.keep_path = !settings.svg_path.empty();
    const FocusResult r = analyse_focus(plugin_field.field(), settings.element, options);
    warn_of_units("focus", settings.colour, settings.options, err);
    // The check reads the result, so it can only follow the trace. An empty string means there is
    // nothing to object to; otherwise the run ends here as a usage error, before the extras are
    // traced.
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
    // print_beam_table tells whether it printed a table. When it did not, the whole document is
    // flattened instead, so the output is either one table or the figures, not both.
    case Format::csv:
        // --table: the primary wavelength's, the first field's table.
        if (!print_beam_table(settings.table, r, out))
            print_csv(document(plugin, profile, settings, options, r, extras), out);
        break;
    case Format::json:
        write_json(out, document(plugin, profile, settings, options, r, extras));
        break;
    }

    // The figures are already out at this point. Lost rays turn the code into failure but do not
    // stop the run, so the picture is still drawn.
    ExitCode code = ExitCode::ok;
    if (!r.failures.empty()) {
        report_error(err, "focus", "rays of the beam " + ray_words(r) + "; the figures leave them out");
        code = ExitCode::failure;
    }
    if (!settings.svg_path.empty()) {
        const TraceOptions &t = settings.options.trace;
        // Filled by position: the order of these values has to follow the members of
        // SectionSubject. Several are plain numbers, and swapping two of them would still compile.
        const SectionSubject subject{plugin.evaluator_name(), profile,  settings.element, t.outside_index,
                                     settings.options.field_deg,   t.step, t.tolerance};
        // The figure is built only when write_picture calls this with a stream. Everything is
        // captured by reference, so the callback must not be kept beyond run_focus.
        const auto draw = [&](std::ostream &svg) {
            const FocusFigure figure =
                make_focus_figure(subject, index_section(settings.element, plugin_field.field()),
                                  fan_rays(r, settings.element, settings.options.field_deg), r);
            write_focus_svg(svg, with_extras(figure, settings, extras));
        };
        // A picture that fails decides the exit code at once. One that succeeds does not clear an
        // earlier failure: with lost rays and a good picture, the return below still gives
        // failure.
        if (write_picture("focus", settings.svg_path, format, draw, out, err) != ExitCode::ok)
            return ExitCode::failure;
    }
    return code;
}

namespace {

// Runs after the options are read and turns them into the settings run_focus expects to be valid.
// The colour and the element are made first because check_beam and check_object are given the
// options and the element they work on.
void check_focus_line(Parse &p)
{
    // A reference, so that what is made here lands in the invocation, which the descriptor below
    // hands to run_focus.
    FocusSettings &focus = p.inv.focus;
    make_colour(p, focus.colour, focus.options);
    make_element(p, focus.element);
    check_beam(Command::focus, focus.options, focus.element);
    check_object(p, focus.element, focus.options, focus.image_at);
    check_table(p);
}

// focus's help below its usage: what it does, its figures, its JSON and CSV.
std::string focus_help()
{
    // The number of lsa heights is taken from the default of FocusOptions and follows it by
    // itself. The rest is fixed text: the limits, accuracies and key names quoted here have to be
    // changed by hand together with the code that sets them, above all the put functions of the
    // JSON.
    return
     "Traces a beam parallel to the z axis, or tilted by --field about the x\n"
     "axis, through one element (the element and its conventions are those of\n"
     "trace), and reports what a lens designer judges it by.  The beam fills a\n"
     "circle of semi-diameter A across the rays, centred on the ray through the\n"
     "ball's centre or the lens's front vertex: that circle is the stop and the\n"
     "entrance pupil.  n' is the outside index, power the paraxial power.\n"
     "  efl            1 / power (negative: diverging); beside it, where n' is\n"
     "                 not 1, the image focal length n' / power, from the back\n"
     "                 principal plane to the back focal point\n"
     "  bfl, ffl       back vertex to back focal point; front focal point to\n"
     "                 front vertex (positive when that point lies in front)\n"
     "  principal planes and paraxial focus, as z\n"
     "  f-number       |efl| / entrance pupil diameter (2A); beside it, where n'\n"
     "                 is not 1, the image-side |f'| / 2A (f' the image focal\n"
     "                 length); working f-number\n"
     "                 1 / (2 n' sin U'), NA n' sin U', U' the marginal ray's\n"
     "                 angle with the axis after the element\n"
     "  lsa            where meridional rays at " + std::to_string(FocusOptions{}.lsa_heights) +
         " heights up to A cross the\n"
     "                 axis, and that less the paraxial focus\n"
     "  best focus     the plane of the least RMS spot of the on-axis beam\n"
     "                 (flagged when the image lies inside the element)\n"
     "  spot           RMS and largest distance from the centroid for the pupil\n"
     "                 grid, at the paraxial focus and at the best focus; the\n"
     "                 grid is the cell centres of N x N cells over the square\n"
     "                 about the circle, those within it (N at least 3)\n"
     "  wavefront      optical path difference over the grid, in waves (lengths\n"
     "                 taken as mm), piston and tilt removed, against the\n"
     "                 reference sphere: about the image point (the centroid at\n"
     "                 best focus) through the centre of the exit pupil, the\n"
     "                 paraxial image of the entrance pupil; each ray meets it\n"
     "                 on the pupil's side.  OPD > 0: the wavefront leads\n"
     "First order is the paraxial limit of rays at heights 2^-11 to 2^-5 of\n"
     "the radius or semi-diameter, traced to 1e-13 rad, extrapolated with the\n"
     "h^2 ln h and h^4 ln h terms an r^3 term puts there; it is given only\n"
     "where two extrapolations agree within 1e-10, and is stated to 1e-9 of\n"
     "the focal length.  A ball whose profile has a linear term a1 has none:\n"
     "it bends a ray the more, the nearer the ray passes its centre.  The\n"
     "text prints each figure to the digits its accuracy justifies and says\n"
     "why a figure is missing.  Rays of the beam that do not reach the image\n"
     "are counted by status and make the exit status 1.  JSON: the run\n"
     "(element, profile, outside_index, beam, rays {traced, reached_image,\n"
     "failed}, accuracy) and efl, image_focal_length, bfl, ffl,\n"
     "principal_planes {front, back}, paraxial_focus, f_number,\n"
     "image_f_number, working_f_number, na, lsa [{height, focus, lsa}], best_focus,\n"
     "best_focus_inside, spot {paraxial, best: {rms, geometric}}, wavefront\n"
     "{wavelength, rms, pv, exit_pupil {z, semi_diameter}, reference_sphere\n"
     "{centre, radius}}; null where a figure does not exist, with the reason\n"
     "beside it as KEY_reason.  CSV: rows quantity,value with the keys joined\n"
     "by dots (\"principal_planes.front\", \"lsa.3.focus\"); with --table, that\n"
     "table in full: spot (ray,pupil_x,pupil_y,x,y at the best focus),\n"
     "wavefront (pupil_x,pupil_y,opd: the unit disc, waves, piston and tilt\n"
     "kept) or lsa (height,focus,lsa); with several wavelengths the middle\n"
     "one's, with several fields the first's.  Lengths in mm.\n"
     "\n"
     "Colour: --wavelengths traces the beam at each wavelength (um), each\n"
     "through its own block: --profile-at UM:N0,a1,a2,a3,a4,k gives a block as\n"
     "it is, once per wavelength (the wavelengths are theirs when --wavelengths\n"
     "is left out); --abbe V0,V1,V2,V3,V4 makes each from the d-line block of\n"
     "--n0 and --coef, V0 = (n0,d - 1)/(n0,F - n0,C), Vi = ai,d/(ai,F - ai,C),\n"
     "each term linear in 1/lambda^2 (empty or inf: no dispersion; by default\n"
     "at F, d and C).  The figures above are those of the middle wavelength;\n"
     "then a row per wavelength, the axial colour (z at the longest less z at\n"
     "the shortest, of the paraxial and the best focus, and their spread) and,\n"
     "from three wavelengths, the secondary spectrum (the inner paraxial focus\n"
     "furthest from the chord, linear in lambda, through the extreme ones).\n"
     "JSON adds wavelengths [{wavelength, weight, n0, coef, efl, bfl,\n"
     "paraxial_focus, na, best_focus, spot {rms, geometric}, wavefront {rms,\n"
     "pv}}], primary_wavelength, axial_colour {paraxial, best_focus,\n"
     "paraxial_spread, best_focus_spread} and secondary_spectrum.\n"
     "\n"
     "An object at a finite distance: --object-distance D puts a point object\n"
     "on the axis D in front of the first vertex (the ball's front pole, the\n"
     "lens's front vertex); its rays aim at the entrance pupil, the stop's\n"
     "image in object space, of semi-diameter A, the aberration's heights being\n"
     "heights in it.  --stop places the stop: front or back vertex, centre (a\n"
     "ball's centre; halfway along a lens), or a z (inside: its image traced);\n"
     "by default the ball's centre or the lens's front vertex, where\n"
     "the parallel beam's circle lies.  The element's own figures (efl,\n"
     "principal planes, paraxial focus) stay; the lsa, spots and wavefront are\n"
     "the object's, about its paraxial image, the na its image side.  JSON\n"
     "adds conjugates {object_distance, object_z, object_height,\n"
     "image_distance (from the last vertex), paraxial_image (its z),\n"
     "magnification, object_na, image_na, working_f_number} and entrance_pupil\n"
     "{z, semi_diameter}.  An object on or inside the element, or one whose\n"
     "rays miss it, is refused (exit 2).  With --field the object moves off\n"
     "the axis, its chief ray at that angle.\n"
     "\n"
     "Several fields: --field 0,5,10 (up to 64); the figures above are the\n"
     "first field's.  Then a row per field, judged in one image plane across\n"
     "the axis (the least summed mean squared spot, or --image-at Z): its best\n"
     "focus (y, z), its tangential and sagittal foci (where the chief ray's\n"
     "neighbours at pupil (0, +-e), (e, 0), e = 1e-3 A, cross), the chief ray's\n"
     "height and the distortion 100 (y - y_p)/y_p, y_p the paraxial chief ray's,\n"
     "and the spot.  JSON adds image_plane and fields [{field, chief_ray {exit,\n"
     "direction}, best_focus {y, z}, tangential_focus, sagittal_focus,\n"
     "chief_height, paraxial_height, distortion, spot {rms, geometric}}]; with\n"
     "several wavelengths lateral_colour [{field, value}], the chief ray's\n"
     "height in the plane at the longest wavelength less at the shortest.\n";
}

// focus's line: its help and its option rows, and check_focus_line above.
CommandEntry focus_entry()
{
    // The smallest and the default pupil grid in the help row are read from min_pupil and
    // FocusOptions, so the row cannot disagree with them. check_focus_line is handed over as the
    // last member, to be run on the parsed line.
    CommandEntry entry{Command::focus, command_name(Command::focus), "focal lengths, spherical aberration, spot and wavefront",
     " [--ball R | --lens T,C1,C2,SD] [--outside N] [--aperture A] [--pupil N]\n"
     "       [--field DEG,...] [--wavelength UM] [--tol RAD] [--svg FILE]\n"
     "       [--wavelengths UM,... [--weights W,...]] [--abbe V0,V1,V2,V3,V4 | --profile-at UM:BLOCK ...]\n"
     "       [--object-distance D] [--stop front|centre|back|Z] [--image-at Z]\n"
     "       [--table spot|wavefront|lsa]",
     " --ball 2 --svg focus.svg",
     focus_help(),
     joined({element_rows<&Invocation::focus>(),
             {outside_row<&Invocation::focus>(), aperture_row<&Invocation::focus>(of_ball_or_lens),
              pupil_row<&Invocation::focus>("the pupil grid has N x N cells, N >= " + std::to_string(min_pupil) +
                                            by_default(FocusOptions{}.pupil)),
              field_list_row<&Invocation::focus>(), wavelength_row<&Invocation::focus>("for the wavefront, "),
              tol_row<&Invocation::focus>(),
              svg_row<&Invocation::focus>("also draw the section, the aberration, the ray fan and the spot"),
              table_option<&Invocation::focus, focus_tables>("spot|wavefront|lsa", "the figures")}}),
     nullptr, check_focus_line};
    // These groups are appended after the rows joined above, so the colour options come behind the
    // focus options and the object options behind those.
    for (const std::vector<Option> &group : {colour_options<&Invocation::focus>(), object_options<&Invocation::focus>()})
        entry.options.insert(entry.options.end(), group.begin(), group.end());
    // image_at starts as NaN, which stands for "not given". Any other value makes has_fields true,
    // so this option alone brings the field table, even for a single field.
    entry.options.push_back({"--image-at", "Z", "the image plane for every field (default: least summed spot)", false,
                             [](Parse &p, const std::string &v) { p.inv.focus.image_at = finite_number(v); }});
    return entry;
}

} // namespace

// A const at namespace scope is local to its source file by default; extern gives the descriptor
// external linkage so that other files can refer to it.
extern const CommandDescriptor focus_descriptor = {
    Command::focus, "focus",
    [](const Plugin &plugin, const Invocation &inv, const RunStreams &s) {
        return run_focus(plugin, inv.profile, inv.focus, inv.format, s.out, s.err);
    },
    [](const Invocation &inv) -> const std::string & { return inv.focus.svg_path; }, nullptr, nullptr,
    Isolation::one_worker, nullptr, focus_entry};

} // namespace grin
