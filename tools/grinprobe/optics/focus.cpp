// focus.cpp -- the beam, its rays, and the figures made from where they go.
#include "focus.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

#include "format.h"

namespace grin {

namespace {

constexpr double pi = 3.14159265358979323846;

// The paraxial rays' smaller height, as a fraction of the element's
// radius or semi-diameter: (h/R)^4 ~ 1e-11 is left after extrapolation,
// far below the tracer's error, and h is large enough that the exit
// slope keeps ten digits over the crossing's rounding.
constexpr double paraxial_fraction = 0x1p-9;

// The radial limit that both default_aperture and max_aperture are taken from, so the two stay
// consistent for either kind of element.
double half_width(const Element &e)
{
    return e.kind == Element::Kind::ball ? e.ball.radius : e.lens.semi_diameter;
}

// The vertices on the axis, where light enters and leaves.
struct Vertices {
    double front, back;
};

Vertices vertices(const Element &e)
{
    if (e.kind == Element::Kind::ball)
        return {e.ball.centre.z - e.ball.radius, e.ball.centre.z + e.ball.radius};
    return {0, e.lens.thickness};
}

// The point the entrance beam is centred on: the ball's centre or the
// lens's front vertex.
Vec3 beam_middle(const Element &e)
{
    return e.kind == Element::Kind::ball ? e.ball.centre : Vec3{0, 0, 0};
}

// A ray parallel to the axis at height h in the y-z plane, travelling
// towards +z (sense 1) or -z (sense -1), starting beyond the element.
Ray axial_ray(const Element &e, double h, int sense)
{
    const Bounds b = bounds(e);
    const double margin = 0.5 * (b.z_max - b.z_min);
    const double z = sense > 0 ? b.z_min - margin : b.z_max + margin;
    return {{0, h, z}, {0, 0, double(sense)}};
}

// Whether a ray got through and travels on in its sense.
bool reaches_image(const RayTrace &t, int sense)
{
    return t.status == RayStatus::ok && t.direction.z * sense > 0;
}

// What a ray that did not reach the image side is called.
std::string failure_name(const RayTrace &t)
{
    return t.status == RayStatus::ok ? "turned back" : to_string(t.status);
}

// Counts rays, and those that failed by name, in the order first met.
struct Tally {
    int rays = 0;
    std::vector<std::pair<std::string, int>> failures;

    void add(const std::vector<RayTrace> &traces, int sense)
    {
        rays += static_cast<int>(traces.size());
        for (const RayTrace &t : traces) {
            if (reaches_image(t, sense))
                continue;
            const std::string name = failure_name(t);
            auto it = std::find_if(failures.begin(), failures.end(),
                                   [&](const auto &f) { return f.first == name; });
            if (it == failures.end())
                failures.push_back({name, 1});
            else
                ++it->second;
        }
    }
};

// Where a meridional ray (x = 0) that left the element crosses the axis.
double axis_crossing(const RayTrace &t)
{
    return t.exit.z - t.exit.y * t.direction.z / t.direction.y;
}

double richardson(double q_h, double q_2h) { return q_h + (q_h - q_2h) / 3; }

// Two extrapolations that must agree for there to be a paraxial limit:
// from h and 2h, and from 2h and 4h.  For a profile smooth at the axis
// they differ by O(h^4) (~1e-10 relative); near the centre of a ball with
// a linear term a1 the power grows like log(1/h) and they differ by 1e-4
// and more.
constexpr double paraxial_agreement = 1e-6;

// From rays at heights h, 2h and 4h in one sense: the reciprocal focal
// length k0 = lim -(sense) (dy/dz) / h and the axis crossing, both
// extrapolated; NaN when a ray failed or there is no limit.
struct Paraxial {
    double k, crossing;
};

Paraxial paraxial_limit(const RayTrace *at, double h, int sense)
{
    for (int j = 0; j < 3; ++j)
        if (!reaches_image(at[j], sense))
            return {std::nan(""), std::nan("")};
    double k[3];
    for (int j = 0; j < 3; ++j)
        k[j] = -sense * (at[j].direction.y / at[j].direction.z) / (h * (1 << j));
    const double k0 = richardson(k[0], k[1]);
    if (!(std::fabs(k0 - richardson(k[1], k[2])) <= paraxial_agreement * std::fabs(k0)))
        return {std::nan(""), std::nan("")};
    if (k0 == 0)
        return {0, std::nan("")}; // afocal: no focal point
    return {k0, richardson(axis_crossing(at[0]), axis_crossing(at[1]))};
}

FirstOrder first_order(const Paraxial &back, const Paraxial &front, const Element &e,
                       double aperture)
{
    const Vertices v = vertices(e);
    FirstOrder f{};
    f.efl = back.k == 0 ? HUGE_VAL : 1 / back.k; // NaN stays NaN
    f.paraxial_focus = back.crossing;
    f.bfl = back.crossing - v.back;
    f.back_principal = back.crossing - f.efl;
    f.ffl = v.front - front.crossing;
    f.front_principal = front.crossing + (front.k == 0 ? HUGE_VAL : 1 / front.k);
    f.f_number = f.efl / (2 * aperture);
    f.na = std::nan("");
    return f;
}

// The rays that reached the image side, their points in a plane about z0
// as a + b (z - z0): a the point in the plane z0, b the slope.
struct Lines {
    std::vector<double> ax, ay, bx, by;
};

Lines lines_of(const std::vector<RayTrace> &traces, double z0)
{
    Lines l;
    for (const RayTrace &t : traces) {
        if (!reaches_image(t, 1))
            continue;
        const Vec3 a = point_at(t, z0);
        l.ax.push_back(a.x);
        l.ay.push_back(a.y);
        l.bx.push_back(t.direction.x / t.direction.z);
        l.by.push_back(t.direction.y / t.direction.z);
    }
    return l;
}

double mean(const std::vector<double> &v)
{
    double s = 0;
    for (const double x : v)
        s += x;
    return s / static_cast<double>(v.size());
}

// With p(z) = a + b (z - z0), the squared distance from the centroid
// averaged over the rays is |da|^2 + 2 (z - z0) da.db + (z - z0)^2 |db|^2
// (d: deviation from the mean), least at z0 - <da.db> / <|db|^2>.
double least_rms_plane(const std::vector<RayTrace> &traces, double z0)
{
    const Lines l = lines_of(traces, z0);
    if (l.ax.empty())
        return std::nan("");
    const double ax = mean(l.ax), ay = mean(l.ay), bx = mean(l.bx), by = mean(l.by);
    double ab = 0, bb = 0;
    for (std::size_t i = 0; i < l.ax.size(); ++i) {
        const double dbx = l.bx[i] - bx, dby = l.by[i] - by;
        ab += (l.ax[i] - ax) * dbx + (l.ay[i] - ay) * dby;
        bb += dbx * dbx + dby * dby;
    }
    if (!(bb > 0))
        return std::nan(""); // parallel rays: every plane is the same
    return z0 - ab / bb;
}

// The centroid of the rays' points in the plane z (NaN for no ray).
Vec3 centroid_at(const std::vector<RayTrace> &traces, double z)
{
    Vec3 sum{0, 0, 0};
    int count = 0;
    for (const RayTrace &t : traces)
        if (reaches_image(t, 1)) {
            sum = sum + point_at(t, z);
            ++count;
        }
    return count ? sum / count : Vec3{std::nan(""), std::nan(""), z};
}

SpotSize spot_at(const std::vector<RayTrace> &traces, double z)
{
    const Vec3 c = centroid_at(traces, z);
    double sum = 0, largest = 0;
    int count = 0;
    for (const RayTrace &t : traces)
        if (reaches_image(t, 1)) {
            const Vec3 p = point_at(t, z);
            const double r2 = (p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y);
            sum += r2;
            largest = std::max(largest, r2);
            ++count;
        }
    if (!count || !std::isfinite(z))
        return {std::nan(""), std::nan("")};
    return {std::sqrt(sum / count), std::sqrt(largest)};
}

// Distance along the unit direction t from e to the sphere |p - c| = rho,
// the root nearer to e (negative when the sphere lies behind e, as for a
// virtual image): of s^2 + 2 b s + q = 0, q / -(b + sign(b) sqrt(b^2 - q)).
double to_sphere(const Vec3 &e, const Vec3 &t, const Vec3 &c, double rho)
{
    const Vec3 w = e - c;
    const double b = dot(w, t), q = dot(w, w) - rho * rho;
    const double disc = b * b - q;
    if (!(disc >= 0))
        return std::nan("");
    const double m = -(b + std::copysign(std::sqrt(disc), b));
    return m == 0 ? 0 : q / m;
}

// The optical path of each beam ray from the plane wavefront through the
// beam's middle to the reference sphere about the image point through
// the beam's middle (the ball's centre or the lens's front vertex, where
// the beam is centred: the exit pupil of an element without a stop); then the plane c0 + c1 x + c2 y that
// fits it best (least squares over the pupil) is taken off.
Wavefront wavefront_of(const FocusResult &r, const Element &e, const FocusOptions &o,
                       const Vec3 &image)
{
    const double n_out = o.trace.outside_index;
    const Ray middle = beam_ray(e, o.field_deg, {0, 0});
    const Vec3 d = normalized(middle.direction);
    const double rho = norm(image - beam_middle(e));
    std::vector<double> path, x, y;
    for (std::size_t i = 0; i < r.beam.size(); ++i) {
        const RayTrace &t = r.beam[i];
        if (!reaches_image(t, 1))
            continue;
        const double s = to_sphere(t.exit, t.direction, image, rho);
        path.push_back(n_out * dot(t.entry - middle.origin, d) + t.optical_path + n_out * s);
        x.push_back(r.pupil[i].x);
        y.push_back(r.pupil[i].y);
    }
    const Eigen::Index m = static_cast<Eigen::Index>(path.size());
    if (m == 0 || !std::isfinite(image.x) || !std::isfinite(image.z))
        return {o.wavelength_um, std::nan(""), std::nan("")};
    Eigen::MatrixXd basis(m, 3);
    Eigen::VectorXd w(m);
    for (Eigen::Index i = 0; i < m; ++i) {
        basis.row(i) << 1, x[i], y[i];
        w(i) = path[i];
    }
    const Eigen::VectorXd fit = basis.colPivHouseholderQr().solve(w);
    const Eigen::VectorXd residual = w - basis * fit;
    const double wave = o.wavelength_um * 1e-3; // millimetres
    return {o.wavelength_um, std::sqrt(residual.squaredNorm() / static_cast<double>(m)) / wave,
            (residual.maxCoeff() - residual.minCoeff()) / wave};
}

std::vector<double> fan_heights(double aperture, int count)
{
    std::vector<double> h;
    for (int j = 0; j < count; ++j)
        h.push_back(count == 1 ? 0 : aperture * (2.0 * j / (count - 1) - 1));
    return h;
}

} // namespace

double default_aperture(const Element &element) { return 0.9 * half_width(element); }

double max_aperture(const Element &element) { return half_width(element); }

Invalid why_invalid(const FocusOptions &o, const Element &element)
{
    using Q = Invalid::Quantity;
    const double a = o.aperture == 0 ? default_aperture(element) : o.aperture;
    if (!std::isfinite(a) || !(a > 0))
        return {Q::aperture, "aperture " + format_double(a) + " is not a positive number"};
    if (a > max_aperture(element))
        return {Q::aperture, "aperture " + format_double(a) + " exceeds the element's " +
                                 (element.kind == Element::Kind::ball ? "radius " : "semi-diameter ") +
                                 format_double(max_aperture(element))};
    if (o.pupil < 1 || o.pupil > max_pupil)
        return {Q::pupil, "pupil " + std::to_string(o.pupil) + " is not between 1 and " + std::to_string(max_pupil)};
    if (!std::isfinite(o.wavelength_um) || !(o.wavelength_um > 0))
        return {Q::wavelength, "wavelength " + format_double(o.wavelength_um) + " is not a positive number"};
    if (const std::string why = why_invalid_tilt(o.field_deg); !why.empty())
        return {Q::angle, "field " + why};
    if (o.lsa_heights < 1 || o.fan < 1)
        return {Q::sampling, "need at least one height for the aberration and one ray in the fan"};
    return {};
}

std::vector<PupilPoint> pupil_grid(double aperture, int n)
{
    // cell is half a cell's width. With aperture 1 and n = 4 it is 0.25 and the centres are at
    // -0.75, -0.25, 0.25 and 0.75; the four corners have x^2 + y^2 = 1.125 and drop out, leaving
    // 12 points.
    std::vector<PupilPoint> points;
    const double cell = aperture / n;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const PupilPoint p{-aperture + (2 * i + 1) * cell, -aperture + (2 * j + 1) * cell};
            if (p.x * p.x + p.y * p.y <= aperture * aperture)
                points.push_back(p);
        }
    return points;
}

Ray beam_ray(const Element &element, double field_deg, PupilPoint pupil)
{
    const double a = field_deg * (pi / 180);
    const Vec3 d{0, std::sin(a), std::cos(a)};
    const Vec3 across{0, std::cos(a), -std::sin(a)};
    const Vec3 p = beam_middle(element) + Vec3{pupil.x, 0, 0} + pupil.y * across;
    const Bounds b = bounds(element);
    const double z_start = b.z_min - 0.5 * (b.z_max - b.z_min);
    return {p - ((p.z - z_start) / d.z) * d, d};
}

Vec3 point_at(const RayTrace &t, double z)
{
    // Negative s extends the ray backwards, for planes before its exit. direction.z must not be 0,
    // which reaches_image ensures.
    const double s = (z - t.exit.z) / t.direction.z;
    return {t.exit.x + s * t.direction.x, t.exit.y + s * t.direction.y, z};
}

namespace {

// The rays of one run, traced on the options' threads, and the tally of
// those that failed.
struct Run {
    const IndexField &field;
    const Element &element;
    const FocusOptions &options;
    Tally tally;

    std::vector<RayTrace> trace(const std::vector<Ray> &rays, bool keep_path = false) const
    {
        TraceOptions o = options.trace;
        o.keep_path = keep_path && options.trace.keep_path;
        return trace_rays(field, element, rays, o, options.threads);
    }
};

// First order from three heights each way, and the meridional rays of the
// aberration at heights A k/m, the last of them the marginal ray.
void add_first_order(Run &run, FocusResult &r)
{
    const double A = r.aperture;
    const double h = paraxial_fraction * half_width(run.element);
    std::vector<Ray> axial;
    for (const int sense : {1, -1})
        for (const double height : {h, 2 * h, 4 * h})
            axial.push_back(axial_ray(run.element, height, sense));
    const int m = run.options.lsa_heights;
    for (int k = 1; k <= m; ++k)
        axial.push_back(axial_ray(run.element, A * k / m, 1));
    const std::vector<RayTrace> at = run.trace(axial);
    run.tally.add({at.begin(), at.begin() + 3}, 1);
    run.tally.add({at.begin() + 3, at.begin() + 6}, -1);
    run.tally.add({at.begin() + 6, at.end()}, 1);

    const Paraxial back = paraxial_limit(&at[0], h, 1);
    const Paraxial front = paraxial_limit(&at[3], h, -1);
    r.has_paraxial_limit = !std::isnan(back.k) && !std::isnan(front.k);
    r.first = first_order(back, front, run.element, A);
    for (int k = 1; k <= m; ++k) {
        const RayTrace &t = at[5 + k];
        const double focus = reaches_image(t, 1) ? axis_crossing(t) : std::nan("");
        r.lsa.push_back({A * k / m, focus, focus - r.first.paraxial_focus});
    }
    const RayTrace &marginal = at.back();
    if (reaches_image(marginal, 1))
        r.first.na = run.options.trace.outside_index *
                     std::hypot(marginal.direction.x, marginal.direction.y);
}

// The pupil grid on axis decides the best focus; the beam (tilted, if
// asked) gives the spots and the wavefront.
void add_beam(Run &run, FocusResult &r)
{
    r.pupil = pupil_grid(r.aperture, run.options.pupil);
    auto beam_at = [&](double field_deg) {
        std::vector<Ray> rays;
        for (const PupilPoint &p : r.pupil)
            rays.push_back(beam_ray(run.element, field_deg, p));
        std::vector<RayTrace> traces = run.trace(rays);
        run.tally.add(traces, 1);
        return traces;
    };
    const std::vector<RayTrace> on_axis = beam_at(0);
    const double z0 = std::isfinite(r.first.paraxial_focus) ? r.first.paraxial_focus
                                                            : vertices(run.element).back;
    r.best_focus = least_rms_plane(on_axis, z0);
    r.beam = run.options.field_deg != 0 ? beam_at(run.options.field_deg) : on_axis;
    r.spot_paraxial = spot_at(r.beam, r.first.paraxial_focus);
    r.spot_best = spot_at(r.beam, r.best_focus);
    r.wavefront = wavefront_of(r, run.element, run.options, centroid_at(r.beam, r.best_focus));
}

// The beam's meridional fan, for the ray-fan plot and the section; paths
// kept if the options ask.
void add_fan(Run &run, FocusResult &r)
{
    r.fan_heights = fan_heights(r.aperture, run.options.fan);
    std::vector<Ray> fan;
    for (const double y : r.fan_heights)
        fan.push_back(beam_ray(run.element, run.options.field_deg, {0, y}));
    r.fan = run.trace(fan, true);
    run.tally.add(r.fan, 1);
}

} // namespace

FocusResult analyse_focus(const IndexField &field, const Element &element,
                          const FocusOptions &options)
{
    FocusResult r{};
    r.aperture = options.aperture == 0 ? default_aperture(element) : options.aperture;
    Run run{field, element, options, {}};
    add_first_order(run, r);
    add_beam(run, r);
    add_fan(run, r);
    r.rays = run.tally.rays;
    r.failures = run.tally.failures;
    return r;
}

} // namespace grin
