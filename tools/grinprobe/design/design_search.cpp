// design_search.cpp -- the global stage (one local search from each seed)
// and the local one: Levenberg-Marquardt on the rays' residuals and the
// limits' augmented-Lagrangian rows, the Jacobian by forward differences.
// Eigen's module is the MINPACK method, header-only, and builds for every
// target, so the Windows workbench designs too.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>

#include <Eigen/Dense>
#include <unsupported/Eigen/LevenbergMarquardt>

#include "design.h"
#include "design_merit.h"
#include "design_point.h"
#include "design_seeds.h"
#include "format.h"
#include "index_bounds.h"
#include "nearest_efl.h"
#include "parallel_for.h"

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
    std::function<void(const DesignMerit::Evaluation &)> told; // of each new best; may be empty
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
            if (told)
                told(at);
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

// One seed's local search, on a merit of its own (its root find starts
// from the seed, not from where another seed's ended), so that what it
// finds does not depend on which seeds ran before it or beside it.
struct SeedRun {
    Best best;
    LocalRun run;
    int evaluations = 0;
    bool finished = false;
    bool timed_out = false;
};

// The seeds on up to `threads` threads (parallel_for); each beam on the
// threads left over.  Every seed's run is the same
// whatever thread ran it, and the runs are combined in the seeds' order:
// the same bits on any thread count.  A new best of any seed is told to
// `overall` (under a lock) for the interim report only.
std::vector<SeedRun> run_seeds(const DesignTask &task, const WithField &with_field, const std::vector<Seed> &seeds,
                               Clock::time_point deadline, Best &overall)
{
    const unsigned wanted = pool_size(task.beam.threads, SIZE_MAX);
    DesignTask each = task;
    each.beam.threads = std::max(1u, wanted / pool_size(wanted, seeds.size()));
    std::vector<SeedRun> runs(seeds.size());
    std::atomic<bool> out_of_time{false};
    std::mutex guard; // of `overall`
    parallel_for(seeds.size(), wanted, [&](std::size_t i, unsigned) {
        if (out_of_time)
            return; // a seed not begun stays as it is: not finished
        SeedRun &sr = runs[i];
        sr.best.seed = seeds[i].name;
        sr.best.told = [&](const DesignMerit::Evaluation &e) {
            const std::lock_guard<std::mutex> lock(guard);
            overall.offer(e);
        };
        DesignMerit merit(each, with_field);
        try {
            search_from(merit, seeds[i].design, each, sr.best, deadline, sr.run);
            sr.finished = true;
        } catch (const TimeUp &) {
            sr.timed_out = true;
            out_of_time = true;
        }
        sr.evaluations = merit.evaluations;
    });
    return runs;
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

// No design with the EFL met keeps the limits: the one within them whose
// EFL comes nearest is the result, and the limit the met one broke is
// named as what blocks the EFL.
void keep_limits(const DesignTask &task, DesignMerit &merit, DesignResult &r)
{
    const NearestEfl nearest = nearest_efl_within_limits(task, merit, r.best);
    if (!nearest.found)
        return; // nothing inside to start from: the met design stays, its limit broken
    r.blocked_by = r.broken.front();
    r.best = nearest.design;
    r.merit = merit.evaluate_as_is(nearest.design).merit;
    ++r.evaluations;
    r.active.clear();
    r.broken.clear();
    judge_limits(task, merit, r);
    r.converged = false;
}

// The seeds' runs in their order: every best offered, the counts summed,
// the history of the run that ended best (inside the limits first), or of
// the first stopped by the clock when none ended.
void combine(const std::vector<SeedRun> &runs, Best &best, DesignResult &r)
{
    double winning = HUGE_VAL;
    bool winning_inside = false;
    for (const SeedRun &sr : runs) {
        r.evaluations += sr.evaluations;
        r.iterations += sr.run.iterations;
        if (sr.best.any) {
            best.seed = sr.best.from;
            best.offer(sr.best.at);
        }
        r.starts += sr.finished || sr.timed_out ? 1 : 0;
        r.timed_out = r.timed_out || sr.timed_out;
        if (!sr.finished) {
            if (sr.timed_out && r.history.empty())
                r.history = sr.run.history;
            continue;
        }
        const bool inside = largest(sr.run.limits) <= limit_tolerance;
        if ((inside && !winning_inside) || (inside == winning_inside && sr.run.merit < winning)) {
            winning = sr.run.merit;
            winning_inside = inside;
            r.history = sr.run.history;
            r.converged = sr.run.converged;
        }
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
    Best best, reported; // the best; the best told so far, which threads reach in any order
    best.seed = "given";
    reported.told = [&](const DesignMerit::Evaluation &e) {
        if (task.on_best)
            task.on_best(e.design, e.merit);
    };
    const std::vector<Seed> seeds = design_seeds(task);
    // The start as given, the EFL solved: the merit the design improves on.
    const DesignMerit::Evaluation start =
        merit.evaluate(r.start, scaled_values(r.start, merit.free_names(), merit.length()));
    r.merit_start = start.merit;
    best.offer(start);
    reported.offer(start);
    if (merit.free_names().empty()) {
        r.converged = start.why_not.empty();
        r.starts = 1;
        r.history = {start.merit};
    }
    const std::vector<SeedRun> runs =
        run_seeds(task, with_field, merit.free_names().empty() ? std::vector<Seed>{} : seeds, deadline, reported);
    r.evaluations = merit.evaluations;
    combine(runs, best, r);
    if (r.timed_out)
        r.converged = false;
    r.winning_start = best.from;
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
    if (!r.broken.empty() && r.why_no_efl.empty())
        keep_limits(task, merit, r);
    if (!r.broken.empty())
        r.converged = false;
    r.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    return r;
}

} // namespace grin
