// Entry point of the workbench's own tests (they load no module up front).
#include <gtest/gtest.h>

#include "../gtest_watcher.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing_support::start_gtest_watcher();
    return RUN_ALL_TESTS();
}
