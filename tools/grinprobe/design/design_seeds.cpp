// design_seeds.cpp -- the starts of the global stage.
#include "design_seeds.h"

#include <algorithm>
#include <cmath>

#include "fit.h"
#include "fit_law.h"
#include "index_bounds.h"

namespace grin {

namespace {

bool varied(const DesignTask &task, DesignName name)
{
    return std::find(task.vary.begin(), task.vary.end(), name) != task.vary.end();
}

// An odd count gives Simpson's rule the even number of intervals it needs, here 400.
constexpr std::size_t law_samples = 401;

// The law's shape in the varied a1..a4 over [0, radius]; n0 fitted too
// where it is varied (the root find moves it to the EFL).
Design law_seed(const DesignTask &task, Law law, double radius)
{
    const Profile &p = task.start;
    // Puts the law's centre at the start's n0: for n0 = 1.5, N is about 1.061 for luneburg and
    // 0.75 for fisheye.
    const double outside = law == Law::luneburg ? p.n0 / std::sqrt(2.0) : p.n0 / 2;
    HeldTerms held;
    held.held[0] = !varied(task, DesignName::n0);
    held.value[0] = p.n0;
    // Term i is a_i, stored in coef[i - 1], and the cast relies on DesignName running n0, a1..a4
    // in the same order.
    for (int i = 1; i < term_count; ++i) {
        held.held[static_cast<std::size_t>(i)] = !varied(task, static_cast<DesignName>(i));
        held.value[static_cast<std::size_t>(i)] = p.coef[static_cast<std::size_t>(i - 1)];
    }
    ProfileFit fit(held, radius);
    for (std::size_t i = 0; i < law_samples; ++i) {
        const double r = law_sample_r(i, law_samples, radius);
        fit.add(r, law_index(law, r, radius, outside), simpson_weight(i, law_samples));
    }
    const FitResult f = fit.solve();
    // Starts from a copy of the start, so what the fit does not cover, such as k in coef[4],
    // carries over.
    Design d{p, element_for(task.element, p)};
    d.profile.n0 = f.terms[0];
    for (std::size_t i = 1; i < term_count; ++i)
        d.profile.coef[i - 1] = f.terms[i];
    return d;
}

// Exact equality; the element is left out because every seed builds it from the same task element
// and start profile.
bool same(const Design &a, const Design &b)
{
    return a.profile.n0 == b.profile.n0 && a.profile.coef == b.profile.coef;
}

} // namespace

std::vector<Seed> design_seeds(const DesignTask &task)
{
    std::vector<Seed> seeds = {{"given", {task.start, element_for(task.element, task.start)}}};
    // Drops a repeat so that no search runs twice; the earlier name stays. A start whose varied
    // a1..a4 are already 0 gets no "homogeneous" seed.
    const auto add = [&](const std::string &name, const Design &d) {
        for (const Seed &s : seeds)
            if (same(s.design, d))
                return;
        seeds.push_back({name, d});
    };
    Design flat = seeds[0].design;
    bool shaped = false;
    for (std::size_t i = 0; i < 4; ++i)
        if (varied(task, static_cast<DesignName>(i + 1))) {
            flat.profile.coef[i] = 0;
            shaped = true;
        }
    add("homogeneous", flat);
    // With none of a1..a4 varied, flat equals the start and was dropped, so "given" is returned
    // alone.
    if (!shaped)
        return seeds;
    const double far = radial_extent(seeds[0].design.element, task.start).r_max;
    const double aperture = task.beam.aperture > 0 ? task.beam.aperture : default_aperture(task.element);
    for (const Law law : {Law::luneburg, Law::fisheye}) {
        add(std::string(law_name(law)) + " over the radius", law_seed(task, law, far));
        add(std::string(law_name(law)) + " over the aperture", law_seed(task, law, aperture));
    }
    return seeds;
}

} // namespace grin
