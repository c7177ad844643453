// trace_ends.cpp -- entering the element and refracting out of it.
#include "trace_ends.h"

#include <algorithm>
#include <cmath>

#include "angle.h"
#include "trace_march.h"

namespace grin::tracing {

bool enter(const IndexField &field, const Shape &shape, const Ray &ray, const TraceOptions &options, Track &track,
           Entry *entry, Stop *stop)
{
    const bool traceable = finite(ray.origin) && finite(ray.direction) &&
                           !(ray.direction.x == 0 && ray.direction.y == 0 && ray.direction.z == 0);
    if (!traceable) { // why_invalid says why
        *stop = {RayStatus::missed, why_invalid(ray)};
        return false;
    }
    const Vec3 d = unit(ray.direction);
    Vec3 r = ray.origin;
    const bool starts_inside = where(shape, r).distance < 0;
    Face face = Face::sphere;
    if (!starts_inside) {
        const Hit hit = first_crossing(shape, ray.origin, d, true);
        if (!hit.found) {
            *stop = {RayStatus::missed, "never crosses into the element"};
            return false;
        }
        r = hit.p;
        face = hit.face;
    }
    track.ray.has_entry = true;
    track.ray.entry = r;
    track.recorder.add(r);
    if (!starts_inside && face == Face::rim) {
        *stop = {RayStatus::vignetted, "meets the rim at " + reason_point(r)};
        return false;
    }
    double n;
    Vec3 ngradn;
    field.eval(field.context, r, &n, &ngradn);
    ++track.ray.evaluations;
    const MarchField judge(field, std::isfinite(n) && n > 0 ? n : 1, shape.size); // in its own units
    if (!judge.usable(n, ngradn) || !std::isfinite(1 / n)) {
        *stop = {RayStatus::invalid_index, bad_index({r, n, ngradn}, "at the entry ")};
        return false;
    }
    track.n_ref = n;
    Vec3 t = d;
    if (!starts_inside && !refract(d, outward_normal(shape, face, r), options.outside_index, n, &t)) {
        *stop = {RayStatus::total_internal_reflection,
                 "cannot enter at " + reason_point(r) + ": n = " + reason_number(n) + " inside, " +
                     reason_number(options.outside_index) + " outside"};
        return false;
    }
    *entry = {r, t, n, ngradn};
    return true;
}

bool refract_out(const Shape &shape, const MarchField &field, const TraceOptions &options, Track &track,
                 const Vec3 &x, const Vec3 &T, const Sample &at, Vec3 *out, double *magnification)
{
    track.note_drift(at, T);
    track.ray.has_exit = true;
    track.ray.exit = x;
    track.recorder.end(x);
    if (track.stall > 1e-2) {
        end(track, RayStatus::invalid_index,
            "n = " + reason_number(track.stall_n) + " at " + reason_point(track.stall_at) + ", where | |T| - n | is " +
                reason_number(track.stall) + " n: the ray stalls where the index vanishes");
        return false;
    }
    const Face face = where(shape, x).face;
    if (face == Face::rim) {
        end(track, RayStatus::vignetted, "leaves through the rim at " + reason_point(x));
        return false;
    }
    const Vec3 t = unit(T);
    const Vec3 normal = outward_normal(shape, face, x);
    const double n = at.n * field.n_ref();
    if (!refract(t, normal, n, options.outside_index, out)) {
        const double incidence = std::acos(std::min(1.0, std::fabs(dot(t, normal))));
        const double critical = std::asin(std::min(1.0, options.outside_index / n));
        end(track, RayStatus::total_internal_reflection,
            "cannot leave at " + reason_point(x) + ": incidence " + reason_number(degrees(incidence)) +
                "\u00b0 beyond the critical angle " + reason_number(degrees(critical)) + "\u00b0");
        return false;
    }
    // Refraction out turns a direction error inside into eta cos(i)/cos(t)
    // times as much (d sin(t) = eta d sin(i)); where that lifts the
    // rounding of the direction above the tolerance, no step can help.
    // (Exactly along the normal, as on the axis, there is no error to
    // magnify: the direction is the normal's whatever the ratio.)
    const double cos_i = std::fabs(dot(t, normal)), cos_t = std::fabs(dot(*out, normal));
    const bool along_normal = norm(t - dot(t, normal) * normal) == 0;
    // An error inside also moves where the ray meets the surface: a
    // direction error over a path of about the element's size, or a
    // position error, shifts the exit by it over cos(i) and turns the
    // normal by about as much, which turns the way out by (1 - m) times
    // that.  At a grazing exit (i near 90 degrees) this dominates: one at
    // cos(i) = 0.045 out of a steep ball was 6 times its bound off.
    const double refraction = n / options.outside_index * cos_i / cos_t;
    *magnification = along_normal ? 1 : std::max(refraction, std::fabs(1 - refraction) / cos_i);
    track.magnification = *magnification;
    if (!(*magnification * rounding_floor <= options.tolerance)) {
        end(track, RayStatus::step_limit,
            "leaving at " + reason_point(x) + " magnifies the direction's error " + reason_number(*magnification) +
                " times (n = " + reason_number(n) + " inside, " + reason_number(options.outside_index) +
                " outside): the tolerance " + reason_number(options.tolerance) + " rad cannot be reached");
        return false;
    }
    return true;
}

} // namespace grin::tracing
