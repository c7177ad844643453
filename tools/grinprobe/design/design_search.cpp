// design_search.cpp -- the global stage (one local search from each seed)
// and the local one: Levenberg-Marquardt on the rays' residuals and the
// limits' augmented-Lagrangian rows, the Jacobian by forward differences.
// Eigen's module is the MINPACK method, header-only, and builds for every
// target, so the Windows workbench designs too.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <Eigen/Dense>
#include <unsupported/Eigen/LevenbergMarquardt>

#include "design.h"
#include "design_merit.h"
#include "design_point.h"
#include "design_seeds.h"
#include "format.h"
#include "index_bounds.h"

namespace grin {

namespace {

using Clock = std::chrono::steady_clock;

struct TimeUp {};

constexpr int limit_rows = 3;
constexpr int max_outer = 8;        // augmented-Lagrangian rounds
constexpr double difference_step = 1e-7; // relative, in the scaled names

double largest(const LimitValues &v) { return std::max({v.above_max, v.below_min, v.against, 0.0}); }

// The best point met anywhere: one within the limits beats one outside;
// then the lower merit, or the smaller breach.
struct Best {
    bool any = false;
    DesignMerit::Evaluation at;
    std::string seed, from; // the seed being searched; the one `at` was met from
    void offer(const DesignMerit::Evaluation &e)
    {
        if (!e.why_not.empty())
            return;
        const double breach = largest(e.limits), old = any ? largest(at.limits) : HUGE_VAL;
        const bool inside = breach <= limit_tolerance, was_inside = any && old <= limit_tolerance;
        if (!any || (inside && (!was_inside || e.merit < at.merit)) || (!inside && !was_inside && breach < old)) {
            at = e;
            any = true;
            from = seed;
        }
    }
};

struct Multipliers {
    double lambda[limit_rows] = {0, 0, 0};
    double mu = 1;
};

std::vector<double> values_of(const LimitValues &v) { return {v.above_max, v.below_min, v.against}; }

// The least-squares problem of one round: rays' rows, then one row per limit.
struct Stage : Eigen::DenseFunctor<double> {
    Stage(DesignMerit &merit, const Design &base, const Multipliers &m, Best &best, Clock::time_point deadline,
          bool timed)
        : Eigen::DenseFunctor<double>(static_cast<int>(merit.free_names().size()), merit.ray_rows() + limit_rows),
          merit_(merit), base_(base), m_(m), best_(best), deadline_(deadline), timed_(timed)
    {
    }

    const DesignMerit::Evaluation &at(const Eigen::VectorXd &x)
    {
        for (const auto &[seen, e] : recent_)
            if (seen.size() == x.size() && seen == x)
                return e;
        if (timed_ && Clock::now() > deadline_)
            throw TimeUp{};
        const std::vector<double> v(x.data(), x.data() + x.size());
        DesignMerit::Evaluation e = merit_.evaluate(base_, v);
        best_.offer(e);
        if (recent_.size() > static_cast<std::size_t>(x.size()) + 3)
            recent_.erase(recent_.begin());
        recent_.emplace_back(x, std::move(e));
        return recent_.back().second;
    }

    int operator()(const Eigen::VectorXd &x, Eigen::VectorXd &f)
    {
        const DesignMerit::Evaluation &e = at(x);
        f.resize(values());
        for (std::size_t i = 0; i < e.rows.size(); ++i)
            f(static_cast<Eigen::Index>(i)) = e.rows[i];
        const std::vector<double> c = values_of(e.limits);
        for (int j = 0; j < limit_rows; ++j)
            f(merit_.ray_rows() + j) =
                std::sqrt(m_.mu) * std::max(0.0, c[static_cast<std::size_t>(j)] + m_.lambda[j] / (2 * m_.mu));
        return 0;
    }

    int df(const Eigen::VectorXd &x, Eigen::MatrixXd &jac)
    {
        Eigen::VectorXd f0, f1;
        operator()(x, f0);
        jac.resize(values(), inputs());
        for (Eigen::Index j = 0; j < x.size(); ++j) {
            Eigen::VectorXd xj = x;
            const double h = difference_step * (1 + std::fabs(x(j)));
            xj(j) += h;
            operator()(xj, f1);
            jac.col(j) = (f1 - f0) / (xj(j) - x(j));
        }
        return 0;
    }

    DesignMerit &merit_;
    const Design &base_;
    const Multipliers &m_;
    Best &best_;
    Clock::time_point deadline_;
    bool timed_;
    std::vector<std::pair<Eigen::VectorXd, DesignMerit::Evaluation>> recent_;
};

bool converged_status(Eigen::LevenbergMarquardtSpace::Status s)
{
    using namespace Eigen::LevenbergMarquardtSpace;
    return s == RelativeReductionTooSmall || s == RelativeErrorTooSmall || s == RelativeErrorAndReductionTooSmall ||
           s == CosinusTooSmall || s == FtolTooSmall || s == XtolTooSmall || s == GtolTooSmall;
}

struct LocalRun {
    Design end;
    double merit = HUGE_VAL;
    LimitValues limits;
    std::vector<double> history;
    int iterations = 0;
    bool converged = false;
};

// Rounds of Levenberg-Marquardt, the multipliers updated between them
// (lambda <- max(0, lambda + 2 mu c), mu tenfold where the breach did not
// fall to a quarter), until the limits hold.
// A round also ends when its objective fell by less than this, relative,
// plus a floor that no figure resolves (1e-6 waves, or 1e-9 of the
// element's size for a spot), over the last `stall_steps` steps, or below
// that floor.
constexpr double stall = 1e-7;
constexpr std::size_t stall_steps = 5;
double merit_floor(const DesignTask &task, double length) { return task.merit == Merit::wavefront ? 1e-6 : 1e-9 * length; }

// Filled as it goes, so that a run stopped by the clock keeps what it had.
void search_from(DesignMerit &merit, const Design &seed, const DesignTask &task, Best &best,
                 Clock::time_point deadline, LocalRun &run)
{
    const Eigen::Index n = static_cast<Eigen::Index>(merit.free_names().size());
    Eigen::VectorXd x(n);
    const std::vector<double> x0 = scaled_values(seed, merit.free_names(), merit.length());
    for (Eigen::Index i = 0; i < n; ++i)
        x(i) = x0[static_cast<std::size_t>(i)];
    Multipliers m;
    const bool limited = task.limits.range || task.limits.monotone;
    double breach = HUGE_VAL;
    for (int round = 0; round < (limited ? max_outer : 1); ++round) {
        Stage stage(merit, seed, m, best, deadline, task.seconds > 0);
        if (round == 0) {
            const DesignMerit::Evaluation &e = stage.at(x);
            m.mu = 1e4 * (e.merit * e.merit + 1e-2);
            run.history.push_back(e.merit);
        }
        Eigen::LevenbergMarquardt<Stage> lm(stage);
        lm.setXtol(1e-10);
        lm.setFtol(1e-12);
        lm.setMaxfev(100 * (n + 1));
        Eigen::LevenbergMarquardtSpace::Status status = lm.minimizeInit(x);
        if (status == Eigen::LevenbergMarquardtSpace::ImproperInputParameters)
            break;
        std::vector<double> objective = {lm.fnorm()};
        do {
            status = lm.minimizeOneStep(x);
            ++run.iterations;
            run.history.push_back(stage.at(x).merit);
            objective.push_back(lm.fnorm());
            const std::size_t k = objective.size();
            const bool stalled =
                k > stall_steps && objective[k - 1 - stall_steps] - objective[k - 1] <=
                                       stall * objective[k - 1] + merit_floor(task, merit.length());
            if (status == Eigen::LevenbergMarquardtSpace::Running &&
                (stalled || objective[k - 1] < merit_floor(task, merit.length())))
                status = Eigen::LevenbergMarquardtSpace::RelativeReductionTooSmall;
        } while (status == Eigen::LevenbergMarquardtSpace::Running);
        const DesignMerit::Evaluation &e = stage.at(x);
        run.end = e.design;
        run.merit = e.merit;
        run.limits = e.limits;
        run.converged = converged_status(status) && e.why_not.empty();
        const double now = largest(e.limits);
        if (now <= limit_tolerance)
            break;
        run.converged = false;
        const std::vector<double> c = values_of(e.limits);
        for (int j = 0; j < limit_rows; ++j)
            m.lambda[j] = std::max(0.0, m.lambda[j] + 2 * m.mu * c[static_cast<std::size_t>(j)]);
        if (now > breach / 4)
            m.mu *= 10;
        breach = now;
    }
}

// Which limits hold with equality at the design, and which are broken.
void judge_limits(const DesignTask &task, const DesignMerit &merit, DesignResult &r)
{
    const Design &d = r.best;
    const RadialExtent extent = radial_extent(d.element, d.profile);
    const Extremes n = index_extremes(d.profile, extent);
    r.index_min = n.low;
    r.index_max = n.high;
    constexpr double touching = 1e-8;
    const auto at = [](double rr) { return " at r = " + format_double(rr); };
    if (task.limits.range) {
        const std::string high = "index max " + format_double(task.limits.max) + " (n = " + format_double(n.high) + at(n.r_high) + ")";
        const std::string low = "index min " + format_double(task.limits.min) + " (n = " + format_double(n.low) + at(n.r_low) + ")";
        if (n.high - task.limits.max > limit_tolerance)
            r.broken.push_back(high);
        else if (n.high > task.limits.max - touching)
            r.active.push_back(high);
        if (task.limits.min - n.low > limit_tolerance)
            r.broken.push_back(low);
        else if (n.low < task.limits.min + touching)
            r.active.push_back(low);
    }
    if (task.limits.monotone) {
        const Extremes s = slope_extremes(d.profile, extent);
        const double against = merit.sense() < 0 ? s.high : -s.low;
        const double where = merit.sense() < 0 ? s.r_high : s.r_low;
        const std::string text = std::string("monotone, ") + (merit.sense() < 0 ? "falling" : "rising") +
                                 " (dn/dr = " + format_double(merit.sense() < 0 ? s.high : s.low) + at(where) + ")";
        if (against * merit.length() > limit_tolerance)
            r.broken.push_back(text);
        else if (against * merit.length() > -touching)
            r.active.push_back(text);
    }
}

} // namespace

DesignResult search_design(const DesignTask &task, const WithField &with_field)
{
    const Clock::time_point begun = Clock::now();
    const Clock::time_point deadline =
        begun + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(task.seconds));
    DesignMerit merit(task, with_field);
    DesignResult r;
    r.efl_name = design_name(merit.efl_name());
    r.start = {task.start, element_for(task.element, task.start)};
    Best best;
    best.seed = "given";
    const std::vector<Seed> seeds = design_seeds(task);
    double winning = HUGE_VAL;
    bool winning_inside = false;
    LocalRun run;
    try {
        // The start as given, the EFL solved: the merit the design improves on.
        const DesignMerit::Evaluation start =
            merit.evaluate(r.start, scaled_values(r.start, merit.free_names(), merit.length()));
        r.merit_start = start.merit;
        best.offer(start);
        if (merit.free_names().empty()) {
            r.converged = start.why_not.empty();
            r.starts = 1;
            r.history = {start.merit};
        }
        for (const Seed &seed : merit.free_names().empty() ? std::vector<Seed>{} : seeds) {
            ++r.starts;
            best.seed = seed.name;
            run = LocalRun{};
            search_from(merit, seed.design, task, best, deadline, run);
            r.iterations += run.iterations;
            const bool inside = largest(run.limits) <= limit_tolerance;
            if ((inside && !winning_inside) || (inside == winning_inside && run.merit < winning)) {
                winning = run.merit;
                winning_inside = inside;
                r.history = run.history;
                r.converged = run.converged;
            }
        }
    } catch (const TimeUp &) {
        r.timed_out = true;
        r.converged = false;
        r.iterations += run.iterations;
        if (r.history.empty())
            r.history = run.history;
    }
    r.winning_start = best.from;
    r.evaluations = merit.evaluations;
    if (best.any) {
        r.best = best.at.design;
        r.merit = best.at.merit;
    } else {
        r.best = r.start;
        r.merit = r.merit_start;
        r.why_no_efl = "no evaluation met the EFL " + format_double(task.efl);
        std::string why;
        Design d = r.start;
        if (!merit.solve_efl(d, why))
            r.why_no_efl = why;
        r.converged = false;
    }
    judge_limits(task, merit, r);
    if (!r.broken.empty())
        r.converged = false;
    r.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    return r;
}

} // namespace grin
