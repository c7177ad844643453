// progress.cpp -- the one listener, if any.
#include "progress.h"

#include <atomic>

namespace grin {

namespace {
std::atomic<ProgressListener *> listener{nullptr};
}

void listen_to_progress(ProgressListener *l) { listener.store(l); }

void progress_phase(const std::string &what)
{
    if (ProgressListener *l = listener.load())
        l->phase(what);
}

void progress_point(const std::array<double, 3> &p)
{
    if (ProgressListener *l = listener.load())
        l->point(p);
}

void progress_beat()
{
    if (ProgressListener *l = listener.load())
        l->beat();
}

} // namespace grin
