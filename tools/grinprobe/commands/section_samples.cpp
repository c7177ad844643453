// section_samples.cpp -- the index map and the fan's rays of a section.
#include "section_samples.h"

#include <algorithm>
#include <cmath>

namespace grin {

// Samples what a section picture shows: index_section asks the plug-in's field for the index at
// each cell centre inside the element, and fan_rays rebuilds the fan's rays in the order of
// fan_heights.
SampledGrid index_section(const Element &e, const IndexField &field)
{
    const Bounds b = bounds(e);
    const int cells = 150;
    const double cell = std::max(b.z_max - b.z_min, 2 * b.y_max) / cells;
    SampledGrid g;
    g.x_min = b.z_min - cell;
    g.x_max = b.z_max + cell;
    g.y_min = -b.y_max - cell;
    g.y_max = b.y_max + cell;
    g.columns = static_cast<int>(std::ceil((g.x_max - g.x_min) / cell));
    g.rows = static_cast<int>(std::ceil((g.y_max - g.y_min) / cell));
    // Makes the range a whole number of cells. An element 1 long and 4 high has cells of 4/150, so
    // 39.5 cells become 40 columns and x_max moves out by half a cell.
    g.x_max = g.x_min + g.columns * cell;
    g.y_max = g.y_min + g.rows * cell;
    g.values.assign(std::size_t(g.columns) * g.rows, std::nan(""));
    for (int j = 0; j < g.rows; ++j)
        for (int i = 0; i < g.columns; ++i) {
            const Vec3 p{0, g.y_min + (j + 0.5) * cell, g.x_min + (i + 0.5) * cell};
            if (!inside(e, p))
                continue;
            double n;
            Vec3 ngradn;
            field.eval(field.context, p, &n, &ngradn);
            g.values[std::size_t(j) * g.columns + i] = n;
        }
    return g;
}

std::vector<Ray> fan_rays(const FocusResult &r, const Element &element, double field_deg)
{
    std::vector<Ray> rays;
    for (const double y : r.fan_heights)
        rays.push_back(beam_ray(r, element, field_deg, {0, y}));
    return rays;
}

} // namespace grin
