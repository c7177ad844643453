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
#include "progress.h"

namespace grin {

namespace {

// The plug-in's distance from its centre (0, 0, zc), formed as it forms it.
double distance_from_centre(const std::array<double, 3> &p, double zc)
{
    const double dz = p[2] - zc;
    return std::sqrt((p[0] * p[0] + p[1] * p[1]) + dz * dz);
}

void each_law_sample(const FitSettings &s, double zc, const Visit &visit)
{
    for (std::size_t i = 0; i < s.samples; ++i) {
        const double r = law_sample_r(i, s.samples, s.radius);
        // Across the axis through the centre the plug-in's distance,
        // sqrt(r r + 0 + 0), is r exactly.
        visit({{r, 0, zc}, r, law_index(s.law, r, s.radius, s.outside), simpson_weight(i, s.samples)});
    }
}

void each_data_row(const FitSettings &s, double zc, const Visit &visit)
{
    errno = 0;
    std::ifstream file(s.data_path, std::ios::binary);
    if (!file)
        throw ParseError("--data: cannot open " + quoted(s.data_path) + ": " +
                         (errno ? std::strerror(errno) : "cannot be read"));
    DataReader reader(file, printable(s.data_path));
    DataRow row;
    while (reader.next(row)) {
        if (reader.layout() == DataLayout::radial)
            visit({{row.r, 0, zc}, row.r, row.n, row.weight});
        else
            visit({row.xyz, distance_from_centre(row.xyz, zc), row.n, row.weight});
    }
}

} // namespace

void each_wanted(const FitSettings &s, const Visit &visit)
{
    const double zc = 1 / s.k;
    unsigned since_beat = 0;
    const Visit beating = [&](const WantedIndex &w) {
        if (++since_beat == 4096) {
            since_beat = 0;
            progress_beat();
        }
        visit(w);
    };
    if (s.data_path.empty())
        each_law_sample(s, zc, beating);
    else
        each_data_row(s, zc, beating);
}

Survey survey(const FitSettings &s)
{
    Survey v;
    each_wanted(s, [&](const WantedIndex &w) {
        ++v.rows;
        if (!(w.weight > 0))
            return;
        ++v.used;
        v.r_min = std::min(v.r_min, w.r);
        v.r_max = std::max(v.r_max, w.r);
    });
    return v;
}

} // namespace grin
