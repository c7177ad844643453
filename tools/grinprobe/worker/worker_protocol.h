// worker_protocol.h -- what a worker process tells its parent on its
// channel, one JSON object a line:
//
//   {"phase": "during the gradient check"}  where the work is now
//   {"check": 3}                        check number 3 of the run begins
//   {"result": {...}}                   its result
//   {"picture": 65536}                  this many bytes of the command's
//                                       picture follow, raw, then the next line
//   {"picture_end": true}               the picture is whole
//   {"done": 0}                         the job ended with this exit code
//   {"interim": "..."}                  what the command prints should the
//                                       run end before its result (a design's
//                                       best so far); "" once it printed
//
// Which call runs, and at which point, the parent reads from the call
// board (progress.h), not from here.  Reals travel as text that reads back
// to the same double, NaN included.
#ifndef GRINPROBE_WORKER_PROTOCOL_H
#define GRINPROBE_WORKER_PROTOCOL_H

#include <cstddef>
#include <string>

#include "check.h"

namespace grin {

struct WorkerMessage {
    enum class Kind { phase, check, result, picture, picture_end, done, interim, unknown };
    Kind kind = Kind::unknown;
    std::string phase;
    std::size_t check = 0;
    CheckResult result;
    std::size_t bytes = 0; // picture: how many follow
    int code = 0;
    std::string interim; // interim: the command's output so far
};

std::string phase_message(const std::string &phase);
std::string check_message(std::size_t which);
std::string result_message(const CheckResult &r);
std::string picture_message(std::size_t bytes);
std::string picture_end_message();
std::string done_message(int code);
std::string interim_message(const std::string &output);

// Kind::unknown for a line that is not one of the above.
WorkerMessage read_worker_message(const std::string &line);

// The channel's bytes as they arrive, in pieces of any size, read back
// into messages and the picture's bytes between them.
class ChannelReader {
public:
    void feed(const std::string &bytes) { buffer_ += bytes; }

    struct Item {
        bool is_picture = false; // picture bytes, not a message
        WorkerMessage message;
        std::string picture;
    };
    // The next whole message, or the picture bytes there are; false when
    // nothing more can be read yet.
    bool next(Item &item);

private:
    std::string buffer_;
    std::size_t at_ = 0;            // read up to here
    std::size_t picture_left_ = 0;  // raw bytes still to come
};

} // namespace grin

#endif
