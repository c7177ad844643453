// focus_object.cpp -- the conjugates and the entrance pupil, for programs
// and for people.
#include "focus_object.h"

#include <cmath>
#include <string>

#include "figure_json.h"
#include "format.h"
#include "table.h"

namespace grin {

// Turns the finite-object and stop figures of a finished focus run into JSON members or aligned
// text, without computing any optics beyond the working f-number. The JSON and text printers read
// the same FocusResult and split it alike: the conjugates appear for a finite object distance
// alone, the entrance pupil in either case. A missing figure is a non-finite number, printed with
// the reason that the result holds for it. The run_image caller asks why_object_missed before it
// prints anything, and has_object_figures before it adds the JSON.
bool has_object_figures(const FocusOptions &options)
{
    return std::isfinite(options.object_distance) || options.stop.place != Stop::Place::as_beam;
}

void put_object_json(Json &doc, const FocusOptions &options, const FocusResult &r)
{
    if (std::isfinite(options.object_distance)) {
        const Conjugates &c = r.conjugates;
        Json j{{"object_distance", c.object_distance}, {"object_z", c.object_z}, {"object_height", r.object_point.y}};
        put_or_reason(j, "image_distance", c.image_distance, c.why_none);
        put_or_reason(j, "paraxial_image", c.paraxial_image, c.why_none);
        put_or_reason(j, "magnification", c.magnification, c.why_none);
        // The two apertures fail for different causes, so object_na borrows the entrance pupil's
        // reason and image_na the first-order one.
        put_or_reason(j, "object_na", c.object_na, r.entrance_pupil.why_none);
        put_or_reason(j, "image_na", c.image_na, r.first.why_no_na);
        // An image_na of 0.25 gives 1 / 0.5 = 2; a NaN passes through the division, so the reason
        // for image_na serves here too.
        put_or_reason(j, "working_f_number", 1 / (2 * c.image_na), r.first.why_no_na);
        doc["conjugates"] = j;
    }
    Json pupil;
    put_or_reason(pupil, "z", r.entrance_pupil.z, r.entrance_pupil.why_none);
    pupil["semi_diameter"] = r.entrance_pupil.semi_diameter;
    doc["entrance_pupil"] = pupil;
}

namespace {

// The reason is read for a non-finite v alone, which is why callers that have already tested the
// figure pass {}.
std::string shown(double v, const std::string &why)
{
    return std::isfinite(v) ? format_with("%.10g", v) : "none: " + why;
}

} // namespace

void print_object_text(const FocusOptions &options, const FocusResult &r, std::ostream &out)
{
    std::vector<TableRow> rows;
    const EntrancePupil &p = r.entrance_pupil;
    rows.push_back({"entrance pupil", std::isfinite(p.z) ? "z = " + shown(p.z, {}) + ", semi-diameter " +
                                                               format_double(p.semi_diameter) + " (the stop's image)"
                                                         : "none: " + p.why_none});
    if (std::isfinite(options.object_distance)) {
        const Conjugates &c = r.conjugates;
        rows.push_back({"object", (r.object_point.y == 0 ? "on the axis at z = " + format_double(c.object_z)
                                                         : "at y = " + shown(r.object_point.y, {}) + ", z = " +
                                                               format_double(c.object_z)) +
                                      ", " + format_double(c.object_distance) + " in front of the first vertex"});
        rows.push_back({"paraxial image", std::isfinite(c.paraxial_image)
                                              ? "z = " + shown(c.paraxial_image, {}) + ", " +
                                                    shown(c.image_distance, {}) + " from the last vertex"
                                              : "none: " + c.why_none});
        rows.push_back({"magnification", shown(c.magnification, c.why_none)});
        rows.push_back({"object-side NA", shown(c.object_na, p.why_none) + "  (n sin U of the marginal ray)"});
        rows.push_back({"image-side NA", shown(c.image_na, r.first.why_no_na) + "  (working f-number " +
                                             shown(1 / (2 * c.image_na), r.first.why_no_na) + ")"});
    }
    out << "\nthe object and the stop\n";
    print_aligned(rows, out);
}

std::string why_object_missed(const FocusOptions &options, const FocusResult &r)
{
    // An infinite object distance means there is no object point to name, so missed rays are left
    // to the caller's general report.
    if (!std::isfinite(options.object_distance))
        return {};
    // Failures are pairs of a name and a count. The suggested aperture is half the entrance
    // pupil's semi-diameter: 2 gives --aperture 1.
    for (const auto &f : r.failures)
        if (f.first == "missed")
            return std::to_string(f.second) + " rays from the object at z = " + format_double(r.conjugates.object_z) +
                   " miss the element; give a smaller --aperture, e.g. --aperture " +
                   format_double(0.5 * r.entrance_pupil.semi_diameter);
    return {};
}

} // namespace grin
