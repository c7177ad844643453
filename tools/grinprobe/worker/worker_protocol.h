// worker_protocol.h -- what a worker process tells its parent on its
// channel, one JSON object a line:
//
//   {"phase": "during the gradient check"}  where the work is now
//   {"check": 3}                        check number 3 of the run begins
//   {"result": {...}}                   its result
//   {"picture": 65536}                  this many bytes of the command's
//                                       picture follow, raw, then the next line
//   {"picture_end": 70000}              the picture is whole, this many bytes
//   {"stdout": 65536}                   this many bytes of the command's standard
//   {"stderr": 120}                     output (error) follow, raw: the parent
//                                       writes them, the worker holds neither
//   {"threw": "the plug-in threw ..."}  the running call threw; the worker ends
//   {"done": 0}                         the job ended with this exit code
//   {"interim": "..."}                  what the command prints should the
//                                       run end before its result (a design's
//                                       best so far); "" once it printed
//
// Which call runs, and at which point, the parent reads from the call
// board (progress.h), not from here.  Reals travel as text that reads back
// to the same double, NaN included.
//
// Each message (its line, then a picture's bytes) travels in frames, each
// one write of at most frame_limit bytes, which a pipe never interleaves
// with another writer's:
//
//   "\x1egrin KEY LENGTH CRC MORE\n" then LENGTH bytes of the message
//
// KEY is 16 hex digits drawn for each worker and given on its command line,
// CRC the payload's CRC-32 in hex, MORE "+" when the message goes on in the
// next frame and "." at its end.  Bytes that are not such a frame (what a
// plug-in wrote to whatever descriptor it found) are dropped and counted:
// no accident can forge a message.
#ifndef GRINPROBE_WORKER_PROTOCOL_H
#define GRINPROBE_WORKER_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "check.h"

namespace grin {

struct WorkerMessage {
    enum class Kind { phase, check, result, picture, picture_end, threw, done, interim, standard, unknown };
    Kind kind = Kind::unknown;
    std::string phase; // phase; threw: what was thrown
    std::size_t check = 0;
    CheckResult result;
    std::size_t bytes = 0; // picture, standard: how many it carries; picture_end: how many in all
    int code = 0;          // done: the exit code; standard: 1 output, 2 error
    std::string interim; // interim: the command's output so far
};

std::string phase_message(const std::string &phase);
std::string check_message(std::size_t which);
std::string result_message(const CheckResult &r);
std::string picture_message(std::size_t bytes);
std::string picture_end_message(std::size_t total);
std::string threw_message(const std::string &what);
std::string done_message(int code);
std::string interim_message(const std::string &output);
std::string standard_message(int stream, std::size_t bytes); // stream 1 or 2

// Kind::unknown for a line that is not one of the above.
WorkerMessage read_worker_message(const std::string &line);

// A pipe's atomic write (POSIX PIPE_BUF), and the largest message: a
// check's result or a 64 KB piece of a picture, with room to spare.
constexpr std::size_t frame_limit = 4096;
constexpr std::size_t message_limit = std::size_t{1} << 20;

// 16 hex digits from the system's random source.
std::string new_channel_key();

// A message (`head`, its line, then `size` raw `bytes`) in frames under
// `key`, each given to `send` as it is made (false from send stops it, and
// is returned).
bool send_in_frames(const std::string &key, const std::string &head, const char *bytes, std::size_t size,
                    const std::function<bool(const std::string &frame)> &send);
std::vector<std::string> channel_frames(const std::string &key, const std::string &message);

// The channel's bytes as they arrive, in pieces of any size, read back
// into messages, each with the picture's bytes it carries.  What is not
// framed with the key is dropped as it comes: memory stays bounded.
class ChannelReader {
public:
    explicit ChannelReader(std::string key);
    void feed(const std::string &bytes);

    struct Item {
        WorkerMessage message;
        std::string picture; // picture, standard: its bytes
    };
    // The next whole message; false when none is ready.
    bool next(Item &item);

    std::uint64_t dropped() const { return dropped_; } // bytes that were not ours
    bool too_long() const { return too_long_; }         // a message over message_limit

private:
    bool take_frame(); // from pending_; false when it needs more bytes
    void take_message();

    std::string prefix_; // "\x1egrin KEY "
    std::string pending_;
    std::size_t at_ = 0; // where in pending_ the next frame is looked for
    std::string message_; // frames of the message so far
    bool discarding_ = false;
    std::deque<Item> ready_;
    std::uint64_t dropped_ = 0;
    bool too_long_ = false;
};

} // namespace grin

#endif
