// call_watch.h -- the parent's watchdog over the worker's call board
// (progress.h): how long each call into the plug-in has run, timed here,
// so that "hung" means one call that has not returned for the timeout,
// however slow or fast the calls before it were, and the workbench's own
// work between calls (reading input, drawing a picture) is never timed.
#ifndef GRINPROBE_CALL_WATCH_H
#define GRINPROBE_CALL_WATCH_H

#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "call_board.h"

namespace grin {

struct RunningCall {
    double seconds = 0; // since this watch first saw it
    std::optional<std::array<double, 3>> point;
};

class CallWatch {
public:
    explicit CallWatch(const CallBoard &board);

    // Looks at the board now: every call running, the longest first.
    std::vector<RunningCall> look();

private:
    using Clock = std::chrono::steady_clock;
    struct Seen {
        std::uint32_t calls = 0;
        Clock::time_point since{};
    };
    const CallBoard &board_;
    std::vector<Seen> seen_;
};

} // namespace grin

#endif
