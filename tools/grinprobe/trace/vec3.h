// vec3.h -- the little vector algebra the tracer needs.
#ifndef GRINPROBE_VEC3_H
#define GRINPROBE_VEC3_H

#include <array>
#include <cmath>

namespace grin {

// Three-double vectors passed and returned by value, with componentwise arithmetic on which dot,
// norm and normalized build in turn.
struct Vec3 {
    double x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline Vec3 operator*(Vec3 a, double s) { return s * a; }
inline Vec3 operator/(Vec3 a, double s) { return {a.x / s, a.y / s, a.z / s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping the arguments flips the
// sign.
inline Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Squares overflow to infinity for components past about 1e154, though the length itself would
// fit; scale such vectors first.
inline double norm(Vec3 a) { return std::sqrt(dot(a, a)); }
// A zero vector gives 0/0, NaN in each component.
inline Vec3 normalized(Vec3 a) { return a / norm(a); }
inline bool finite(Vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// The coordinates as the layers that know no Vec3 take them.
inline std::array<double, 3> to_array(Vec3 a) { return {a.x, a.y, a.z}; }

} // namespace grin

#endif
