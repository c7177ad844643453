// What a reference takes off: the least-squares plane of a wavefront and
// the centroid of a spot, against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "piston_tilt.h"

namespace {

using grin::PupilPoint;

// 0.25 xy is orthogonal to 1, x and y over any set of points that is
// symmetric under x -> -x and under y -> -y (each sum over it is odd in x
// or y), so least squares takes off exactly the plane and leaves it.
double astigmatism(PupilPoint p) { return 0.25 * p.x * p.y; }
double plane_and_astigmatism(PupilPoint p) { return 0.3 + 1.7 * p.x - 0.4 * p.y + astigmatism(p); }

TEST(PistonTilt, LeavesWhatIsOrthogonalToThePlane)
{
    // Odd eighths within the disc: exact, so exactly symmetric.
    std::vector<PupilPoint> pupil;
    for (int j = -7; j <= 7; j += 2)
        for (int i = -7; i <= 7; i += 2)
            if (i * i + j * j <= 64)
                pupil.push_back({i / 8.0, j / 8.0});
    std::vector<double> opd;
    for (const PupilPoint &p : pupil)
        opd.push_back(plane_and_astigmatism(p));
    // A ray lost at four mirrored points keeps the symmetry.
    for (std::size_t i = 0; i < pupil.size(); ++i)
        if (std::fabs(pupil[i].x) == 0.625 && std::fabs(pupil[i].y) == 0.375)
            opd[i] = std::nan("");
    const std::vector<double> left = grin::remove_piston_tilt(pupil, opd);
    ASSERT_EQ(left.size(), pupil.size());
    int lost = 0;
    for (std::size_t i = 0; i < pupil.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        if (std::isnan(opd[i])) {
            EXPECT_TRUE(std::isnan(left[i]));
            ++lost;
            continue;
        }
        EXPECT_NEAR(left[i], astigmatism(pupil[i]), 1e-15);
    }
    EXPECT_EQ(lost, 4);
}

// Points on one line (a fan in one meridian): the plane is not unique, what
// it leaves is, that of the line a + b x fitted to c x^2 over symmetric
// points: c (x^2 - mean x^2).
TEST(PistonTilt, PointsOnOneLineLeaveTheLineFitsResidual)
{
    const std::vector<PupilPoint> line = {{-0.75, 0}, {-0.25, 0}, {0.25, 0}, {0.75, 0}};
    const double mean_square = (0.75 * 0.75 + 0.25 * 0.25) / 2;
    std::vector<double> opd;
    for (const PupilPoint &p : line)
        opd.push_back(2 - 3 * p.x + 0.5 * p.x * p.x);
    const std::vector<double> left = grin::remove_piston_tilt(line, opd);
    for (std::size_t i = 0; i < line.size(); ++i)
        EXPECT_NEAR(left[i], 0.5 * (line[i].x * line[i].x - mean_square), 1e-15) << "point " << i;
}

// Three points fix the plane and leave nothing to judge: four are needed.
TEST(PistonTilt, FewerThanFourFiniteSamplesLeaveNothing)
{
    const std::vector<PupilPoint> four = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const std::vector<double> three_finite = {1, 2, 3, std::nan("")};
    for (const double v : grin::remove_piston_tilt(four, three_finite))
        EXPECT_TRUE(std::isnan(v));
    // Four: xy on the unit square's corners is (x - 1/2)(y - 1/2), which is
    // +-1/4 there and orthogonal to the plane, plus a plane.
    const std::vector<double> saddle = {0, 0, 0, 1};
    const std::vector<double> left = grin::remove_piston_tilt(four, saddle);
    const double expected[] = {0.25, -0.25, -0.25, 0.25};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(left[i], expected[i], 1e-15) << "point " << i;
}

grin::RayTrace ray(grin::Vec3 exit, grin::Vec3 direction, grin::RayStatus status = grin::RayStatus::ok)
{
    grin::RayTrace t;
    t.status = status;
    t.exit = exit;
    t.direction = direction;
    t.has_exit = t.has_direction = status == grin::RayStatus::ok;
    return t;
}

TEST(Centroid, MeanOfTheRaysThatReachTheImageInThePlane)
{
    // Slopes 1/2 and -1/4 in x from z = 0: at z = 4, x = 2 + 1 and -1 - 1.
    const std::vector<grin::RayTrace> rays = {
        ray({1, 0, 0}, {0.5, 0, 1}), ray({-1, 2, 0}, {-0.25, 0, 1}),
        ray({50, 50, 0}, {0, 0, 1}, grin::RayStatus::missed), // no part of the spot
        ray({50, 50, 0}, {0, 0, -1}),                          // turned back
    };
    const double z = 0.1 + 0.2 + 3.7;
    const grin::Vec3 c = grin::centroid_at(rays, z);
    const double s = z; // both directions have z component 1
    EXPECT_DOUBLE_EQ(c.x, ((1 + 0.5 * s) + (-1 - 0.25 * s)) / 2);
    EXPECT_DOUBLE_EQ(c.y, 1);
    EXPECT_NEAR(c.z, z, 1e-15);
    const grin::Vec3 none = grin::centroid_at({rays[2], rays[3]}, z);
    EXPECT_TRUE(std::isnan(none.x) && std::isnan(none.y));
    EXPECT_EQ(none.z, z);
}

} // namespace
