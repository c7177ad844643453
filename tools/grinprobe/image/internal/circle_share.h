// circle_share.h -- how much of a square lies inside a circle about the
// origin: the pupil's edge cells, and the PSF's samples at the edge of an
// encircled-energy circle.
#ifndef GRINPROBE_CIRCLE_SHARE_H
#define GRINPROBE_CIRCLE_SHARE_H

namespace grin {

// The share of the square [x0, x0 + h] x [y0, y0 + h] inside the circle
// of radius r about the origin: exactly 0 or 1 unless the circle's edge
// crosses the square, else the midpoint rule in x over `strips` strips,
// each the length of its chord inside the square (continuous in r, and
// within about (h / strips)^2 of the area).
double circle_share(double x0, double y0, double h, double r, int strips);

} // namespace grin

#endif
