// The worker's messages read back to what was sent: check results whole,
// the picture's bytes exactly.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "worker_protocol.h"

namespace {

std::uint64_t bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The channel carries messages with a picture's raw bytes between them;
// however the bytes arrive, one at a time or all at once, the same messages
// and the same picture come out, newlines and NULs in it included.
TEST(WorkerProtocol, APicturesBytesFramedBetweenMessagesReadBackWhole)
{
    const char start[] = "<svg>\n{\"done\": 0}\n\0\xff";
    const std::string picture = std::string(start, sizeof start - 1) + std::string(70000, 'x') + "\n";
    const std::string stream = grin::phase_message("during trace") + "\n" + grin::picture_message(10) + "\n" +
                               picture.substr(0, 10) + grin::picture_message(picture.size() - 10) + "\n" +
                               picture.substr(10) + grin::picture_end_message() + "\n" + grin::done_message(3) + "\n";
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, stream.size()}) {
        SCOPED_TRACE(piece);
        grin::ChannelReader reader;
        std::string got;
        std::vector<grin::WorkerMessage::Kind> kinds;
        int code = -1;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.feed(stream.substr(at, piece));
            for (grin::ChannelReader::Item item; reader.next(item);) {
                if (item.is_picture) {
                    got += item.picture;
                    continue;
                }
                kinds.push_back(item.message.kind);
                if (item.message.kind == grin::WorkerMessage::Kind::done)
                    code = item.message.code;
            }
        }
        using K = grin::WorkerMessage::Kind;
        EXPECT_EQ((std::vector<K>{K::phase, K::picture, K::picture, K::picture_end, K::done}), kinds);
        EXPECT_EQ(picture, got);
        EXPECT_EQ(3, code);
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
    // A command's output so far, lines and all, on one line of the channel.
    const std::string interim = "--n0 1.5 --coef 0,0,0,0,0.5\n\nmerit so far  \"0.1\"\n";
    const grin::WorkerMessage i = grin::read_worker_message(grin::interim_message(interim));
    EXPECT_EQ(grin::WorkerMessage::Kind::interim, i.kind);
    EXPECT_EQ(interim, i.interim);
    EXPECT_EQ(std::string::npos, grin::interim_message(interim).find('\n'));
    // Lines that are not ours are no message at all.
    for (const char *junk : {"", "@12", "{", "hello", "{\"done\": \"0\"}", "{\"done\": 0, \"phase\": \"x\"}", "[1]"})
        EXPECT_EQ(grin::WorkerMessage::Kind::unknown, grin::read_worker_message(junk).kind) << junk;
}

} // namespace
