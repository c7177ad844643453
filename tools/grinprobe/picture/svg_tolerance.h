// svg_tolerance.h -- the one-page picture of a tolerance study: what
// each tolerance alone does to the criterion (a bar for each end of its
// range), and the criterion over the trials as a histogram, with the limit
// drawn and the yield stated.
//
// Plain data: the tolerance command fills it, the SVG writer draws it.
#ifndef GRINPROBE_SVG_TOLERANCE_H
#define GRINPROBE_SVG_TOLERANCE_H

#include <ostream>
#include <string>
#include <vector>

namespace grin {

struct SensitivityBar {
    std::string label;  // "n0 +-0.0005"
    double minus, plus; // the criterion's change at -D and at +D; NaN: none
};

struct ToleranceFigure {
    std::string title;
    std::string subtitle; // lines separated by '\n'
    std::string unit;     // of the criterion's value: "Strehl ratio", "waves", "mm"
    std::vector<SensitivityBar> bars; // largest first, drawn top down
    std::vector<double> values;       // the criterion over the trials; NaN: no figures
    std::vector<double> limit_lines;  // where the limit is drawn (one, or -L and +L)
    std::string yield;                // "yield 93.4% (95%: 91.7% to 94.8%)"
};

void write_tolerance_svg(std::ostream &out, const ToleranceFigure &figure);

} // namespace grin

#endif
