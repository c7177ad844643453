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

// The channel carries messages in frames under the run's key, a picture's
// raw bytes inside its message; however the bytes arrive, one at a time or
// all at once, the same messages and the same picture come out, newlines
// and NULs in it included, and what a plug-in wrote between the frames
// (a forged message, a frame under another key, a frame's start) is
// dropped, every byte of it counted.
TEST(WorkerProtocol, FramedMessagesReadBackWholeAndAllElseIsDropped)
{
    const std::string key = grin::new_channel_key();
    ASSERT_EQ(16u, key.size());
    EXPECT_NE(key, grin::new_channel_key());
    const char start[] = "<svg>\n{\"done\": 0}\n\0\xff\x1egrin ";
    const std::string picture = std::string(start, sizeof start - 1) + std::string(70000, 'x') + "\n";
    const auto framed = [&](const std::string &message) {
        std::string bytes;
        for (const std::string &frame : grin::channel_frames(key, message)) {
            EXPECT_LE(frame.size(), grin::frame_limit);
            bytes += frame;
        }
        return bytes;
    };
    const std::string forged = grin::done_message(0) + "\n";
    const std::string other_key = grin::channel_frames("0123456789abcdef", grin::done_message(0) + "\n")[0];
    const std::string cut = "\x1egrin " + key.substr(0, 5);
    const std::string junk[] = {forged, other_key, cut, std::string(10000, 'j')};
    const std::string stream = junk[0] + framed(grin::phase_message("during trace") + "\n") + junk[1] +
                               framed(grin::picture_message(10) + "\n" + picture.substr(0, 10)) + junk[2] +
                               framed(grin::picture_message(picture.size() - 10) + "\n" + picture.substr(10)) +
                               framed(grin::picture_end_message(picture.size()) + "\n") + junk[3] +
                               framed(grin::done_message(3) + "\n");
    const std::size_t junk_bytes = junk[0].size() + junk[1].size() + junk[2].size() + junk[3].size();
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, stream.size()}) {
        SCOPED_TRACE(piece);
        grin::ChannelReader reader(key);
        std::string got;
        std::vector<grin::WorkerMessage::Kind> kinds;
        int code = -1;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.feed(stream.substr(at, piece));
            for (grin::ChannelReader::Item item; reader.next(item);) {
                kinds.push_back(item.message.kind);
                got += item.picture;
                if (item.message.kind == grin::WorkerMessage::Kind::done)
                    code = item.message.code;
            }
        }
        using K = grin::WorkerMessage::Kind;
        EXPECT_EQ((std::vector<K>{K::phase, K::picture, K::picture, K::picture_end, K::done}), kinds);
        EXPECT_EQ(picture, got);
        EXPECT_EQ(3, code);
        EXPECT_EQ(junk_bytes, reader.dropped());
        EXPECT_FALSE(reader.too_long());
    }
}

// A frame whose bytes do not match its CRC is no message; a framed message
// longer than any the workbench sends is a fault, and no memory is kept for it.
TEST(WorkerProtocol, ABadCrcIsDroppedAndAnOverlongMessageIsAFault)
{
    const std::string key = grin::new_channel_key();
    std::string bad = grin::channel_frames(key, grin::done_message(0) + "\n")[0];
    bad.back() = bad.back() == '\n' ? 'x' : '\n';
    grin::ChannelReader reader(key);
    reader.feed(bad);
    grin::ChannelReader::Item item;
    EXPECT_FALSE(reader.next(item));
    EXPECT_EQ(bad.size(), reader.dropped());
    for (const std::string &frame : grin::channel_frames(key, grin::phase_message(std::string(grin::message_limit, 'p'))))
        reader.feed(frame);
    EXPECT_FALSE(reader.next(item));
    EXPECT_TRUE(reader.too_long());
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

// The command's output and error travel as messages whose head and bytes
// are framed as one: a piece of output (a frame's worth and more, so that a
// frame holds the end of the head and the start of the bytes) reads back
// exactly, and names its stream.
TEST(WorkerProtocol, StandardOutputAndErrorReadBackExactly)
{
    const std::string key = grin::new_channel_key();
    std::string output;
    for (int i = 0; output.size() < 3 * grin::frame_limit; ++i)
        output += std::to_string(i) + ",0,0,1.6,0,0,0\n";
    const std::string error = "grinprobe: warning: a line\n";
    std::string stream;
    const auto add = [&](const std::string &frame) {
        EXPECT_LE(frame.size(), grin::frame_limit);
        stream += frame;
        return true;
    };
    ASSERT_TRUE(grin::send_in_frames(key, grin::standard_message(1, output.size()) + "\n", output.data(), output.size(), add));
    ASSERT_TRUE(grin::send_in_frames(key, grin::standard_message(2, error.size()) + "\n", error.data(), error.size(), add));
    grin::ChannelReader reader(key);
    reader.feed(stream);
    grin::ChannelReader::Item item;
    ASSERT_TRUE(reader.next(item));
    EXPECT_EQ(grin::WorkerMessage::Kind::standard, item.message.kind);
    EXPECT_EQ(1, item.message.code);
    EXPECT_EQ(output.size(), item.message.bytes);
    EXPECT_EQ(output, item.picture);
    ASSERT_TRUE(reader.next(item));
    EXPECT_EQ(2, item.message.code);
    EXPECT_EQ(error, item.picture);
    EXPECT_FALSE(reader.next(item));
    EXPECT_EQ(0u, reader.dropped());
}

} // namespace
