// progress.h -- the steps of a long command ("during the gradient check")
// and what it would print were it to end now, told to the one listener: a
// worker's, which passes them to its parent; without a worker nothing
// listens.  The calls into the plug-in are marked on the call board
// (plugin/call_board.h).
#ifndef GRINPROBE_PROGRESS_H
#define GRINPROBE_PROGRESS_H

#include <string>

namespace grin {

class ProgressListener {
public:
    virtual ~ProgressListener() = default;
    virtual void phase(const std::string &what) = 0; // "during the gradient check"
    // What the command would print were the run to end now; "" once it has
    // printed its own.
    virtual void interim(const std::string &output) { (void)output; }
};

// The one listener of this process; null for none.  Listeners are called
// from any thread and must be safe for that.
void listen_to_progress(ProgressListener *listener);

void progress_phase(const std::string &what);
void progress_interim(const std::string &output);

} // namespace grin

#endif
