// bench_command.cpp -- what bench measured, printed by one function per
// output form.
#include "bench_command.h"

#include <string>
#include <vector>

#include "command.h"
#include "cli_table.h"
#include "option_groups.h"
#include "bench_measure.h"
#include "command_output.h"
#include "json_output.h"
#include "table.h"

namespace grin {

namespace {

// One figure a row, with the thread count in a column of its own, so quantities measured on
// different numbers of threads share one table. What was not measured has no rows at all; the
// reason for a missing trace appears only in the JSON and text forms.
void print_bench_csv(const BenchReport &b, std::ostream &out)
{
    print_csv_row({"quantity", "threads", "value"}, out);
    for (const Throughput &r : b.evaluations) {
        print_csv_row({"evaluations_per_second", std::to_string(r.threads), format_double(r.per_second)}, out);
        print_csv_row({"ns_per_call", std::to_string(r.threads), format_double(r.ns_per_call)}, out);
    }
    // The dependent-call time and the ratio are printed under the same condition as the trace,
    // since they are there to be compared with its time per evaluation. The thread count is a
    // literal 1 because this part runs on one thread.
    if (b.trace.measured) {
        print_csv_row({"trace_rays_per_second", "1", format_double(b.trace.rays_per_second)}, out);
        print_csv_row({"trace_evaluations_per_ray", "1", format_double(b.trace.evaluations_per_ray)}, out);
        print_csv_row({"trace_ns_per_evaluation", "1", format_double(b.trace.ns_per_evaluation)}, out);
        print_csv_row({"ns_per_dependent_call", "1", format_double(b.ns_dependent)}, out);
        print_csv_row({"trace_evaluation_over_dependent_call", "1", format_double(b.ratio)}, out);
    }
    // An empty fan list simply adds no rows. The speed-up is not stored with each rate but asked
    // of the report, and the other two forms get it the same way, so all three agree.
    for (const FanRate &r : b.fan) {
        print_csv_row({"fan_rays_per_second", std::to_string(r.threads), format_double(r.rays_per_second)}, out);
        print_csv_row({"fan_speed_up", std::to_string(r.threads), format_double(b.speed_up(r))}, out);
    }
    if (b.focus.measured)
        print_csv_row({"focus_ms_per_run", std::to_string(b.threads), format_double(b.focus.ms_per_run)}, out);
    if (b.image.measured)
        print_csv_row({"image_ms_per_run", std::to_string(b.threads), format_double(b.image.ms_per_run)}, out);
    // A design run is timed on one thread whatever --threads says, hence the literal where its
    // neighbours write b.threads.
    if (b.design.measured)
        print_csv_row({"design_seconds", "1", format_double(b.design.seconds)}, out);
    if (b.tolerance.measured)
        print_csv_row({"tolerance_trials_per_second", std::to_string(b.threads), format_double(b.tolerance.trials_per_second)},
                      out);
}

void print_bench_json(const Plugin &plugin, const Profile &profile, const BenchReport &b, std::ostream &out)
{
    Json doc = document_head(plugin);
    put_profile_object(doc, profile);
    // The reference points into doc, and the array is filled through it before another key is
    // added, so nothing here relies on earlier members staying where they are.
    Json &evaluations = doc["evaluations"] = Json::array();
    for (const Throughput &r : b.evaluations)
        evaluations.push_back({{"threads", r.threads}, {"per_second", r.per_second}, {"ns_per_call", r.ns_per_call}});
    // The "trace" key is always present: it holds either the figures or a single "not_measured"
    // reason. The sections after it are left out when there is nothing to report, so a reader of
    // the JSON must test for those keys.
    if (b.trace.measured)
        doc["trace"] = {{"ball_radius", b.trace.radius},
                        {"rays", b.trace.rays},
                        {"threads", 1},
                        {"rays_per_second", b.trace.rays_per_second},
                        {"evaluations_per_ray", b.trace.evaluations_per_ray},
                        {"ns_per_evaluation", b.trace.ns_per_evaluation},
                        {"ns_per_dependent_call", b.ns_dependent},
                        {"evaluation_over_dependent_call", b.ratio}};
    else
        doc["trace"] = {{"not_measured", b.trace.why_not}};
    // The ray count is the same for every rate, so it stands once beside the list instead of in
    // each entry.
    if (!b.fan.empty()) {
        Json rates = Json::array();
        for (const FanRate &r : b.fan)
            rates.push_back({{"threads", r.threads}, {"rays_per_second", r.rays_per_second}, {"speed_up", b.speed_up(r)}});
        doc["fan"] = {{"rays", b.fan_rays}, {"rates", rates}};
    }
    if (b.focus.measured)
        doc["focus"] = {{"rays", b.focus.rays}, {"threads", b.threads}, {"ms_per_run", b.focus.ms_per_run}};
    if (b.image.measured)
        doc["image"] = {{"aperture", b.image.aperture}, {"threads", b.threads}, {"ms_per_run", b.image.ms_per_run}};
    // The rate is derived here from the two measured values: 50000 evaluations in 2 s give 25000
    // per second. The converged flag goes with them because the time of a run that stopped short
    // is not the time of a finished design.
    if (b.design.measured)
        doc["design"] = {{"seconds", b.design.seconds},
                         {"evaluations", b.design.evaluations},
                         {"evaluations_per_second", b.design.evaluations / b.design.seconds},
                         {"converged", b.design.converged}};
    if (b.tolerance.measured)
        doc["tolerance"] = {{"aperture", b.tolerance.aperture},
                            {"threads", b.threads},
                            {"trials_per_second", b.tolerance.trials_per_second}};
    write_json(out, doc);
}

// Figures are rounded for reading, where the CSV goes through format_double and the JSON takes the
// numbers themselves: 12345678 evaluations per second appear here as 1.235e+07 under "%.4g".
// Scripts should take one of the other two forms.
void print_bench_text(const Plugin &plugin, const Profile &profile, const BenchReport &b, std::ostream &out)
{
    print_plugin_and_profile(plugin, profile, out);
    out << '\n';
    // The headings are the table's first row, so print_aligned lines them up with the figures
    // below them.
    std::vector<TableRow> table{{"threads", "evaluations/s", "ns/call"}};
    for (const Throughput &r : b.evaluations)
        table.push_back({std::to_string(r.threads), format_with("%.4g", r.per_second), format_with("%.3g", r.ns_per_call)});
    print_aligned(table, out);
    out << '\n';
    const TraceCost &trace = b.trace;
    // Everything after this block speaks of "the same ball" or "that ball", which the tracing
    // table introduces. Without a trace the report therefore ends with the reason, and a new
    // section that does not depend on the ball would have to go above this return.
    if (!trace.measured) {
        out << "tracing: not measured: " << trace.why_not << '\n';
        return;
    }
    print_aligned({{"tracing", "a fan of " + std::to_string(trace.rays) + " rays through a ball of radius " +
                                   format_double(trace.radius) + ", default settings, one thread"},
                   {"rays/s", format_with("%.4g", trace.rays_per_second)},
                   {"evaluations", format_with("%.1f", trace.evaluations_per_ray) +
                                       " per ray, the entry's and the exit's included"},
                   {"ns/evaluation", format_with("%.3g", trace.ns_per_evaluation) + " of tracing against " +
                                         format_with("%.3g", b.ns_dependent) + " for one dependent call: " +
                                         format_with("%.2f", b.ratio) + " x"}},
                  out);
    if (!b.fan.empty()) {
        out << "\na fan of " << b.fan_rays << " rays through the same ball, default settings\n";
        std::vector<TableRow> rates{{"threads", "rays/s", "speed-up"}};
        for (const FanRate &r : b.fan)
            rates.push_back({std::to_string(r.threads), format_with("%.4g", r.rays_per_second),
                             format_with("%.2f", b.speed_up(r))});
        print_aligned(rates, out);
    }
    // Shared by the focus, image and tolerance lines, which ran on b.threads; the design line
    // spells out its single thread itself.
    const std::string on_threads = std::to_string(b.threads) + (b.threads == 1 ? " thread" : " threads");
    if (b.focus.measured)
        out << "\nfocus  one default run on that ball: " << b.focus.rays << " rays in "
            << format_with("%.3g", b.focus.ms_per_run) << " ms on " << on_threads << '\n';
    if (b.image.measured)
        out << "image  one run on that ball, aperture " << format_double(b.image.aperture) << ": "
            << format_with("%.3g", b.image.ms_per_run) << " ms on " << on_threads << '\n';
    // The design's target, variables and limits are fixed words here and again in the help in
    // bench_entry, not values read from the report. A change to what is measured has to be carried
    // into both texts by hand.
    if (b.design.measured)
        out << "design one run on that ball (EFL 1.3 R, n0,a2,a3,a4, aperture 0.7 R, n in 1.45..1.8) on 1 thread: "
            << format_with("%.3g", b.design.seconds) << " s, " << b.design.evaluations << " evaluations, "
            << format_with("%.3g", b.design.evaluations / b.design.seconds) << " evaluations/s"
            << (b.design.converged ? "" : ", not converged") << '\n';
    // The time for 1000 trials is worked out from the rate, not measured: 250 trials per second
    // give 4 s.
    if (b.tolerance.measured)
        out << "tolerance  trials on that ball, aperture " << format_double(b.tolerance.aperture) << ", Strehl ratio "
            << "refocused: " << format_with("%.4g", b.tolerance.trials_per_second) << " trials/s on " << on_threads
            << ", 1000 in " << format_with("%.3g", 1000 / b.tolerance.trials_per_second) << " s\n";
}

} // namespace

ExitCode run_bench(const Plugin &plugin, const Profile &profile, const BenchSettings &settings,
                   Format format, std::ostream &out)
{
    // All measuring is finished before anything is printed. The three forms only read the report,
    // so the choice of format cannot disturb the timings, and if the measuring throws, nothing has
    // been written to out.
    const BenchReport report = measure_bench(plugin, profile, settings);
    switch (format) {
    case Format::csv:
        print_bench_csv(report, out);
        break;
    case Format::json:
        print_bench_json(plugin, profile, report, out);
        break;
    case Format::text:
        print_bench_text(plugin, profile, report, out);
        break;
    }
    // Parts that were not measured do not change the exit code; they show only in the output.
    return ExitCode::ok;
}

namespace {

// bench's line: its help and its option rows.
CommandEntry bench_entry()
{
    // Each option row carries its name, the placeholder for its value, its help text and a
    // function that reads the value into p.inv.bench. A setter runs only for an option that was
    // given, so the defaults are those of BenchSettings.
    return {Command::bench, command_name(Command::bench), "evaluations per second, and rays per second of the tracer",
     " [--threads N] [--time SECONDS]", " --threads 4",
     "Measures evaluations per second on 1, 2, ... N threads, each thread with\n"
     "outputs of its own, and the nanoseconds per call; then traces a fan of\n"
     "1000 rays through a ball of radius 1/|k| on one thread with the default\n"
     "settings: rays per second, evaluations per ray (the plug-in's calls, the\n"
     "entry's and the exit's included) and the tracing time per evaluation\n"
     "against one call that waits for the one before; then traces a fan of\n"
     "60000 rays (fewer with a --time under 0.2) through the same ball on 1, 2,\n"
     "4, ... N threads: rays per second and the speed-up; and times one default\n"
     "focus run on that ball and one image run at a beam of 0.3 of its radius\n"
     "(the default 0.9 is geometric there); with --time 0.2 or more, one design\n"
     "run on that ball (EFL 1.3 R, n0,a2,a3,a4, a beam of 0.7 R, n in 1.45..1.8).\n"
     "To compare the tracer with another integrator, trace the same fan with\n"
     "it, through the plug-in loaded the same way, at its cheapest setting that\n"
     "reaches the same accuracy, on the same core: rays per second and\n"
     "evaluations per ray side by side.\n",
     {{"--threads", "N", "up to N threads (default: the number of cores)", false,
       [](Parse &p, const std::string &v) {
           // The limits 1 and 256 go to parse_count, so a count is held to that range before it is
           // narrowed to unsigned.
           p.inv.bench.threads = static_cast<unsigned>(parse_count(v, 1, 256));
       }},
      {"--time", "SECONDS", "length of each measurement" + by_default(BenchSettings{}.seconds), false,
       [](Parse &p, const std::string &v) {
           // Two steps, because positive_number sets no upper limit here: 10 is accepted, 10.5 is
           // refused with the text as the user typed it. The setting is written only after both
           // tests.
           const double seconds = positive_number(v);
           if (seconds > 10)
               throw ParseError("expected at most 10 seconds, found " + quoted(v));
           p.inv.bench.seconds = seconds;
       }}},
     nullptr, nullptr};
}

} // namespace

// A const object at namespace scope is private to its source file by default, so extern is needed
// for other files to refer to this one. The entry is passed as a function, not called, so its
// strings and option rows are built when somebody asks for them.
extern const CommandDescriptor bench_descriptor = {
    Command::bench, "bench",
    [](const Plugin &plugin, const Invocation &inv, const RunStreams &s) {
        return run_bench(plugin, inv.profile, inv.bench, inv.format, s.out);
    },
    nullptr, nullptr, nullptr,
    Isolation::one_worker, nullptr, bench_entry};

} // namespace grin
