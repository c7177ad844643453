// progress.h -- where the work is, for a parent process to name when a
// plug-in call crashes or never returns.
//
// The commands and checks say which step they are in and which point they
// are about to evaluate; a worker process (worker.cpp) passes that on to
// its parent.  Without a listener, as in the unit tests, nothing happens.
// Bench and the threads check beat instead of naming points, so that no
// message is sent per call.
#ifndef GRINPROBE_PROGRESS_H
#define GRINPROBE_PROGRESS_H

#include <array>
#include <string>

namespace grin {

class ProgressListener {
public:
    virtual ~ProgressListener() = default;
    virtual void phase(const std::string &what) = 0; // "the gradient check"
    virtual void point(const std::array<double, 3> &p) = 0;
    virtual void beat() = 0;
};

// The one listener of this process; null for none.  Listeners are called
// from any thread and must be safe for that.
void listen_to_progress(ProgressListener *listener);

void progress_phase(const std::string &what);
void progress_point(const std::array<double, 3> &p);
void progress_beat();

} // namespace grin

#endif
