// Test entry point: loads the module under test once, before any test runs.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "gtest_watcher.h"
#include "module_under_test.h"

namespace testing_support {

namespace {
// Null until main has loaded the module. module_under_test dereferences it unchecked, so nothing
// may call that earlier, a static initialiser for instance.
std::unique_ptr<grin::Plugin> loaded;
}

const grin::Plugin &module_under_test() { return *loaded; }

std::string describe(double v)
{
    char text[96];
    // 17 significant digits are enough to read the same double back.
    std::snprintf(text, sizeof text, "%a (%.17g)", v, v);
    return text;
}

} // namespace testing_support

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Comes before the module is loaded: on Windows any thread the module started would also set
    // the event and end the wait too early.
    testing_support::start_gtest_watcher();
    const char *from_env = std::getenv("TOLM_UDG_SPH_MODULE");
    // A variable that is set but empty counts as unset.
    const char *path = from_env && *from_env ? from_env : TOLM_UDG_SPH_MODULE_PATH;
    try {
        testing_support::loaded = std::make_unique<grin::Plugin>(path);
    } catch (const grin::PluginError &e) {
        std::fprintf(stderr, "cannot load the module under test: %s\n", e.what());
        return 1;
    }
    std::printf("module under test: %s\n", path);
    return RUN_ALL_TESTS();
}
