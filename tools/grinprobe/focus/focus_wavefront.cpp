// focus_wavefront.cpp -- the optical path of each ray of the beam to the
// reference sphere, against the chief ray's, and its RMS and peak to
// valley once piston and tilt are taken off.
#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

#include "focus_rays.h"

namespace grin::focusing {

namespace {

// What every ray's path is measured with: the plane across the beam
// through the entrance pupil's centre, and the sphere about the image
// through the exit pupil's centre, crossed on the exit pupil's side.
struct Reference {
    Vec3 stop, direction; // the plane: its point and unit normal
    double n;             // the medium's index
    Vec3 centre;          // the sphere's
    double radius;
    // +1 where the image lies ahead of the exit pupil along the light (a
    // real image: the crossing before it), -1 behind (a virtual one).
    double sense;
    // A point object's rays are measured from it, not from the plane.
    bool from_point;
    Vec3 object;
};

// The distance along the unit direction t from e to the sphere, on the
// exit pupil's side: the first crossing for a real image, the second for
// a virtual one.  Of s^2 + 2 b s + q = 0 the roots are m and q / m, m =
// -(b + sign(b) sqrt(b^2 - q)), free of cancellation.
double to_sphere(const Vec3 &e, const Vec3 &t, const Reference &ref)
{
    const Vec3 w = e - ref.centre;
    const double b = dot(w, t), q = dot(w, w) - ref.radius * ref.radius;
    const double disc = b * b - q;
    if (!(disc >= 0))
        return std::nan(""); // passes beside the sphere
    const double m = -(b + std::copysign(std::sqrt(disc), b));
    const double other = m == 0 ? 0 : q / m;
    return ref.sense > 0 ? std::min(m, other) : std::max(m, other);
}

// The optical path from the plane to the sphere (NaN for a ray that did
// not reach the image).
double path_to_sphere(const RayTrace &t, const Reference &ref)
{
    if (!reaches_image(t, 1))
        return std::nan("");
    const double to_entry = ref.from_point ? norm(t.entry - ref.object) : dot(t.entry - ref.stop, ref.direction);
    return ref.n * to_entry + t.optical_path + ref.n * to_sphere(t.exit, t.direction, ref);
}

// The reference about `image`, or why there is none.
bool reference_about(const FocusResult &r, const Vec3 &image, Reference &ref, std::string &why)
{
    const ExitPupil &pupil = r.pupil_wavefront.exit_pupil;
    if (!pupil.why_none.empty()) {
        why = pupil.why_none;
        return false;
    }
    if (!finite(image)) {
        why = r.why_no_best_focus.empty() ? "no image point" : r.why_no_best_focus;
        return false;
    }
    if (!reaches_image(r.chief, 1)) {
        why = why_failed("the chief ray", r.chief);
        return false;
    }
    const Vec3 centre{0, 0, pupil.z};
    ref = {r.stop_centre, normalized(r.beam_direction), r.outside_index, image, norm(image - centre),
           dot(image - centre, r.chief.direction) >= 0 ? 1.0 : -1.0,
           std::isfinite(r.conjugates.object_distance), r.object_point};
    if (!(ref.radius > 0)) {
        why = "the image point lies in the exit pupil";
        return false;
    }
    return true;
}

std::vector<double> opd_against(const FocusResult &r, const Reference &ref, double wave)
{
    const double chief = path_to_sphere(r.chief, ref);
    std::vector<double> opd;
    for (const RayTrace &t : r.beam)
        opd.push_back((chief - path_to_sphere(t, ref)) / wave);
    return opd;
}

// The RMS and peak to valley of what is left once the plane c0 + c1 x +
// c2 y that fits the OPD best (least squares over the pupil) is taken off.
Wavefront summary(const PupilWavefront &w)
{
    std::vector<Eigen::Index> kept;
    for (std::size_t i = 0; i < w.opd.size(); ++i)
        if (std::isfinite(w.opd[i]))
            kept.push_back(static_cast<Eigen::Index>(i));
    const Eigen::Index m = static_cast<Eigen::Index>(kept.size());
    if (m < 4)
        return {w.wavelength_um, std::nan(""), std::nan(""),
                "fewer than four rays met the reference sphere: piston and tilt leave nothing"};
    Eigen::MatrixXd basis(m, 3);
    Eigen::VectorXd v(m);
    for (Eigen::Index i = 0; i < m; ++i) {
        const PupilPoint &p = w.normalised[static_cast<std::size_t>(kept[static_cast<std::size_t>(i)])];
        basis.row(i) << 1, p.x, p.y;
        v(i) = w.opd[static_cast<std::size_t>(kept[static_cast<std::size_t>(i)])];
    }
    const Eigen::VectorXd residual = v - basis * basis.colPivHouseholderQr().solve(v);
    return {w.wavelength_um, std::sqrt(residual.squaredNorm() / static_cast<double>(m)),
            residual.maxCoeff() - residual.minCoeff(), {}};
}

double wave_mm(const PupilWavefront &w) { return w.wavelength_um * 1e-3; }

} // namespace

void add_wavefront(Run &run, FocusResult &r)
{
    PupilWavefront &w = r.pupil_wavefront;
    w.wavelength_um = run.options.wavelength_um;
    for (const PupilPoint &p : r.pupil)
        w.normalised.push_back({p.x / r.aperture, p.y / r.aperture});
    Reference ref;
    std::string why;
    if (!reference_about(r, w.sphere.centre, ref, why)) {
        w.opd.assign(r.beam.size(), std::nan(""));
        w.sphere.radius = std::nan("");
        r.wavefront = {w.wavelength_um, std::nan(""), std::nan(""), why};
        return;
    }
    w.sphere.radius = ref.radius;
    w.opd = opd_against(r, ref, wave_mm(w));
    r.wavefront = summary(w);
}

} // namespace grin::focusing

namespace grin {

std::vector<double> opd_about(const FocusResult &r, const Vec3 &image)
{
    focusing::Reference ref;
    std::string why;
    if (!focusing::reference_about(r, image, ref, why))
        return std::vector<double>(r.beam.size(), std::nan(""));
    return focusing::opd_against(r, ref, focusing::wave_mm(r.pupil_wavefront));
}

} // namespace grin
