// angle.h -- pi, and angles turned between degrees and radians.
#ifndef GRINPROBE_ANGLE_H
#define GRINPROBE_ANGLE_H

namespace grin {

inline constexpr double pi = 3.14159265358979323846;

inline double radians(double degrees) { return degrees * (pi / 180); }
inline double degrees(double radians) { return radians * (180 / pi); }

} // namespace grin

#endif
