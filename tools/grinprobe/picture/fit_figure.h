// fit_figure.h -- the fit drawn: the wanted indices and the fitted profile
// against r, and the residual below them.
#ifndef GRINPROBE_FIT_FIGURE_H
#define GRINPROBE_FIT_FIGURE_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "fit_law.h"
#include "profile.h"
#include "svg_panels.h"

namespace grin {

// What was fitted: a law's samples (drawn as a curve) or a file's data
// (drawn as dots).
struct FitSubject {
    bool is_law = true;
    Law law = Law::luneburg; // a law: which, and its radius
    double radius = 1;
    std::string data_name;   // data: the file as given
};

class FitFigure {
public:
    // points: how many will be added; r_min, r_max: their range.
    FitFigure(const FitSubject &subject, std::size_t points, double r_min, double r_max,
               const Profile &fitted);

    // Keeps an even selection of a few thousand of the points, whatever
    // their number.
    void add(double r, double n, double residual);

    // Where the fitted profile is drawn: a few hundred even distances from
    // the centre over the points' range (a window of one about a single
    // distance).
    std::vector<double> fitted_radii() const;

    // The fitted profile, fitted_index[i] the index at fitted_radii()[i],
    // and the largest residual, `worst` at r = at, to be marked.
    void set_fitted(std::vector<double> fitted_index, double worst, double at);

    // The profile panel over the residual panel.
    PanelPlot plot() const;

private:
    void window(double &lo, double &hi) const;

    FitSubject subject_;
    std::size_t stride_;
    std::size_t seen_ = 0;
    double r_min_, r_max_;
    Profile fitted_;
    std::vector<PlotPoint> wanted_, residual_;
    std::vector<double> fitted_index_;
    double worst_ = 0, at_ = 0;
};

void write_fit_svg(std::ostream &out, const FitFigure &figure);

} // namespace grin

#endif
