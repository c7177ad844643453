// The tolerance study: its random streams against SplitMix64's published
// words and the distributions' CDFs; the yield's interval and the
// percentiles against their closed forms; trials replayed through focus and
// image; a glass ball whose only tolerance is n0 against the image of the
// uniform distribution under EFL = nR / (2(n - 1)); a tolerance of 0, thread
// counts and shards that change no bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "focus_command.h"
#include "image_command.h"
#include "module_under_test.h"
#include "plugin_field.h"
#include "study.h"
#include "tolerance_command.h"

namespace {

using grin::Compensator;
using grin::Criterion;
using grin::Distribution;
using grin::Element;
using grin::Parameter;
using grin::Part;
using grin::PartBeam;
using grin::PartFigures;
using grin::StudyResult;
using grin::StudySettings;
using grin::TrialStream;

std::uint64_t bits(double v) { return testing_support::bits(v); }

// ---- The streams ---------------------------------------------------------------------

TEST(ToleranceStream, IsSplitMix64OfItsKey)
{
    // The first words of SplitMix64 seeded with 0 (Vigna's splitmix64.c).
    TrialStream s(std::uint64_t{0});
    EXPECT_EQ(0xe220a8397b1dcdafu, s.next_word());
    EXPECT_EQ(0x6e789e6aa1b965f4u, s.next_word());
    EXPECT_EQ(0x06c45d188009454fu, s.next_word());
    // The top 53 bits of 0xe220a8397b1dcdaf, over 2^53.
    EXPECT_EQ(0x1.c4415072f63b9p-1, TrialStream(std::uint64_t{0}).next_unit());
}

TEST(ToleranceStream, EachSeedTrialAndParameterHasItsOwn)
{
    const auto first = [](std::uint64_t seed, std::uint64_t trial, std::uint64_t parameter) {
        return TrialStream(seed, trial, parameter).next_word();
    };
    const std::uint64_t base = first(1, 0, 0);
    EXPECT_EQ(base, first(1, 0, 0));
    EXPECT_NE(base, first(2, 0, 0));
    EXPECT_NE(base, first(1, 1, 0));
    EXPECT_NE(base, first(1, 0, 1));
    EXPECT_NE(first(1, 1, 0), first(1, 0, 1)); // trial and parameter are not interchangeable
}

// The largest distance between the sample's CDF and the wanted one.
double ks_distance(std::vector<double> x, double (*cdf)(double))
{
    std::sort(x.begin(), x.end());
    const double n = static_cast<double>(x.size());
    double d = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double below = static_cast<double>(i) / n, above = static_cast<double>(i + 1) / n;
        d = std::max({d, std::fabs(cdf(x[i]) - below), std::fabs(cdf(x[i]) - above)});
    }
    return d;
}

double phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

TEST(ToleranceStream, DrawsUniformAndTruncatedNormalErrors)
{
    constexpr int n = 20000;
    std::vector<double> uniform, normal;
    for (int trial = 0; trial < n; ++trial) {
        TrialStream u(7, trial, 0), g(7, trial, 0);
        uniform.push_back(grin::draw_error(u, Distribution::uniform, 0.5) / 0.5);
        normal.push_back(grin::draw_error(g, Distribution::normal, 0.5) / 0.25); // in sigmas
    }
    for (const double x : uniform)
        ASSERT_TRUE(x >= -1 && x < 1) << x;
    for (const double x : normal)
        ASSERT_TRUE(x >= -2 && x < 2) << x;
    // Kolmogorov-Smirnov at n = 20000: 1.95 / sqrt(n) is the 0.1% level.
    const double critical = 1.95 / std::sqrt(double(n));
    EXPECT_LT(ks_distance(uniform, [](double x) { return (x + 1) / 2; }), critical);
    EXPECT_LT(ks_distance(normal, [](double x) { return (phi(x) - phi(-2)) / (phi(2) - phi(-2)); }), critical);
}

// ---- Statistics ----------------------------------------------------------------------

TEST(ToleranceStatistics, PercentilesInterpolateBetweenOrderStatistics)
{
    const std::vector<double> v = {1, 2, 4, 8, 16}; // ranks 0..4
    EXPECT_EQ(1, grin::percentile(v, 0));
    EXPECT_EQ(16, grin::percentile(v, 100));
    EXPECT_EQ(4, grin::percentile(v, 50));
    EXPECT_DOUBLE_EQ(1.08, grin::percentile(v, 2)); // rank 0.08
    EXPECT_DOUBLE_EQ(12.8, grin::percentile(v, 90)); // rank 3.6
    const grin::Spread s = grin::spread_of({1, 2, std::nan(""), 3});
    EXPECT_EQ(3, s.count);
    EXPECT_EQ(2, s.mean);
    EXPECT_EQ(1, s.sd);
}

TEST(ToleranceStatistics, YieldIntervalIsWilsons)
{
    const double z2 = 1.959963984540054 * 1.959963984540054;
    // At k = 0 the interval is [0, z^2 / (n + z^2)]; at k = n, [n / (n + z^2), 1].
    const grin::Yield none = grin::yield_of(0, 10), all = grin::yield_of(10, 10);
    EXPECT_EQ(0, none.low);
    EXPECT_NEAR(z2 / (10 + z2), none.high, 1e-15);
    EXPECT_NEAR(10 / (10 + z2), all.low, 1e-15);
    EXPECT_NEAR(1, all.high, 1e-15);
    // Half: symmetric about 1/2, half-width z sqrt(n/4 + z^2/4) / (n + z^2).
    const grin::Yield half = grin::yield_of(50, 100);
    const double w = std::sqrt(z2) * std::sqrt(25 + z2 / 4) / (100 + z2);
    EXPECT_NEAR(0.5 - w, half.low, 1e-15);
    EXPECT_NEAR(0.5 + w, half.high, 1e-15);
}

// ---- Parts through the module --------------------------------------------------------

const grin::PartEvaluator through_module = [](const Part &part, const PartBeam &beam) {
    const grin::PluginField field(testing_support::module_under_test().evaluator(), part.profile);
    return grin::part_figures(field.field(), part.element, beam);
};

Element ball_about(const grin::Profile &p, double radius)
{
    return {Element::Kind::ball, grin::Ball{{0, 0, 1 / p.coef[4]}, radius}, grin::Lens{}};
}

// The sample ball at 0.25 of its radius (a Strehl ratio near 0.95), with
// the tolerances.
StudySettings sample_study(std::uint64_t trials)
{
    StudySettings s;
    s.nominal = {grin::sample_profile, ball_about(grin::sample_profile, 2)};
    for (const auto &[p, d] : {std::pair{Parameter::n0, 5e-4}, {Parameter::a2, 2e-4}, {Parameter::a4, 1e-6},
                               {Parameter::k, 0.01}, {Parameter::radius, 0.005}}) {
        s.tolerances.delta[static_cast<int>(p)] = d;
        s.tolerances.given[static_cast<int>(p)] = true;
    }
    s.beam.options.aperture = 0.5;
    s.trials = trials;
    s.threads = 4;
    return s;
}

nlohmann::json json_of(grin::ExitCode code, const std::ostringstream &out, const std::ostringstream &err)
{
    EXPECT_EQ(grin::ExitCode::ok, code) << err.str();
    return nlohmann::json::parse(out.str());
}

// What focus and image print for one part, read back to the bit.
struct Replayed {
    double efl, best_focus, wavefront_rms, spot_rms, strehl;
};

Replayed replay(const Part &part, const grin::FocusOptions &beam)
{
    const grin::Plugin &plugin = testing_support::module_under_test();
    std::ostringstream fo, fe, io, ie;
    const nlohmann::json focus = json_of(
        grin::run_focus(plugin, part.profile, {part.element, beam, {}}, grin::Format::json, fo, fe), fo, fe);
    const nlohmann::json image = json_of(
        grin::run_image(plugin, part.profile, {part.element, beam, false, {}}, grin::Format::json, io, ie), io, ie);
    return {focus["efl"], focus["best_focus"], focus["wavefront"]["rms"], focus["spot"]["best"]["rms"],
            image["strehl"]};
}

TEST(ToleranceStudy, TrialsAreWhatFocusAndImageGiveForTheirParts)
{
    const StudySettings s = sample_study(4);
    const StudyResult r = grin::run_study(s, through_module, false);
    for (const grin::Trial &t : r.trials) {
        SCOPED_TRACE("trial " + std::to_string(t.index));
        // The part is the nominal one with the trial's errors added.
        EXPECT_EQ(bits(grin::sample_profile.n0 + t.errors[0]), bits(t.part.profile.n0));
        EXPECT_EQ(bits(2 + t.errors[static_cast<int>(Parameter::radius)]), bits(t.part.element.ball.radius));
        EXPECT_EQ(2.0, t.part.element.ball.centre.z); // k moves the profile, not the ball
        const Replayed want = replay(t.part, s.beam.options);
        EXPECT_EQ(bits(want.efl), bits(t.figures.efl));
        EXPECT_EQ(bits(want.best_focus), bits(t.figures.best_focus));
        EXPECT_EQ(bits(want.wavefront_rms), bits(t.figures.wavefront_rms));
        EXPECT_EQ(bits(want.spot_rms), bits(t.figures.spot_rms));
        EXPECT_EQ(bits(want.strehl), bits(t.figures.strehl));
        EXPECT_EQ(t.meets, t.figures.strehl >= 0.8);
    }
}

// Without a compensator a part is judged at the nominal best focus: its
// spot there is the RMS distance of its beam's rays from their centroid in
// that plane, which focus's rays give directly.
TEST(ToleranceStudy, WithoutRefocusingPartsAreJudgedAtTheNominalPlane)
{
    StudySettings s = sample_study(3);
    s.beam.compensator = Compensator::none;
    s.tolerances.delta[static_cast<int>(Parameter::n0)] = 0.01; // defocus of many depths of focus
    const StudyResult r = grin::run_study(s, through_module, false);
    EXPECT_EQ(r.nominal.best_focus, r.beam.image_plane);
    StudySettings refocused = s;
    refocused.beam.compensator = Compensator::focus;
    const StudyResult f = grin::run_study(refocused, through_module, false);
    for (std::size_t i = 0; i < r.trials.size(); ++i) {
        const grin::Trial &t = r.trials[i];
        const grin::PluginField field(testing_support::module_under_test().evaluator(), t.part.profile);
        const grin::FocusResult focus = grin::analyse_focus(field.field(), t.part.element, s.beam.options);
        long double cx = 0, cy = 0, sum = 0;
        std::vector<grin::Vec3> points;
        for (const grin::RayTrace &ray : focus.beam)
            points.push_back(grin::point_at(ray, r.beam.image_plane));
        const auto count = static_cast<long double>(points.size());
        for (const grin::Vec3 &p : points)
            cx += p.x / count, cy += p.y / count;
        for (const grin::Vec3 &p : points)
            sum += (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy);
        EXPECT_NEAR(static_cast<double>(std::sqrt(sum / count)), t.figures.spot_rms, 1e-12 * t.figures.spot_rms);
        // Its own best focus is where its spot is least.  (Not so the
        // Strehl ratio: the plane of the least spot is not the plane of the
        // highest ratio, and the nominal plane may lie nearer that.)
        EXPECT_GT(t.figures.spot_rms, f.trials[i].figures.spot_rms);
        EXPECT_EQ(bits(f.trials[i].figures.best_focus), bits(t.figures.best_focus));
    }
}

// A homogeneous glass ball of index n and radius R has EFL nR / (2(n - 1)),
// which falls as n grows: with n0 uniform in [n - D, n + D], the EFL's
// p-th percentile is the EFL at the (100 - p)-th percentile of n, and its
// mean (R/2)(1 + ln((n + D - 1)/(n - D - 1)) / (2D)).
TEST(ToleranceStudy, GlassBallEflIsTheImageOfTheUniformIndex)
{
    const double n = 1.5, R = 2, D = 0.05;
    constexpr int trials = 2000;
    StudySettings s;
    s.nominal = {{n, {0, 0, 0, 0, 0.5}}, ball_about({n, {0, 0, 0, 0, 0.5}}, R)};
    s.tolerances.delta[0] = D;
    s.tolerances.given[0] = true;
    s.beam.options.aperture = 0.5;
    s.beam.options.pupil = 5;
    s.criterion = Criterion::efl;
    s.limit = 0.1;
    s.trials = trials;
    const StudyResult r = grin::run_study(s, through_module, true);
    const auto efl = [&](double index) { return index * R / (2 * (index - 1)); };

    std::vector<double> values;
    for (const grin::Trial &t : r.trials) {
        EXPECT_NEAR(efl(t.part.profile.n0), t.figures.efl, 1e-9 * t.figures.efl);
        values.push_back(t.figures.efl);
    }
    const grin::Spread sp = grin::spread_of(values);
    const double slope = R / (2 * (n - 1 - D) * (n - 1 - D)); // the steepest |dEFL/dn|
    const std::pair<double, double> wanted[] = {{2, sp.p2}, {10, sp.p10}, {50, sp.p50}, {90, sp.p90}, {98, sp.p98}};
    for (const auto &[p, got] : wanted) {
        const double q = p / 100;
        // Five standard deviations of the sample's q-quantile of n.
        const double spread = 5 * slope * 2 * D * std::sqrt(q * (1 - q) / trials);
        EXPECT_NEAR(efl(n + D * (1 - 2 * q)), got, spread) << "p" << p;
    }
    const double mean = R / 2 * (1 + std::log((n + D - 1) / (n - D - 1)) / (2 * D));
    EXPECT_NEAR(mean, sp.mean, 5 * sp.sd / std::sqrt(double(trials)));
    // Each tolerance alone: the ends of the range, as the closed form has them.
    ASSERT_EQ(1u, r.sensitivity.size());
    EXPECT_NEAR(efl(n - D), r.sensitivity[0].minus.efl, 1e-9);
    EXPECT_NEAR(efl(n + D), r.sensitivity[0].plus.efl, 1e-9);
    EXPECT_NEAR(efl(n - D) - efl(n), r.sensitivity[0].effect, 1e-8);
    // The yield counts the parts within 0.1 of the nominal EFL: EFL = E at
    // n = E / (E - R/2), so n from that at E + 0.1 to that at E - 0.1.
    const double E = efl(n), n_low = (E + 0.1) / (E + 0.1 - R / 2), n_high = (E - 0.1) / (E - 0.1 - R / 2);
    const double share = (n_high - n_low) / (2 * D);
    EXPECT_NEAR(share, r.yield.fraction, 5 * std::sqrt(share * (1 - share) / trials));
}

TEST(ToleranceStudy, ToleranceOfZeroChangesNoBit)
{
    for (const Compensator c : {Compensator::focus, Compensator::none}) {
        StudySettings s = sample_study(5);
        s.tolerances = {};
        s.tolerances.given[static_cast<int>(Parameter::a2)] = true; // a2 = 0
        s.beam.compensator = c;
        const StudyResult r = grin::run_study(s, through_module, true);
        for (const grin::Trial &t : r.trials)
            for (double PartFigures::*f : {&PartFigures::efl, &PartFigures::best_focus, &PartFigures::wavefront_rms,
                                           &PartFigures::spot_rms, &PartFigures::strehl})
                EXPECT_EQ(bits(r.nominal.*f), bits(t.figures.*f));
        EXPECT_EQ(bits(r.nominal.strehl), bits(r.sensitivity[0].minus.strehl));
        EXPECT_EQ(0, r.sensitivity[0].effect);
    }

    // Adding a tolerance of 0 leaves the other parameters' draws as they were.
    StudySettings one = sample_study(5), more = one;
    more.tolerances.given[static_cast<int>(Parameter::a1)] = true;
    more.tolerances.given[static_cast<int>(Parameter::a3)] = true;
    const StudyResult a = grin::run_study(one, through_module, false), b = grin::run_study(more, through_module, false);
    for (std::size_t i = 0; i < a.trials.size(); ++i) {
        EXPECT_EQ(a.trials[i].errors, b.trials[i].errors);
        EXPECT_EQ(bits(a.trials[i].figures.strehl), bits(b.trials[i].figures.strehl));
    }
}

std::string csv_of(const StudySettings &s, unsigned threads)
{
    grin::ToleranceSettings t;
    t.element = s.nominal.element;
    t.options = s.beam.options;
    t.options.threads = threads;
    t.tolerances = s.tolerances;
    t.first_trial = s.first_trial;
    t.trials = s.trials;
    std::ostringstream out, err;
    EXPECT_EQ(grin::ExitCode::ok, grin::run_tolerance(testing_support::module_under_test(), s.nominal.profile, t,
                                                     grin::Format::csv, out, err))
        << err.str();
    return out.str();
}

TEST(ToleranceStudy, ShardsAndThreadCountsGiveTheSameBytes)
{
    StudySettings whole = sample_study(24);
    whole.beam.options.pupil = 9;
    StudySettings first = whole, second = whole;
    first.trials = 10;
    second.first_trial = 10;
    second.trials = 14;
    const std::string all = csv_of(whole, 5);
    EXPECT_EQ(all, csv_of(whole, 1));
    const std::string a = csv_of(first, 3), b = csv_of(second, 2);
    EXPECT_EQ(all, a + b);
    EXPECT_EQ(0u, b.find("10,")); // no header past trial 0
    EXPECT_EQ(25, std::count(all.begin(), all.end(), '\n'));
}

} // namespace
