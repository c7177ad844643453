// fit_wanted.cpp -- a law sampled for Simpson's rule, or a data file read
// row by row, as wanted indices at points of the plug-in.
#include "fit_wanted.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "escape.h"
#include "fit_data.h"
#include "fit_law.h"
#include "parse.h"

namespace grin {

namespace {

// The plug-in's distance from its centre (0, 0, zc), formed as it forms it.
double distance_from_centre(const std::array<double, 3> &p, double zc)
{
    const double dz = p[2] - zc;
    return std::sqrt((p[0] * p[0] + p[1] * p[1]) + dz * dz);
}

void each_law_sample(const FitSettings &settings, double zc, const Visit &visit)
{
    for (std::size_t i = 0; i < settings.samples; ++i) {
        const double r = law_sample_r(i, settings.samples, settings.radius);
        // Across the axis through the centre the plug-in's distance,
        // sqrt(r r + 0 + 0), is r exactly.
        visit({{r, 0, zc},
               r,
               law_index(settings.law, r, settings.radius, settings.outside),
               simpson_weight(i, settings.samples)});
    }
}

void each_data_row(const FitSettings &settings, double zc, const Visit &visit)
{
    errno = 0;
    std::ifstream file(settings.data_path, std::ios::binary);
    if (!file)
        throw ParseError("--data: cannot open " + quoted(settings.data_path) + ": " +
                         (errno ? std::strerror(errno) : "cannot be read"));
    DataReader reader(file, printable(settings.data_path));
    DataRow row;
    while (reader.next(row)) {
        if (reader.layout() == DataLayout::radial)
            visit({{row.r, 0, zc}, row.r, row.n, row.weight});
        else
            visit({row.xyz, distance_from_centre(row.xyz, zc), row.n, row.weight});
    }
}

} // namespace

void each_wanted(const FitSettings &settings, const Visit &visit)
{
    const double zc = 1 / settings.k;
    if (settings.data_path.empty())
        each_law_sample(settings, zc, visit);
    else
        each_data_row(settings, zc, visit);
}

Survey survey_wanted(const FitSettings &settings)
{
    Survey found;
    each_wanted(settings, [&](const WantedIndex &w) {
        ++found.rows;
        if (!(w.weight > 0))
            return;
        ++found.used;
        found.r_min = std::min(found.r_min, w.r);
        found.r_max = std::max(found.r_max, w.r);
    });
    return found;
}

} // namespace grin
