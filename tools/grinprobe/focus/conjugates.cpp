// conjugates.cpp -- the stop, the entrance pupil and the Gaussian
// conjugates of conjugates.h.
#include "conjugates.h"

#include "angle.h"
#include "format.h"

namespace grin {

namespace {

// Places the stop, pupil and object along z and derives the first-order conjugates from them. Both
// element kinds reduce to two vertices: a ball's lie a radius either side of its centre, a lens's
// front one at z = 0. The entrance pupil comes first, since the object's NA and the aimed rays are
// built on it. Failures travel as NaN or infinite figures with a reason string.
struct Ends {
    double front, back; // the vertices' z
};

Ends ends(const Element &e)
{
    if (e.kind == Element::Kind::ball)
        return {e.ball.centre.z - e.ball.radius, e.ball.centre.z + e.ball.radius};
    return {0, e.lens.thickness};
}

} // namespace

double stop_z(const Element &element, const Stop &stop)
{
    const Ends v = ends(element);
    switch (stop.place) {
    case Stop::Place::as_beam: return element.kind == Element::Kind::ball ? element.ball.centre.z : 0;
    case Stop::Place::front: return v.front;
    case Stop::Place::centre: return 0.5 * (v.front + v.back);
    case Stop::Place::back: return v.back;
    case Stop::Place::at: return stop.z;
    }
    return std::nan("");
}

std::string why_no_entrance_pupil(const Element &element, const Stop &stop)
{
    const double z = stop_z(element, stop);
    const Bounds b = bounds(element);
    // Planes exactly on either vertex count as outside.
    if (z <= std::fmax(b.z_min, ends(element).front) || z >= ends(element).back)
        return {};
    if (element.kind == Element::Kind::ball && z == element.ball.centre.z)
        return {};
    return "a stop at z = " + format_double(z) + " lies inside the element: its image is traced";
}

double image_of(const Gaussian &g, double z)
{
    // With principal planes at 0 and 1 and f' = 10, z = -30 gives s = 30, s' = 15 and an image at
    // 16. At s = f' the denominator is zero and the result infinite, which callers catch with
    // isfinite.
    const double s = g.front_principal - z;
    return g.back_principal + 1 / (1 / g.image_focal_length - 1 / s);
}

double object_of(const Gaussian &g, double z)
{
    const double s_image = z - g.back_principal;
    return g.front_principal - 1 / (1 / g.image_focal_length - 1 / s_image);
}

EntrancePupil entrance_pupil(const Element &element, const Stop &stop, const Gaussian &g, double aperture)
{
    const double z = stop_z(element, stop);
    if (const std::string why = why_no_entrance_pupil(element, stop); !why.empty())
        return {std::nan(""), aperture, why};
    // Planes inside the element have already returned above, so only a stop at or behind the back
    // vertex goes on to object_of.
    if (z < ends(element).back)
        return {z, aperture, {}}; // in front, or a ball's centre
    const double pupil = object_of(g, z);
    if (!std::isfinite(pupil))
        return {pupil, aperture, "the stop at z = " + format_double(z) + " has no finite image in object space"};
    return {pupil, aperture, {}};
}

double object_z(const Element &element, double object_distance) { return ends(element).front - object_distance; }

std::string why_invalid_object(const Element &element, double object_distance)
{
    // The negated comparison turns away NaN as well.
    if (!(object_distance > 0))
        return "the object " + format_double(object_distance) +
               " from the first vertex lies on or inside the element; give a distance greater than 0";
    const double z = object_z(element, object_distance);
    const Bounds b = bounds(element);
    // A rim can reach in front of the vertex: with the vertex at 0 and z_min at -0.5, a distance
    // of 0.3 is refused and the message asks for more than 0.5.
    if (!(z < b.z_min))
        return "the object at z = " + format_double(z) + " lies within the element's extent (it begins at z = " +
               format_double(b.z_min) + "); give a distance greater than " + format_double(ends(element).front - b.z_min);
    return {};
}

Conjugates conjugates_of(const Element &element, double object_distance, const Gaussian &g,
                         const EntrancePupil &pupil, double outside_index)
{
    Conjugates c{};
    c.object_distance = object_distance;
    c.object_z = object_z(element, object_distance);
    c.paraxial_image = image_of(g, c.object_z);
    c.image_distance = c.paraxial_image - ends(element).back;
    c.magnification = -(c.paraxial_image - g.back_principal) / (g.front_principal - c.object_z);
    const double to_pupil = pupil.z - c.object_z;
    // The sine comes straight from the triangle: semi-diameter 3 at distance 4 in index 1 gives
    // 0.6. A NaN pupil z carries through to this figure.
    c.object_na = outside_index * pupil.semi_diameter / std::hypot(pupil.semi_diameter, to_pupil);
    c.image_na = std::nan("");
    if (!std::isfinite(c.paraxial_image))
        c.why_none = std::isnan(g.image_focal_length) || std::isnan(g.front_principal)
                         ? "no first order"
                         : "the object lies in the front focal plane: its image is at infinity";
    return c;
}

Vec3 object_point(double object_z, const EntrancePupil &pupil, double field_deg)
{
    const double a = radians(field_deg); // with beam_ray's sine and cosine
    // The minus sign puts the object below the axis for a positive field, so its chief ray climbs
    // towards +y.
    return {0, -(pupil.z - object_z) * (std::sin(a) / std::cos(a)), object_z};
}

Ray object_ray(const Vec3 &object, const EntrancePupil &pupil, double x, double y)
{
    return {object, Vec3{x, y, pupil.z} - object};
}

} // namespace grin
