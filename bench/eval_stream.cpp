// eval_stream -- grinprobe eval on a large point file, end to end, against
// the least a program must do for the same result: a lean loop of fgets,
// strtod, the module's call (loaded by path, as grinprobe loads it) and
// std::to_chars into a buffer written as it fills.
//
// Both write the same CSV to /dev/null.  grinprobe runs as a user runs it,
// in its own process (which starts a worker that loads the module); its
// peak resident memory is the largest of that process tree's, from wait4.
// The machines this runs on are shared and noisy, so the runs alternate
// (lean, csv, json, lean, ...) and the best of each is compared:
// disturbance only ever makes a run slower.
//
//   eval_stream [POINTS [RUNS]]     default 1000000 points, 5 runs each
//
// $GRINPROBE names another grinprobe to run (an older build, to compare),
// $TOLM_UDG_SPH_MODULE another module.
//
// The points, uniform in the cube [-1, 1]^3 and written in their shortest
// round-trip form, go to a file in $TMPDIR (or /tmp), removed at the end.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "bench_support.h"
#include "plugin.h"

namespace {

using bench::module_path;

// The ball lens of the workbench's sample profile.
constexpr double n0 = 1.6;
constexpr double coef[5] = {0.0031, -0.025, 0.0013, -0.00041, 0.5};
const char *const coef_text = "0.0031,-0.025,0.0013,-0.00041,0.5";

const char *grinprobe_path()
{
    const char *from_env = std::getenv("GRINPROBE");
    return from_env && *from_env ? from_env : GRINPROBE_PATH;
}

// A header, then `count` lines x,y,z.
std::string write_points(std::size_t count)
{
    const char *dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/eval_stream_XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        std::perror("eval_stream: cannot make the point file");
        std::exit(1);
    }
    std::FILE *f = fdopen(fd, "w");
    std::fputs("x,y,z\n", f);
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    char line[128];
    for (std::size_t i = 0; i < count; ++i) {
        char *p = line;
        for (int c = 0; c < 3; ++c) {
            // 53 random bits, as a double in [-1, 1).
            state = state * 6364136223846793005u + 1442695040888963407u;
            const double v = static_cast<double>(state >> 11) * 0x1p-52 - 1.0;
            p = std::to_chars(p, line + sizeof line, v).ptr;
            *p++ = c < 2 ? ',' : '\n';
        }
        std::fwrite(line, 1, static_cast<std::size_t>(p - line), f);
    }
    std::fclose(f);
    return path;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The lean loop: returns its time in seconds.
double lean_loop(const grin::Plugin &plugin, const std::string &points)
{
    const auto start = std::chrono::steady_clock::now();
    std::FILE *in = std::fopen(points.c_str(), "r");
    std::FILE *out = std::fopen("/dev/null", "w");
    std::vector<char> buffer(1 << 16);
    char *at = buffer.data();
    char *const full = buffer.data() + buffer.size() - 256; // room for one more row
    char line[256];
    std::fgets(line, sizeof line, in); // the header
    while (std::fgets(line, sizeof line, in)) {
        double xyz[3], n, g[3];
        char *p = line;
        for (double &v : xyz) {
            v = std::strtod(p, &p);
            ++p; // the comma or the line break
        }
        plugin.evaluator()(nullptr, &n0, coef, xyz, &n, g);
        const double row[7] = {xyz[0], xyz[1], xyz[2], n, g[0], g[1], g[2]};
        for (int c = 0; c < 7; ++c) {
            at = std::to_chars(at, full + 256, row[c]).ptr;
            *at++ = c < 6 ? ',' : '\n';
        }
        if (at >= full) {
            std::fwrite(buffer.data(), 1, static_cast<std::size_t>(at - buffer.data()), out);
            at = buffer.data();
        }
    }
    std::fwrite(buffer.data(), 1, static_cast<std::size_t>(at - buffer.data()), out);
    std::fclose(out);
    std::fclose(in);
    return seconds_since(start);
}

struct Run {
    double seconds;
    long peak_kib; // the process tree's largest resident set
};

// grinprobe eval in its own process, its output to /dev/null.
Run grinprobe_eval(const std::string &points, const char *format)
{
    const auto start = std::chrono::steady_clock::now();
    struct rusage usage {};
    const int code = bench::run_quietly({grinprobe_path(), "eval", module_path(), "--n0", "1.6", "--coef", coef_text,
                                         "--points", points, "--format", format},
                                        &usage);
    const double seconds = seconds_since(start);
    if (code != 0) {
        std::fprintf(stderr, "eval_stream: grinprobe eval --format %s failed (exit code %d)\n", format, code);
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss};
}

} // namespace

int main(int argc, char **argv)
{
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::unique_ptr<grin::Plugin> plugin;
    try {
        plugin = std::make_unique<grin::Plugin>(module_path());
    } catch (const grin::PluginError &e) {
        std::fprintf(stderr, "eval_stream: %s\n", e.what());
        return 1;
    }
    const std::string points = write_points(count);
    double lean = 1e300;
    Run csv{1e300, 0}, json{1e300, 0};
    for (int r = 0; r < runs; ++r) {
        lean = std::min(lean, lean_loop(*plugin, points));
        const Run c = grinprobe_eval(points, "csv"), j = grinprobe_eval(points, "json");
        csv = {std::min(csv.seconds, c.seconds), std::max(csv.peak_kib, c.peak_kib)};
        json = {std::min(json.seconds, j.seconds), std::max(json.peak_kib, j.peak_kib)};
    }
    std::remove(points.c_str());
    std::printf("== %zu points, best of %d runs each, same run\n", count, runs);
    std::printf("lean loop (fgets, strtod, the call, to_chars)  %7.3f s\n", lean);
    std::printf("grinprobe eval --format csv                    %7.3f s  %5.2fx lean  (goal <= 1.5: %s)  peak %.1f MB\n",
                csv.seconds, csv.seconds / lean, csv.seconds / lean <= 1.5 ? "met" : "NOT met",
                static_cast<double>(csv.peak_kib) / 1024);
    std::printf("grinprobe eval --format json                   %7.3f s  %5.2fx lean                  peak %.1f MB\n",
                json.seconds, json.seconds / lean, static_cast<double>(json.peak_kib) / 1024);
    return 0;
}
