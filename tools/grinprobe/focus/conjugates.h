// conjugates.h -- an element imaging a point object at a finite distance:
// the aperture stop, its image in object space (the entrance pupil), the
// rays from the object aimed at the pupil, and the paraxial conjugates.
//
// Conventions (light towards +z, the same medium of index N on both sides):
//   object distance  D > 0 from the first vertex (the ball's front pole,
//                    the lens's front vertex) to the object, which lies in
//                    front at z_o = z_front - D, on the axis;
//                    With a field angle the object point moves off the
//                    axis so that its chief ray makes that angle;
//   stop             a plane across the axis: by default the ball's centre
//                    or the lens's front vertex, as for a parallel beam;
//                    front and back put it at a vertex, centre at the
//                    ball's centre or halfway between a lens's vertices;
//   entrance pupil   the stop's paraxial image in object space: the stop
//                    itself when nothing of the element lies in front of
//                    it; a ball's centre (its profile's centre, through
//                    which every ray passes straight); behind the element
//                    the Gaussian conjugate of the stop's plane; inside
//                    it, the limit of where rays from the stop's centre
//                    at small angles, traced back out of the front,
//                    cross the axis.  Its
//                    semi-diameter is the aperture A;
//   conjugates       Gaussian, from the principal planes z_H, z_H' and the
//                    image focal length f' = N / power:
//                      s = z_H - z_o,  1/s + 1/s' = 1/f',  z' = z_H' + s',
//                    the transverse magnification m = -s'/s; the image
//                    distance z' - z_back (from the last vertex); the
//                    object-side NA N sin U of the marginal ray from the
//                    object to the pupil's rim, the image-side one N sin U'
//                    of that ray after the element.
#ifndef GRINPROBE_CONJUGATES_H
#define GRINPROBE_CONJUGATES_H

#include <cmath>
#include <string>

#include "element.h"
#include "trace.h"

namespace grin {

struct Stop {
    enum class Place { as_beam, front, centre, back, at } place = Place::as_beam;
    double z = 0; // for Place::at
};

// The z of the stop's plane.
double stop_z(const Element &element, const Stop &stop);

// Empty when the entrance pupil can be found without tracing: the stop in
// front of the element, at a ball's centre, or behind the element (then
// from first order).  Otherwise why not: a stop inside the element, whose
// pupil focus traces (focus_conjugates.cpp).
std::string why_no_entrance_pupil(const Element &element, const Stop &stop);

struct EntrancePupil {
    double z, semi_diameter;
    std::string why_none;
};

// The first-order figures the conjugates are made of (focus.h's FirstOrder
// holds them): the principal planes and n' / power.
struct Gaussian {
    double front_principal, back_principal, image_focal_length;
};

// The entrance pupil of semi-diameter `aperture` for the stop.
EntrancePupil entrance_pupil(const Element &element, const Stop &stop, const Gaussian &g, double aperture);

// The z of the point conjugate to an object-space point z (NaN for an
// object in the front focal plane; infinite conjugates not handled).
double image_of(const Gaussian &g, double z);
// The object-space point conjugate to an image-space point z.
double object_of(const Gaussian &g, double z);

// z of the object D in front of the first vertex.
double object_z(const Element &element, double object_distance);

// Empty when an object D in front of the first vertex lies outside the
// element and before it (D > 0 and in front of every point of it).
std::string why_invalid_object(const Element &element, double object_distance);

struct Conjugates {
    double object_distance, object_z;
    double image_distance;  // from the last vertex to the paraxial image
    double paraxial_image;  // its z
    double magnification;
    double object_na, image_na;
    std::string why_none;   // why the paraxial figures are NaN
};

// The paraxial figures; image_na is left NaN for the caller, who traces
// the marginal ray.
Conjugates conjugates_of(const Element &element, double object_distance, const Gaussian &g,
                         const EntrancePupil &pupil, double outside_index);

// The object point whose chief ray, through the pupil's centre, makes the
// field angle with the axis: (0, -(z_pupil - z_o) tan(field), z_o).
Vec3 object_point(double object_z, const EntrancePupil &pupil, double field_deg);

// The ray from the object point through the entrance pupil's point (x, y).
Ray object_ray(const Vec3 &object, const EntrancePupil &pupil, double x, double y);

} // namespace grin

#endif
