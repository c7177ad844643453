// bench_command.cpp -- what bench measured, printed by one function per
// output form.
#include "bench_command.h"

#include <string>
#include <vector>

#include "bench_measure.h"
#include "command_output.h"
#include "json_output.h"
#include "table.h"

namespace grin {

namespace {

void print_bench_csv(const BenchReport &b, std::ostream &out)
{
    print_csv_row({"quantity", "threads", "value"}, out);
    for (const Throughput &r : b.evaluations) {
        print_csv_row({"evaluations_per_second", std::to_string(r.threads), format_double(r.per_second)}, out);
        print_csv_row({"ns_per_call", std::to_string(r.threads), format_double(r.ns_per_call)}, out);
    }
    if (b.step.measured) {
        print_csv_row({"trace_rays_per_second", "1", format_double(b.step.rays_per_second)}, out);
        print_csv_row({"trace_evaluations_per_step", "1", format_double(b.step.evaluations_per_step)}, out);
        print_csv_row({"trace_ns_per_step", "1", format_double(b.step.ns_per_step)}, out);
        print_csv_row({"trace_step_over_three_evaluations", "1", format_double(b.ratio)}, out);
    }
    for (const FanRate &r : b.fan) {
        print_csv_row({"fan_rays_per_second", std::to_string(r.threads), format_double(r.rays_per_second)}, out);
        print_csv_row({"fan_speed_up", std::to_string(r.threads), format_double(b.speed_up(r))}, out);
    }
    if (b.focus.measured)
        print_csv_row({"focus_ms_per_run", std::to_string(b.cores), format_double(b.focus.ms_per_run)}, out);
    if (b.image.measured)
        print_csv_row({"image_ms_per_run", std::to_string(b.cores), format_double(b.image.ms_per_run)}, out);
}

void print_bench_json(const Plugin &plugin, const BenchReport &b, std::ostream &out)
{
    Json doc{{"plugin", plugin.path()}, {"evaluator", plugin.evaluator_name()}};
    Json &evaluations = doc["evaluations"] = Json::array();
    for (const Throughput &r : b.evaluations)
        evaluations.push_back({{"threads", r.threads}, {"per_second", r.per_second}, {"ns_per_call", r.ns_per_call}});
    if (b.step.measured)
        doc["trace"] = {{"ball_radius", b.step.radius},
                        {"rays", b.step.rays},
                        {"rays_per_second", b.step.rays_per_second},
                        {"steps_per_fan", b.step.steps_per_fan},
                        {"evaluations_per_step", b.step.evaluations_per_step},
                        {"ns_per_step", b.step.ns_per_step},
                        {"ns_per_three_evaluations", b.ns_three},
                        {"step_over_three_evaluations", b.ratio}};
    else
        doc["trace"] = {{"not_measured", b.step.why_not}};
    if (!b.fan.empty()) {
        Json rates = Json::array();
        for (const FanRate &r : b.fan)
            rates.push_back({{"threads", r.threads}, {"rays_per_second", r.rays_per_second}, {"speed_up", b.speed_up(r)}});
        doc["fan"] = {{"rays", b.fan_rays}, {"rates", rates}};
    }
    if (b.focus.measured)
        doc["focus"] = {{"rays", b.focus.rays}, {"threads", b.cores}, {"ms_per_run", b.focus.ms_per_run}};
    if (b.image.measured)
        doc["image"] = {{"aperture", b.image.aperture}, {"threads", b.cores}, {"ms_per_run", b.image.ms_per_run}};
    write_json(out, doc);
}

void print_bench_text(const Plugin &plugin, const Profile &profile, const BenchReport &b, std::ostream &out)
{
    print_plugin_and_profile(plugin, profile, out);
    out << '\n';
    std::vector<TableRow> table{{"threads", "evaluations/s", "ns/call"}};
    for (const Throughput &r : b.evaluations)
        table.push_back({std::to_string(r.threads), format_with("%.4g", r.per_second), format_with("%.3g", r.ns_per_call)});
    print_aligned(table, out);
    out << '\n';
    const StepCost &step = b.step;
    if (!step.measured) {
        out << "tracing: not measured: " << step.why_not << '\n';
        return;
    }
    print_aligned({{"tracing", "a fan of " + std::to_string(step.rays) + " rays through a ball of radius " +
                                   format_double(step.radius) + ", default settings"},
                   {"rays/s", format_with("%.4g", step.rays_per_second) + " (one thread)"},
                   {"steps", format_with("%.0f", step.steps_per_fan) + " Runge-Kutta steps computed per fan, " +
                                 format_with("%.3g", step.evaluations_per_step) + " evaluations per step"},
                   {"ns/step", format_with("%.3g", step.ns_per_step) + " against " + format_with("%.3g", b.ns_three) +
                                   " for three dependent evaluations: " + format_with("%.2f", b.ratio) + " x"}},
                  out);
    if (!b.fan.empty()) {
        out << "\na fan of " << b.fan_rays << " rays through the same ball, default settings\n";
        std::vector<TableRow> rates{{"threads", "rays/s", "speed-up"}};
        for (const FanRate &r : b.fan)
            rates.push_back({std::to_string(r.threads), format_with("%.4g", r.rays_per_second),
                             format_with("%.2f", b.speed_up(r))});
        print_aligned(rates, out);
    }
    if (b.focus.measured)
        out << "\nfocus  one default run on that ball: " << b.focus.rays << " rays in "
            << format_with("%.3g", b.focus.ms_per_run) << " ms on " << b.cores << " threads\n";
    if (b.image.measured)
        out << "image  one run on that ball, aperture " << format_double(b.image.aperture) << ": "
            << format_with("%.3g", b.image.ms_per_run) << " ms on " << b.cores << " threads\n";
}

} // namespace

ExitCode run_bench(const Plugin &plugin, const Profile &profile, const BenchSettings &settings,
                   Format format, std::ostream &out)
{
    const BenchReport report = measure_bench(plugin, profile, settings);
    switch (format) {
    case Format::csv:
        print_bench_csv(report, out);
        break;
    case Format::json:
        print_bench_json(plugin, report, out);
        break;
    case Format::text:
        print_bench_text(plugin, profile, report, out);
        break;
    }
    return ExitCode::ok;
}

} // namespace grin

