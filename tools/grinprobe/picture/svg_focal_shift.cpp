// svg_focal_shift.cpp -- the chromatic focal shift panel.
#include "svg_focal_shift.h"

#include <algorithm>
#include <cmath>

#include "svg_text.h"

namespace grin {

namespace {

using namespace svg;

// The order matters: write_focal_shift pairs entry 0 with the paraxial curve and entry 1 with the
// best-focus curve by index.
std::vector<LineStyle> shift_styles()
{
    std::vector<LineStyle> styles(2);
    styles[0].colour = "#1f6fc5";
    styles[0].dashes = "5 3";
    styles[0].label = "paraxial focus";
    styles[1].colour = "#ff5533";
    styles[1].label = "best focus";
    return styles;
}

} // namespace

// Sets only the data window, from both curves pooled so that they share one scale; the caller
// places the frame in pixels first or afterwards, but must fit it before write_focal_shift derives
// ticks from it.
void fit_focal_shift(PlotFrame &p, const FocalShift &shift)
{
    std::vector<double> xs, ys;
    for (const std::vector<PlotPoint> *curve : {&shift.paraxial, &shift.best})
        for (const PlotPoint &q : *curve) {
            xs.push_back(q.x);
            ys.push_back(q.y);
        }
    // False leaves zero out of the range, so a small shift far from z = 0 still fills the panel.
    padded_range(xs, false, p.x_min, p.x_max);
    padded_range(ys, false, p.y_min, p.y_max);
}

void write_focal_shift(std::ostream &out, const PlotFrame &p, const FocalShift &shift, const std::string &clip_id)
{
    const PlotTicks ticks = plot_ticks(p, 4, 4);
    // SVG paints in document order: grid first, then the curves, then the frame over them.
    write_plot_background(out, p, ticks);
    const std::vector<LineStyle> styles = shift_styles();
    const std::vector<PlotPoint> *curves[2] = {&shift.paraxial, &shift.best};
    for (int k = 0; k < 2; ++k) {
        out << "<g clip-path=\"url(#" << clip_id << ")\" stroke-linejoin=\"round\">\n";
        // A curve with a single point gets no line, just its dot below.
        if (curves[k]->size() >= 2)
            write_polyline(out, p, *curves[k], styles[std::size_t(k)]);
        for (const PlotPoint &q : *curves[k])
            out << "<circle cx=\"" << px(p.x(q.x)) << "\" cy=\"" << px(p.y(q.y)) << "\" r=\"2.2\" fill=\""
                << styles[std::size_t(k)].colour << "\"/>\n";
        out << "</g>\n";
    }
    write_plot_frame(out, p, ticks, "wavelength (um)", "focus z (mm)", 52);
    const double y0 = p.bottom() + 58;
    write_legend(out, legend_rows(styles, {p.left - 50, p.right(), y0, p.left - 50, p.right(), y0}));
}

} // namespace grin
