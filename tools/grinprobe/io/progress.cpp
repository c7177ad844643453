// progress.cpp -- the one listener, if any.
#include "progress.h"

#include <atomic>

namespace grin {

namespace {

// Passes phases and interim output to one process-wide listener, held atomically; each report
// loads the pointer once, so test and call agree, and null drops it.
std::atomic<ProgressListener *> listener{nullptr};

} // namespace

void listen_to_progress(ProgressListener *l) { listener.store(l); }

void progress_phase(const std::string &what)
{
    if (ProgressListener *l = listener.load())
        l->phase(what);
}

void progress_interim(const std::string &output)
{
    if (ProgressListener *l = listener.load())
        l->interim(output);
}

} // namespace grin
