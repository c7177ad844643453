// image_from_focus.cpp -- each beam ray's path to the reference sphere.
#include "image_from_focus.h"

#include <cmath>

namespace grin {

namespace {

bool reached_image(const RayTrace &t) { return t.status == RayStatus::ok && t.direction.z > 0; }

// The point the beam is centred on: the ball's centre or the lens's front
// vertex.
Vec3 beam_middle(const Element &e) { return e.kind == Element::Kind::ball ? e.ball.centre : Vec3{0, 0, 0}; }

// Distance along the unit direction t from e to the first of the line's
// two crossings with the sphere |p - c| = rho: the one on the pupil's
// side, negative when it lies behind e (e inside the sphere, or past
// it).  Of s^2 + 2 b s + q = 0 the smaller root, -b - sqrt(b^2 - q),
// written q / (sqrt(b^2 - q) - b) where b < 0 to keep its digits.
double to_sphere(const Vec3 &e, const Vec3 &t, const Vec3 &c, double rho)
{
    const Vec3 w = e - c;
    const double b = dot(w, t), q = dot(w, w) - rho * rho;
    const double disc = b * b - q;
    if (!(disc >= 0))
        return std::nan("");
    const double root = std::sqrt(disc);
    return b >= 0 ? -(b + root) : q / (root - b);
}

} // namespace

ImagePupil image_pupil_of(const FocusResult &r, const Element &element, const FocusOptions &o)
{
    ImagePupil p;
    p.grid = o.pupil;
    p.wavelength_um = o.wavelength_um;
    p.image_index = o.trace.outside_index;
    p.na = r.first.na;
    p.reference_z = r.best_focus;

    // The reference point: the beam's centroid in the best-focus plane.
    Vec3 image{0, 0, r.best_focus};
    int lit_rays = 0;
    for (const RayTrace &t : r.beam)
        if (reached_image(t)) {
            const Vec3 a = point_at(t, r.best_focus);
            image.x += a.x;
            image.y += a.y;
            ++lit_rays;
        }
    image.x /= lit_rays;
    image.y /= lit_rays;

    const double n_out = o.trace.outside_index;
    const Ray middle = beam_ray(element, o.field_deg, {0, 0});
    const Vec3 d = normalized(middle.direction);
    const double rho = norm(image - beam_middle(element));
    std::vector<double> path(r.beam.size(), std::nan(""));
    double mean = 0;
    for (std::size_t i = 0; i < r.beam.size(); ++i) {
        const RayTrace &t = r.beam[i];
        if (!reached_image(t))
            continue;
        const Vec3 s = normalized(t.direction);
        path[i] = n_out * dot(t.entry - middle.origin, d) + t.optical_path + n_out * to_sphere(t.exit, s, image, rho);
        mean += path[i] / lit_rays;
    }
    const double wave = o.wavelength_um * 1e-3; // millimetres
    for (std::size_t i = 0; i < r.beam.size(); ++i) {
        const RayTrace &t = r.beam[i];
        PupilRay ray;
        ray.x = r.pupil[i].x / r.aperture;
        ray.y = r.pupil[i].y / r.aperture;
        if (reached_image(t)) {
            ray.waves = (mean - path[i]) / wave;
            ray.direction = normalized(t.direction);
            const Vec3 a = point_at(t, r.best_focus);
            ray.spot_x = a.x;
            ray.spot_y = a.y;
        }
        p.rays.push_back(ray);
    }
    return p;
}

} // namespace grin
