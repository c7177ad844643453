// The rays as lines of the section: where they focus (real or virtual), a
// style of its own for each status, and dashed backward extensions only
// for rays that leave diverging.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "section_rays.h"

namespace {

// A ray that left the element at (0, y, z) towards the point (0, to_y, to_z)
// (or straight away from it, when away is set).
grin::RayTrace leaving(double y, double z, double to_y, double to_z, bool away = false)
{
    grin::RayTrace t;
    t.status = grin::RayStatus::ok;
    t.has_entry = t.has_exit = t.has_direction = true;
    t.entry = {0, y, 0};
    t.exit = {0, y, z};
    const double dy = to_y - y, dz = to_z - z, length = std::hypot(dy, dz);
    t.direction = away ? grin::Vec3{0, -dy / length, -dz / length} : grin::Vec3{0, dy / length, dz / length};
    t.path = {t.entry, t.exit};
    return t;
}

TEST(SectionFocus, FindsWhereTheLeavingRaysMeet)
{
    // Planes every 6 / 600 = 0.01 in z: each focus below lies on one.
    struct Case {
        const char *name;
        double to_z, to_y;
        bool away;           // diverging from (to_z, to_y) rather than converging
        bool is_virtual;
        double z, y;         // expected focus
    };
    constexpr Case cases[] = {
        {"converging behind the element", 3.5, 0.1, false, false, 3.5, 0.1},
        {"diverging from in front", -2, 0, true, true, -2, 0},
        {"diverging from off the axis", -1, 0.3, true, true, -1, 0.3},
        {"diverging from beyond the search", -40, 0, true, false, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<grin::RayTrace> traces;
        for (const double y : {-0.8, -0.5, -0.2, 0.2, 0.5, 0.8})
            traces.push_back(leaving(y, 1, c.to_y, c.to_z, c.away));
        const grin::SectionFocus f = grin::section_focus(traces, 1, 6);
        EXPECT_EQ(f.is_virtual, c.is_virtual);
        EXPECT_NEAR(f.point.x, c.z, 1e-9);
        EXPECT_NEAR(f.point.y, c.y, 1e-9);
        EXPECT_EQ(f.first_exit_z, 1);
        EXPECT_EQ(f.last_exit_z, 1);
    }
}

TEST(SectionFocus, ParallelOrSingleRaysHaveNone)
{
    std::vector<grin::RayTrace> parallel;
    for (const double y : {-0.5, 0.0, 0.5}) {
        grin::RayTrace t = leaving(y, 1 + y * y, y + 0.3, 2 + y * y); // all at 45 degrees
        parallel.push_back(t);
    }
    const grin::SectionFocus f = grin::section_focus(parallel, 1, 6);
    EXPECT_FALSE(f.is_virtual);
    EXPECT_EQ(f.point.x, 1.25) << "the last exit";

    const grin::SectionFocus one = grin::section_focus({leaving(0.5, 1, 0, 3)}, 1, 6);
    EXPECT_FALSE(one.is_virtual);
    EXPECT_EQ(one.point.x, 1);
}

TEST(SectionRays, EachStatusHasAStyleAndLegendEntryOfItsOwn)
{
    using grin::RayStatus;
    const RayStatus statuses[] = {RayStatus::ok,        RayStatus::missed,
                                  RayStatus::vignetted, RayStatus::total_internal_reflection,
                                  RayStatus::step_limit, RayStatus::invalid_index};
    std::vector<grin::Ray> rays;
    std::vector<grin::RayTrace> traces;
    for (const RayStatus s : statuses) {
        const double y = 0.1 * static_cast<double>(rays.size());
        rays.push_back({{0, y, -1}, {0, 0, 1}});
        grin::RayTrace t;
        t.status = s;
        if (s != RayStatus::missed) {
            t.has_entry = true;
            t.entry = {0, y, 0};
            t.path = {t.entry, {0, y, 0.5}};
        }
        if (s == RayStatus::ok) {
            t = leaving(y, 1, 0, 3);
            t.status = s;
        }
        traces.push_back(t);
    }
    grin::TraceFigure f;
    f.x_min = -1, f.x_max = 4, f.y_min = -1, f.y_max = 1;
    const grin::SectionFocus focus = grin::section_focus(traces, 1, 6);
    grin::add_ray_lines(f, rays, traces, focus);

    ASSERT_EQ(f.lines.size(), rays.size()) << "a converging ray has no backward extension";
    std::set<std::string> looks, labels;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        SCOPED_TRACE(grin::to_string(statuses[i]));
        ASSERT_LT(f.lines[i].style, f.styles.size());
        const grin::LineStyle &s = f.styles[f.lines[i].style];
        EXPECT_FALSE(s.label.empty());
        looks.insert(s.colour + "/" + s.dashes);
        labels.insert(s.label);
        EXPECT_EQ(f.lines[i].points.front().x, -1) << "from the window's edge";
    }
    EXPECT_EQ(looks.size(), rays.size()) << "colour and dashes tell every status apart";
    EXPECT_EQ(labels.size(), rays.size());
    // The missed ray crosses the window; the stopped ones end where they stopped.
    EXPECT_GT(f.lines[1].points.back().x, f.x_max);
    EXPECT_EQ(f.lines[2].points.back().x, 0.5);
}

TEST(SectionRays, DivergingRaysAreExtendedBackToTheirVirtualFocus)
{
    std::vector<grin::Ray> rays;
    std::vector<grin::RayTrace> traces;
    for (const double y : {-0.6, -0.3, 0.3, 0.6}) {
        rays.push_back({{0, y, -1}, {0, 0, 1}});
        traces.push_back(leaving(y, 1, 0, -2, true));
    }
    grin::TraceFigure f;
    f.x_min = -3, f.x_max = 4, f.y_min = -1, f.y_max = 1;
    const grin::SectionFocus focus = grin::section_focus(traces, 1, 6);
    ASSERT_TRUE(focus.is_virtual);
    grin::add_ray_lines(f, rays, traces, focus);

    ASSERT_EQ(f.lines.size(), 2 * rays.size());
    std::set<std::size_t> ray_styles, extension_styles;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        SCOPED_TRACE(i);
        const grin::Polyline &ray = f.lines[2 * i], &back = f.lines[2 * i + 1];
        ray_styles.insert(ray.style);
        extension_styles.insert(back.style);
        ASSERT_EQ(back.points.size(), 2u);
        // From the exit back along the ray to just beyond z = -2 (by 4 % of
        // the 3 from there to the exits), on the line through (-2, 0).
        EXPECT_EQ(back.points[0].x, 1);
        EXPECT_EQ(back.points[0].y, traces[i].exit.y);
        EXPECT_NEAR(back.points[1].x, -2.12, 1e-12);
        EXPECT_NEAR(back.points[1].y, -0.04 * traces[i].exit.y, 1e-12);
    }
    ASSERT_EQ(ray_styles.size(), 1u);
    ASSERT_EQ(extension_styles.size(), 1u);
    const grin::LineStyle &dashed = f.styles[*extension_styles.begin()];
    EXPECT_NE(*ray_styles.begin(), *extension_styles.begin());
    EXPECT_FALSE(dashed.dashes.empty());
    EXPECT_FALSE(dashed.label.empty());
}

} // namespace
