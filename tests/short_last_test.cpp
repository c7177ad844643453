// A program whose only test is short and uses one of GoogleTest's
// thread-local values (SCOPED_TRACE): were GoogleTest's watcher thread first
// asked for here, the program would end while that thread was starting
// (gtest_watcher.h).
#include <gtest/gtest.h>

namespace {

TEST(ShortLastTest, UsesAScopedTraceAndEndsAtOnce)
{
    SCOPED_TRACE("the main thread's first thread-local value");
    EXPECT_TRUE(testing::UnitTest::GetInstance()->current_test_info() != nullptr);
}

} // namespace
