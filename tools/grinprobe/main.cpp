// grinprobe -- load a GRIN plug-in by path and evaluate it at a few points.
#include <cstdio>
#include <exception>

#include "plugin.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: grinprobe PLUGIN\n");
        return 2;
    }
    try {
        grin::Plugin plugin(argv[1]);
        plugin.require_grin();
        const std::array<char, 4> tag = plugin.type_tag();
        std::printf("plug-in    %s\nevaluator  %s\ntype tag   \"%s\"\n\n", plugin.path().c_str(),
                    plugin.evaluator_name().c_str(), grin::escape_bytes(tag.data(), 3).c_str());

        // A ball lens of radius 2 touching the origin: n = 1.6 at the core,
        // 1.5 at the surface.
        const double n0 = 1.6;
        const double coef[5] = {0.0, -0.025, 0.0, 0.0, 0.5};
        const double points[][3] = {{0, 0, 0}, {1, 0, 2}, {0.5, -0.5, 1}, {0, 0, 2}};
        std::printf("n0 = %.17g, coef = %.17g,%.17g,%.17g,%.17g,%.17g\n\n", n0, coef[0], coef[1],
                    coef[2], coef[3], coef[4]);
        std::printf("%6s %6s %6s  %-22s %-24s %-24s %-24s\n", "x", "y", "z", "n", "ngradn.x",
                    "ngradn.y", "ngradn.z");
        for (const auto &p : points) {
            double n, g[3];
            plugin.evaluate(n0, coef, p, &n, g);
            std::printf("%6g %6g %6g  %-22.17g %-24.17g %-24.17g %-24.17g\n", p[0], p[1], p[2], n,
                        g[0], g[1], g[2]);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "grinprobe: error: loading plug-in: %s\n", e.what());
        return 1;
    }
    return 0;
}
