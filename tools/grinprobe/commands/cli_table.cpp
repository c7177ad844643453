// cli_table.cpp -- grinprobe's commands and options, with the setters that
// read and check each value (option_values.h).  The checks that need the
// whole line are in whole_line.cpp.
#include "cli_table.h"
#include "colour_line.h"
#include "object_line.h"
#include "whole_line.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "beam_tables.h"
#include "escape.h"
#include "nearest_name.h"
#include "option_groups.h"
#include "option_values.h"
#include "parse.h"

namespace grin {

#if defined(_WIN32)
const char *const example_plugin = "tolm_udg_sph.dll";
#else
const char *const example_plugin = "./tolm_udg_sph.so";
#endif

namespace {

// The default aperture's share, of which length.
const char *const of_ball_or_lens = " of the ball's\n                            radius or the lens's semi-diameter)";

// --table NAME: which of the command's tables the CSV holds, in full.
template <auto settings, const std::vector<std::string> &(*tables)()>
Option table_option(const char *names, const std::string &by_default)
{
    return {"--table", names, "write this table in full as CSV (default: " + by_default + ")", false,
            [](Parse &p, const std::string &v) {
                if (v.empty() || std::find(tables().begin(), tables().end(), v) == tables().end()) {
                    const std::string near = nearest_name(v, tables());
                    throw ParseError(std::string(command_name(p.inv.command)) + " has no table " + quoted(v) +
                                     (near.empty() ? "" : " (did you mean " + near + "?)") + "; it has " +
                                     table_names(tables()));
                }
                (p.inv.*settings).table = v;
            }};
}

} // namespace

// ---- the options ----------------------------------------------------------------

// Only a command with any_profile (eval) shows what the plug-in makes of a
// non-finite profile; the others need a finite one.
const std::vector<Option> &profile_options()
{
    static const std::vector<Option> options = {
        {"--n0", "N0", "the profile's constant term" + by_default(sample_profile.n0), false,
         [](Parse &p, const std::string &v) {
             p.inv.profile.n0 = find_command(p.inv.command)->any_profile ? parse_number(v) : finite_number(v);
         }},
        {"--coef", "a1,a2,a3,a4,k",
         "its five coefficients (default " + shown(sample_profile.coef.data(), sample_profile.coef.size()) + ")",
         false,
         [](Parse &p, const std::string &v) {
             const std::vector<double> coef =
                 find_command(p.inv.command)->any_profile ? parse_list(v, 5) : finite_list(v, 5);
             std::copy(coef.begin(), coef.end(), p.inv.profile.coef.begin());
         }},
    };
    return options;
}

const std::vector<Option> &common_options()
{
    static const std::vector<Option> options = {
        {"--format", "text|csv|json", "text for people (default), csv or json for programs", false,
         [](Parse &p, const std::string &v) { p.inv.format = format_named(v); }},
        {"--timeout", "SECONDS",
         "stop a plug-in call that has not returned this long (default " + shown(Invocation{}.timeout) +
             "; 0: no limit)",
         false,
         [](Parse &p, const std::string &v) {
             const double seconds = finite_number(v);
             if (!(seconds >= 0))
                 throw ParseError("expected a number of seconds, 0 or more, found " + quoted(v));
             p.inv.timeout = seconds;
         }},
    };
    return options;
}

// ---- one entry per command ------------------------------------------------------

namespace {

CommandEntry info_command()
{
    return {Command::info, command_name(Command::info), "the plug-in's evaluator name and type tag", "", "",
     "Loads the plug-in as a host does and shows its path, its evaluator (named\n"
     "like the file) and the tag its type query writes.  Exits 0 only for a\n"
     "valid GRIN plug-in: a loadable module exporting tolmumrtype and the\n"
     "evaluator, whose tag is \"GRN\".\n",
     {},
     "info loads the plug-in and asks its type; it evaluates nothing, so it takes no profile", nullptr};
}

CommandEntry eval_command()
{
    return {Command::eval, command_name(Command::eval), "the index n and n grad n at given points",
     " [--point x,y,z]... [--points FILE]", " --n0 1.5 --coef 0.01,0,0,0,0.1 --point 3,4,10",
     "Evaluates the plug-in at each point: the index n and the vector n grad n.\n"
     "Points come from --point (repeatable), then from --points FILE; with\n"
     "neither, CSV lines x,y,z are read from standard input.  A point file may\n"
     "start with a header line and holds '#' comments and blank lines.  Any\n"
     "real is passed through, nan and inf included: the plug-in's answer is\n"
     "what is shown.  The points stream through, read, evaluated and written\n"
     "4096 at a time: a line that is not a point stops eval (exit status 2)\n"
     "with the rows of the blocks before its block written, none for a line\n"
     "among the first 4096 points.\n",
     {{"--point", "x,y,z", "a point (repeatable)", true,
       [](Parse &p, const std::string &v) {
           const std::vector<double> xyz = parse_list(v, 3);
           p.inv.eval.points.push_back({xyz[0], xyz[1], xyz[2]});
       }},
      {"--points", "FILE", "CSV lines x,y,z; '-' is standard input", false,
       [](Parse &p, const std::string &v) { p.inv.eval.points_file = input_file_name(v); }}},
     nullptr, nullptr, true};
}

CommandEntry check_command()
{
    return {Command::check, command_name(Command::check), "the checks a plug-in author wants; exit 1 if one fails",
     " [--box x0,y0,z0,x1,y1,z1] [--points N] [--seed S] [--against OTHER]",
     " --box -1,-1,-1,1,1,1 --points 1000",
     "Runs every check over random points, uniform in the box and the same\n"
     "for the same seed on every platform:\n"
     "  gradient    n grad n against 1/2 grad n^2 by central differences, with\n"
     "              a step of 2^-18 to 2^-17 of the point's scale: the larger of\n"
     "              the box's longest side and the point's distance from the\n"
     "              profile's centre (0, 0, 1/k) or the origin, whichever is\n"
     "              nearer; relative error at most 1e-6; shows the worst point,\n"
     "              which eval --point takes as it is printed\n"
     "  index       n finite, positive and normal at every point (below 1: a note)\n"
     "  repeat      identical bits when a point is evaluated again\n"
     "  reserved    the first argument ignored: null, junk, a no-access page\n"
     "  type-query  exactly four bytes written, \"GRN\" and a zero\n"
     "  outputs     exactly four reals written (guards around n and n grad n),\n"
     "              inputs left as they were\n"
     "  threads     identical bits from many threads at once\n"
     "  fp-env      the floating-point control state (rounding, flush-to-zero,\n"
     "              denormals-are-zero, exception masks; the x87 control word on\n"
     "              32-bit x86) as found after each call; names the bit changed\n"
     "  calling     (32-bit Windows) both functions cdecl: the stack pointer\n"
     "              where a cdecl caller expects it after a call; names __stdcall\n"
     "  against     with --against: the same points and profile through OTHER,\n"
     "              another plug-in, or the CSV (.csv) that eval --format csv\n"
     "              wrote, at its points; fails on any difference in the bits\n"
     "\n"
     "The plug-in is loaded in a worker process, never in this one: a crash\n"
     "(named by its signal or Windows exception), an exit the plug-in makes,\n"
     "or a call that does not return within --timeout fails the check it happened\n"
     "in, with the point, and every other check still runs and reports.\n",
     {{"--box", "x0,y0,z0,x1,y1,z1", "lower and upper corner (default " + shown(CheckSettings{}.box.data(), CheckSettings{}.box.size()) + ")", false,
       [](Parse &p, const std::string &v) {
           const std::vector<double> box = finite_list(v, 6);
           for (int i = 0; i < 3; ++i)
               if (!(box[i] < box[i + 3]))
                   throw ParseError(std::string("the lower corner must lie below the upper one in ") +
                                    "xyz"[i] + ", found " + format_double(box[i]) + " and " +
                                    format_double(box[i + 3]));
           std::copy(box.begin(), box.end(), p.inv.check.box.begin());
       }},
      {"--points", "N", "how many random points" + by_default(double(CheckSettings{}.points)), false,
       [](Parse &p, const std::string &v) {
           p.inv.check.points = static_cast<std::size_t>(parse_count(v, 1, 1000000));
       }},
      {"--seed", "S", "seed of the point generator" + by_default(double(CheckSettings{}.seed)), false,
       [](Parse &p, const std::string &v) { p.inv.check.seed = parse_count(v, 0, UINT64_MAX); }},
      {"--against", "OTHER", "compare every result with a plug-in or a CSV of eval's", false,
       [](Parse &p, const std::string &v) { p.inv.check.against = file_name(v); }}},
     nullptr, nullptr};
}

CommandEntry trace_command()
{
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
           p.inv.trace.fan = static_cast<int>(parse_count(v, 1, 10000000));
       }},
      {"--angle", "DEG", "tilt of the fan about the x axis, in degrees" + by_default(TraceSettings{}.angle_deg), false,
       [](Parse &p, const std::string &v) { p.inv.trace.angle_deg = tilt_degrees(v); }},
      {"--from", "x,y,z", "one ray from this point ...", false,
       [](Parse &p, const std::string &v) {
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
           p.inv.trace.max_steps = static_cast<long long>(parse_count(v, 1, 1000000000000));
       }},
      {"--threads", "N", "trace on N threads (default: one per core)", false,
       [](Parse &p, const std::string &v) {
           p.inv.trace.threads = static_cast<unsigned>(parse_count(v, 1, 256));
       }},
      {"--outside", "N", "index of the surrounding medium" + by_default(TraceSettings{}.options.outside_index), false,
       [](Parse &p, const std::string &v) { p.inv.trace.options.outside_index = positive_number(v); }},
     }, {svg_row<&Invocation::trace>("also draw the y-z section, the index and the rays")}}),
     nullptr, check_trace_line};
}

CommandEntry focus_command()
{
    CommandEntry entry{Command::focus, command_name(Command::focus), "focal lengths, spherical aberration, spot and wavefront",
     " [--ball R | --lens T,C1,C2,SD] [--outside N] [--aperture A] [--pupil N]\n"
     "       [--field DEG,...] [--wavelength UM] [--tol RAD] [--svg FILE]\n"
     "       [--wavelengths UM,... [--weights W,...]] [--abbe V0,V1,V2,V3,V4 | --profile-at UM:BLOCK ...]\n"
     "       [--object-distance D] [--stop front|centre|back|Z] [--image-at Z]\n"
     "       [--table spot|wavefront|lsa]",
     " --ball 2 --svg focus.svg",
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
     "height in the plane at the longest wavelength less at the shortest.\n",
     joined({element_rows<&Invocation::focus>(),
             {outside_row<&Invocation::focus>(), aperture_row<&Invocation::focus>(of_ball_or_lens),
              pupil_row<&Invocation::focus>("the pupil grid has N x N cells, N >= " + std::to_string(min_pupil) +
                                            by_default(FocusOptions{}.pupil)),
              field_list_row<&Invocation::focus>(), wavelength_row<&Invocation::focus>("for the wavefront, "),
              tol_row<&Invocation::focus>(),
              svg_row<&Invocation::focus>("also draw the section, the aberration, the ray fan and the spot"),
              table_option<&Invocation::focus, focus_tables>("spot|wavefront|lsa", "the figures")}}),
     nullptr, check_focus_line};
    for (const std::vector<Option> &group : {colour_options<&Invocation::focus>(), object_options<&Invocation::focus>()})
        entry.options.insert(entry.options.end(), group.begin(), group.end());
    entry.options.push_back({"--image-at", "Z", "the image plane for every field (default: least summed spot)", false,
                             [](Parse &p, const std::string &v) { p.inv.focus.image_at = finite_number(v); }});
    return entry;
}

CommandEntry image_command()
{
    CommandEntry entry{Command::image, command_name(Command::image), "Zernike terms, PSF and Strehl ratio, MTF, encircled energy",
     " [--ball R | --lens T,C1,C2,SD] [--outside N] [--aperture A] [--pupil N]\n"
     "       [--field DEG,...] [--wavelength UM] [--tol RAD] [--zernike noll|fringe]\n"
     "       [--centre centroid|chief|peak] [--svg FILE]\n"
     "       [--table mtf|spot|wavefront|psf|zernike|through-focus|lsa]\n"
     "       [--wavelengths UM,... [--weights W,...]] [--abbe V0,V1,V2,V3,V4 | --profile-at UM:BLOCK ...]\n"
     "       [--object-distance D] [--stop front|centre|back|Z] [--image-at Z]",
     " --ball 2 --aperture 0.6 --svg image.svg",
     "Traces focus's beam (the element, the beam and their defaults are those\n"
     "of focus) and judges the element as an imager at the wavelength given:\n"
     "  zernike        focus's OPD (against the sphere about the image point at\n"
     "                 the best focus through the exit pupil's centre, positive\n"
     "                 where the wavefront leads it), fitted by least squares\n"
     "                 to Noll's terms j = 1..37 (each of unit RMS over the unit\n"
     "                 disc), in waves; the pupil coordinates are the entrance-\n"
     "                 pupil position over the beam's semi-diameter.\n"
     "                 Piston and tilt are Z1 to Z3 of the fit, and the RMS\n"
     "                 wavefront is the root of the sum of the squares of Z4\n"
     "                 to Z37 and of what the fit leaves.  --zernike\n"
     "                 fringe: the Fringe set too (its terms 1 at the rim)\n"
     "  Strehl ratio   the peak of the PSF at best focus, the PSF being\n"
     "                 |FFT of A exp(2 pi i W)|^2 normalised so that a perfect\n"
     "                 pupil peaks at 1; the diffraction focus is the plane\n"
     "                 where it is highest\n"
     "  PSF            sampled in micrometres in the image plane about the\n"
     "                 --centre; the FFT's pupil is the Noll fit plus what it\n"
     "                 leaves, interpolated between rays, 24 samples per wave\n"
     "                 of slope (64 to 256 across), padded four- to eightfold;\n"
     "                 scalar and unpolarised, the Debye integral: a beam on\n"
     "                 the axis sampled in the rays' direction sines, its\n"
     "                 amplitude from energy conservation\n"
     "  MTF            tangential (patterns along y) and sagittal, in\n"
     "                 cycles/mm up to the cutoff 2 NA' / lambda (NA' the\n"
     "                 rim's sine at the reference sphere), beside the\n"
     "                 perfect pupil's: the diffraction limit (2/pi)(phi -\n"
     "                 cos phi sin phi), cos phi = frequency / cutoff, at low NA\n"
     "  encircled energy  the share of the light within a radius of the\n"
     "                 --centre; the radii holding 50% and 80%, from the OTF\n"
     "  through focus  RMS spot, RMS wavefront and Strehl ratio at 25 planes\n"
     "                 within 3 depths of focus (n' lambda / NA^2) of the best\n"
     "                 focus (wider to take in the diffraction focus), each\n"
     "                 plane's OPD against the sphere about the beam's\n"
     "                 centroid there; planes inside the element or before\n"
     "                 the exit pupil flagged\n"
     "The rays must sample the wavefront's phase: it must change by less than half\n"
     "a wave between neighbouring rays.  Without --pupil the grid is the one the\n"
     "wavefront needs; a --pupil too coarse is refused (exit 2) naming the grid\n"
     "that samples it, a wavefront too steep for the largest FFT naming an\n"
     "--aperture that can be imaged.  Rays that do not reach the image are left\n"
     "out, as focus leaves them, and make the exit status 1.  JSON keys: the run as\n"
     "focus describes it (element, profile, outside_index, beam, rays, accuracy)\n"
     "and focus's na, best_focus and wavefront {rms, pv, exit_pupil,\n"
     "reference_sphere}; wavelength, image_grid {pupil, nyquist_size, psf_size,\n"
     "psf_spacing}, zernike [{j, n, m, waves}], zernike_residual,\n"
     "zernike_wavefront {rms, pv} (zernike_fringe, zernike_fringe_residual),\n"
     "strehl, diffraction_focus {z, strehl}, pupil_na, airy_radius, cutoff, mtf\n"
     "[{frequency, tangential, sagittal, diffraction_limit}], encircled_energy\n"
     "[{radius, fraction}], centre {of, x, y}, radius_50, radius_80,\n"
     "depth_of_focus, through_focus [{z, rms_spot, rms_wavefront, strehl,\n"
     "inside_element, before_exit_pupil}], through_focus_range.  Lengths in mm; the\n"
     "PSF, the Airy radius and encircled energy in um; frequencies in cycles/mm.\n"
     "CSV: one table in full, --table: mtf (frequency,tangential,sagittal,\n"
     "diffraction_limit; the default), psf (x,y,intensity, um about the\n"
     "--centre), zernike (order,j,n,m,waves), through-focus\n"
     "(z,rms_spot,rms_wavefront,strehl), or focus's spot, wavefront, lsa.\n"
     "\n"
     "Colour: --wavelengths, --weights, --profile-at and --abbe as in focus.\n"
     "The figures above are the middle wavelength's; each other wavelength is\n"
     "judged in the same plane, its best focus: its Strehl ratio there, its\n"
     "cutoff and its 50% radius.  The polychromatic image is the weighted sum\n"
     "of the wavelengths' OTFs, each of unit energy, at the middle one's\n"
     "frequencies (each interpolated there): its Strehl ratio (the density at\n"
     "the centre over that of the weighted perfect PSFs), MTF (beside the\n"
     "weighted perfect pupils', each with its own cutoff) and encircled energy;\n"
     "--table gives the middle wavelength's tables.  JSON adds wavelengths\n"
     "[{wavelength, weight, n0, coef, efl, paraxial_focus, best_focus, strehl,\n"
     "cutoff, airy_radius, radius_50, radius_80}], primary_wavelength,\n"
     "axial_colour,\n"
     "secondary_spectrum and polychromatic {strehl, mtf [{frequency,\n"
     "tangential, sagittal, diffraction_limit}], encircled_energy [{radius,\n"
     "fraction}], radius_50, radius_80}.\n"
     "\n"
     "--object-distance and --stop as in focus: the image of a point object,\n"
     "its wavefront from the object point, its NA the image side's.\n"
     "\n"
     "Several fields: --field 0,5,10 (up to 64); the figures above are the\n"
     "first field's.  Then a row per field in one image plane across the axis\n"
     "(--image-at Z, or the plane of least summed RMS wavefront): its image\n"
     "height, RMS wavefront, Strehl ratio and MTF, about its image point (its\n"
     "rays' centroid in the plane), the pupil uniform.  JSON adds image_plane\n"
     "and fields [{field, chief_ray, best_focus {y, z}, image_point {x, y},\n"
     "wavefront {rms, pv}, zernike, strehl, mtf}].\n",
     joined({element_rows<&Invocation::image>(),
             {outside_row<&Invocation::image>(), aperture_row<&Invocation::image>(of_ball_or_lens),
              pupil_row<&Invocation::image>("the pupil grid has N x N cells, N >= " +
                                            std::to_string(smallest_image_pupil(false)) + " (default " +
                                            std::to_string(FocusOptions{}.pupil) +
                                            ", or the finer grid the\n                            wavefront needs)"),
              field_list_row<&Invocation::image>()},
             std::vector<Option>{
      {"--image-at", "Z", "the image plane for every field (default: least summed RMS wavefront)", false,
       [](Parse &p, const std::string &v) { p.inv.image.image_at = finite_number(v); }},
     }, {wavelength_row<&Invocation::image>(""), tol_row<&Invocation::image>()}, std::vector<Option>{
      {"--zernike", "noll|fringe", "fringe: the Fringe terms as well as Noll's", false,
       [](Parse &p, const std::string &v) {
           if (v != "noll" && v != "fringe")
               throw ParseError("expected noll or fringe, found " + quoted(v));
           p.inv.image.fringe = v == "fringe";
       }},
      {"--centre", "centroid|chief|peak", "the centre of the PSF and the encircled energy (default centroid)", false,
       [](Parse &p, const std::string &v) {
           if (v != "centroid" && v != "chief" && v != "peak")
               throw ParseError("expected centroid, chief or peak, found " + quoted(v));
           p.inv.image.centre = v == "chief" ? ImageCentre::chief : v == "peak" ? ImageCentre::peak : ImageCentre::centroid;
       }},
     }, {svg_row<&Invocation::image>("also draw the PSF, the MTF, the Zernike terms, through focus"),
         table_option<&Invocation::image, image_tables>("mtf|spot|wavefront|psf|zernike|through-focus|lsa",
                                                                  image_tables()[0])}}),
     nullptr, check_image_line};
    for (const std::vector<Option> &group : {colour_options<&Invocation::image>(), object_options<&Invocation::image>()})
        entry.options.insert(entry.options.end(), group.begin(), group.end());
    return entry;
}

CommandEntry bench_command()
{
    return {Command::bench, command_name(Command::bench), "evaluations per second, and rays per second of the tracer",
     " [--threads N] [--time SECONDS]", " --threads 4",
     "Measures evaluations per second on 1, 2, ... N threads, each thread with\n"
     "outputs of its own, and the nanoseconds per call; then traces a fan of\n"
     "1000 rays through a ball of radius 1/|k| on one thread with the default\n"
     "settings: rays per second, evaluations per ray (the plug-in's calls, the\n"
     "entry's and the exit's included) and the tracing time per evaluation\n"
     "against one call that waits for the one before; then traces a fan of\n"
     "60000 rays (fewer with a --time under 0.2) through the same ball on 1, 2,\n"
     "4, ... N threads: rays per second and the speed-up; and times one default\n"
     "focus run on that ball and one image run at a beam of 0.3 of its radius\n"
     "(the default 0.9 is geometric there); with --time 0.2 or more, one design\n"
     "run on that ball (EFL 1.3 R, n0,a2,a3,a4, a beam of 0.7 R, n in 1.45..1.8).\n"
     "To compare the tracer with another integrator, trace the same fan with\n"
     "it, through the plug-in loaded the same way, at its cheapest setting that\n"
     "reaches the same accuracy, on the same core: rays per second and\n"
     "evaluations per ray side by side.\n",
     {{"--threads", "N", "up to N threads (default: the number of cores)", false,
       [](Parse &p, const std::string &v) {
           p.inv.bench.threads = static_cast<unsigned>(parse_count(v, 1, 256));
       }},
      {"--time", "SECONDS", "length of each measurement" + by_default(BenchSettings{}.seconds), false,
       [](Parse &p, const std::string &v) {
           const double seconds = positive_number(v);
           if (seconds > 10)
               throw ParseError("expected at most 10 seconds, found " + quoted(v));
           p.inv.bench.seconds = seconds;
       }}},
     nullptr, nullptr};
}

CommandEntry fit_command()
{
    return {Command::fit, command_name(Command::fit), "the n0 and coefficients closest to measured indices or a law",
     " (--data FILE | --law luneburg|fisheye --radius R [--outside N] [--samples N])\n"
     "       [--k K] [--fix NAME=VALUE,...] [--svg FILE]",
     " --law luneburg --radius 2 --fix a1=0,a3=0",
     "Finds n0 and a1..a4 by least squares, for the curvature k given, so that\n"
     "the profile comes closest to the wanted index: measured data or a law.\n"
     "A data file is CSV with a header naming its columns: r,n (the index at a\n"
     "distance from the centre) or x,y,z,n (the index at points, the centre at\n"
     "(0, 0, 1/k)), with an optional weight column; '#' comments and blank\n"
     "lines are skipped.  The laws, over [0, R] with N from --outside:\n"
     "  luneburg    n = N sqrt(2 - (r/R)^2)\n"
     "  fisheye     n = 2 N / (1 + (r/R)^2)\n"
     "fitted in the continuous least-squares sense.  The plug-in is evaluated\n"
     "with the fitted block at every point (r,n data and laws at (r, 0, 1/k),\n"
     "where its distance from the centre is r exactly), so the residuals shown\n"
     "(the plug-in's n minus the wanted n) are what a host gets.  Points that\n"
     "do not determine the free terms are refused, with their condition number.\n",
     joined({std::vector<Option>{
      {"--data", "FILE", "CSV of wanted indices: r,n or x,y,z,n, and weight", false,
       [](Parse &p, const std::string &v) {
           if (v == "-")
               throw ParseError("expected a file, not standard input ('-'): save the data to a file and "
                                "give its name");
           p.inv.fit.data_path = file_name(v);
       }},
      {"--law", "luneburg|fisheye", "fit a law instead of data", false,
       [](Parse &p, const std::string &v) {
           if (v == "luneburg")
               p.inv.fit.law = Law::luneburg;
           else if (v == "fisheye")
               p.inv.fit.law = Law::fisheye;
           else
               throw ParseError("expected luneburg or fisheye, found " + quoted(v));
       }},
      {"--radius", "R", "the law's radius", false,
       [](Parse &p, const std::string &v) { p.inv.fit.radius = positive_number(v); }},
      {"--outside", "N", "the law's N, the surrounding index" + by_default(FitSettings{}.outside), false,
       [](Parse &p, const std::string &v) { p.inv.fit.outside = positive_number(v); }},
      {"--samples", "N", "odd number of samples of the law" + by_default(double(FitSettings{}.samples)), false,
       [](Parse &p, const std::string &v) {
           const auto samples = static_cast<std::size_t>(parse_count(v, 3, 10000001));
           if (samples % 2 == 0)
               throw ParseError("expected an odd number (Simpson's rule), found " + quoted(v));
           p.inv.fit.samples = samples;
       }},
      {"--k", "K", "the curvature in the block (default 1/R for a law)", false,
       [](Parse &p, const std::string &v) {
           const double k = finite_number(v);
           if (!std::isfinite(1 / k))
               throw ParseError("expected a non-zero curvature, found " + quoted(v) + " (the centre is at (0, 0, 1/k))");
           p.inv.fit.k = k;
       }},
      {"--fix", "NAME=VALUE,...", "hold terms (n0, a1..a4) at values; a1=0,a3=0: even", false,
       [](Parse &p, const std::string &v) { p.inv.fit.held = held_terms(v); }},
     }, {svg_row<&Invocation::fit>("also draw the wanted and fitted index and the residual")}}),
     "fit finds n0 and the coefficients; hold one with --fix NAME=VALUE, give k with --k", check_fit_line};
}


CommandEntry design_command()
{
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
           const std::vector<double> range = finite_list(v, 2);
           if (!(range[0] < range[1]))
               throw ParseError("expected MIN below MAX, found " + quoted(v) + "; give them in order, e.g. 1.45,1.8");
           if (!(range[0] > 0))
               throw ParseError("expected MIN above 0, found " + quoted(v));
           p.inv.design.limits.range = true;
           p.inv.design.limits.min = range[0];
           p.inv.design.limits.max = range[1];
       }},
      {"--monotone", "falling|rising", "n falls (or rises) steadily from the centre out", false,
       [](Parse &p, const std::string &v) {
           if (v != "falling" && v != "rising")
               throw ParseError("expected falling or rising, found " + quoted(v));
           p.inv.design.limits.monotone = true;
           p.inv.design.limits.sense = v == "falling" ? -1 : 1;
       }},
      {"--merit", "wavefront|spot", "what the search makes least (default wavefront)", false,
       [](Parse &p, const std::string &v) {
           if (v != "wavefront" && v != "spot")
               throw ParseError("expected wavefront or spot, found " + quoted(v));
           p.inv.design.merit = v == "spot" ? Merit::spot : Merit::wavefront;
       }},
     }, {threads_row<&Invocation::design>("search N starts side by side, each beam on the threads left over (default 1)"),
         svg_row<&Invocation::design>("also draw the profiles, the merit by iteration and the rays")}}),
     nullptr, check_design_line};
}

CommandEntry tolerance_command()
{
    return {Command::tolerance, command_name(Command::tolerance),
     "what parts made to tolerances do: sensitivity, Monte Carlo, yield",
     " [--ball R | --lens T,C1,C2,SD] --tolerances NAME=D,...\n"
     "       [--trials N] [--first-trial K] [--seed S] [--distribution uniform|normal]\n"
     "       [--criterion strehl|wavefront|efl|spot] [--limit X] [--compensate focus|none]\n"
     "       [--outside N] [--aperture A] [--pupil N] [--field DEG] [--wavelength UM] [--tol RAD]\n"
     "       [--threads N] [--svg FILE]",
     " --ball 2 --aperture 0.6 --tolerances n0=0.0005,a2=2e-5,k=0.002,radius=0.005",
     "Judges parts whose profile and shape are off by up to a tolerance, with\n"
     "focus's beam (the element, the beam and their defaults are focus's; the\n"
     "aperture is the nominal element's for every part).  Each tolerance is a\n"
     "+-D on one parameter: n0, a1..a4 and k (k moves the profile's centre, not\n"
     "the element), radius for a ball, t, c1 and c2 for a lens.  A tolerance\n"
     "that would make an impossible part (a radius <= 0, crossing surfaces, a\n"
     "beam wider than the part, k through 0) is refused (exit 2) before\n"
     "anything is traced.  Each part is judged by:\n"
     "  efl, best focus   focus's\n"
     "  RMS wavefront, RMS spot, Strehl ratio\n"
     "                    in the image plane: the part's own best focus\n"
     "                    (--compensate focus, the default: refocused, as on a\n"
     "                    bench; then focus's wavefront and spot and image's\n"
     "                    Strehl ratio), or the nominal part's (--compensate\n"
     "                    none; then as image's through-focus planes)\n"
     "The sensitivity: each tolerance alone at -D and +D, the change of each\n"
     "figure, sorted by the larger change of the criterion's value.  The\n"
     "trials: each draws every error at once, uniform in [-D, D] or normal with\n"
     "sigma D/2 truncated at +-D, from a stream of its own (the seed, the\n"
     "trial's number, the parameter): trials K..K+N-1 are the same whatever\n"
     "the run, the thread count or the platform.  Then each figure's mean, sd\n"
     "and 2nd, 10th, 50th, 90th and 98th percentiles (linear between order\n"
     "statistics), and the yield: the share of trials that meet the limit\n"
     "(Strehl ratio >= X, RMS wavefront <= X waves, |EFL change| <= X, RMS\n"
     "spot <= X), with Wilson's 95% interval.  A trial without figures does\n"
     "not meet it.  CSV: one row per trial (trial, d_NAME errors, the part's\n"
     "n0, a1..a4, k and geometry, the figures, criterion, meets), the header\n"
     "only from trial 0, so that shards run with --first-trial concatenate to\n"
     "the single run byte for byte.  JSON keys: plugin, element, profile,\n"
     "outside_index, beam, tolerances, distribution, compensate, image_plane,\n"
     "seed, first_trial, nominal {efl, best_focus, wavefront_rms, spot_rms,\n"
     "strehl, geometry}, sensitivity [{parameter, delta, minus, plus, effect}],\n"
     "trials [{trial, errors, n0, coef, geometry, efl, ..., criterion,\n"
     "meets}], summary {FIGURE: {count, mean, sd, p2, p10, p50, p90, p98}},\n"
     "yield {criterion, limit, met, trials, fraction, interval}.\n",
     joined({element_rows<&Invocation::tolerance>(), std::vector<Option>{
      {"--tolerances", "NAME=D,...", "+-D on n0, a1..a4, k, radius, t, c1, c2", false,
       [](Parse &p, const std::string &v) { p.inv.tolerance.tolerances = tolerance_ranges(v); }},
      {"--trials", "N", "parts drawn" + by_default(double(ToleranceSettings{}.trials)) + ", at most 10^6 a run", false,
       [](Parse &p, const std::string &v) { p.inv.tolerance.trials = parse_count(v, 1, 1000000); }},
      {"--first-trial", "K", "number the trials from K, a shard of a longer run (default 0)", false,
       [](Parse &p, const std::string &v) { p.inv.tolerance.first_trial = parse_count(v, 0, UINT64_MAX / 2); }},
      {"--seed", "S", "seed of the trials' streams" + by_default(double(ToleranceSettings{}.seed)), false,
       [](Parse &p, const std::string &v) { p.inv.tolerance.seed = parse_count(v, 0, UINT64_MAX); }},
      {"--distribution", "uniform|normal", "of each error (default uniform)", false,
       [](Parse &p, const std::string &v) {
           if (v != "uniform" && v != "normal")
               throw ParseError("expected uniform or normal, found " + quoted(v));
           p.inv.tolerance.distribution = v == "uniform" ? Distribution::uniform : Distribution::normal;
       }},
      {"--criterion", "strehl|wavefront|efl|spot", "what a part is judged by (default strehl)", false,
       [](Parse &p, const std::string &v) {
           for (const Criterion c : {Criterion::strehl, Criterion::wavefront, Criterion::efl, Criterion::spot})
               if (v == criterion_name(c)) {
                   p.inv.tolerance.criterion = c;
                   return;
               }
           throw ParseError("expected strehl, wavefront, efl or spot, found " + quoted(v));
       }},
      {"--limit", "X", "a part meets it (default Strehl 0.8, wavefront 1/14 wave)", false,
       [](Parse &p, const std::string &v) { p.inv.tolerance.limit = finite_number(v); }},
      {"--compensate", "focus|none", "refocus each part (default), or hold the nominal plane", false,
       [](Parse &p, const std::string &v) {
           if (v != "focus" && v != "none")
               throw ParseError("expected focus or none, found " + quoted(v));
           p.inv.tolerance.compensator = v == "focus" ? Compensator::focus : Compensator::none;
       }},
     }, {outside_row<&Invocation::tolerance>(),
         aperture_row<&Invocation::tolerance>(" of the nominal\n                            ball's radius or lens's semi-diameter)"),
         pupil_row<&Invocation::tolerance>("the pupil grid has N x N cells, N >= " +
                                           std::to_string(smallest_image_pupil(false)) +
                                           by_default(FocusOptions{}.pupil)),
         field_row<&Invocation::tolerance>(), wavelength_row<&Invocation::tolerance>(""),
         tol_row<&Invocation::tolerance>(),
         threads_row<&Invocation::tolerance>("judge parts on N threads (default: one per core)"),
         svg_row<&Invocation::tolerance>("also draw the sensitivities and the trials' histogram")}}),
     nullptr, check_tolerance_line};
}

} // namespace

const std::vector<CommandEntry> &commands()
{
    static const std::vector<CommandEntry> table = {info_command(),  eval_command(),  check_command(),
                                                    trace_command(), focus_command(), image_command(),
                                                    bench_command(), fit_command(),   tolerance_command(),
                                                    design_command()};
    return table;
}

const CommandEntry *find_command(Command command)
{
    for (const CommandEntry &c : commands())
        if (c.command == command)
            return &c;
    return nullptr;
}

const CommandEntry *find_command(const std::string &name)
{
    for (const CommandEntry &c : commands())
        if (name == c.name)
            return &c;
    return nullptr;
}

namespace {

const Option *find_in(const std::vector<Option> &options, const std::string &name)
{
    for (const Option &o : options)
        if (name == o.name)
            return &o;
    return nullptr;
}

} // namespace

const Option *find_option(const CommandEntry &entry, const std::string &name)
{
    if (const Option *own = find_in(entry.options, name))
        return own;
    if (const Option *profile = find_in(profile_options(), name))
        return entry.no_profile ? nullptr : profile;
    return find_in(common_options(), name);
}

bool is_profile_option(const std::string &name) { return find_in(profile_options(), name) != nullptr; }

const char *const exit_codes =
    "exit status:\n"
    "  0  done; every check passed\n"
    "  1  a check failed, or a run-time failure (writing the output; the plug-in\n"
    "     crashed, ended the process or did not return within --timeout)\n"
    "  2  usage or input error: a bad argument, an unreadable input, a refused plug-in\n";


} // namespace grin
