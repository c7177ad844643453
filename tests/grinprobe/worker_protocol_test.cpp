// The worker's messages read back to what was sent: points to the bit
// (their encoding is our own), and check results whole.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "worker_protocol.h"

namespace {

std::uint64_t bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

TEST(WorkerProtocol, PointsReadBackToTheirBits)
{
    const std::array<double, 3> points[] = {
        {0.25, -1, 3},
        {-0.0, 0x1p-1074, -0x1.fffffffffffffp+1023}, // negative zero, the least subnormal, -DBL_MAX
        {NAN, INFINITY, -INFINITY},
    };
    for (const std::array<double, 3> &p : points) {
        const grin::WorkerMessage m = grin::read_worker_message(grin::at_message(p));
        ASSERT_EQ(grin::WorkerMessage::Kind::at, m.kind);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bits(p[i]), bits(m.at[i])) << i;
    }
}

TEST(WorkerProtocol, ResultsAndTheRestReadBack)
{
    grin::CheckResult r{"gradient", false, "non-finite result at (1, 2, 3): \\x00 \"quoted\"", true, {1, -0.0, 3},
                        INFINITY};
    const grin::WorkerMessage m = grin::read_worker_message(grin::result_message(r));
    ASSERT_EQ(grin::WorkerMessage::Kind::result, m.kind);
    EXPECT_EQ(r.name, m.result.name);
    EXPECT_EQ(r.passed, m.result.passed);
    EXPECT_EQ(r.detail, m.result.detail);
    EXPECT_TRUE(m.result.has_worst);
    EXPECT_EQ(bits(-0.0), bits(m.result.worst_point[1]));
    EXPECT_EQ(bits(INFINITY), bits(m.result.worst_error));

    EXPECT_EQ(7u, grin::read_worker_message(grin::check_message(7)).check);
    EXPECT_EQ(2, grin::read_worker_message(grin::done_message(2)).code);
    EXPECT_EQ("during the gradient check", grin::read_worker_message(grin::phase_message("during the gradient check")).phase);
    // What a plug-in might write to the channel is no message at all.
    for (const char *junk : {"", "@12", "@zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "{", "hello"})
        EXPECT_EQ(grin::WorkerMessage::Kind::unknown, grin::read_worker_message(junk).kind) << junk;
}

} // namespace
