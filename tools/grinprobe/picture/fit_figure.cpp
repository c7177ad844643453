// fit_figure.cpp -- what the fit's picture shows, gathered while the
// residuals are computed.
#include "fit_figure.h"

#include <algorithm>
#include <utility>

#include "escape.h"
#include "format.h"

namespace grin {

namespace {

// Points shown of each kind: enough for a smooth curve or a dense cloud,
// few enough for a small file.
constexpr std::size_t shown_points = 2000;
constexpr int fitted_curve_points = 400;

} // namespace

FitFigure::FitFigure(const FitSubject &subject, std::size_t points, double r_min, double r_max,
                       const Profile &fitted)
    : subject_(subject), stride_(std::max<std::size_t>(1, (points + shown_points - 1) / shown_points)),
      r_min_(subject.is_law ? 0 : r_min), r_max_(r_max), fitted_(fitted)
{
}

void FitFigure::add(double r, double n, double residual)
{
    // A law's curve keeps its last sample, so that it reaches r = R.
    const bool last_of_law = subject_.is_law && r == subject_.radius;
    if (seen_++ % stride_ != 0 && !last_of_law)
        return;
    wanted_.push_back({r, n});
    residual_.push_back({r, residual});
}

// Points at one radius get a window of one around it.
void FitFigure::window(double &lo, double &hi) const
{
    lo = r_max_ > r_min_ ? r_min_ : std::max(0.0, r_min_ - 0.5);
    hi = r_max_ > r_min_ ? r_max_ : r_max_ + 0.5;
}

std::vector<double> FitFigure::fitted_radii() const
{
    double lo, hi;
    window(lo, hi);
    std::vector<double> radii;
    for (int i = 0; i <= fitted_curve_points; ++i)
        radii.push_back(lo + (hi - lo) * i / fitted_curve_points);
    return radii;
}

void FitFigure::set_fitted(std::vector<double> fitted_index, double worst, double at)
{
    fitted_index_ = std::move(fitted_index);
    worst_ = worst;
    at_ = at;
}

PanelPlot FitFigure::plot() const
{
    const bool law = subject_.is_law;
    // A law is a wide pale band under the fitted line; data are dark dots
    // over it.
    const LineStyle wanted_style = law ? LineStyle{"#b9b9b9", 7, "", "the law"}
                                       : LineStyle{"#1d1d1d", 2.2, "", "the data", true};
    const LineStyle fitted_style{"#ff5533", 1.8, "", "fitted, through the plug-in"};

    double lo, hi;
    window(lo, hi);
    PlotSeries fitted{{}, fitted_style, false};
    const std::vector<double> radii = fitted_radii();
    for (std::size_t i = 0; i < radii.size() && i < fitted_index_.size(); ++i)
        fitted.points.push_back({radii[i], fitted_index_[i]});

    PanelPlot plot;
    if (law)
        plot.title = std::string(subject_.law == Law::luneburg ? "Luneburg law" : "Maxwell fisheye") +
                     " for radius " + format_double(subject_.radius) + ", fitted by the profile";
    else
        plot.title = "Profile fitted to " + printable(subject_.data_name);
    // Six digits here; the block to the last bit is in the command's output.
    plot.subtitle = "n0 " + format_with("%.6g", fitted_.n0) + ", coef " + list_text(fitted_.coef, ", ", "%.6g") +
                    "\nlargest residual " +
                    format_with("%.3g", worst_) + " at r = " + format_with("%.3g", at_) +
                    " (the plug-in's n minus the wanted n)";
    plot.x_label = "r (mm), distance from the centre (0, 0, 1/k)";
    plot.x_min = lo;
    plot.x_max = hi;

    PlotPanel profile;
    profile.y_label = "n";
    profile.height = 330;
    if (law)
        profile.series = {{wanted_, wanted_style, false}, fitted};
    else
        profile.series = {fitted, {wanted_, wanted_style, true}};

    PlotPanel residual;
    residual.y_label = "residual";
    residual.height = 170;
    residual.zero_line = true;
    residual.series.push_back({residual_, {fitted_style.colour, law ? 1.8 : 1.6, "", ""}, !law});
    residual.marks.push_back({{at_, worst_}, "largest: " + format_with("%.3g", worst_)});

    plot.panels = {profile, residual};
    return plot;
}

void write_fit_svg(std::ostream &out, const FitFigure &figure) { write_panel_svg(out, figure.plot()); }

} // namespace grin
