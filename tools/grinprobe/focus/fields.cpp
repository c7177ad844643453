// fields.cpp -- each field's beam, foci and distortion, and the image plane
// they share (fields.h).
#include "fields.h"

#include <cmath>

#include "angle.h"
#include "focus_rays.h"

namespace grin {

namespace {

using namespace focusing;

// Where the two meridional exit lines cross, in the y-z plane.
FieldPoint crossing(const RayTrace &a, const RayTrace &b)
{
    // a.exit + s a.dir = b.exit + t b.dir in (y, z): Cramer's rule.
    const double ay = a.direction.y, az = a.direction.z, by = b.direction.y, bz = b.direction.z;
    const double dy = b.exit.y - a.exit.y, dz = b.exit.z - a.exit.z;
    const double det = -ay * bz + az * by;
    const double s = (-dy * bz + dz * by) / det;
    return {a.exit.y + s * ay, a.exit.z + s * az};
}

void add_foci(const IndexField &field, const Element &element, const FocusOptions &options, const FocusResult &r,
              FieldFigures &f)
{
    const double e = 1e-3 * r.aperture;
    std::vector<Ray> rays;
    for (const PupilPoint p : {PupilPoint{0, e}, PupilPoint{0, -e}, PupilPoint{e, 0}})
        rays.push_back(beam_ray(r, element, f.field_deg, p));
    TraceOptions t = options.trace;
    t.keep_path = false;
    t.step = 0;
    t.tolerance = std::min(t.tolerance, paraxial_tolerance);
    const std::vector<RayTrace> at = trace_rays(field, element, rays, t, options.threads);
    const double nan = std::nan("");
    f.tangential_focus = f.sagittal_focus = {nan, nan};
    for (const RayTrace &ray : at)
        if (!reaches_image(ray)) {
            f.why_no_foci = why_failed("a neighbour of the chief ray", ray);
            return;
        }
    f.tangential_focus = crossing(at[0], at[1]);
    const double s = -at[2].exit.x / at[2].direction.x;
    f.sagittal_focus = {at[2].exit.y + s * at[2].direction.y, at[2].exit.z + s * at[2].direction.z};
}

// The plane whose spots, summed over the fields (and wavelengths, with their
// weights w), are least: the sum of each beam's quadratic
// w (<|da|^2> + 2 (z - z0) <da.db> + (z - z0)^2 <|db|^2>).
double common_plane(const std::vector<const std::vector<FocusResult> *> &beams, const std::vector<double> &weights,
                    double z0, std::string &why)
{
    double ab = 0, bb = 0;
    for (std::size_t k = 0; k < beams.size(); ++k)
        for (const FocusResult &r : *beams[k]) {
            const SpotSpread s = spot_spread(r.beam, z0);
            if (s.rays < 2)
                continue;
            ab += weights[k] * (s.ab / double(s.rays));
            bb += weights[k] * (s.bb / double(s.rays));
        }
    if (!(bb > 0)) {
        why = "no field's beam converges";
        return std::nan("");
    }
    return z0 - ab / bb;
}

// The paraxial chief ray's height in the plane z: through the exit pupil's
// centre and the paraxial image point, y' = f' tan(field) in the focal plane
// for a distant object, m y_o in the image plane for a near one.
double paraxial_height(const FocusResult &r, double field_deg, double z)
{
    const double a = radians(field_deg); // with beam_ray's sine and cosine
    const double image_z = paraxial_image(r);
    const double image_y = std::isfinite(r.conjugates.object_distance)
                               ? r.conjugates.magnification * r.object_point.y
                               : r.first.image_focal_length * (std::sin(a) / std::cos(a));
    const double pupil = r.pupil_wavefront.exit_pupil.z;
    return image_y * (z - pupil) / (image_z - pupil);
}

std::vector<FocusResult> trace_fields(const IndexField &field, const Element &element, const FocusOptions &options,
                                      const std::vector<double> &fields_deg)
{
    std::vector<FocusResult> beams;
    for (const double deg : fields_deg) {
        FocusOptions o = options;
        o.field_deg = deg;
        beams.push_back(analyse_focus(field, element, o));
    }
    return beams;
}

// Where the quadratics are expanded: the first field's paraxial image.
double reference_plane(const std::vector<FocusResult> &beams, const Element &element)
{
    const FocusResult &first = beams.front();
    return std::isfinite(paraxial_image(first)) ? paraxial_image(first) : vertices(element).back;
}

// Each field's figures, its beam already traced, judged in the plane.
void judge_fields(const IndexField &field, const Element &element, const FocusOptions &options,
                  const std::vector<double> &fields_deg, FieldsResult &out)
{
    const double z0 = reference_plane(out.beams, element);
    for (std::size_t i = 0; i < fields_deg.size(); ++i) {
        const FocusResult &r = out.beams[i];
        FieldFigures f{};
        f.field_deg = fields_deg[i];
        f.chief = r.chief;
        std::string why;
        const double z = least_rms_plane(r.beam, z0, why);
        f.best_focus = {centroid_at(r.beam, z).y, z};
        add_foci(field, element, options, r, f);
        const double plane = out.image_plane;
        f.spot = spot_at(r.beam, plane, out.why_no_plane);
        f.chief_height = reaches_image(r.chief) ? point_at(r.chief, plane).y : std::nan("");
        f.paraxial_height = paraxial_height(r, f.field_deg, plane);
        f.distortion = 100 * (f.chief_height - f.paraxial_height) / f.paraxial_height;
        out.fields.push_back(f);
    }
}

} // namespace

FieldsResult analyse_fields(const IndexField &field, const Element &element, const FocusOptions &options,
                            const std::vector<double> &fields_deg, double image_at)
{
    FieldsResult out;
    out.beams = trace_fields(field, element, options, fields_deg);
    const double z0 = reference_plane(out.beams, element);
    out.image_plane = std::isnan(image_at) ? common_plane({&out.beams}, {1.0}, z0, out.why_no_plane) : image_at;
    judge_fields(field, element, options, fields_deg, out);
    return out;
}

std::vector<FieldsResult> analyse_fields(const std::vector<SpectralField> &spectrum, std::size_t primary,
                                         const Element &element, const FocusOptions &options,
                                         const std::vector<double> &fields_deg, double image_at)
{
    std::vector<FieldsResult> out(spectrum.size());
    std::vector<const std::vector<FocusResult> *> beams;
    std::vector<double> weights;
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
        FocusOptions o = options;
        o.wavelength_um = spectrum[k].wavelength_um;
        out[k].beams = trace_fields(*spectrum[k].field, element, o, fields_deg);
        beams.push_back(&out[k].beams);
        weights.push_back(spectrum[k].weight);
    }
    const double z0 = reference_plane(out[primary].beams, element);
    std::string why;
    const double plane = std::isnan(image_at) ? common_plane(beams, weights, z0, why) : image_at;
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
        FocusOptions o = options;
        o.wavelength_um = spectrum[k].wavelength_um;
        out[k].image_plane = plane;
        out[k].why_no_plane = why;
        judge_fields(*spectrum[k].field, element, o, fields_deg, out[k]);
    }
    return out;
}

} // namespace grin
