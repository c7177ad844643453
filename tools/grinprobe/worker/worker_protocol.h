// worker_protocol.h -- what a worker process tells its parent, one JSON
// object a line on its channel:
//
//   {"hello": true}                     started; loading comes next
//   {"phase": "during the gradient check"}  where the work is now
//   @3fd0000000000000bff0...            the point the next calls are at: the
//                                       three doubles' bits, 16 hex digits each
//   {"beat": true}                      still working (no point to name)
//   {"check": 3}                        check number 3 of the run begins
//   {"result": {...}}                   its result
//   {"done": 0}                         the job ended with this exit code
//
// Reals travel as text that reads back to the same double, NaN included.
#ifndef GRINPROBE_WORKER_PROTOCOL_H
#define GRINPROBE_WORKER_PROTOCOL_H

#include <array>
#include <cstddef>
#include <string>

#include "check.h"

namespace grin {

struct WorkerMessage {
    enum class Kind { hello, phase, at, beat, check, result, done, unknown };
    Kind kind = Kind::unknown;
    std::string phase;
    std::array<double, 3> at{};
    std::size_t check = 0;
    CheckResult result;
    int code = 0;
};

std::string hello_message();
std::string phase_message(const std::string &phase);
std::string at_message(const std::array<double, 3> &p);
std::string beat_message();
std::string check_message(std::size_t which);
std::string result_message(const CheckResult &r);
std::string done_message(int code);

// Kind::unknown for a line that is not one of the above.
WorkerMessage read_worker_message(const std::string &line);

} // namespace grin

#endif
