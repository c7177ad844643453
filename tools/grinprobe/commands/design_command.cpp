// design_command.cpp -- the design command: the search, then focus and
// image at the result (their figures, not the search's estimate), the
// replaying command lines, text or JSON, and the picture.
#include "design_command.h"
#include "error_report.h"

#include <cmath>
#include <sstream>

#include "command.h"
#include "cli_table.h"
#include "option_groups.h"
#include "whole_line.h"
#include "command_output.h"
#include "svg_design.h"
#include "escape.h"
#include "focus_figure.h"
#include "focus_output.h"
#include "index_bounds.h"
#include "image.h"
#include "image_from_focus.h"
#include "json_output.h"
#include "picture_output.h"
#include "plugin_field.h"
#include "progress.h"
#include "section_samples.h"
#include "table.h"

namespace grin {

namespace {

// focus's and image's figures at the result, from their own runs.
struct Judged {
    FocusResult focus;
    // NaN means that there is no Strehl ratio, and why_no_strehl then says why; judge() sets one
    // or the other.
    double strehl = std::nan("");
    std::string why_no_strehl;
};

Judged judge(const Plugin &plugin, const Design &d, const FocusOptions &options)
{
    Judged j;
    // The wrapper has to live through the analysis, which works on the field it hands out.
    const PluginField field(plugin.evaluator(), d.profile);
    j.focus = analyse_focus(field.field(), d.element, options);
    // An image needs a finite best focus and an aperture angle above 0 and below infinity. The
    // test is written as a negation so that a NaN na is refused as well. The focus figures are
    // returned all the same, for printing.
    if (!std::isfinite(j.focus.best_focus) || !(j.focus.first.na > 0 && j.focus.first.na < HUGE_VAL)) {
        j.why_no_strehl = "the beam has no image";
        return j;
    }
    // Only the thread count is carried over; the other image options keep their defaults. The
    // pupil comes from the focus run just made, so the beam is not set up a second time here.
    ImageOptions image;
    image.threads = options.threads;
    const ImageResult r = analyse_image(image_pupil_of(j.focus, options, d.element), image);
    if (r.sampling.why_not.empty())
        j.strehl = r.peak.strehl;
    else
        j.why_no_strehl = r.sampling.why_not;
    return j;
}

std::string element_option(const Element &e)
{
    // Written in the form the command line reads back: a ball of radius 2 becomes "--ball 2". The
    // ball's centre is not written.
    if (e.kind == Element::Kind::ball)
        return "--ball " + format_double(e.ball.radius);
    const Lens &l = e.lens;
    return "--lens " + format_double(l.thickness) + "," + format_double(l.c1) + "," + format_double(l.c2) + "," +
           format_double(l.semi_diameter);
}

// An overload of the table's profile_options(), which takes no argument and returns option rows;
// this one writes a profile as text.
std::string profile_options(const Profile &p) { return "--n0 " + format_double(p.n0) + " --coef " + coef_text(p.coef); }

// The beam's options as given, so that focus and image take the same beam.
std::string beam_options(const FocusOptions &o)
{
    // A default object to compare with, so that an option left at its default is not written. The
    // aperture is the exception: it is written when above 0.
    const FocusOptions none;
    std::string s;
    if (o.aperture > 0)
        s += " --aperture " + format_double(o.aperture);
    if (o.pupil != none.pupil)
        s += " --pupil " + std::to_string(o.pupil);
    if (o.field_deg != none.field_deg)
        s += " --field " + format_double(o.field_deg);
    if (o.wavelength_um != none.wavelength_um)
        s += " --wavelength " + format_double(o.wavelength_um);
    if (o.trace.tolerance != none.trace.tolerance)
        s += " --tol " + format_double(o.trace.tolerance);
    return s;
}

// Joins the pieces in the order command, plug-in, element, profile, beam; beam_options() starts
// each of its options with a space, so none is added before it. Both the final and the interim
// outputs use this, so their replay lines agree.
std::string replay(const char *command, const Plugin &plugin, const Design &d, const FocusOptions &o)
{
    return std::string("grinprobe ") + command + " " + printable(plugin.path()) + " " + element_option(d.element) +
           " " + profile_options(d.profile) + beam_options(o);
}

// What the merit is, for people.
std::string merit_words(const DesignSettings &s)
{
    // The plane is the one of --image-at when it was given, else the best focus; the unit follows
    // from the merit, waves for the wavefront and mm for the spot.
    const std::string plane = s.image_at ? "in the plane z = " + format_double(*s.image_at) : "at focus's best focus";
    return s.merit == Merit::wavefront ? "RMS wavefront, waves, " + plane : "RMS spot, mm, " + plane;
}

std::vector<std::string> constraints(const DesignResult &r, const DesignSettings &s)
{
    std::vector<std::string> c;
    // The focal length is listed as a constraint that holds only when nothing blocked it;
    // otherwise the list is just the search's active limits.
    if (r.blocked_by.empty())
        c.push_back("efl = " + format_double(s.efl) + " (solved for by " + r.efl_name + ")");
    c.insert(c.end(), r.active.begin(), r.active.end());
    return c;
}

void print_text(const Plugin &plugin, const DesignSettings &s, const DesignResult &r, const Judged &j,
                std::ostream &out)
{
    // The block first, as it pastes into another command line.
    const Profile &p = r.best.profile;
    // A lens is written out because its curvatures and thickness may have been varied; a ball is
    // left out of this first line and appears in the element row below.
    out << profile_options(p) << (s.element.kind == Element::Kind::lens ? " " + element_option(r.best.element) : "")
        << "\n\n";
    print_aligned({plugin_row(plugin),
                   {"n0", format_double(p.n0)},
                   {"coef", coef_text(p.coef)},
                   {"element", element_option(r.best.element)}},
                  out);
    // These figures come from judge()'s own run, while the rows under "search" come from the
    // search, apart from a final merit that run_design() may have replaced by the judged one.
    const FocusResult &f = j.focus;
    out << "\nfocus at the result\n";
    print_aligned({{"effective focal length", format_double(f.first.efl)},
                   {"best focus", "z = " + format_double(f.best_focus)},
                   {"rms spot at best focus", format_double(f.spot_best.rms)},
                   {"rms wavefront", format_double(f.wavefront.rms) + " waves at " +
                                         format_double(f.wavefront.wavelength_um) + " um"},
                   {"Strehl ratio", std::isfinite(j.strehl) ? format_double(j.strehl) : "none: " + j.why_no_strehl},
                   {"index over the element", format_double(r.index_min) + " to " + format_double(r.index_max)}},
                  out);
    out << "\nsearch\n";
    // The separator goes in only once there is text before it, so one constraint stands without ";
    // " and an empty list gives an empty cell.
    std::string active;
    for (const std::string &c : constraints(r, s))
        active += (active.empty() ? "" : "; ") + c;
    std::string broken;
    for (const std::string &c : r.broken)
        broken += (broken.empty() ? "" : "; ") + c;
    // The timeout is named only when the search did not converge; a converged result reads "yes"
    // whatever timed_out says.
    std::vector<TableRow> rows = {
        {"merit", merit_words(s)},
        {"merit at the start", format_double(r.merit_start)},
        {"merit at the end", format_double(r.merit)},
        {"iterations", std::to_string(r.iterations) + " over " + std::to_string(r.starts) + " starts" +
                           (r.winning_start.empty() ? "" : " (the best from " + r.winning_start + ")")},
        {"evaluations", std::to_string(r.evaluations)},
        {"converged", r.converged ? "yes" : r.timed_out ? "no: stopped by --timeout" : "no"},
        {"active constraints", active}};
    // The rows for broken constraints and for an unreached focal length are there only when they
    // have something to say, so a plain success prints neither.
    if (!broken.empty())
        rows.push_back({"broken constraints", broken});
    if (!r.blocked_by.empty())
        rows.push_back({"efl " + format_double(s.efl), "not reached: blocked by " + r.blocked_by});
    print_aligned(rows, out);
    out << "\nreplay\n  " << replay("focus", plugin, r.best, s.options) << "\n  "
        << replay("image", plugin, r.best, s.options) << "\n";
}

Json design_json(const Plugin &plugin, const DesignSettings &s, const DesignResult &r, const Judged &j)
{
    const FocusResult &f = j.focus;
    Json doc = document_head(plugin);
    put_run(doc, r.best.element, r.best.profile, s.options.trace.outside_index);
    // "fields" is an array with a single entry, the one field angle of the run, and its value
    // equals "value" beside it.
    doc["merit"] = {{"kind", merit_name(s.merit)},
                    {"start", r.merit_start},
                    {"value", r.merit},
                    {"fields", Json::array({{{"field", s.options.field_deg}, {"value", r.merit}}})}};
    doc["efl"] = f.first.efl;
    // The plane the merit was judged in: the one asked for, or else the best focus, in which case
    // image_plane and best_focus are equal.
    doc["image_plane"] = s.image_at ? *s.image_at : f.best_focus;
    doc["best_focus"] = f.best_focus;
    doc["rms_spot"] = f.spot_best.rms;
    doc["rms_wavefront"] = f.wavefront.rms;
    // NaN when judge() found no Strehl ratio; the reason is given in the text output only.
    doc["strehl"] = j.strehl;
    doc["index"] = {{"min", r.index_min}, {"max", r.index_max}};
    doc["constraints"] = constraints(r, s);
    doc["broken"] = r.broken;
    // The key is absent, not empty, when nothing blocked the focal length; "broken" is always
    // there, possibly as an empty list.
    if (!r.blocked_by.empty())
        doc["blocked_by"] = r.blocked_by;
    doc["iterations"] = r.iterations;
    doc["evaluations"] = r.evaluations;
    doc["starts"] = r.starts;
    doc["converged"] = r.converged;
    doc["replay"] = {{"focus", replay("focus", plugin, r.best, s.options)},
                     {"image", replay("image", plugin, r.best, s.options)}};
    return doc;
}

void print_csv(const DesignResult &r, const Judged &j, std::ostream &out)
{
    const Profile &p = r.best.profile;
    // Nine columns: n0, the five coefficients with k last, then merit, efl and converged.
    // interim_output() writes the same header, so a change here has to be made there too.
    print_csv_row({"n0", "a1", "a2", "a3", "a4", "k", "merit", "efl", "converged"}, out);
    TableRow row = {format_double(p.n0)};
    for (const double c : p.coef)
        row.push_back(format_double(c));
    row.push_back(format_double(r.merit));
    row.push_back(format_double(j.focus.first.efl));
    row.push_back(r.converged ? "true" : "false");
    print_csv_row(row, out);
}

std::vector<PlotPoint> profile_curve(const Design &d)
{
    // The curve runs over the radii that the element covers as seen from the profile's centre, so
    // the start and the result may span different ranges when the element or k differs.
    const RadialExtent e = radial_extent(d.element, d.profile);
    constexpr int samples = 200;
    std::vector<PlotPoint> curve;
    for (int i = 0; i <= samples; ++i) {
        // Both ends are included, which gives 201 points: from 0 to 2 the step is 0.01. The
        // product is taken first and in floating point, so i / samples is never an integer
        // division.
        const double r = e.r_min + (e.r_max - e.r_min) * i / samples;
        curve.push_back({r, profile_index(d.profile, r)});
    }
    return curve;
}

// The picture's data; the section from focus's figure of the result, whose
// fan was traced with its paths.
DesignFigure make_design_figure(const Plugin &plugin, const DesignSettings &s, const DesignResult &r,
                                const FocusResult &focus)
{
    // Gathers everything the drawing needs into one value, so that write_design_svg() needs
    // neither the plug-in nor the search.
    DesignFigure f;
    f.title = "design: " + std::string(s.element.kind == Element::Kind::ball ? "a ball" : "a lens") + " at EFL " +
              format_double(s.efl);
    f.subtitle = "result " + profile_options(r.best.profile) + "\n" + merit_words(s) + ": " +
                 format_double(r.merit_start) + " at the start, " + format_double(r.merit) + " at the end";
    f.start_profile = profile_curve(r.start);
    f.result_profile = profile_curve(r.best);
    // The two bounds are copied in either case; has_range tells whether they were asked for.
    f.has_range = s.limits.range;
    f.index_min = s.limits.min;
    f.index_max = s.limits.max;
    // A merit of 0 or less has no logarithm and is left out. The x value is still the place in the
    // history, so a skipped entry leaves a gap and does not shift the later ones; a merit of 0.001
    // is plotted at -3.
    for (std::size_t i = 0; i < r.history.size(); ++i)
        if (r.history[i] > 0)
            f.merit.push_back({static_cast<double>(i), std::log10(r.history[i])});
    f.merit_label = s.merit == Merit::wavefront ? "log10 RMS wavefront (waves)" : "log10 RMS spot (mm)";
    const TraceOptions &t = s.options.trace;
    const SectionSubject subject{plugin.evaluator_name(), r.best.profile, r.best.element, t.outside_index,
                                 s.options.field_deg,     t.step,         t.tolerance};
    // A fresh field for the result's profile, used to sample the index over the section. The rays
    // are not traced again: they come from focus, which is why run_design() has to ask for their
    // paths before judging.
    const PluginField field(plugin.evaluator(), r.best.profile);
    f.section = make_focus_figure(subject, index_section(r.best.element, field.field()),
                                  fan_rays(focus, r.best.element, s.options.field_deg), focus)
                    .section;
    return f;
}

// The best design so far, as it is printed should the run end before the
// search does (a plug-in that crashes or hangs): the block, the search's
// own merit (no focus run judged it), not converged, the replay lines.
std::string interim_output(const Plugin &plugin, const DesignSettings &s, const Design &d, double merit,
                           Format format)
{
    // Collected in a string and not written to the output, because it is shown only if the run
    // ends early and is replaced whenever a better design turns up.
    std::ostringstream out;
    const Profile &p = d.profile;
    if (format == Format::json) {
        Json doc = document_head(plugin);
        put_run(doc, d.element, p, s.options.trace.outside_index);
        // "judged": false tells a reader that the merit is the search's own; the final document
        // has no such key but has the start and the fields.
        doc["merit"] = {{"kind", merit_name(s.merit)}, {"value", merit}, {"judged", false}};
        doc["converged"] = false;
        doc["replay"] = {{"focus", replay("focus", plugin, d, s.options)},
                         {"image", replay("image", plugin, d, s.options)}};
        write_json(out, doc);
        return out.str();
    }
    if (format == Format::csv) {
        print_csv_row({"n0", "a1", "a2", "a3", "a4", "k", "merit", "efl", "converged"}, out);
        TableRow row = {format_double(p.n0)};
        for (const double c : p.coef)
            row.push_back(format_double(c));
        // The efl cell is left empty but kept, so that the row still has nine cells under the nine
        // headings.
        row.insert(row.end(), {format_double(merit), "", "false"}); // no focus run gave the EFL
        print_csv_row(row, out);
        return out.str();
    }
    // Opens with the same pasteable line as the final text, so whoever takes the first line gets a
    // usable block from either output.
    out << profile_options(p) << (s.element.kind == Element::Kind::lens ? " " + element_option(d.element) : "")
        << "\n\n";
    print_aligned({plugin_row(plugin),
                   {"n0", format_double(p.n0)},
                   {"coef", coef_text(p.coef)},
                   {"element", element_option(d.element)},
                   {"merit so far", format_double(merit) + " (the search's, " + merit_words(s) + ")"},
                   {"converged", "no: the run ended before the search did"}},
                  out);
    out << "\nreplay\n  " << replay("focus", plugin, d, s.options) << "\n  " << replay("image", plugin, d, s.options)
        << "\n";
    return out.str();
}

// Copies the settings field by field into what the search takes. on_best is not set here;
// run_design() adds it, as it needs the plug-in and the format.
DesignTask task_of(const Profile &start, const DesignSettings &s)
{
    DesignTask t;
    t.start = start;
    t.element = s.element;
    t.beam = s.options;
    t.efl = s.efl;
    t.vary = s.vary;
    t.merit = s.merit;
    t.image_at = s.image_at;
    t.limits = s.limits;
    t.seconds = s.seconds;
    return t;
}

} // namespace

ExitCode run_design(const Plugin &plugin, const Profile &start, const DesignSettings &settings, Format format, std::ostream &out, std::ostream &err)
{
    // Lets the search evaluate any trial profile without knowing of plug-ins. The field lives only
    // for the duration of the call to use, so use must not keep a reference to it.
    const WithField with_field = [&](const Profile &p, const std::function<void(const IndexField &)> &use) {
        const PluginField field(plugin.evaluator(), p);
        use(field.field());
    };
    DesignTask task = task_of(start, settings);
    // Each new best design is turned into complete output at once, in the chosen format, and
    // replaces the one held before. The lambda captures by reference, which is sound as long as it
    // is called during search_design(), while those objects are alive.
    task.on_best = [&](const Design &d, double merit) {
        progress_interim(interim_output(plugin, settings, d, merit, format));
    };
    DesignResult r = search_design(task, with_field);
    // Works on a copy, because the paths are wanted for the judging run alone. They are kept only
    // when a picture is to be drawn from them; settings.options, which the replay lines use, stays
    // as given.
    FocusOptions options = settings.options;
    options.trace.keep_path = !settings.svg_path.empty();
    Judged j = judge(plugin, r.best, options);
    // At focus's own plane the merit is focus's figure (the search's sum
    // agrees with it to rounding): printed as focus gives it.
    if (!settings.image_at && j.focus.failures.empty())
        r.merit = settings.merit == Merit::wavefront ? j.focus.wavefront.rms : j.focus.spot_best.rms;

    switch (format) {
    case Format::text:
        print_text(plugin, settings, r, j, out);
        break;
    case Format::csv:
        print_csv(r, j, out);
        break;
    case Format::json:
        write_json(out, design_json(plugin, settings, r, j));
        break;
    }
    // The flush has to come before the interim output is dropped. The other way round, a run that
    // ended between the two would leave neither the result nor the best so far.
    out.flush();
    progress_interim(""); // printed: nothing is left to show should the run end now

    // Each failure below reports its message and sets the status, and none sets it back, so
    // several messages can appear in one run. The result has been printed by then in any case.
    ExitCode code = ExitCode::ok;
    const auto fail = [&](const std::string &message) {
        report_error(err, "design", message);
        code = ExitCode::failure;
    };
    // At most one of these three is reported, the most basic first: no focal length to solve for
    // at all, then a constraint that blocks it, then a limit still broken, of which the first is
    // named.
    if (!r.why_no_efl.empty())
        fail(r.why_no_efl + "; the start is printed");
    else if (!r.blocked_by.empty())
        fail("the EFL " + format_double(settings.efl) + " is not reached within the limits: blocked by " +
             r.blocked_by + "; the best within them is printed, its EFL " + format_double(j.focus.first.efl));
    else if (!r.broken.empty())
        fail("the EFL " + format_double(settings.efl) + " is not reached within the limits: blocked by " +
             r.broken.front() + "; the best reached is printed");
    // A timeout is reported even after one of the failures above. The plain lack of convergence is
    // reported only when nothing else was, since it would add little to a named cause.
    if (r.timed_out)
        fail("stopped by --timeout " + format_double(settings.seconds) + " s after " + std::to_string(r.evaluations) +
             " evaluations; the best so far is printed, not converged");
    else if (!r.converged && code == ExitCode::ok)
        fail("the search stopped before it converged (after " + std::to_string(r.iterations) +
             " iterations); the best reached is printed");
    // Lost rays make the run a failure although figures were printed, as those figures rest on the
    // remaining rays. For the same reason the search's merit was not replaced above.
    if (!j.focus.failures.empty())
        fail("rays of the result's beam " + ray_words(j.focus) + "; the figures leave them out");
    // Drawn last, so a picture that cannot be written does not cost the printed result. When it is
    // written, the status found so far is still the one returned.
    if (!settings.svg_path.empty()) {
        const DesignFigure figure = make_design_figure(plugin, settings, r, j.focus);
        const auto draw = [&](std::ostream &svg) { write_design_svg(svg, figure); };
        if (write_picture("design", settings.svg_path, format, draw, out, err) != ExitCode::ok)
            return ExitCode::failure;
    }
    return code;
}

namespace {

// An element and a beam as focus's, an EFL, names that suit the element.
void check_design_line(Parse &p)
{
    // A reference, so what is made whole here, the element, the beam and the time limit, is stored
    // in the invocation that the run gets.
    DesignSettings &design = p.inv.design;
    const auto given = [&](const char *name) { return p.given.count(name) != 0; };
    // The element must be complete first: the beam is checked against it, and its bounds are taken
    // below.
    make_element(p, design.element);
    check_beam(Command::design, design.options, design.element);
    // Asks whether the option was typed, as the value in the settings cannot tell that. The same
    // goes for --vary.
    if (!given("--efl"))
        throw refusal(Command::design, "--efl", "needs the focal length wanted, e.g. --efl 2.6");
    if (!given("--vary"))
        throw refusal(Command::design, "--vary", "needs the names to vary, e.g. --vary n0,a2,a4");
    // The comparisons are strict, so a plane touching the element passes: for a ball of radius 2
    // centred at z = 2, which spans z 0 to 4, the plane z = 3 is refused and z = 4 is accepted.
    const Bounds extent = bounds(design.element);
    if (design.image_at && *design.image_at > extent.z_min && *design.image_at < extent.z_max)
        throw refusal(Command::design, "--image-at",
                      "the plane z = " + format_double(*design.image_at) + " cuts the element (z " +
                          format_double(extent.z_min) + " to " + format_double(extent.z_max) +
                          "); give a plane behind it, z >= " + format_double(extent.z_max));
    // A task filled only with what is to be checked, so that why_invalid() can refuse a bad
    // combination of element, focal length, names and limits before anything is searched. An empty
    // answer means that it found nothing to refuse.
    DesignTask task;
    task.element = design.element;
    task.efl = design.efl;
    task.vary = design.vary;
    task.limits = design.limits;
    if (const std::string why = why_invalid(task); !why.empty())
        throw UsageError(Command::design, "design " + why);
    // A --timeout given bounds the search too; the default bounds one call only.
    design.seconds = given("--timeout") ? p.inv.timeout : 0;
}

// design's line: its help and its option rows, and check_design_line above.
CommandEntry design_entry()
{
    // The setters are lambdas without captures, as they must be to convert to the plain function
    // pointers of Option; they reach the settings through the Parse they are given. The null after
    // the rows says that design takes --n0 and --coef, and any_profile, left out, stays false.
    return {Command::design, command_name(Command::design), "the profile that images best at a focal length",
     " (--ball R | --lens T,C1,C2,SD) --efl F --vary NAMES [--aperture A] [--pupil N]\n"
     "       [--field DEG] [--wavelength UM] [--tol RAD] [--image-at Z] [--index-range MIN,MAX]\n"
     "       [--monotone falling|rising] [--merit wavefront|spot] [--threads N] [--svg FILE]",
     " --ball 2 --efl 2.6 --vary n0,a2,a3,a4 --aperture 1.4 --index-range 1.45,1.8 --svg design.svg",
     "Finds the profile (and, for a lens, its curvatures and thickness) whose\n"
     "beam, as focus traces it, is best at the focal length F: starting from\n"
     "--n0/--coef (and the element), it varies the names of --vary among n0,\n"
     "a1..a4, k (a lens's: also c1, c2, t) and holds the others bit for bit.\n"
     "  EFL       met to 1e-9: one varied name (n0, else c1, else a2, else the\n"
     "            first) is solved for at every evaluation\n"
     "  merit     wavefront: focus's RMS wavefront (waves, piston and tilt\n"
     "            removed, against the sphere about the best focus); spot:\n"
     "            focus's RMS spot at the best focus; with --image-at Z, both\n"
     "            in the plane z = Z about the beam's centroid there\n"
     "  limits    --index-range: n(r) within [MIN, MAX] for every r from the\n"
     "            element's nearest to its farthest point from the profile's\n"
     "            centre, bounded exactly; --monotone: n falls (or rises) over\n"
     "            that interval; both met to 1e-10 in n\n"
     "  search    damped least squares (Levenberg-Marquardt) over each pupil\n"
     "            ray's residual, the Jacobian by forward differences, the\n"
     "            limits by an augmented Lagrangian; from the start given, a\n"
     "            homogeneous one, and fit's luneburg and fisheye laws over the\n"
     "            element's radius and over the aperture; the best end wins\n"
     "The text starts with the block that pastes as --n0/--coef, then focus's\n"
     "and image's figures at it (their own runs), the merit at the start and\n"
     "the end, iterations and evaluations, the constraints that hold with\n"
     "equality, and the focus and image command lines that replay it.\n"
     "--timeout also bounds the search: stopped there, the best so far is\n"
     "printed, not converged, and the exit status is 1, as when the EFL or a\n"
     "limit cannot be met (the constraint that blocks it is named).  The\n"
     "result is the same on any --threads.  JSON keys: n0, coef (lens),\n"
     "merit {kind, start, value, fields}, efl, image_plane, best_focus,\n"
     "rms_spot, rms_wavefront, strehl, index {min, max}, constraints,\n"
     "broken, iterations, evaluations, starts, converged, replay {focus,\n"
     "image}.\n",
     joined({element_rows<&Invocation::design>(), std::vector<Option>{
      {"--efl", "F", "the effective focal length wanted", false,
       [](Parse &p, const std::string &v) { p.inv.design.efl = positive_number(v); }},
      {"--vary", "NAMES", "what to vary: n0,a1,a2,a3,a4,k (a lens: c1,c2,t too)", false,
       [](Parse &p, const std::string &v) { p.inv.design.vary = design_names(v); }},
     }, {aperture_row<&Invocation::design>(of_ball_or_lens),
         pupil_row<&Invocation::design>("the pupil grid has N x N cells, N >= " + std::to_string(min_pupil) +
                                        by_default(FocusOptions{}.pupil)),
         field_row<&Invocation::design>(), wavelength_row<&Invocation::design>(""), tol_row<&Invocation::design>()},
     std::vector<Option>{
      {"--image-at", "Z", "judge the beam in the plane z = Z (default: focus's best focus)", false,
       [](Parse &p, const std::string &v) { p.inv.design.image_at = finite_number(v); }},
      {"--index-range", "MIN,MAX", "keep n within [MIN, MAX] everywhere in the element", false,
       [](Parse &p, const std::string &v) {
           // Both numbers are read and checked before any setting is changed, so a refused value
           // leaves the limits as they were.
           const std::vector<double> range = finite_list(v, 2);
           // Equal bounds are refused too: 1.45,1.8 passes, 1.8,1.8 does not.
           if (!(range[0] < range[1]))
               throw ParseError("expected MIN below MAX, found " + quoted(v) + "; give them in order, e.g. 1.45,1.8");
           // Checking MIN is enough, since MAX is known to be larger by now.
           if (!(range[0] > 0))
               throw ParseError("expected MIN above 0, found " + quoted(v));
           // The flag is what puts the bounds in force, and the picture reads it as well; min and
           // max mean nothing without it.
           p.inv.design.limits.range = true;
           p.inv.design.limits.min = range[0];
           p.inv.design.limits.max = range[1];
       }},
      {"--monotone", "falling|rising", "n falls (or rises) steadily from the centre out", false,
       [](Parse &p, const std::string &v) {
           // Only the two exact words are accepted, so the choice of sign below can take anything
           // that is not "falling" as "rising".
           if (v != "falling" && v != "rising")
               throw ParseError("expected falling or rising, found " + quoted(v));
           p.inv.design.limits.monotone = true;
           // The sign of the change in n from the centre outwards: -1 for falling, 1 for rising.
           p.inv.design.limits.sense = v == "falling" ? -1 : 1;
       }},
      {"--merit", "wavefront|spot", "what the search makes least (default wavefront)", false,
       [](Parse &p, const std::string &v) {
           if (v != "wavefront" && v != "spot")
               throw ParseError("expected wavefront or spot, found " + quoted(v));
           // Sets the value in both cases, so an explicit "wavefront" also replaces a "spot" read
           // earlier.
           p.inv.design.merit = v == "spot" ? Merit::spot : Merit::wavefront;
       }},
     }, {threads_row<&Invocation::design>("search N starts side by side, each beam on the threads left over (default 1)"),
         svg_row<&Invocation::design>("also draw the profiles, the merit by iteration and the rays")}}),
     nullptr, check_design_line};
}

} // namespace

// extern gives this const a name that the command table can link to. The run function picks
// design's settings out of the invocation, and the picture function returns a reference to the
// path held there. The nulls say that design reads no files besides the plug-in, needs no standard
// input and has nothing to check before the worker starts.
extern const CommandDescriptor design_descriptor = {
    Command::design, "design",
    [](const Plugin &plugin, const Invocation &inv, const RunStreams &s) {
        return run_design(plugin, inv.profile, inv.design, inv.format, s.out, s.err);
    },
    [](const Invocation &inv) -> const std::string & { return inv.design.svg_path; }, nullptr, nullptr,
    Isolation::one_worker, nullptr, design_entry};

} // namespace grin
